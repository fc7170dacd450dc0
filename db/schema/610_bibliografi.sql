-- The bibliography viewer's views over the literature records (bibl_*), the
-- NORMARC indicator values, the records' lock flag and a record without
-- fields.
--
-- Every view the viewer writes or locks (v_bibliografi, v_bibl_litt_felt,
-- v_bibl_litt_felt_kp, v_bibl_litt_delfelt) reads one base table in its FROM
-- and looks every other text up through a scalar subquery, never a join: the
-- server then writes through it without triggers, and SELECT ... FOR UPDATE
-- through it locks only the record's own row (an outer join would make every
-- lock fail, and an inner join would lock the looked-up rows of everybody
-- else too). Each exposes the base key as "rowid", which the client's
-- datasets take as the key of a relation without a primary key. The views
-- that only read (the line format, the first text of each field, the code
-- lists) take no writes.
--
-- The views run with the caller's rights (security_invoker), so a write needs
-- the grant of the view and of its base table: readers read, kav_skriv writes
-- the columns the viewer writes (end of this file).
SET search_path TO kav_museum, public;

-- The lock flag of a record, as museum objects have it (db/sql/460): the
-- client writes the flag, the trigger says who and when.
ALTER TABLE bibl_litt
  ADD COLUMN "logg#laast"  char(1) NOT NULL DEFAULT 'N' CHECK ("logg#laast" IN ('J', 'N')),
  ADD COLUMN "logg#bruker" varchar(30),
  ADD COLUMN "logg#dato"   timestamp(0);
COMMENT ON COLUMN bibl_litt."logg#laast" IS 'J when the record is locked, else N.';
COMMENT ON COLUMN bibl_litt."logg#bruker" IS 'The user who changed the lock flag last, in upper case.';
COMMENT ON COLUMN bibl_litt."logg#dato" IS 'When the lock flag was changed last.';

CREATE TRIGGER bibl_litt_lock_logg
  BEFORE UPDATE OF "logg#laast" ON bibl_litt
  FOR EACH ROW
  WHEN (OLD."logg#laast" IS DISTINCT FROM NEW."logg#laast")
  EXECUTE FUNCTION object_lock_logg();

-- A blank indicator is stored as 'B', as new fields get it.
ALTER TABLE bibl_litt_felt ALTER COLUMN ind1 SET DEFAULT 'B', ALTER COLUMN ind2 SET DEFAULT 'B';
UPDATE bibl_litt_felt SET ind1 = 'B' WHERE ind1 = ' ';
UPDATE bibl_litt_felt SET ind2 = 'B' WHERE ind2 = ' ';

-- A subfield holds text; an empty one is a mistake, not a value.
ALTER TABLE bibl_litt_delfelt
  ADD CONSTRAINT bibl_litt_delfelt_tekst CHECK (delfelt_tekst IS NOT NULL AND btrim(delfelt_tekst) <> '');

-- The allowed values of indicator 1 and 2 of each field code.
CREATE TABLE bibl_normarc_indikator (
  feltkode    integer NOT NULL REFERENCES bibl_normarc_feltkode,
  nr          smallint NOT NULL CHECK (nr IN (1, 2)),
  indikator   varchar(1) NOT NULL,
  forklaring  varchar(500) NOT NULL,
  PRIMARY KEY (feltkode, nr, indikator)
);
COMMENT ON TABLE bibl_normarc_indikator IS 'Allowed values of indicator 1 and 2 per NORMARC field code, with explanations.';

INSERT INTO bibl_normarc_indikator (feltkode, nr, indikator, forklaring)
SELECT f.feltkode, n.nr, 'B', 'Blank (udefinert)'
FROM bibl_normarc_feltkode f CROSS JOIN (VALUES (1), (2)) n(nr);
INSERT INTO bibl_normarc_indikator (feltkode, nr, indikator, forklaring) VALUES
  (100, 1, '0', 'Fornavn'), (100, 1, '1', 'Etternavn'), (100, 1, '3', 'Slektsnavn'),
  (245, 1, '0', 'Ingen biinnførsel for tittel'), (245, 1, '1', 'Biinnførsel for tittel'),
  (245, 2, '0', 'Ingen ikke-sorterende tegn'), (245, 2, '1', '1 ikke-sorterende tegn'),
  (245, 2, '2', '2 ikke-sorterende tegn'), (245, 2, '3', '3 ikke-sorterende tegn'),
  (245, 2, '4', '4 ikke-sorterende tegn'),
  (650, 2, '0', 'Library of Congress Subject Headings'), (650, 2, '4', 'Kilde ikke angitt'),
  (650, 2, '7', 'Kilde angitt i delfelt 2');

-- The records. The looked-up texts come from the record's own subfields.
DROP VIEW v_bibliografi;
CREATE VIEW v_bibliografi WITH (security_invoker = true) AS
SELECT b.bibl_id,
       concat_ws(': ',
                 (SELECT d.delfelt_tekst FROM bibl_litt_delfelt d
                   WHERE d.bibl_id = b.bibl_id AND d.feltkode = 100 AND d.delfeltkode = 'a'
                   ORDER BY d.lpnr_felt, d.grpnr_delfelt LIMIT 1),
                 (SELECT string_agg(d.delfelt_tekst, ' : ' ORDER BY d.delfeltkode) FROM bibl_litt_delfelt d
                   WHERE d.bibl_id = b.bibl_id AND d.feltkode = 245 AND d.delfeltkode IN ('a', 'b')))
         AS forfattar_tittel,
       (SELECT d.delfelt_tekst FROM bibl_litt_delfelt d
         WHERE d.bibl_id = b.bibl_id AND d.feltkode = 100 AND d.delfeltkode = 'a'
         ORDER BY d.lpnr_felt, d.grpnr_delfelt LIMIT 1) AS forfattar,
       (SELECT string_agg(d.delfelt_tekst, ' : ' ORDER BY d.delfeltkode) FROM bibl_litt_delfelt d
         WHERE d.bibl_id = b.bibl_id AND d.feltkode = 245 AND d.delfeltkode IN ('a', 'b')) AS tittel,
       (SELECT max(d.delfelt_tekst) FROM bibl_litt_delfelt d
         WHERE d.bibl_id = b.bibl_id AND d.feltkode = 260 AND d.delfeltkode = 'b') AS forlag,
       (SELECT max(d.delfelt_tekst) FROM bibl_litt_delfelt d
         WHERE d.bibl_id = b.bibl_id AND d.feltkode = 260 AND d.delfeltkode = 'c') AS utgitt_aar,
       b.registrert,
       b."logg#laast",
       b."logg#bruker",
       b."logg#dato",
       b.bibl_id AS rowid
FROM bibl_litt b;
COMMENT ON VIEW v_bibliografi IS 'One row per literature record with author and title taken from fields 100 and 245; written and locked through.';

-- The fields of the records.
CREATE VIEW v_bibl_litt_felt WITH (security_invoker = true) AS
SELECT f.bibl_id, f.feltkode, f.lpnr_felt, f.ind1, f.ind2, f.bibl_felt_id AS rowid
FROM bibl_litt_felt f;
COMMENT ON VIEW v_bibl_litt_felt IS 'The fields of each literature record; written and locked through.';

-- One field with the name of its code, as the field frame edits it.
CREATE VIEW v_bibl_litt_felt_kp WITH (security_invoker = true) AS
SELECT f.bibl_id, f.feltkode, f.lpnr_felt,
       (SELECT k.feltnamn FROM bibl_normarc_feltkode k WHERE k.feltkode = f.feltkode) AS feltnamn,
       f.ind1, f.ind2, f.bibl_felt_id AS rowid
FROM bibl_litt_felt f;
COMMENT ON VIEW v_bibl_litt_felt_kp IS 'The fields of each literature record with the names of their codes; written and locked through.';

-- The subfields.
CREATE VIEW v_bibl_litt_delfelt WITH (security_invoker = true) AS
SELECT d.bibl_id, d.feltkode, d.lpnr_felt, d.delfeltkode, d.grpnr_delfelt, d.delfelt_tekst,
       d.bibl_delfelt_id AS rowid
FROM bibl_litt_delfelt d;
COMMENT ON VIEW v_bibl_litt_delfelt IS 'The subfields of each literature field; written and locked through.';

-- The text that stands for a field in the tree: its first subfield (lowest
-- group, then the code's order), NULL for a field without subfields. One row
-- per field, so a new field shows as well.
CREATE VIEW v_bibl_litt_delfelt_forste WITH (security_invoker = true) AS
SELECT f.bibl_id, f.feltkode, f.lpnr_felt,
       (SELECT d.delfelt_tekst
          FROM bibl_litt_delfelt d
          LEFT JOIN bibl_normarc_delfeltkode k ON k.feltkode = d.feltkode AND k.delfeltkode = d.delfeltkode
         WHERE d.bibl_id = f.bibl_id AND d.feltkode = f.feltkode AND d.lpnr_felt = f.lpnr_felt
         ORDER BY d.grpnr_delfelt, k.sortering, d.delfeltkode, d.bibl_delfelt_id LIMIT 1) AS delfelt_tekst
FROM bibl_litt_felt f;
COMMENT ON VIEW v_bibl_litt_delfelt_forste IS 'The first subfield text of each literature field (read only).';

-- A record in line format, one line per field: the code, the two
-- indicators (blank shown as "#") and each subfield as "$" code text, in
-- group and code order. Built per field row, so a search for one record
-- builds only its own lines.
CREATE VIEW v_bibl_litt_linjeformat WITH (security_invoker = true) AS
SELECT f.bibl_id,
       lpad(f.feltkode::text, 3, '0') || ' '
         || translate(f.ind1 || f.ind2, 'B ', '##') || ' '
         || coalesce((SELECT string_agg('$' || d.delfeltkode || ' ' || d.delfelt_tekst, ' '
                                        ORDER BY d.grpnr_delfelt, k.sortering, d.delfeltkode, d.bibl_delfelt_id)
                        FROM bibl_litt_delfelt d
                        LEFT JOIN bibl_normarc_delfeltkode k
                          ON k.feltkode = d.feltkode AND k.delfeltkode = d.delfeltkode
                       WHERE d.bibl_id = f.bibl_id AND d.feltkode = f.feltkode AND d.lpnr_felt = f.lpnr_felt),
                     '') AS linjeformat,
       f.feltkode, f.lpnr_felt
FROM bibl_litt_felt f;
COMMENT ON VIEW v_bibl_litt_linjeformat IS 'Each literature field as one line of the line format (read only).';

-- The code lists.
CREATE VIEW v_bibl_normarc_feltkode WITH (security_invoker = true) AS
SELECT feltkode, feltnamn, sortering FROM bibl_normarc_feltkode;
COMMENT ON VIEW v_bibl_normarc_feltkode IS 'The NORMARC field codes in their order (read only).';

CREATE VIEW v_bibl_normarc_delfeltkode WITH (security_invoker = true) AS
SELECT feltkode, delfeltkode, feltnamn, sortering FROM bibl_normarc_delfeltkode;
COMMENT ON VIEW v_bibl_normarc_delfeltkode IS 'The NORMARC subfield codes of each field code (read only).';

CREATE VIEW v_bibl_normarc_indikator1 WITH (security_invoker = true) AS
SELECT feltkode, indikator, forklaring AS indikator_forklaring
FROM bibl_normarc_indikator WHERE nr = 1;
COMMENT ON VIEW v_bibl_normarc_indikator1 IS 'Allowed values of indicator 1 per field code (read only).';

CREATE VIEW v_bibl_normarc_indikator2 WITH (security_invoker = true) AS
SELECT feltkode, indikator, forklaring AS indikator_forklaring
FROM bibl_normarc_indikator WHERE nr = 2;
COMMENT ON VIEW v_bibl_normarc_indikator2 IS 'Allowed values of indicator 2 per field code (read only).';

-- What the viewer writes, each on the base table and on the view it writes
-- through: a new record (its date; the id is the column's default), the
-- record's lock flag (which also lets NewField hold the head row), a new
-- field (numbered by the viewer) and its indicators, the subfields in the
-- grid, and the deletes of the record, a field and a subfield. The rest
-- (the NORMARC code lists, the lock flag's who and when) only reads. The
-- deletes go through kav_sletting (730): a right to delete from a whole
-- table or view would let a writer lock it against everybody.
GRANT INSERT (registrert), UPDATE ("logg#laast") ON bibl_litt, v_bibliografi TO kav_skriv;
GRANT INSERT (bibl_id, feltkode, lpnr_felt, ind1, ind2), UPDATE (ind1, ind2)
  ON bibl_litt_felt TO kav_skriv;
GRANT INSERT (bibl_id, feltkode, lpnr_felt, ind1, ind2) ON v_bibl_litt_felt TO kav_skriv;
GRANT UPDATE (ind1, ind2) ON v_bibl_litt_felt_kp TO kav_skriv;
GRANT INSERT (bibl_id, feltkode, lpnr_felt, delfeltkode, grpnr_delfelt, delfelt_tekst),
  UPDATE (delfeltkode, grpnr_delfelt, delfelt_tekst)
  ON bibl_litt_delfelt, v_bibl_litt_delfelt TO kav_skriv;

RESET search_path;
