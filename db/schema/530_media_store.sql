-- The media store: media groups (one photograph each), their recordings,
-- media objects, media files, analog-photo data, persons and roles, the links
-- of groups to rows of other tables, and the "server files" the photos are
-- uploaded to. The tables live in kav_felles; the names the client's forms use
-- (felles__...) are views in kav_museum (db/sql/531).
--
-- Server files are large objects. Only the routines of media_file_utilities
-- make, write and unlink them, as their owner kav_media_eigar: one role owns
-- every file, so whoever may delete a media file's row also removes its file,
-- and nobody writes a file except through the upload that made it.

DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kav_media_eigar') THEN
    CREATE ROLE kav_media_eigar NOLOGIN;
  END IF;
END
$$;
-- The owner reads the metadata and the collection (to check the rows photos
-- are linked to) and nothing more.
GRANT kav_les TO kav_media_eigar;
GRANT USAGE ON SCHEMA kav_felles TO kav_media_eigar;
-- Large objects are written only by definer routines (db/sql/520); this
-- owner's routines are loaded after that file made its grants.
GRANT EXECUTE ON FUNCTION pg_catalog.lo_create(oid), pg_catalog.lo_put(oid, bigint, bytea),
  pg_catalog.lo_unlink(oid) TO kav_media_eigar;

SET search_path TO kav_felles, pg_catalog;

-- ---------------------------------------------------------------------------
-- The image type: an image as a value of a column, with its source and
-- properties. Its methods are functions of the value (ordsys.getcontent(x)).
CREATE SCHEMA ordsys;
GRANT USAGE ON SCHEMA ordsys TO kav_les;

CREATE TYPE ordsys.ordsource AS (
  localdata  oid,       -- the image's own content (a large object), NULL when empty
  srctype    text,      -- 'FILE' when the image refers to a server file
  srclocation text,     -- the server file's name
  srcname    text,
  updatetime timestamp,
  "local"    integer    -- 1: the content is local data
);

CREATE TYPE ordsys.ordimage AS (
  source            ordsys.ordsource,
  height            integer,
  width             integer,
  contentlength     bigint,
  fileformat        text,
  contentformat     text,
  compressionformat text,
  mimetype          text
);

-- ---------------------------------------------------------------------------
-- Server files. A row per large object: who made it in which transaction, and
-- whether a media file or image has taken it (after which nobody writes it).
-- A file its transaction left untaken can never be taken later; the package
-- removes it once that transaction is over (media_file_utilities.
-- rydd_serverfiler; the partial index keeps the search to the few such rows).
CREATE TABLE serverfil (
  filnavn       text PRIMARY KEY,
  innhold       oid NOT NULL UNIQUE,
  format_id     integer,
  tabell_id     integer,
  opprettet_av  name NOT NULL,
  opprettet_xid xid8 NOT NULL,
  tilkoblet     boolean NOT NULL DEFAULT false
);
COMMENT ON TABLE kav_felles.serverfil IS
  'Server files: the large objects photos are uploaded to, written only in the transaction that made them and only until a media file takes them.';
CREATE INDEX serverfil_ikke_tilkoblet ON serverfil (opprettet_xid) WHERE NOT tilkoblet;

-- Server files that ordsys.setcontent took or replaced in a transaction: each
-- is an image's content only if a row stored the value it answered, or still
-- holds the value it was given. After that transaction the package removes
-- those no image refers to, and the row here. (Kept apart from serverfil so
-- that marking a file never waits for the locks of a removal in progress.)
CREATE TABLE serverfil_sjekk (
  id        bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  filnavn   text NOT NULL,
  sjekk_xid xid8 NOT NULL
);

-- What each writer has uploaded into server files, a row per user, day (as
-- the day is in Norway, whatever the session's time zone) and transaction,
-- so that write_to_file can hold him to the day's limit
-- (kav_brukar_admin.grenser, media_per_dag). A transaction writes only its
-- own row, so no upload waits for another's, the same user's included; an
-- upload undone takes its row with it. Only the package reads and writes it,
-- and a user's rows of earlier days go at his next upload.
CREATE TABLE serverfil_per_dag (
  usr         name NOT NULL,
  dag         date NOT NULL,
  transaksjon xid8 NOT NULL,
  byte        bigint NOT NULL CHECK (byte >= 0),
  PRIMARY KEY (usr, dag, transaksjon)
);

-- Settings of the media store, one row. The largest server file a writer may
-- upload (bytes); whoever owns the database changes it with an UPDATE. The
-- client reads it through media_file_utilities.maks_filstorrelse().
CREATE TABLE media_innstilling (
  en_rad            boolean PRIMARY KEY DEFAULT true CHECK (en_rad),
  maks_filstorrelse bigint NOT NULL DEFAULT 500 * 1024 * 1024 CHECK (maks_filstorrelse > 0)
);
INSERT INTO media_innstilling DEFAULT VALUES;
COMMENT ON TABLE kav_felles.media_innstilling IS
  'Settings of the media store (one row): MAKS_FILSTORRELSE, the largest server file in bytes.';

CREATE SEQUENCE mediagruppe_enhet_seq;
CREATE SEQUENCE media_objekt_seq;
CREATE SEQUENCE opptak_seq;
CREATE SEQUENCE mediafil_seq;
CREATE SEQUENCE person_seq START 1000;

CREATE TABLE mediagruppe_enhet (
  rowid                    bigint GENERATED ALWAYS AS IDENTITY UNIQUE,
  mediagruppe_enhets_id    bigint PRIMARY KEY DEFAULT nextval('kav_felles.mediagruppe_enhet_seq'),
  tittel                   varchar(400),
  filmnr_negativnr         varchar(100),
  sidenr                   varchar(20),
  frimerkebilde            bytea,
  fremvisnings_mediafil_id bigint,
  opprettet_av             varchar(100) NOT NULL DEFAULT session_user
);
COMMENT ON TABLE kav_felles.mediagruppe_enhet IS
  'Media groups: one photograph each, with a stamp-size preview (FRIMERKEBILDE) and the media file shown by default.';

CREATE TABLE media_objekt (
  rowid                    bigint GENERATED ALWAYS AS IDENTITY UNIQUE,
  media_objekt_id          bigint PRIMARY KEY DEFAULT nextval('kav_felles.media_objekt_seq'),
  mediagruppe_enhets_id    bigint NOT NULL REFERENCES mediagruppe_enhet ON DELETE CASCADE,
  id_i_samling             varchar(100),
  samlings_id              varchar(100),
  magasinplass_id          varchar(100),
  format                   varchar(100),
  original_kildehenvisning varchar(400),
  klausul                  varchar(400),
  produktnr                varchar(100),
  tilstand                 varchar(400),
  tittel                   varchar(400),
  mediatype                varchar(40)
);
CREATE INDEX media_objekt_gruppe ON media_objekt (mediagruppe_enhets_id);

CREATE TABLE opptak (
  rowid               bigint GENERATED ALWAYS AS IDENTITY UNIQUE,
  opptaks_id          bigint PRIMARY KEY DEFAULT nextval('kav_felles.opptak_seq'),
  media_objekt_id     bigint NOT NULL REFERENCES media_objekt ON DELETE CASCADE,
  opptaksdato         date,
  opptaksenhet        varchar(200),
  enhetsinnstillinger varchar(400),
  programvare         varchar(400),
  innholdstype        varchar(40)
);
CREATE INDEX opptak_media_objekt ON opptak (media_objekt_id);

-- A media file is made empty by the uploader, takes its server file, and is
-- loaded for a recording (OPPTAKS_ID) by the image load.
CREATE TABLE media_fil (
  mediafil_id   bigint PRIMARY KEY DEFAULT nextval('kav_felles.mediafil_seq'),
  opptaks_id    bigint REFERENCES opptak ON DELETE CASCADE,
  bilde         ordsys.ordimage,
  filnavn       text,
  format_id     integer,
  opprettet_av  name NOT NULL,
  opprettet_xid xid8 NOT NULL,
  opprettet     timestamp NOT NULL DEFAULT localtimestamp
);
CREATE INDEX media_fil_opptak ON media_fil (opptaks_id);
COMMENT ON TABLE kav_felles.media_fil IS
  'Media files. BILDE refers to the server file the photo was uploaded to; only media_file_utilities writes this table.';

ALTER TABLE mediagruppe_enhet ADD FOREIGN KEY (fremvisnings_mediafil_id)
  REFERENCES media_fil ON DELETE SET NULL;

CREATE TABLE analog_foto (
  rowid            bigint GENERATED ALWAYS AS IDENTITY UNIQUE,
  analog_foto_id   bigint PRIMARY KEY REFERENCES media_objekt ON DELETE CASCADE,
  er_farge         varchar(1),
  er_positiv       varchar(1),
  er_reflekskopi   varchar(1),
  format           varchar(100),
  basemateriale    varchar(100),
  bildeform        varchar(100),
  lab_opplysninger varchar(4000)
);

CREATE TABLE person (
  person_id  bigint PRIMARY KEY DEFAULT nextval('kav_felles.person_seq'),
  navn       varchar(200) NOT NULL,
  adresse    varchar(400),
  museums_id integer
);

CREATE TABLE personrolle (
  personrolle_id integer PRIMARY KEY,
  navn           varchar(100) NOT NULL
);

CREATE TABLE opptak_person (
  rowid          bigint GENERATED ALWAYS AS IDENTITY UNIQUE,
  opptaks_id     bigint NOT NULL REFERENCES opptak ON DELETE CASCADE,
  person_id      bigint NOT NULL REFERENCES person,
  personrolle_id integer NOT NULL REFERENCES personrolle,
  dato           date,
  periode        varchar(100),
  kommentar      varchar(4000)
);
CREATE INDEX opptak_person_opptak ON opptak_person (opptaks_id);

CREATE TABLE objekt_person (
  rowid           bigint GENERATED ALWAYS AS IDENTITY UNIQUE,
  media_objekt_id bigint NOT NULL REFERENCES media_objekt ON DELETE CASCADE,
  person_id       bigint NOT NULL REFERENCES person,
  personrolle_id  integer NOT NULL REFERENCES personrolle,
  dato            date,
  periode         varchar(100),
  kommentar       varchar(4000)
);
CREATE INDEX objekt_person_objekt ON objekt_person (media_objekt_id);

-- Links of media groups to rows of other tables (object cards, photo-archive
-- cards): the table id and the row id, the default flag and the kind of source.
CREATE TABLE original_kilde (
  rowid                 bigint GENERATED ALWAYS AS IDENTITY UNIQUE,
  tabell_id_beskrivelse integer NOT NULL REFERENCES kav_metadata.skjema__tabell (tabell_id),
  rad_id_beskrivelse    bigint NOT NULL,
  mediagruppe_enhets_id bigint NOT NULL REFERENCES mediagruppe_enhet ON DELETE CASCADE,
  er_default            integer NOT NULL DEFAULT 0 CHECK (er_default IN (0, 1)),
  kildetype             varchar(40) NOT NULL DEFAULT 'Foto',
  UNIQUE (tabell_id_beskrivelse, rad_id_beskrivelse, mediagruppe_enhets_id)
);
CREATE INDEX original_kilde_gruppe ON original_kilde (mediagruppe_enhets_id);
CREATE UNIQUE INDEX original_kilde_en_default ON original_kilde (tabell_id_beskrivelse, rad_id_beskrivelse)
  WHERE er_default = 1;

-- Pick lists of the analog-photo data.
CREATE TABLE filmformat (navn varchar(100) PRIMARY KEY);
CREATE TABLE basemateriale (navn varchar(100) PRIMARY KEY);
CREATE TABLE bildeform (navn varchar(100) PRIMARY KEY);
INSERT INTO filmformat VALUES ('35 mm'), ('6x6'), ('6x9'), ('9x12'), ('13x18'), ('18x24');
INSERT INTO basemateriale VALUES ('Glass'), ('Nitrat'), ('Acetat'), ('Polyester'), ('Papir');
INSERT INTO bildeform VALUES ('Negativ'), ('Diapositiv'), ('Papirkopi'), ('Kontaktkopi');
INSERT INTO personrolle VALUES (1, 'Fotograf'), (2, 'Skanner'), (3, 'Assistent'), (4, 'Opphavsperson');

-- ---------------------------------------------------------------------------
-- Views the forms read.
CREATE VIEW v_mediagruppe_eksterntobjekt AS
  SELECT ok.tabell_id_beskrivelse, ok.rad_id_beskrivelse, ok.mediagruppe_enhets_id,
         ok.er_default, ok.kildetype
    FROM kav_felles.original_kilde ok;

CREATE VIEW v_opptak_media_objekt_fil AS
  SELECT mo.mediagruppe_enhets_id, mo.media_objekt_id, o.opptaks_id, mf.mediafil_id,
         (SELECT string_agg(p.navn, ', ' ORDER BY p.navn)
            FROM kav_felles.opptak_person op JOIN kav_felles.person p ON p.person_id = op.person_id
           WHERE op.opptaks_id = o.opptaks_id) AS personer,
         o.opptaksdato, o.innholdstype,
         (mf.bilde).height AS hoyde, (mf.bilde).width AS bredde,
         (mf.bilde).contentlength AS storrelse, (mf.bilde).fileformat AS filformat,
         mo.mediatype, o.opptaksenhet
    FROM kav_felles.media_objekt mo
    JOIN kav_felles.opptak o ON o.media_objekt_id = mo.media_objekt_id
    LEFT JOIN kav_felles.media_fil mf ON mf.opptaks_id = o.opptaks_id;

CREATE VIEW v_mediagruppe_person AS
  SELECT mo.mediagruppe_enhets_id, p.person_id, p.navn, r.navn AS rolle, op.dato, op.periode,
         'Opptak'::varchar(20) AS gjelder
    FROM kav_felles.media_objekt mo
    JOIN kav_felles.opptak o ON o.media_objekt_id = mo.media_objekt_id
    JOIN kav_felles.opptak_person op ON op.opptaks_id = o.opptaks_id
    JOIN kav_felles.person p ON p.person_id = op.person_id
    JOIN kav_felles.personrolle r ON r.personrolle_id = op.personrolle_id
  UNION ALL
  SELECT mo.mediagruppe_enhets_id, p.person_id, p.navn, r.navn, ob.dato, ob.periode, 'Objekt'
    FROM kav_felles.media_objekt mo
    JOIN kav_felles.objekt_person ob ON ob.media_objekt_id = mo.media_objekt_id
    JOIN kav_felles.person p ON p.person_id = ob.person_id
    JOIN kav_felles.personrolle r ON r.personrolle_id = ob.personrolle_id;

-- ---------------------------------------------------------------------------
-- Ownership and rights. Readers read everything but the server-file register;
-- writers edit groups, recordings, media objects, persons and links directly
-- (the media-group window's datasets); media files and server files change
-- only through the package.
ALTER TABLE serverfil OWNER TO kav_media_eigar;
ALTER TABLE serverfil_sjekk OWNER TO kav_media_eigar;
ALTER TABLE serverfil_per_dag OWNER TO kav_media_eigar;
ALTER TABLE media_innstilling OWNER TO kav_media_eigar;
ALTER TABLE mediagruppe_enhet OWNER TO kav_media_eigar;
ALTER TABLE media_objekt OWNER TO kav_media_eigar;
ALTER TABLE opptak OWNER TO kav_media_eigar;
ALTER TABLE media_fil OWNER TO kav_media_eigar;
ALTER TABLE analog_foto OWNER TO kav_media_eigar;
ALTER TABLE person OWNER TO kav_media_eigar;
ALTER TABLE personrolle OWNER TO kav_media_eigar;
ALTER TABLE opptak_person OWNER TO kav_media_eigar;
ALTER TABLE objekt_person OWNER TO kav_media_eigar;
ALTER TABLE original_kilde OWNER TO kav_media_eigar;
ALTER TABLE filmformat OWNER TO kav_media_eigar;
ALTER TABLE basemateriale OWNER TO kav_media_eigar;
ALTER TABLE bildeform OWNER TO kav_media_eigar;
ALTER SEQUENCE mediagruppe_enhet_seq OWNER TO kav_media_eigar;
ALTER SEQUENCE media_objekt_seq OWNER TO kav_media_eigar;
ALTER SEQUENCE opptak_seq OWNER TO kav_media_eigar;
ALTER SEQUENCE mediafil_seq OWNER TO kav_media_eigar;
ALTER SEQUENCE person_seq OWNER TO kav_media_eigar;

REVOKE ALL ON serverfil FROM PUBLIC;
REVOKE ALL ON serverfil_per_dag FROM PUBLIC;
-- Readers see which server file an image refers to (getbfile).
GRANT SELECT ON serverfil TO kav_les;
GRANT SELECT ON mediagruppe_enhet, media_objekt, opptak, media_fil, analog_foto, person, personrolle,
  opptak_person, objekt_person, original_kilde, filmformat, basemateriale, bildeform,
  v_mediagruppe_eksterntobjekt, v_opptak_media_objekt_fil, v_mediagruppe_person TO kav_les;
-- Writers update the columns the frame and the link routines write, never a
-- whole table (which would let them lock it, LOCK TABLE, against everybody),
-- and delete through kav_sletting (730). A writer may not point a group at a
-- media file by hand either way the column is written; the package sets it.
GRANT INSERT ON media_objekt, opptak, analog_foto, person, opptak_person, objekt_person,
  original_kilde TO kav_skriv;
GRANT INSERT (mediagruppe_enhets_id, tittel, filmnr_negativnr, sidenr, frimerkebilde) ON mediagruppe_enhet TO kav_skriv;
GRANT UPDATE (tittel, filmnr_negativnr, sidenr, frimerkebilde) ON mediagruppe_enhet TO kav_skriv;
GRANT UPDATE (mediagruppe_enhets_id, id_i_samling, samlings_id, magasinplass_id, format,
  original_kildehenvisning, klausul, produktnr, tilstand, tittel, mediatype) ON media_objekt TO kav_skriv;
GRANT UPDATE (media_objekt_id, opptaksdato, opptaksenhet, enhetsinnstillinger, programvare, innholdstype)
  ON opptak TO kav_skriv;
GRANT UPDATE (er_farge, er_positiv, er_reflekskopi, format, basemateriale, bildeform, lab_opplysninger)
  ON analog_foto TO kav_skriv;
GRANT UPDATE (navn, adresse, museums_id) ON person TO kav_skriv;
GRANT UPDATE (opptaks_id, person_id, personrolle_id, dato, periode, kommentar) ON opptak_person TO kav_skriv;
GRANT UPDATE (media_objekt_id, person_id, personrolle_id, dato, periode, kommentar) ON objekt_person TO kav_skriv;
GRANT UPDATE (tabell_id_beskrivelse, rad_id_beskrivelse, mediagruppe_enhets_id, er_default, kildetype)
  ON original_kilde TO kav_skriv;
GRANT USAGE, SELECT ON SEQUENCE mediagruppe_enhet_seq, media_objekt_seq, opptak_seq, person_seq TO kav_skriv;
-- Readers read the media store's settings (the size limit).
GRANT SELECT ON media_innstilling TO kav_les;
