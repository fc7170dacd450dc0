-- The collection: museum objects and the event graph recorded on them.
--
-- An object (OBJECT) is linked by RELASJON rows (FRA_ID the object, TIL_ID an
-- event) to its events (HENDELSER); an event is linked the same way to its
-- attributes (ATTRIBUTTER), museum numbers (APPELATIONS), barcodes
-- (APPELLATION), comment texts (STRINGS) and time span (TIME_SPAN ->
-- TIME_PRIMITIVE). Places, persons, material triples and ethnic groups point
-- at events with FRA_ID = themselves. Storage places (STED) form a tree by
-- relations of type 'del av' (FRA_ID the place, TIL_ID the place it is part
-- of); a moving event (FLYTTING) is placed by a 'til_sted' relation from the
-- place. The current event of a kind is the one with the highest HID.
--
-- Because RELASJON links rows of many tables, all those rows take their ids
-- from one sequence, KAV_ID_SEQ, so an id names one row of one table.
-- DWH_KLASSIFIKASJON_MORLEND is the flattened copy of every object's current
-- values that searches and lists use.
SET search_path TO kav_museum, public;

CREATE SEQUENCE kav_id_seq START 1000000;
COMMENT ON SEQUENCE kav_id_seq IS 'Ids of every entity that relations may name (objects, events, attributes, places, persons, ...).';
CREATE SEQUENCE relasjon_seq START 1;
CREATE SEQUENCE museumsnr_seq START 10001;
COMMENT ON SEQUENCE museumsnr_seq IS 'Running number of the next museum number MO-<n> the collection generator hands out.';

-- Reference tables --------------------------------------------------------------

CREATE TABLE objecttyper (
  objecttypeid bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  objecttype   varchar(100) NOT NULL UNIQUE,
  beskrivelse  varchar(4000)
);
COMMENT ON TABLE objecttyper IS 'Kinds of museum objects (''morlendgjenstand'' is the edition''s main kind).';

CREATE TABLE hendelsetyper (
  hendelsetypeid bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  hendelsetype   varchar(50) NOT NULL UNIQUE,
  display_navn   varchar(100),
  beskrivelse    varchar(4000)
);
COMMENT ON TABLE hendelsetyper IS 'Kinds of events: KLASSIFIKASJON (storage revision), IDENTIFIERASSIGNMENT (museum number), FLYTTING (move), BRUK (use).';

CREATE TABLE relasjonstyper (
  relasjonstypeid bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  typerelasjon    varchar(100) NOT NULL UNIQUE,
  fra_beskrivelse varchar(200),
  til_beskrivelse varchar(200),
  beskrivelse     varchar(4000)
);
COMMENT ON TABLE relasjonstyper IS 'Kinds of relations, with what FRA_ID and TIL_ID name.';

CREATE TABLE attributttyper (
  attributttypeid bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  attributtnavn   varchar(100) NOT NULL UNIQUE,
  display_navn    varchar(100),
  sorteringsnr    integer,
  beskrivelse     varchar(4000)
);
COMMENT ON TABLE attributttyper IS 'Names of event attributes (gjenstandsterm, maal, lengde, ...).';

CREATE TABLE stedstyper (
  stedstypeid  bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  stedstype    varchar(30) NOT NULL UNIQUE,
  display_navn varchar(100),
  nivaa        integer,
  er_magasin   varchar(1) NOT NULL DEFAULT '0'
);
COMMENT ON TABLE stedstyper IS 'Kinds of places: the storage levels BYGNING > ROM > OMRAADE > MAGASIN > REOL > SEKSJON > HYLLE > BOKS (ER_MAGASIN ''1'', NIVAA 1-8), FLYTTEKONTAINER, and geographic LAND > REGION > LOKALITET.';

CREATE TABLE actortyper (
  actortypeid bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  actortype   varchar(50) NOT NULL UNIQUE,
  beskrivelse varchar(4000)
);
COMMENT ON TABLE actortyper IS 'Kinds of actors (PERSON, INSTITUSJON).';

CREATE TABLE typer (
  typeid   bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  avtype   varchar(50) NOT NULL,
  typeverdi varchar(200)
);
CREATE INDEX typer_avtype ON typer (avtype);
COMMENT ON TABLE typer IS 'Typed values that events point at; AVTYPE ''materiale_trippel'' rows are material triples (see MATERIALER).';

CREATE TABLE materialer (
  matrid          bigint PRIMARY KEY REFERENCES typer ON DELETE CASCADE,
  materiale       varchar(100) NOT NULL,
  materialtype    varchar(100),
  materialelement varchar(100)
);
COMMENT ON TABLE materialer IS 'Material triples (material, kind of material, part of the object); MATRID is the TYPEID of the triple.';

CREATE TABLE folkegrupper (
  folkegruppeid bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  folkegruppe   varchar(100) NOT NULL UNIQUE,
  owc           varchar(10),
  region        varchar(100)
);
COMMENT ON TABLE folkegrupper IS 'Ethnic groups an object was used by (OWC: the culture code).';

CREATE TABLE kommentar_tag (
  kommentar_tag_id bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  navn             varchar(50) NOT NULL UNIQUE,
  beskrivelse      varchar(400),
  sorteringsnr     integer
);
COMMENT ON TABLE kommentar_tag IS 'Tags offered for marking up revision comments.';

-- Objects, events, relations -------------------------------------------------------

CREATE TABLE object (
  objectid        bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  objecttypeid    bigint NOT NULL REFERENCES objecttyper,
  registrert_dato date,
  merknad         varchar(4000)
);
CREATE INDEX object_type ON object (objecttypeid);
COMMENT ON TABLE object IS 'Museum objects; everything else about an object hangs on its events.';

CREATE TABLE hendelser (
  hid            bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  hendelsetype   varchar(50) NOT NULL REFERENCES hendelsetyper (hendelsetype),
  hendelsetekst  varchar(4000),
  avsluttet      varchar(1) NOT NULL DEFAULT '0',
  dato           date
);
COMMENT ON TABLE hendelser IS 'Events on objects and places; AVSLUTTET ''1'' marks an ended (closed) event.';

CREATE TABLE relasjon (
  relasjontypeid bigint PRIMARY KEY DEFAULT nextval('relasjon_seq'),
  fra_id         bigint NOT NULL,
  til_id         bigint NOT NULL,
  typerelasjon   varchar(100) NOT NULL REFERENCES relasjonstyper (typerelasjon)
);
ALTER SEQUENCE relasjon_seq OWNED BY relasjon.relasjontypeid;
CREATE INDEX relasjon_fra ON relasjon (fra_id);
CREATE INDEX relasjon_til ON relasjon (til_id);
-- The storage tree is walked by 'del av' relations in both directions.
CREATE INDEX relasjon_del_av_fra ON relasjon (fra_id) WHERE typerelasjon = 'del av';
CREATE INDEX relasjon_del_av_til ON relasjon (til_id) WHERE typerelasjon = 'del av';
COMMENT ON TABLE relasjon IS 'Typed links between objects, events, places, persons, texts and attributes. RELASJONTYPEID is the id of the link itself.';

CREATE TABLE attributter (
  attributtid    bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  attributtnavn  varchar(100) NOT NULL REFERENCES attributttyper (attributtnavn),
  attributtverdi varchar(4000)
);
COMMENT ON TABLE attributter IS 'Named values recorded by an event (the classification event holds an object''s term, type, measures, ...).';

CREATE TABLE appelations (
  appid     bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  museumsnr varchar(50) NOT NULL,
  unr       varchar(20)
);
CREATE INDEX appelations_museumsnr ON appelations (museumsnr);
COMMENT ON TABLE appelations IS 'Museum numbers (number and sub-number) assigned by IDENTIFIERASSIGNMENT events.';

CREATE TABLE appellation (
  appid     bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  app_verdi varchar(100) NOT NULL,
  app_type  varchar(30) NOT NULL DEFAULT 'strekkode'
);
CREATE INDEX appellation_verdi ON appellation (app_verdi);
COMMENT ON TABLE appellation IS 'Other identifiers; APP_TYPE ''strekkode'' are the barcode ids printed on labels.';

CREATE TABLE strings (
  id          bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  stringverdi text,
  stringtype  varchar(50) NOT NULL
);
COMMENT ON TABLE strings IS 'Free texts of events (STRINGTYPE ''hend_kommentar'': the comment of a revision).';

CREATE TABLE time_span (
  timespanid  bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  beskrivelse varchar(200),
  sluttdato   timestamp
);
COMMENT ON TABLE time_span IS 'Time span of an event; its dates are its time primitives.';

CREATE TABLE time_primitive (
  tp_id        bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  typedato     varchar(30) NOT NULL DEFAULT 'startdato',
  date_start   date,
  string_start varchar(50),
  date_end     date,
  string_end   varchar(50)
);
COMMENT ON TABLE time_primitive IS 'A date (or date range) with its text form.';

CREATE TABLE person (
  objectid    bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  navn        varchar(200) NOT NULL,
  username    varchar(63) UNIQUE,
  actortypeid bigint REFERENCES actortyper,
  fodt_aar    integer,
  dod_aar     integer,
  yrke        varchar(100),
  bosted      varchar(100),
  merknad     varchar(4000)
);
CREATE INDEX person_navn ON person (navn);
COMMENT ON TABLE person IS 'Persons and other actors; USERNAME (upper case) ties a person to a database user.';

CREATE TABLE sted (
  stedid     bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  stedtekst  varchar(200) NOT NULL,
  stedstype  varchar(30) NOT NULL REFERENCES stedstyper (stedstype),
  nasjon     varchar(100),
  region1    varchar(100),
  region2    varchar(100),
  owc        varchar(10),
  merknad    varchar(4000)
);
CREATE INDEX sted_tekst ON sted (stedtekst);
CREATE INDEX sted_type ON sted (stedstype);
COMMENT ON TABLE sted IS 'Places: storage places (a tree by ''del av'' relations) and geographic places of use.';

-- Data warehouse ----------------------------------------------------------------------

CREATE TABLE dwh_klassifikasjon_morlend (
  objectid              bigint PRIMARY KEY REFERENCES object ON DELETE CASCADE,
  museumsnr             varchar(50),
  unr                   varchar(20),
  gjenstandsterm        varchar(4000),
  gjenstandstype        varchar(4000),
  materiale_trippel     varchar(4000),
  tilstandskode         varchar(100),
  tilstandsbeskrivelse  varchar(4000),
  behandling            varchar(4000),
  ocmkode               varchar(4000),
  maal                  varchar(4000),
  lengde                varchar(100),
  bredde                varchar(100),
  hoyde                 varchar(100),
  mag_plassering        varchar(4000),
  mag_bygning           varchar(200),
  mag_rom               varchar(200),
  mag_omraade           varchar(200),
  mag_magasin           varchar(200),
  mag_reol              varchar(200),
  mag_seksjon           varchar(200),
  mag_hylle             varchar(200),
  mag_boks              varchar(200),
  mag_stedid            bigint,
  klass_hid             bigint,
  avsluttet             varchar(1),
  revisjonsdato         date,
  revidert_av           varchar(200),
  klass_kommentar       text,
  mediagruppe_enhets_id bigint
);
CREATE INDEX dwh_klassifikasjon_morlend_mnr ON dwh_klassifikasjon_morlend (museumsnr);
CREATE INDEX dwh_klassifikasjon_morlend_sted ON dwh_klassifikasjon_morlend (mag_stedid);
COMMENT ON TABLE dwh_klassifikasjon_morlend IS
  'One row per object with the values of its current events, kept up to date by the museum package. Multi-valued columns join their values with "/"; MAG_PLASSERING is the storage path, top first, each level its text, a building "stedtekst,BYGNING" and a box "stedtekst,BOKS".';

CREATE VIEW view_morlend_magasinrevisjon AS
SELECT objectid, museumsnr, unr, gjenstandsterm, gjenstandstype, materiale_trippel,
       tilstandskode, tilstandsbeskrivelse, behandling, ocmkode, maal, lengde, bredde, hoyde,
       mag_bygning, mag_rom, mag_omraade, mag_magasin, mag_reol, mag_seksjon, mag_hylle, mag_boks,
       klass_hid AS hid, avsluttet, revisjonsdato, revidert_av, klass_kommentar
FROM dwh_klassifikasjon_morlend;
COMMENT ON VIEW view_morlend_magasinrevisjon IS 'The storage-revision view: museum objects under revision, searched and listed through the metadata.';

-- Photos and literature ----------------------------------------------------------------

CREATE TABLE foto (
  fotoid      bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  objectid    bigint REFERENCES object ON DELETE CASCADE,
  tittel      varchar(400),
  fotograf_id bigint REFERENCES person,
  fotodato    date,
  filnavn     varchar(400),
  mime_type   varchar(100),
  bredde      integer,
  hoyde       integer,
  bilde       bytea
);
CREATE INDEX foto_object ON foto (objectid);
COMMENT ON TABLE foto IS 'Photographs of objects: the image file in BILDE, its MIME type and size beside it.';

CREATE TABLE bibl_normarc_feltkode (
  feltkode  integer PRIMARY KEY,
  feltnamn  varchar(100) NOT NULL,
  sortering integer
);
COMMENT ON TABLE bibl_normarc_feltkode IS 'NORMARC field codes (tags) used in literature records.';

CREATE TABLE bibl_normarc_delfeltkode (
  feltkode    integer NOT NULL REFERENCES bibl_normarc_feltkode,
  delfeltkode varchar(1) NOT NULL,
  feltnamn    varchar(100) NOT NULL,
  sortering   integer,
  PRIMARY KEY (feltkode, delfeltkode)
);
COMMENT ON TABLE bibl_normarc_delfeltkode IS 'NORMARC subfield codes of each field code.';

CREATE TABLE bibl_litt (
  bibl_id    bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  registrert date,
  merknad    varchar(4000)
);
COMMENT ON TABLE bibl_litt IS 'Literature records (head); the content is in fields and subfields.';

CREATE TABLE bibl_litt_felt (
  bibl_felt_id bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  bibl_id      bigint NOT NULL REFERENCES bibl_litt ON DELETE CASCADE,
  feltkode     integer NOT NULL REFERENCES bibl_normarc_feltkode,
  lpnr_felt    integer NOT NULL,
  ind1         varchar(1) NOT NULL DEFAULT ' ',
  ind2         varchar(1) NOT NULL DEFAULT ' ',
  UNIQUE (bibl_id, feltkode, lpnr_felt)
);
COMMENT ON TABLE bibl_litt_felt IS 'Fields of a literature record: field code, running number within the record, two indicators.';

CREATE TABLE bibl_litt_delfelt (
  bibl_delfelt_id bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  bibl_id         bigint NOT NULL,
  feltkode        integer NOT NULL,
  lpnr_felt       integer NOT NULL,
  delfeltkode     varchar(1) NOT NULL,
  grpnr_delfelt   integer NOT NULL DEFAULT 0,
  delfelt_tekst   varchar(4000),
  FOREIGN KEY (bibl_id, feltkode, lpnr_felt) REFERENCES bibl_litt_felt (bibl_id, feltkode, lpnr_felt) ON DELETE CASCADE,
  FOREIGN KEY (feltkode, delfeltkode) REFERENCES bibl_normarc_delfeltkode
);
CREATE INDEX bibl_litt_delfelt_felt ON bibl_litt_delfelt (bibl_id, feltkode, lpnr_felt);
COMMENT ON TABLE bibl_litt_delfelt IS 'Subfields of a literature field.';

CREATE VIEW v_bibliografi AS
SELECT b.bibl_id,
       concat_ws(': ', forf.tekst, tit.tekst) AS forfattar_tittel,
       forf.tekst AS forfattar,
       tit.tekst AS tittel,
       utg.forlag,
       utg.utgitt_aar,
       b.registrert
FROM bibl_litt b
LEFT JOIN LATERAL (SELECT d.delfelt_tekst AS tekst FROM bibl_litt_delfelt d
                   WHERE d.bibl_id = b.bibl_id AND d.feltkode = 100 AND d.delfeltkode = 'a'
                   ORDER BY d.lpnr_felt, d.grpnr_delfelt LIMIT 1) forf ON true
LEFT JOIN LATERAL (SELECT string_agg(d.delfelt_tekst, ' : ' ORDER BY d.delfeltkode) AS tekst FROM bibl_litt_delfelt d
                   WHERE d.bibl_id = b.bibl_id AND d.feltkode = 245 AND d.delfeltkode IN ('a', 'b')) tit ON true
LEFT JOIN LATERAL (SELECT max(d.delfelt_tekst) FILTER (WHERE d.delfeltkode = 'b') AS forlag,
                          max(d.delfelt_tekst) FILTER (WHERE d.delfeltkode = 'c') AS utgitt_aar
                   FROM bibl_litt_delfelt d WHERE d.bibl_id = b.bibl_id AND d.feltkode = 260) utg ON true;
COMMENT ON VIEW v_bibliografi IS 'One row per literature record with author and title taken from fields 100 and 245.';

CREATE TABLE objekt_litteratur (
  objekt_litteratur_id bigint PRIMARY KEY DEFAULT nextval('kav_id_seq'),
  objectid             bigint NOT NULL REFERENCES object ON DELETE CASCADE,
  bibl_id              bigint NOT NULL REFERENCES bibl_litt ON DELETE CASCADE,
  sidehenvisning       varchar(100)
);
CREATE INDEX objekt_litteratur_object ON objekt_litteratur (objectid);
CREATE INDEX objekt_litteratur_bibl ON objekt_litteratur (bibl_id);
COMMENT ON TABLE objekt_litteratur IS 'Literature that mentions an object, with the pages.';

-- Places and ethnic groups of use --------------------------------------------------------

-- Flags are relations from the place (or group) to the use event: 'feil sted'
-- marks a wrong place, 'strekkode sted' a place to print on the label.
CREATE VIEW v_app_objekt_gyldig_sted AS
SELECT ro.fra_id AS oid, h.hid AS bruksid, s.stedid, s.owc, s.nasjon, s.region1, s.region2,
       CASE WHEN EXISTS (SELECT 1 FROM relasjon f WHERE f.fra_id = s.stedid AND f.til_id = h.hid
                         AND f.typerelasjon = 'feil sted') THEN '1' ELSE '0' END AS feil,
       CASE WHEN EXISTS (SELECT 1 FROM relasjon f WHERE f.fra_id = s.stedid AND f.til_id = h.hid
                         AND f.typerelasjon = 'strekkode sted') THEN '1' ELSE '0' END AS strekkode,
       s.stedtekst, h.hendelsetype AS hendtype, rs.typerelasjon AS stedsrolle
FROM relasjon ro
JOIN hendelser h ON h.hid = ro.til_id AND h.hendelsetype = 'BRUK'
JOIN relasjon rs ON rs.til_id = h.hid AND rs.typerelasjon = 'brukssted'
JOIN sted s ON s.stedid = rs.fra_id
WHERE ro.typerelasjon = 'har hendelse';
COMMENT ON VIEW v_app_objekt_gyldig_sted IS 'Places of use of each object (OID) with the label flags.';

CREATE VIEW v_app_objekt_gyldig_folk AS
SELECT ro.fra_id AS oid, h.hid AS bruksid, fg.folkegruppeid, fg.folkegruppe,
       CASE WHEN EXISTS (SELECT 1 FROM relasjon f WHERE f.fra_id = fg.folkegruppeid AND f.til_id = h.hid
                         AND f.typerelasjon = 'feil folkegruppe') THEN '1' ELSE '0' END AS feil,
       CASE WHEN EXISTS (SELECT 1 FROM relasjon f WHERE f.fra_id = fg.folkegruppeid AND f.til_id = h.hid
                         AND f.typerelasjon = 'strekkode folk') THEN '1' ELSE '0' END AS strekkode,
       rf.typerelasjon AS aktorrolle
FROM relasjon ro
JOIN hendelser h ON h.hid = ro.til_id AND h.hendelsetype = 'BRUK'
JOIN relasjon rf ON rf.til_id = h.hid AND rf.typerelasjon = 'brukt av folkegruppe'
JOIN folkegrupper fg ON fg.folkegruppeid = rf.fra_id
WHERE ro.typerelasjon = 'har hendelse';
COMMENT ON VIEW v_app_objekt_gyldig_folk IS 'Ethnic groups that used each object (OID) with the label flags.';

-- What a writer may change here directly (everything else through the
-- museum package and the barcode package): the reference tables that are a
-- museum's own words and that no routine reads a rule from, as the
-- reference-table editor edits them. Comment tags are only offered in the
-- comment's menu, and an object type that objects have cannot go (its key):
-- merging two types in the editor moves their objects to the kept one
-- (metoder.merge_entities, with the caller's rights), the one column of an
-- object a writer sets besides its lock flag (460).
-- Ethnic groups are the start of relations to the events of use, which would
-- point at nothing once the group was gone: added and renamed, never removed;
-- merged only by moving their relations (metoder.slaa_sammen_relaterte,
-- 735). The kinds of events, relations, attributes, places and actors and
-- the material triples (typer, materialer) are the routines' own: their
-- names and flags are what the packages check; the administrators add to
-- them (735). The sequences are the schema's default grant (020).
-- Writers update the columns the editor posts (each of them, the key typed
-- into the grid included), never a whole table (which would let them lock
-- it, LOCK TABLE, against everybody), and delete through kav_sletting (730).
GRANT INSERT ON kommentar_tag, objecttyper TO kav_skriv;
GRANT UPDATE (kommentar_tag_id, navn, beskrivelse, sorteringsnr) ON kommentar_tag TO kav_skriv;
GRANT UPDATE (objecttypeid, objecttype, beskrivelse) ON objecttyper TO kav_skriv;
GRANT UPDATE (objecttypeid) ON object TO kav_skriv;
GRANT INSERT, UPDATE (folkegruppeid, folkegruppe, owc, region) ON folkegrupper TO kav_skriv;
-- The places keep their insert and delete; no window updates one, and a
-- writer who may not update a place cannot lock it either: his own SELECT ...
-- FOR UPDATE on a building would refuse every move in it (a move locks the
-- places on its path and never waits) for as long as he held it. Places are
-- made and moved by strekkoder, as its owner.
GRANT INSERT ON sted TO kav_skriv;
