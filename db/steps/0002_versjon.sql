-- The version record: the table of applied steps, with the first release as
-- step 1.
CREATE TABLE kav_metadata.kav_db_steg (
  steg integer PRIMARY KEY CHECK (steg > 0),
  namn text NOT NULL,
  utfort timestamptz NOT NULL DEFAULT now(),
  utfort_av name NOT NULL DEFAULT session_user,
  maate text NOT NULL CHECK (maate IN ('installert', 'oppgradert'))
);
COMMENT ON TABLE kav_metadata.kav_db_steg IS
  'Upgrade steps applied to this database (db/install, db/upgrade); the highest is its version';
REVOKE INSERT, UPDATE, DELETE ON kav_metadata.kav_db_steg FROM kav_metadata_admin;

CREATE FUNCTION kav_metadata.kav_db_versjon() RETURNS integer
LANGUAGE sql STABLE
SET search_path = kav_metadata, pg_catalog
AS $$ SELECT coalesce(max(steg), 0) FROM kav_metadata.kav_db_steg $$;

INSERT INTO kav_metadata.kav_db_steg (steg, namn, maate) VALUES (1, 'utgave_1', 'installert');
