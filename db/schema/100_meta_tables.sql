-- The meta tables: which tables an application knows, their fields, keys and
-- foreign keys, the categories they are offered under, grid layouts, search
-- layouts, operations, tree views, copy set-ups, icons and reports.
--
-- Conventions the client relies on:
--  * names are unquoted, so the client may write them in any case;
--  * flags are the texts '0'/'1' (NULL where the client reads NULL as false);
--  * DATA_TYPE holds the Oracle type name the client maps to a field type
--    (VARCHAR2, CHAR, NUMBER, INTEGER, DATE, CLOB, BLOB, ...);
--  * table and field names (NAVN) are stored in upper case, the schema of a
--    table in SKJEMA, its name without schema in NAVN;
--  * value ranges the client checks itself (BOKSTAV_TYPE, POPUP_TYPE, the
--    operation flags, ...) have no CHECK here, so bad rows reach the client's
--    own error handling; the consistency check in 290 reports them instead.
SET search_path TO kav_metadata, public;

-- Applications -------------------------------------------------------------

CREATE TABLE ma_applikasjon (
  applikasjon_id integer PRIMARY KEY,
  navn           varchar(100) NOT NULL UNIQUE,
  beskrivelse    varchar(4000)
);
COMMENT ON TABLE ma_applikasjon IS
  'Metadata applications: a client started with -a <id> sees the tables listed for that id in ma_skjema__tabell_for_appl (-1 is the default).';

-- Categories ---------------------------------------------------------------

CREATE SEQUENCE ma_skjema__tabell_kategori_seq START 1000;
CREATE TABLE ma_skjema__tabell_kategori (
  kategori_id       integer PRIMARY KEY DEFAULT nextval('ma_skjema__tabell_kategori_seq'),
  navn              varchar(100) NOT NULL,
  super_kategori_id integer REFERENCES ma_skjema__tabell_kategori,
  beskrivelse       varchar(4000),
  CHECK (super_kategori_id IS DISTINCT FROM kategori_id)
);
ALTER SEQUENCE ma_skjema__tabell_kategori_seq OWNED BY ma_skjema__tabell_kategori.kategori_id;
COMMENT ON TABLE ma_skjema__tabell_kategori IS
  'Table categories of the navigator ("Datakilder"); SUPER_KATEGORI_ID makes the hierarchy, NULL is a top-level category.';

-- A category must not be its own ancestor: the client walks the chain upwards.
CREATE FUNCTION ma_skjema__tabell_kategori_no_loop() RETURNS trigger
LANGUAGE plpgsql SET search_path = kav_metadata, pg_catalog, pg_temp AS $$
DECLARE
  cur integer := NEW.super_kategori_id;
  steps integer := 0;
BEGIN
  WHILE cur IS NOT NULL LOOP
    IF cur = NEW.kategori_id THEN
      RAISE EXCEPTION 'Kategori % kan ikke ligge under seg selv (via %)', NEW.kategori_id, NEW.super_kategori_id
        USING ERRCODE = 'check_violation';
    END IF;
    steps := steps + 1;
    EXIT WHEN steps > 10000;
    SELECT super_kategori_id INTO cur FROM ma_skjema__tabell_kategori WHERE kategori_id = cur;
  END LOOP;
  RETURN NEW;
END
$$;
CREATE CONSTRAINT TRIGGER ma_skjema__tabell_kategori_no_loop
  AFTER INSERT OR UPDATE OF super_kategori_id, kategori_id ON ma_skjema__tabell_kategori
  FOR EACH ROW EXECUTE FUNCTION ma_skjema__tabell_kategori_no_loop();

-- Tables --------------------------------------------------------------------

CREATE SEQUENCE skjema__tabell_seq START 1000;
CREATE TABLE skjema__tabell (
  tabell_id                integer PRIMARY KEY DEFAULT nextval('skjema__tabell_seq'),
  navn                     varchar(100) NOT NULL,
  display_navn             varchar(200),
  tabell_type              integer NOT NULL DEFAULT 1 CHECK (tabell_type IN (1, 2)),
  primaer_nokkel_felt      varchar(100),
  normalisering            integer,
  default_felt_oppsett_id  integer,
  kategori_id              integer REFERENCES ma_skjema__tabell_kategori,
  liste_query              text,
  skjema                   varchar(100),
  sekvens                  varchar(200),
  default_soeke_oppsett_id integer,
  sorteringsnr             integer,
  objektviser_flapp_tittel varchar(100),
  beskrivelse_kort         varchar(4000),
  primaer_soeke_felt       varchar(100),
  ikon_lite                bytea,
  ikon_lite_mime_type      varchar(100),
  ikon_stort               bytea,
  ikon_stort_mime_type     varchar(100)
);
ALTER SEQUENCE skjema__tabell_seq OWNED BY skjema__tabell.tabell_id;
COMMENT ON TABLE skjema__tabell IS
  'Meta tables: one row per database table or view the form system can show. TABELL_TYPE 1 object table, 2 reference table. IKON_LITE (16x16) and IKON_STORT (32x32) are the table icons as image files.';
COMMENT ON COLUMN skjema__tabell.navn IS 'Table name without schema, upper case (the schema is in SKJEMA).';
COMMENT ON COLUMN skjema__tabell.sekvens IS 'Sequence that gives new primary-key values (schema-qualified).';
COMMENT ON COLUMN skjema__tabell.normalisering IS '1: duplicate rows may be merged in the reference-table editor.';

-- The name the metadata load, the operations and the layout writer use.
CREATE VIEW ma_skjema__tabell AS SELECT * FROM skjema__tabell;
COMMENT ON VIEW ma_skjema__tabell IS 'The meta tables as the metadata load reads and updates them (same rows as skjema__tabell).';

CREATE TABLE ma_skjema__tabell_for_appl (
  applikasjon_id integer NOT NULL REFERENCES ma_applikasjon,
  tabell_id      integer NOT NULL REFERENCES skjema__tabell ON DELETE CASCADE,
  PRIMARY KEY (applikasjon_id, tabell_id)
);
CREATE INDEX ma_skjema__tabell_for_appl_tabell ON ma_skjema__tabell_for_appl (tabell_id);
COMMENT ON TABLE ma_skjema__tabell_for_appl IS 'Which meta tables each application id sees.';

-- Fields ---------------------------------------------------------------------

CREATE SEQUENCE skjema__felt_seq START 10000;
CREATE TABLE skjema__felt (
  felt_id              integer PRIMARY KEY DEFAULT nextval('skjema__felt_seq'),
  tabell_id            integer NOT NULL REFERENCES skjema__tabell ON DELETE CASCADE,
  navn                 varchar(100) NOT NULL,
  display_navn         varchar(200),
  default_bredde       integer,
  data_type            varchar(30) NOT NULL,
  data_lengde          integer,
  ignorer              varchar(1) DEFAULT '0',
  er_kontekst_felt     varchar(1) DEFAULT '0',
  inkluder_i_kopiering varchar(1) DEFAULT '0',
  er_obligatorisk      varchar(1) DEFAULT '0',
  bokstav_type         integer DEFAULT 0,
  default_soeke_type   integer DEFAULT 0,
  mime_type            varchar(100),
  popup_query          text,
  popup_type           integer DEFAULT 0,
  beskrivelse_kort     varchar(4000),
  sorteringsnr         integer,
  UNIQUE (tabell_id, navn)
);
ALTER SEQUENCE skjema__felt_seq OWNED BY skjema__felt.felt_id;
COMMENT ON TABLE skjema__felt IS
  'Fields (columns) of the meta tables: display name, Oracle type name, length, flags (''0''/''1''), character case (BOKSTAV_TYPE 0 mixed, 1 upper, 2 lower), default search type (0-3), pick list (POPUP_TYPE 0 none, 1 lookup, 2 simple).';

CREATE TABLE skjema__bilde_felt (
  felt_id     integer PRIMARY KEY REFERENCES skjema__felt ON DELETE CASCADE,
  format      varchar(30),
  maks_bredde integer,
  maks_hoyde  integer
);
COMMENT ON TABLE skjema__bilde_felt IS 'Picture fields: the image format of a field and the largest size it is shown at.';

-- Foreign keys ---------------------------------------------------------------

CREATE SEQUENCE skjema__fremmed_nokkel_seq START 1000;
CREATE TABLE skjema__fremmed_nokkel (
  nokkel_id        integer PRIMARY KEY DEFAULT nextval('skjema__fremmed_nokkel_seq'),
  navn             varchar(100) NOT NULL UNIQUE,
  display_navn     varchar(200),
  fra_tabell_id    integer NOT NULL REFERENCES skjema__tabell ON DELETE CASCADE,
  til_tabell_id    integer NOT NULL REFERENCES skjema__tabell ON DELETE CASCADE,
  bruk_invers      varchar(1) DEFAULT '0',
  felt_par         varchar(4000),
  ignorer          varchar(1) DEFAULT '0',
  beskrivelse_kort varchar(4000)
);
ALTER SEQUENCE skjema__fremmed_nokkel_seq OWNED BY skjema__fremmed_nokkel.nokkel_id;
CREATE INDEX skjema__fremmed_nokkel_fra ON skjema__fremmed_nokkel (fra_tabell_id);
CREATE INDEX skjema__fremmed_nokkel_til ON skjema__fremmed_nokkel (til_tabell_id);
COMMENT ON TABLE skjema__fremmed_nokkel IS
  'Foreign keys between meta tables, joined by the query builder. FELT_PAR: from-column#to-column[#from#to...]; BRUK_INVERS ''1'': may also be followed from the to-table back.';

-- Field layouts and search layouts -------------------------------------------

CREATE SEQUENCE skjema__felt_oppsett_seq START 1000;
CREATE TABLE skjema__felt_oppsett (
  felt_oppsett_id      integer PRIMARY KEY DEFAULT nextval('skjema__felt_oppsett_seq'),
  tabell_id            integer NOT NULL REFERENCES skjema__tabell ON DELETE CASCADE,
  navn                 varchar(200) NOT NULL,
  felt_oppsett_innhold text,
  vis_alle             varchar(1),
  sortering            varchar(200)
);
ALTER SEQUENCE skjema__felt_oppsett_seq OWNED BY skjema__felt_oppsett.felt_oppsett_id;
CREATE INDEX skjema__felt_oppsett_tabell ON skjema__felt_oppsett (tabell_id);
COMMENT ON TABLE skjema__felt_oppsett IS
  'Stored grid layouts (the layout XML) per table. VIS_ALLE ''1''/''0'' (NULL: show all); SORTERING .PK., .NONE. or a field name (NULL: .PK.).';

CREATE SEQUENCE skjema__soeke_oppsett_seq START 1000;
CREATE TABLE skjema__soeke_oppsett (
  soeke_oppsett_id      integer PRIMARY KEY DEFAULT nextval('skjema__soeke_oppsett_seq'),
  type_id               integer NOT NULL REFERENCES skjema__tabell ON DELETE CASCADE,
  navn                  varchar(200),
  beskrivelse           text,
  soeke_oppsett_innhold text
);
ALTER SEQUENCE skjema__soeke_oppsett_seq OWNED BY skjema__soeke_oppsett.soeke_oppsett_id;
CREATE INDEX skjema__soeke_oppsett_type ON skjema__soeke_oppsett (type_id);
COMMENT ON TABLE skjema__soeke_oppsett IS 'Stored search-tree layouts (XML) per table; TYPE_ID is the TABELL_ID.';

ALTER TABLE skjema__tabell
  ADD FOREIGN KEY (default_felt_oppsett_id) REFERENCES skjema__felt_oppsett ON DELETE SET NULL,
  ADD FOREIGN KEY (default_soeke_oppsett_id) REFERENCES skjema__soeke_oppsett ON DELETE SET NULL;

-- Operations -------------------------------------------------------------------

CREATE SEQUENCE skjema__operasjon_seq START 1000;
CREATE TABLE skjema__operasjon (
  operasjon_id              integer PRIMARY KEY DEFAULT nextval('skjema__operasjon_seq'),
  tabell_id                 integer NOT NULL REFERENCES skjema__tabell ON DELETE CASCADE,
  navn                      varchar(100) NOT NULL,
  tittel                    varchar(200),
  rad_mot_rad               varchar(5) DEFAULT '0',
  rad_mot_tabell            varchar(5) DEFAULT '0',
  operasjon_paa_rad         varchar(5) DEFAULT '0',
  alle_rader_i_resultatsett varchar(5) DEFAULT '0',
  er_drastisk               varchar(5) DEFAULT '0',
  kilde_tabell_id           integer REFERENCES skjema__tabell ON DELETE SET NULL,
  beskrivelse               varchar(4000),
  UNIQUE (tabell_id, navn)
);
ALTER SEQUENCE skjema__operasjon_seq OWNED BY skjema__operasjon.operasjon_id;
COMMENT ON TABLE skjema__operasjon IS
  'Operations offered on rows of a table: RAD_MOT_RAD (drop rows on a row), RAD_MOT_TABELL (drop on the table), OPERASJON_PAA_RAD (on selected rows); handlers are bound by NAVN.';

-- Tree views ---------------------------------------------------------------------

CREATE SEQUENCE tre__nodetype_seq START 1000;
CREATE TABLE tre__nodetype (
  nodetype_id  integer PRIMARY KEY DEFAULT nextval('tre__nodetype_seq'),
  navn         varchar(200) NOT NULL UNIQUE,
  tabell_id    integer REFERENCES skjema__tabell ON DELETE SET NULL,
  display_navn varchar(200),
  bilde_navn   varchar(100)
);
ALTER SEQUENCE tre__nodetype_seq OWNED BY tre__nodetype.nodetype_id;
COMMENT ON TABLE tre__nodetype IS 'Node types of the metadata-driven trees; BILDE_NAVN names a graphic symbol of kav__image.';

CREATE SEQUENCE tre__barn_for_nodetype_seq START 1000;
CREATE TABLE tre__barn_for_nodetype (
  barn_for_nodetype_id integer PRIMARY KEY DEFAULT nextval('tre__barn_for_nodetype_seq'),
  forelder_nodetype_id integer NOT NULL REFERENCES tre__nodetype ON DELETE CASCADE,
  barn_nodetype_id     integer NOT NULL REFERENCES tre__nodetype ON DELETE CASCADE,
  sorteringsnr         integer,
  barn_query           text,
  har_barn_query       text
);
ALTER SEQUENCE tre__barn_for_nodetype_seq OWNED BY tre__barn_for_nodetype.barn_for_nodetype_id;
CREATE INDEX tre__barn_for_nodetype_forelder ON tre__barn_for_nodetype (forelder_nodetype_id, sorteringsnr);
COMMENT ON TABLE tre__barn_for_nodetype IS
  'Which node types appear under which. BARN_QUERY lists the children (columns NODE_ID, NODE_CAPTION, more columns become node properties; [%ParentID%] is the parent''s id; a section [%% ... %%] with [%ID%] belongs to the refresh query only); HAR_BARN_QUERY returns a row when there are children.';

-- Copy set-ups ---------------------------------------------------------------------

CREATE SEQUENCE kopi_oppsett__type_seq START 1000;
CREATE SEQUENCE kopi_oppsett__oppsett_seq START 1000;
CREATE TABLE kopi_oppsett__type (
  type_id            integer PRIMARY KEY DEFAULT nextval('kopi_oppsett__type_seq'),
  navn               varchar(100) NOT NULL UNIQUE,
  beskrivelse        varchar(4000),
  default_oppsett_id integer,
  vis_utflatet       varchar(1) DEFAULT '0'
);
ALTER SEQUENCE kopi_oppsett__type_seq OWNED BY kopi_oppsett__type.type_id;
COMMENT ON TABLE kopi_oppsett__type IS 'Copy set-up types: the tables whose fields may be copied between records of one kind.';

CREATE TABLE kopi_oppsett__tabell_for_type (
  type_id   integer NOT NULL REFERENCES kopi_oppsett__type ON DELETE CASCADE,
  tabell_id integer NOT NULL REFERENCES skjema__tabell ON DELETE CASCADE,
  PRIMARY KEY (type_id, tabell_id)
);
COMMENT ON TABLE kopi_oppsett__tabell_for_type IS 'The tables of a copy set-up type.';

CREATE TABLE kopi_oppsett__oppsett (
  kopi_oppsett_id      integer PRIMARY KEY DEFAULT nextval('kopi_oppsett__oppsett_seq'),
  type_id              integer NOT NULL REFERENCES kopi_oppsett__type ON DELETE CASCADE,
  navn                 varchar(200),
  beskrivelse          varchar(4000),
  kopi_oppsett_innhold text
);
ALTER SEQUENCE kopi_oppsett__oppsett_seq OWNED BY kopi_oppsett__oppsett.kopi_oppsett_id;
CREATE INDEX kopi_oppsett__oppsett_type ON kopi_oppsett__oppsett (type_id);
COMMENT ON TABLE kopi_oppsett__oppsett IS 'One copy set-up: the chosen tables and fields as XML (<oppsett><tabell navn= skjema=><felt navn=/>...).';

ALTER TABLE kopi_oppsett__type
  ADD FOREIGN KEY (default_oppsett_id) REFERENCES kopi_oppsett__oppsett ON DELETE SET NULL;

-- Graphic symbols and icons --------------------------------------------------------

CREATE TABLE kav__image_format (
  name   varchar(30) PRIMARY KEY,
  height integer NOT NULL CHECK (height > 0),
  width  integer NOT NULL CHECK (width > 0)
);
COMMENT ON TABLE kav__image_format IS 'Graphic formats (named icon sizes); 16x16 and 32x32 must exist.';

CREATE TABLE kav__image (
  name        varchar(100) NOT NULL,
  format      varchar(30) NOT NULL REFERENCES kav__image_format,
  image       bytea,
  mime_type   varchar(100),
  width       integer,
  height      integer,
  beskrivelse varchar(4000),
  PRIMARY KEY (name, format)
);
COMMENT ON TABLE kav__image IS 'Graphic symbols: one image file (IMAGE) per symbol name and format; tree node types name them.';

-- Reports --------------------------------------------------------------------------

CREATE TABLE rapport__format (
  formatnavn   varchar(50) PRIMARY KEY,
  sorteringsnr integer,
  beskrivelse  varchar(4000)
);
COMMENT ON TABLE rapport__format IS 'Output formats of reports and their menu order (only XHTML is shown by the client).';

CREATE TABLE rapport__stylesheet (
  navn         varchar(100) PRIMARY KEY,
  display_navn varchar(200),
  url          varchar(1000),
  landskap     varchar(1) DEFAULT '0',
  innhold      text
);
COMMENT ON TABLE rapport__stylesheet IS
  'XSLT stylesheets of reports: URL as the client names it, INNHOLD the stylesheet itself (the server transforms with it), LANDSKAP ''1'' prints landscape. "Identitet" means no transformation.';

CREATE TABLE rapport__rapport (
  rapportnavn    varchar(100) PRIMARY KEY,
  tittel         varchar(200) NOT NULL,
  implementasjon text,
  beskrivelse    varchar(4000)
);
COMMENT ON TABLE rapport__rapport IS
  'Reports. IMPLEMENTASJON is one statement that returns the report as XHTML text in its first column; [%ObjektIDListe%] stands for the chosen ids (bound as a text array), [%ObjektTypeID%] for the table id.';

CREATE TABLE rapport__rapport_objekttype (
  rapportnavn varchar(100) NOT NULL REFERENCES rapport__rapport ON DELETE CASCADE,
  tabell_id   integer NOT NULL REFERENCES skjema__tabell ON DELETE CASCADE,
  PRIMARY KEY (rapportnavn, tabell_id)
);
CREATE INDEX rapport__rapport_objekttype_tabell ON rapport__rapport_objekttype (tabell_id);
COMMENT ON TABLE rapport__rapport_objekttype IS 'The tables whose rows a report is offered for.';

CREATE TABLE rapport__rapport_med_format (
  rapportnavn    varchar(100) NOT NULL REFERENCES rapport__rapport ON DELETE CASCADE,
  formatnavn     varchar(50) NOT NULL REFERENCES rapport__format,
  stylesheetnavn varchar(100) REFERENCES rapport__stylesheet,
  PRIMARY KEY (rapportnavn, formatnavn)
);
COMMENT ON TABLE rapport__rapport_med_format IS 'The formats of a report and the stylesheet applied for each.';

-- Everything here is read by every user and changed by metadata administrators
-- (the schema's default privileges); only the sequences need saying again for
-- tables whose ids come from clients: layouts and copy set-ups are saved by
-- ordinary users. They update the columns the layout writers post (a right
-- on the whole table would let them lock it, LOCK TABLE, against everybody)
-- and delete through kav_sletting (730).
GRANT INSERT ON skjema__felt_oppsett, skjema__soeke_oppsett, kopi_oppsett__oppsett TO kav_skriv;
GRANT UPDATE (tabell_id, navn, felt_oppsett_innhold, vis_alle, sortering) ON skjema__felt_oppsett TO kav_skriv;
GRANT UPDATE (type_id, navn, beskrivelse, soeke_oppsett_innhold) ON skjema__soeke_oppsett TO kav_skriv;
GRANT UPDATE (type_id, navn, beskrivelse, kopi_oppsett_innhold) ON kopi_oppsett__oppsett TO kav_skriv;
GRANT UPDATE (default_felt_oppsett_id, default_soeke_oppsett_id) ON skjema__tabell TO kav_skriv;
GRANT UPDATE (default_felt_oppsett_id, default_soeke_oppsett_id) ON ma_skjema__tabell TO kav_skriv;
GRANT USAGE, SELECT ON skjema__felt_oppsett_seq, skjema__soeke_oppsett_seq, kopi_oppsett__oppsett_seq TO kav_skriv;
