-- System cases: registers of reported problems and wishes, one row per case
-- keyed by its case number. The general register lives in a schema of its
-- own (kav_system), the museum's variant, with its own comment columns, in
-- kav_museum. Both are named "systemsak", so a session whose current schema
-- is the table's finds its own register under the bare name.
--
-- New case numbers come from each table's sequence, so two users making a
-- case at once get two numbers. A general case is inserted by the client;
-- a museum case only through kav_museum_systemsak.new_sak (571).
--
-- Every user reads; kav_skriv edits and deletes.

CREATE SCHEMA kav_system;
GRANT USAGE ON SCHEMA kav_system TO kav_les;

CREATE SEQUENCE kav_system.systemsak_seq START 1;
CREATE TABLE kav_system.systemsak (
  saksnr                  integer PRIMARY KEY,
  objekter                text,
  beskrivelse             text,
  forslag                 text,
  losning                 text,
  prioritering            integer,
  status                  varchar(100),
  innmeldtdato            date,
  losningsdato            date,
  statusdato              date,
  kategori                varchar(100),
  ansvarlig               varchar(100),
  variant_av              numeric,
  kommentar_bruker        text,
  kommentar_bruker_dato   date,
  kommentar_faglig        text,
  kommentar_faglig_dato   date,
  kommentar_utvikler      text,
  kommentar_utvikler_dato date
);
ALTER SEQUENCE kav_system.systemsak_seq OWNED BY kav_system.systemsak.saksnr;
COMMENT ON TABLE kav_system.systemsak IS
  'General system cases: reported problems and wishes. SAKSNR from KAV_SYSTEM.SYSTEMSAK_SEQ.';

REVOKE ALL ON kav_system.systemsak FROM PUBLIC;
GRANT SELECT ON kav_system.systemsak TO kav_les;
-- Column by column, and deletes through kav_sletting (730): a right on the
-- whole table would let a writer lock it against everybody.
GRANT INSERT, UPDATE (objekter, beskrivelse, forslag, losning, prioritering, status, innmeldtdato,
  losningsdato, statusdato, kategori, ansvarlig, variant_av, kommentar_bruker, kommentar_bruker_dato,
  kommentar_faglig, kommentar_faglig_dato, kommentar_utvikler, kommentar_utvikler_dato)
  ON kav_system.systemsak TO kav_skriv;
GRANT USAGE, SELECT ON SEQUENCE kav_system.systemsak_seq TO kav_skriv;

CREATE SEQUENCE kav_museum.systemsak_seq START 1;
CREATE TABLE kav_museum.systemsak (
  saksnr              integer PRIMARY KEY,
  gjenstander         text,
  beskrivelse         text,
  forslag             text,
  losning             text,
  prioritering        integer,
  status              varchar(100),
  innmeldtdato        date,
  losningsdato        date,
  statusdato          date,
  kategori            varchar(100),
  ansvarlig           varchar(100),
  variant_av          numeric,
  tosmerkommentar     text,
  tosmerkommentardato date,
  doksekkommentar     text,
  doksekkommentardato date,
  quelbokommentar     text,
  quelbokommentardato date
);
ALTER SEQUENCE kav_museum.systemsak_seq OWNED BY kav_museum.systemsak.saksnr;
COMMENT ON TABLE kav_museum.systemsak IS
  'The museum''s system cases. New rows only through kav_museum_systemsak.new_sak; SAKSNR from KAV_MUSEUM.SYSTEMSAK_SEQ.';

-- Writers get neither INSERT nor the sequence (the schema's default grant);
-- new cases go through new_sak instead.
REVOKE ALL ON kav_museum.systemsak FROM PUBLIC, kav_skriv;
REVOKE ALL ON SEQUENCE kav_museum.systemsak_seq FROM PUBLIC, kav_skriv;
GRANT SELECT ON kav_museum.systemsak TO kav_les;
GRANT UPDATE (gjenstander, beskrivelse, forslag, losning, prioritering, status, innmeldtdato,
  losningsdato, statusdato, kategori, ansvarlig, variant_av, tosmerkommentar, tosmerkommentardato,
  doksekkommentar, doksekkommentardato, quelbokommentar, quelbokommentardato)
  ON kav_museum.systemsak TO kav_skriv;

-- The museum's departments and projects a case can be given to: the
-- installation's own list, which the museum viewer offers under "Ansvarlig".
CREATE TABLE kav_museum.systemsak_ansvarlig (
  navn         varchar(100) PRIMARY KEY,
  sorteringsnr integer NOT NULL
);
COMMENT ON TABLE kav_museum.systemsak_ansvarlig IS
  'The installation''s fixed list of responsible departments and projects for museum system cases.';
REVOKE ALL ON kav_museum.systemsak_ansvarlig FROM PUBLIC, kav_skriv;
GRANT SELECT ON kav_museum.systemsak_ansvarlig TO kav_les;
