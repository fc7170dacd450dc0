-- What the batch photo import window offers in its lists: the recording
-- devices by kind (1 digital: cameras and scanners, 2 analog cameras), the
-- film formats by kind (1 film, 2 reflex copies) and which person roles
-- belong to the recording process.
CREATE TABLE kav_felles.opptaksenhet (
  navn        varchar(200) NOT NULL,
  enhets_type integer NOT NULL CHECK (enhets_type IN (1, 2)),
  PRIMARY KEY (navn, enhets_type)
);
COMMENT ON TABLE kav_felles.opptaksenhet IS 'Recording devices offered when photos are imported: 1 digital, 2 analog.';
INSERT INTO kav_felles.opptaksenhet VALUES
  ('Nikon D850', 1), ('Phase One IQ4', 1), ('Epson Expression 12000XL', 1), ('Hasselblad Flextight X5', 1),
  ('Hasselblad 500C/M', 2), ('Leica M6', 2), ('Linhof Technika', 2);
GRANT SELECT ON kav_felles.opptaksenhet TO kav_les;

ALTER TABLE kav_felles.filmformat ADD COLUMN enhets_type integer NOT NULL DEFAULT 1
  CHECK (enhets_type IN (1, 2));
INSERT INTO kav_felles.filmformat (navn, enhets_type) VALUES
  ('Reflekskopi 13x18', 2), ('Reflekskopi 18x24', 2);

ALTER TABLE kav_felles.personrolle ADD COLUMN er_prosess_relatert char(1) NOT NULL DEFAULT '1'
  CHECK (er_prosess_relatert IN ('0', '1'));
UPDATE kav_felles.personrolle SET er_prosess_relatert = '0' WHERE navn = 'Opphavsperson';
