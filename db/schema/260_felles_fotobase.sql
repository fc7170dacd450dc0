-- Photo bases: which tables have photos, and the person universe their photo
-- registration uses. A table without a row has none (the client reads -1).
CREATE SCHEMA kav_felles;
GRANT USAGE ON SCHEMA kav_felles TO kav_les;

CREATE TABLE kav_felles.fotobase (
  tabell_id        integer PRIMARY KEY REFERENCES kav_metadata.skjema__tabell (tabell_id),
  personunivers_id integer NOT NULL
);
COMMENT ON TABLE kav_felles.fotobase IS 'Tables that have photos, with the person universe of their photo registration.';
GRANT SELECT ON kav_felles.fotobase TO kav_les;

-- The museum objects (table 102) have photos.
INSERT INTO kav_felles.fotobase (tabell_id, personunivers_id) VALUES (102, 1);
