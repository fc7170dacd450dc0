-- The metadata that describes the demo collection, for the default
-- application (-1, every table) and the named application 1 ("Morlend", the
-- storage-revision work): tables, fields, keys, categories, icons, tree
-- views, operations, layouts, a copy set-up and reports.
--
-- Field rows are made from the catalogue (information_schema), so their
-- Oracle type names and lengths follow the real columns; what is chosen here
-- is which tables are shown, the Norwegian display names, widths, pick lists
-- and flags. Ids below 1000 are fixed here; the sequences hand out the rest.
SET search_path TO kav_metadata, kav_museum, public;

INSERT INTO ma_applikasjon (applikasjon_id, navn, beskrivelse) VALUES
  (-1, 'Alle tabeller', 'Standardapplikasjonen: alle tabeller i samlingen'),
  (1, 'Morlend', 'Magasinrevisjon av Morlend-samlingen');

-- Categories -------------------------------------------------------------------------

INSERT INTO ma_skjema__tabell_kategori (kategori_id, navn, super_kategori_id, beskrivelse) VALUES
  (1, 'Samling', NULL, 'Gjenstander og det som er registrert på dem'),
  (2, 'Media og litteratur', NULL, 'Fotografier og litteratur'),
  (3, 'Referansetabeller', NULL, 'Kodeverk som andre tabeller viser til'),
  (11, 'Gjenstander', 1, NULL),
  (12, 'Hendelser', 1, 'Hendelsesgrafen: hendelser, relasjoner og verdier'),
  (13, 'Magasin og steder', 1, NULL),
  (14, 'Personer', 1, NULL),
  (21, 'Foto', 2, NULL),
  (22, 'Litteratur', 2, NULL),
  (31, 'Gjenstandskoder', 3, NULL),
  (32, 'Hendelseskoder', 3, NULL),
  (33, 'Andre koder', 3, NULL);

-- Tables -----------------------------------------------------------------------------

INSERT INTO skjema__tabell (tabell_id, navn, skjema, display_navn, tabell_type, primaer_nokkel_felt, kategori_id,
                            sekvens, sorteringsnr, primaer_soeke_felt, normalisering, objektviser_flapp_tittel,
                            beskrivelse_kort) VALUES
  (101, 'VIEW_MORLEND_MAGASINREVISJON', 'KAV_MUSEUM', 'Magasinrevisjon', 1, 'OBJECTID', 11,
   NULL, 1, 'MUSEUMSNR', 0, 'Gjenstand', 'Gjenstander i Morlend-samlingen med gjeldende magasinrevisjon'),
  (102, 'OBJECT', 'KAV_MUSEUM', 'Gjenstand (grunnpost)', 1, 'OBJECTID', 11,
   'KAV_MUSEUM.KAV_ID_SEQ', 2, NULL, 0, NULL, 'Grunnposten for hver gjenstand'),
  (103, 'HENDELSER', 'KAV_MUSEUM', 'Hendelser', 1, 'HID', 12,
   'KAV_MUSEUM.KAV_ID_SEQ', 1, 'HENDELSETEKST', 0, NULL, 'Hendelser registrert på gjenstander og steder'),
  (104, 'ATTRIBUTTER', 'KAV_MUSEUM', 'Attributter', 1, 'ATTRIBUTTID', 12,
   'KAV_MUSEUM.KAV_ID_SEQ', 2, 'ATTRIBUTTVERDI', 0, NULL, 'Verdier registrert ved hendelser'),
  (105, 'RELASJON', 'KAV_MUSEUM', 'Relasjoner', 1, 'RELASJONTYPEID', 12,
   'KAV_MUSEUM.RELASJON_SEQ', 3, NULL, 0, NULL, 'Koblinger mellom gjenstander, hendelser, steder og personer'),
  (106, 'APPELATIONS', 'KAV_MUSEUM', 'Museumsnumre', 1, 'APPID', 11,
   'KAV_MUSEUM.KAV_ID_SEQ', 3, 'MUSEUMSNR', 0, NULL, NULL),
  (107, 'APPELLATION', 'KAV_MUSEUM', 'Strekkoder', 1, 'APPID', 12,
   'KAV_MUSEUM.KAV_ID_SEQ', 4, 'APP_VERDI', 0, NULL, NULL),
  (108, 'STRINGS', 'KAV_MUSEUM', 'Tekster', 1, 'ID', 12,
   'KAV_MUSEUM.KAV_ID_SEQ', 5, NULL, 0, NULL, 'Kommentarer og andre fritekster'),
  (109, 'TIME_SPAN', 'KAV_MUSEUM', 'Tidsrom', 1, 'TIMESPANID', 12,
   'KAV_MUSEUM.KAV_ID_SEQ', 6, NULL, 0, NULL, NULL),
  (110, 'TIME_PRIMITIVE', 'KAV_MUSEUM', 'Tidspunkt', 1, 'TP_ID', 12,
   'KAV_MUSEUM.KAV_ID_SEQ', 7, NULL, 0, NULL, NULL),
  (111, 'STED', 'KAV_MUSEUM', 'Steder', 1, 'STEDID', 13,
   'KAV_MUSEUM.KAV_ID_SEQ', 1, 'STEDTEKST', 0, 'Sted', 'Magasinsteder og bruksteder'),
  (112, 'PERSON', 'KAV_MUSEUM', 'Personer', 1, 'OBJECTID', 14,
   'KAV_MUSEUM.KAV_ID_SEQ', 1, 'NAVN', 0, 'Person', NULL),
  (113, 'FOTO', 'KAV_MUSEUM', 'Fotografier', 1, 'FOTOID', 21,
   'KAV_MUSEUM.KAV_ID_SEQ', 1, 'TITTEL', 0, 'Foto', 'Fotografier av gjenstander'),
  (114, 'V_BIBLIOGRAFI', 'KAV_MUSEUM', 'Litteratur', 1, 'BIBL_ID', 22,
   NULL, 1, 'FORFATTAR_TITTEL', 0, 'Litteratur', 'Litteraturposter i NORMARC-form'),
  (115, 'OBJEKT_LITTERATUR', 'KAV_MUSEUM', 'Litteratur om gjenstander', 1, 'OBJEKT_LITTERATUR_ID', 22,
   'KAV_MUSEUM.KAV_ID_SEQ', 2, NULL, 0, NULL, NULL),
  (120, 'OBJECTTYPER', 'KAV_MUSEUM', 'Objekttyper', 2, 'OBJECTTYPEID', 31,
   'KAV_MUSEUM.KAV_ID_SEQ', 1, 'OBJECTTYPE', 1, NULL, NULL),
  (121, 'ATTRIBUTTTYPER', 'KAV_MUSEUM', 'Attributtnavn', 2, 'ATTRIBUTTTYPEID', 31,
   'KAV_MUSEUM.KAV_ID_SEQ', 2, 'ATTRIBUTTNAVN', 0, NULL, NULL),
  (122, 'TYPER', 'KAV_MUSEUM', 'Typer', 2, 'TYPEID', 31,
   'KAV_MUSEUM.KAV_ID_SEQ', 3, 'TYPEVERDI', 0, NULL, NULL),
  (123, 'MATERIALER', 'KAV_MUSEUM', 'Materialer', 2, 'MATRID', 31,
   NULL, 4, 'MATERIALE', 1, NULL, 'Materialtripler: materiale, materialtype, materialelement'),
  (124, 'HENDELSETYPER', 'KAV_MUSEUM', 'Hendelsestyper', 2, 'HENDELSETYPEID', 32,
   'KAV_MUSEUM.KAV_ID_SEQ', 1, 'HENDELSETYPE', 0, NULL, NULL),
  (125, 'RELASJONSTYPER', 'KAV_MUSEUM', 'Relasjonstyper', 2, 'RELASJONSTYPEID', 32,
   'KAV_MUSEUM.KAV_ID_SEQ', 2, 'TYPERELASJON', 0, NULL, NULL),
  (126, 'STEDSTYPER', 'KAV_MUSEUM', 'Stedstyper', 2, 'STEDSTYPEID', 33,
   'KAV_MUSEUM.KAV_ID_SEQ', 1, 'STEDSTYPE', 0, NULL, NULL),
  (127, 'ACTORTYPER', 'KAV_MUSEUM', 'Aktørtyper', 2, 'ACTORTYPEID', 33,
   'KAV_MUSEUM.KAV_ID_SEQ', 2, 'ACTORTYPE', 0, NULL, NULL),
  (128, 'FOLKEGRUPPER', 'KAV_MUSEUM', 'Folkegrupper', 2, 'FOLKEGRUPPEID', 33,
   'KAV_MUSEUM.KAV_ID_SEQ', 3, 'FOLKEGRUPPE', 1, NULL, NULL),
  (129, 'KOMMENTAR_TAG', 'KAV_MUSEUM', 'Kommentarmerker', 2, 'KOMMENTAR_TAG_ID', 33,
   'KAV_MUSEUM.KAV_ID_SEQ', 4, 'NAVN', 0, NULL, 'Merker som kan settes rundt tekst i revisjonskommentarer');

INSERT INTO ma_skjema__tabell_for_appl (applikasjon_id, tabell_id)
SELECT -1, tabell_id FROM skjema__tabell
UNION ALL
SELECT 1, tabell_id FROM skjema__tabell WHERE tabell_id IN (101, 102, 106, 111, 112, 113, 120, 121, 123, 126, 128, 129);

-- Fields -----------------------------------------------------------------------------

-- Display names: per column name, or per table and column where the same name
-- means something else.
CREATE TEMP TABLE visning (tabell text NOT NULL DEFAULT '*', kolonne text NOT NULL, display text NOT NULL,
                           bredde integer, PRIMARY KEY (tabell, kolonne));
INSERT INTO visning (kolonne, display, bredde) VALUES
  ('objectid', 'Objekt-ID', 80), ('museumsnr', 'Museumsnr', 90), ('unr', 'Unr', 40),
  ('gjenstandsterm', 'Gjenstand', 140), ('gjenstandstype', 'Gjenstandstype', 120),
  ('materiale_trippel', 'Materiale', 220), ('tilstandskode', 'Tilstandskode', 60),
  ('tilstandsbeskrivelse', 'Tilstandsbeskrivelse', 200), ('behandling', 'Behandling', 180),
  ('ocmkode', 'OCM-kode', 70), ('maal', 'Mål', 140), ('lengde', 'Lengde (cm)', 70),
  ('bredde', 'Bredde (cm)', 70), ('hoyde', 'Høyde (cm)', 70),
  ('mag_bygning', 'Bygning', 120), ('mag_rom', 'Rom', 70), ('mag_omraade', 'Område', 70),
  ('mag_magasin', 'Magasin', 70), ('mag_reol', 'Reol', 60), ('mag_seksjon', 'Seksjon', 70),
  ('mag_hylle', 'Hylle', 60), ('mag_boks', 'Boks', 80),
  ('hid', 'Hendelse-ID', 80), ('avsluttet', 'Avsluttet', 60), ('revisjonsdato', 'Revisjonsdato', 90),
  ('revidert_av', 'Revidert av', 130), ('klass_kommentar', 'Kommentar', 250),
  ('objecttypeid', 'Objekttype', 120), ('registrert_dato', 'Registrert', 90), ('merknad', 'Merknad', 250),
  ('hendelsetype', 'Hendelsestype', 130), ('hendelsetekst', 'Hendelse', 200), ('dato', 'Dato', 90),
  ('relasjontypeid', 'Relasjon-ID', 80), ('fra_id', 'Fra', 80), ('til_id', 'Til', 80),
  ('typerelasjon', 'Relasjonstype', 140),
  ('attributtid', 'Attributt-ID', 80), ('attributtnavn', 'Attributt', 130), ('attributtverdi', 'Verdi', 200),
  ('appid', 'ID', 80), ('app_verdi', 'Strekkode', 130), ('app_type', 'Type', 80),
  ('id', 'ID', 80), ('stringverdi', 'Tekst', 300), ('stringtype', 'Teksttype', 110),
  ('timespanid', 'Tidsrom-ID', 80), ('beskrivelse', 'Beskrivelse', 250), ('sluttdato', 'Sluttdato', 120),
  ('tp_id', 'Tidspunkt-ID', 80), ('typedato', 'Datotype', 80), ('date_start', 'Fra dato', 90),
  ('string_start', 'Fra (tekst)', 90), ('date_end', 'Til dato', 90), ('string_end', 'Til (tekst)', 90),
  ('stedid', 'Sted-ID', 80), ('stedtekst', 'Sted', 160), ('stedstype', 'Stedstype', 100),
  ('nasjon', 'Land', 110), ('region1', 'Region', 110), ('region2', 'Lokalitet', 110), ('owc', 'OWC', 60),
  ('navn', 'Navn', 160), ('username', 'Brukernavn', 100), ('actortypeid', 'Aktørtype', 100),
  ('fodt_aar', 'Født', 50), ('dod_aar', 'Død', 50), ('yrke', 'Yrke', 120), ('bosted', 'Bosted', 110),
  ('fotoid', 'Foto-ID', 80), ('tittel', 'Tittel', 220), ('fotograf_id', 'Fotograf', 130),
  ('fotodato', 'Fotodato', 90), ('filnavn', 'Filnavn', 150), ('mime_type', 'Filtype', 80),
  ('bilde', 'Bilde', 100),
  ('bibl_id', 'Litteratur-ID', 80), ('forfattar_tittel', 'Forfatter og tittel', 300),
  ('forfattar', 'Forfatter', 150), ('forlag', 'Forlag', 150), ('utgitt_aar', 'Utgitt', 60),
  ('registrert', 'Registrert', 90), ('objekt_litteratur_id', 'ID', 80), ('sidehenvisning', 'Sider', 80),
  ('objecttype', 'Objekttype', 150), ('attributttypeid', 'ID', 80), ('display_navn', 'Visningsnavn', 150),
  ('sorteringsnr', 'Sortering', 60), ('typeid', 'Type-ID', 80), ('avtype', 'Typegruppe', 120),
  ('typeverdi', 'Verdi', 200), ('matrid', 'Materiale-ID', 80), ('materiale', 'Materiale', 110),
  ('materialtype', 'Materialtype', 120), ('materialelement', 'Materialelement', 120),
  ('hendelsetypeid', 'ID', 80), ('relasjonstypeid', 'ID', 80), ('fra_beskrivelse', 'Fra er', 140),
  ('til_beskrivelse', 'Til er', 140), ('stedstypeid', 'ID', 80), ('nivaa', 'Nivå', 50),
  ('er_magasin', 'Magasinsted', 60), ('actortype', 'Aktørtype', 120),
  ('folkegruppeid', 'ID', 80), ('folkegruppe', 'Folkegruppe', 150), ('region', 'Region', 130),
  ('kommentar_tag_id', 'ID', 80);
INSERT INTO visning (tabell, kolonne, display, bredde) VALUES
  ('foto', 'bredde', 'Bredde (piksler)', 60), ('foto', 'hoyde', 'Høyde (piksler)', 60),
  ('foto', 'objectid', 'Gjenstand', 80), ('person', 'objectid', 'Person-ID', 80),
  ('kommentar_tag', 'navn', 'Merke', 100), ('v_bibliografi', 'tittel', 'Tittel', 250),
  ('objecttyper', 'objecttypeid', 'ID', 80),
  -- The reference tables' readable names under the name a registrar knows,
  -- the stored codes as codes.
  ('hendelsetyper', 'display_navn', 'Hendelsestype', 130), ('hendelsetyper', 'hendelsetype', 'Kode', 130),
  ('attributttyper', 'display_navn', 'Attributt', 130), ('attributttyper', 'attributtnavn', 'Kode', 130),
  ('stedstyper', 'display_navn', 'Stedstype', 100), ('stedstyper', 'stedstype', 'Kode', 100);

-- One field row per column of each meta table, in column order.
INSERT INTO skjema__felt (tabell_id, navn, display_navn, default_bredde, data_type, data_lengde, er_obligatorisk,
                          inkluder_i_kopiering, sorteringsnr, bokstav_type)
SELECT t.tabell_id, upper(c.column_name),
       coalesce(vt.display, vg.display),
       coalesce(vt.bredde, vg.bredde),
       CASE WHEN c.data_type IN ('bigint', 'integer', 'smallint', 'numeric') THEN 'NUMBER'
            WHEN c.data_type = 'character varying' THEN 'VARCHAR2'
            WHEN c.data_type = 'character' THEN 'CHAR'
            WHEN c.data_type = 'text' THEN 'CLOB'
            WHEN c.data_type IN ('date', 'timestamp without time zone', 'timestamp with time zone') THEN 'DATE'
            WHEN c.data_type = 'bytea' THEN 'BLOB'
       END,
       c.character_maximum_length,
       CASE WHEN c.is_nullable = 'NO' THEN '1' ELSE '0' END,
       CASE WHEN upper(c.column_name) = t.primaer_nokkel_felt OR c.data_type = 'bytea' THEN '0' ELSE '1' END,
       c.ordinal_position * 10,
       CASE WHEN c.column_name IN ('museumsnr', 'stedstype', 'hendelsetype', 'actortype', 'owc') THEN 1 ELSE 0 END
FROM skjema__tabell t
JOIN information_schema.columns c
  ON c.table_schema = lower(t.skjema) AND c.table_name = lower(t.navn)
LEFT JOIN visning vt ON vt.tabell = lower(t.navn) AND vt.kolonne = c.column_name
LEFT JOIN visning vg ON vg.tabell = '*' AND vg.kolonne = c.column_name
ORDER BY t.tabell_id, c.ordinal_position;

DO $$
DECLARE missing text;
BEGIN
  SELECT string_agg(t.navn || '.' || f.navn, ', ') INTO missing
  FROM skjema__felt f JOIN skjema__tabell t USING (tabell_id)
  WHERE f.display_navn IS NULL OR f.data_type IS NULL;
  IF missing IS NOT NULL THEN
    RAISE EXCEPTION 'Felt uten visningsnavn eller kjent datatype: %', missing;
  END IF;
END
$$;

-- Pick lists: lookups (TEKST, ID) for keys, simple lists (TEKST) for codes.
UPDATE skjema__felt f SET popup_type = p.popup_type, popup_query = p.popup_query
FROM (VALUES
  (102, 'OBJECTTYPEID', 1, 'select objecttype tekst, objecttypeid id from kav_museum.objecttyper order by objecttype'),
  (103, 'HENDELSETYPE', 2, 'select hendelsetype tekst from kav_museum.hendelsetyper order by hendelsetype'),
  (104, 'ATTRIBUTTNAVN', 2, 'select attributtnavn tekst from kav_museum.attributttyper order by sorteringsnr'),
  (105, 'TYPERELASJON', 2, 'select typerelasjon tekst from kav_museum.relasjonstyper order by typerelasjon'),
  (111, 'STEDSTYPE', 2, 'select stedstype tekst from kav_museum.stedstyper order by er_magasin desc, nivaa'),
  (112, 'ACTORTYPEID', 1, 'select actortype tekst, actortypeid id from kav_museum.actortyper order by actortype'),
  (113, 'FOTOGRAF_ID', 1, 'select navn tekst, objectid id from kav_museum.person where yrke = ''Fotograf'' order by navn'),
  (101, 'TILSTANDSKODE', 2, 'select tekst from (values (''0''), (''1''), (''2''), (''3'')) t(tekst) order by tekst'),
  (101, 'AVSLUTTET', 2, 'select tekst from (values (''0''), (''1'')) t(tekst) order by tekst'),
  (101, 'GJENSTANDSTYPE', 2, 'select distinct attributtverdi tekst from kav_museum.attributter where attributtnavn = ''gjenstandstype'' order by 1')
) AS p(tabell_id, navn, popup_type, popup_query)
WHERE f.tabell_id = p.tabell_id AND f.navn = p.navn;

-- Searches on museum numbers start from the beginning of the text.
UPDATE skjema__felt SET default_soeke_type = 2 WHERE navn = 'MUSEUMSNR';
UPDATE skjema__felt SET beskrivelse_kort = 'Museumsnummer, f.eks. MO-10002' WHERE navn = 'MUSEUMSNR';
UPDATE skjema__felt SET beskrivelse_kort = '0 ikke vurdert, 1 god, 2 middels, 3 dårlig' WHERE navn = 'TILSTANDSKODE';
UPDATE skjema__felt SET beskrivelse_kort = 'Stien i magasinet, øverste sted først' WHERE navn LIKE 'MAG\_%';
-- Key columns of the event graph are internal.
UPDATE skjema__felt SET inkluder_i_kopiering = '0'
WHERE (navn IN ('HID', 'FRA_ID', 'TIL_ID', 'OBJECTID') AND tabell_id IN (101, 105, 113))
   OR (navn IN ('FILNAVN', 'MIME_TYPE', 'BREDDE', 'HOYDE') AND tabell_id = 113);

-- Picture fields.
UPDATE skjema__felt SET mime_type = 'image/png' WHERE tabell_id = 113 AND navn = 'BILDE';
INSERT INTO skjema__bilde_felt (felt_id, format, maks_bredde, maks_hoyde)
SELECT felt_id, 'PNG', 1024, 1024 FROM skjema__felt WHERE tabell_id = 113 AND navn = 'BILDE';

-- Foreign keys -----------------------------------------------------------------------

INSERT INTO skjema__fremmed_nokkel (nokkel_id, navn, display_navn, fra_tabell_id, til_tabell_id, felt_par, bruk_invers) VALUES
  (201, 'FK_MAGREV_OBJECT', 'Grunnpost', 101, 102, 'OBJECTID#OBJECTID', '1'),
  (202, 'FK_OBJECT_OBJECTTYPE', 'Objekttype', 102, 120, 'OBJECTTYPEID#OBJECTTYPEID', '0'),
  (203, 'FK_RELASJON_FRA_OBJECT', 'Fra gjenstand', 105, 102, 'FRA_ID#OBJECTID', '1'),
  (204, 'FK_RELASJON_FRA_HENDELSE', 'Fra hendelse', 105, 103, 'FRA_ID#HID', '1'),
  (205, 'FK_RELASJON_TIL_HENDELSE', 'Til hendelse', 105, 103, 'TIL_ID#HID', '1'),
  (206, 'FK_RELASJON_TIL_ATTRIBUTT', 'Til attributt', 105, 104, 'TIL_ID#ATTRIBUTTID', '1'),
  (207, 'FK_RELASJON_TIL_MUSEUMSNR', 'Til museumsnummer', 105, 106, 'TIL_ID#APPID', '1'),
  (208, 'FK_RELASJON_TIL_STREKKODE', 'Til strekkode', 105, 107, 'TIL_ID#APPID', '1'),
  (209, 'FK_RELASJON_TIL_TEKST', 'Til tekst', 105, 108, 'TIL_ID#ID', '1'),
  (210, 'FK_RELASJON_TIL_TIDSROM', 'Til tidsrom', 105, 109, 'TIL_ID#TIMESPANID', '1'),
  (211, 'FK_RELASJON_TIL_TIDSPUNKT', 'Til tidspunkt', 105, 110, 'TIL_ID#TP_ID', '1'),
  (212, 'FK_RELASJON_FRA_STED', 'Fra sted', 105, 111, 'FRA_ID#STEDID', '1'),
  (213, 'FK_RELASJON_TIL_STED', 'Til overordnet sted', 105, 111, 'TIL_ID#STEDID', '1'),
  (214, 'FK_RELASJON_FRA_PERSON', 'Fra person', 105, 112, 'FRA_ID#OBJECTID', '1'),
  (215, 'FK_RELASJON_FRA_MATERIALE', 'Fra materiale', 105, 123, 'FRA_ID#MATRID', '1'),
  (216, 'FK_RELASJON_FRA_FOLKEGRUPPE', 'Fra folkegruppe', 105, 128, 'FRA_ID#FOLKEGRUPPEID', '1'),
  (217, 'FK_RELASJON_TYPE', 'Relasjonstype', 105, 125, 'TYPERELASJON#TYPERELASJON', '0'),
  (218, 'FK_HENDELSE_TYPE', 'Hendelsestype', 103, 124, 'HENDELSETYPE#HENDELSETYPE', '0'),
  (219, 'FK_ATTRIBUTT_NAVN', 'Attributtnavn', 104, 121, 'ATTRIBUTTNAVN#ATTRIBUTTNAVN', '0'),
  (220, 'FK_STED_TYPE', 'Stedstype', 111, 126, 'STEDSTYPE#STEDSTYPE', '0'),
  (221, 'FK_PERSON_ACTORTYPE', 'Aktørtype', 112, 127, 'ACTORTYPEID#ACTORTYPEID', '0'),
  (222, 'FK_MATERIALE_TYPE', 'Type', 123, 122, 'MATRID#TYPEID', '0'),
  (223, 'FK_FOTO_OBJECT', 'Gjenstand (grunnpost)', 113, 102, 'OBJECTID#OBJECTID', '1'),
  (224, 'FK_FOTO_MAGREV', 'Gjenstand', 113, 101, 'OBJECTID#OBJECTID', '1'),
  (225, 'FK_FOTO_FOTOGRAF', 'Fotograf', 113, 112, 'FOTOGRAF_ID#OBJECTID', '1'),
  (226, 'FK_OBJLITT_OBJECT', 'Gjenstand (grunnpost)', 115, 102, 'OBJECTID#OBJECTID', '1'),
  (227, 'FK_OBJLITT_MAGREV', 'Gjenstand', 115, 101, 'OBJECTID#OBJECTID', '1'),
  (228, 'FK_OBJLITT_BIBL', 'Litteratur', 115, 114, 'BIBL_ID#BIBL_ID', '1'),
  -- Followed forward, so that a photo and a literature reference show the
  -- museum number and the title they are about.
  (229, 'FK_FOTO_GJENSTAND', 'Gjenstand', 113, 101, 'OBJECTID#OBJECTID', '0'),
  (230, 'FK_OBJLITT_GJENSTAND', 'Gjenstand', 115, 101, 'OBJECTID#OBJECTID', '0'),
  (231, 'FK_OBJLITT_LITTERATUR', 'Litteratur', 115, 114, 'BIBL_ID#BIBL_ID', '0');

-- Icons and graphic symbols -----------------------------------------------------------

INSERT INTO kav__image_format (name, height, width) VALUES ('16x16', 16, 16), ('32x32', 32, 32);
INSERT INTO kav__image (name, format, image, mime_type, width, height, beskrivelse)
SELECT i.name, f.name, decode(CASE f.width WHEN 16 THEN i.b16 ELSE i.b32 END, 'base64'), 'image/png', f.width, f.height, i.beskrivelse
FROM (VALUES
  ('Magasin', 'iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAAAQUlEQVR42mNgoCVYpaHxH4Yp0kyyIdg0E20IPs0EDSFGM05DSNGMYQg5mjENWbXqPykY0wvD0wAbGxs4HgIGkAsAPUdrwft+o1gAAAAASUVORK5CYII=', 'iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAYAAABzenr0AAAAb0lEQVR42u3Syw0AIQhFUcuxCCqmSWc/BkV+LnwkbL0nxNYwxuHex3+vxssQq3g6QhNPQ5zEwxGWeBjCE3cjIuJmRGT8GJERVyMy41tERVxEVMYnxI24fAnmkbn7TwgAAAAoHiEicQEAAAA34Ln5AEdmnk6O+6H3AAAAAElFTkSuQmCC', 'Magasinbygning'),
  ('Magasinsted', 'iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAAAJklEQVR42mNgGDQgykbuf0+KEVEYpBarAaRYNkgNGA2D0TAYMAAAzwxopzCpLKwAAAAASUVORK5CYII=', 'iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAYAAABzenr0AAAAQElEQVR42mNgGAWjAA1E2cj970kxogkGmU2UA2jpuVEHjDpg1AGj5cCoA0YdMOqA0XJg1AGjDhh1wGjHZxSgAwB2Ut4Tmn80VwAAAABJRU5ErkJggg==', 'Rom, reol, hylle og andre magasinsteder'),
  ('Boks', 'iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAAAJUlEQVR42mNgGAVwkOcm958UjNWAI9OiiMKD2IDRMBjoQBwwAAAJABfUEGmyIgAAAABJRU5ErkJggg==', 'iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAYAAABzenr0AAAAPUlEQVR42mNgGAWjYBSMAjSQ5yb3n5aYKAccmRZFEzzqgFEHjDqAaAeMlgOjDhh1wKgDRh0wsoviUTDiAAC7drJJh4I0fgAAAABJRU5ErkJggg==', 'Boks eller flyttekontainer'),
  ('Gjenstand', 'iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAAAQUlEQVR42mNgoBWQC1jwHxmTrZEkg2CKoqbdwYrxGkJIM0FDiNGMbAhZtuN0xTAwgOJApEo0UpyQqJKUqZKZSAUApO5w5FAeEUIAAAAASUVORK5CYII=', 'iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAYAAABzenr0AAAAb0lEQVR42mNgGAVDCcgFLPhPDB4wi2niEFyGR027g4Kp7ghiLMWFqeIQcizG5xC6W062I6hpOVmOGFAH0MJykhwx6gBaWY7uiFEHDH4HjOaCAXPAaF0wKKrjQdEgGRRNsgFvlA6aZvmg6JiMAloCAFdzjdzcyrfhAAAAAElFTkSuQmCC', 'Museumsgjenstand'),
  ('Person', 'iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAAAPElEQVR42mNgGLTgzqqm/8iYIs0kGzIMDKA4EKkCNCps/iNjijSTbAhFBuDSTJQhhDTjNYRYzWQFKj4AAGhItjsLxk3KAAAAAElFTkSuQmCC', 'iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAYAAABzenr0AAAAeElEQVR42u3VsRHAIAxDUcbJEBksdcbJTNkFLj0XjLEsCumO+r8GKEXTHHufu/YONZ6CGMWhCGschhBAADqAfg23AGzxFGvfjuusvUONpyBGcSjCGocgZuOhCG88BLEaX0JExd0IKiA6PoVAxU0IdPwXkRVP/Tcsa8S4ESRjsvndAAAAAElFTkSuQmCC', 'Person'),
  ('Foto', 'iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAAAQklEQVR42mPQ0ND4TwlmABEVq56RhelvwK87AXBMsgHImmGYvgZQ7AWiA9GmyYYgxmoAMRrRMdwAcjSPGoBmACUYAB4cSjcxIvKYAAAAAElFTkSuQmCC', 'iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAYAAABzenr0AAAAeklEQVR42mPQ0ND4P5CYAURUrHo2IHjUAcPbAb/uBGBgujkAm+XYHEETB+CzHN0Row4Yng4Y8EQ4KByAzSHDoyS0abIhCVPFAaRaSopD8DqAGhYTcgxWB9DKYmwOQXEAvSxGxnAHDITlow4YdcCoA0YdMOoAFAcMJAYAZh6WjhZLgj0AAAAASUVORK5CYII=', 'Fotografi')
) AS i(name, b16, b32, beskrivelse)
CROSS JOIN kav__image_format f
ORDER BY i.name, f.name;

UPDATE skjema__tabell t
SET ikon_lite = s.image, ikon_lite_mime_type = s.mime_type, ikon_stort = l.image, ikon_stort_mime_type = l.mime_type
FROM (VALUES (101, 'Gjenstand'), (102, 'Gjenstand'), (111, 'Magasin'), (112, 'Person'), (113, 'Foto')) AS v(tabell_id, symbol)
JOIN kav__image s ON s.name = v.symbol AND s.format = '16x16'
JOIN kav__image l ON l.name = v.symbol AND l.format = '32x32'
WHERE t.tabell_id = v.tabell_id;

-- The storage tree ----------------------------------------------------------------------

-- Root "Morlend#Sted" lists the buildings; a place lists the places in it,
-- its boxes, and the objects whose latest move put them there.
INSERT INTO tre__nodetype (nodetype_id, navn, tabell_id, display_navn, bilde_navn) VALUES
  (301, 'Morlend#Sted', NULL, 'Magasin', 'Magasin'),
  (302, 'Morlend#Sted#Sted', 111, 'Sted', 'Magasinsted'),
  (303, 'Morlend#Sted#Boks', 111, 'Boks', 'Boks'),
  (304, 'Morlend#Sted#Gjenstand', 101, 'Gjenstand', 'Gjenstand');

CREATE TEMP TABLE tre_sql (navn text PRIMARY KEY, sql text NOT NULL);
INSERT INTO tre_sql VALUES
  ('bygninger',
   'select s.stedid node_id, s.stedtekst node_caption, s.stedstype "Stedstype" from kav_museum.sted s '
   || 'where s.stedstype = ''BYGNING'' [%% and s.stedid = [%ID%] %%] order by s.stedtekst'),
  ('steder',
   'select s.stedid node_id, s.stedtekst node_caption, s.stedstype "Stedstype" '
   || 'from kav_museum.relasjon r join kav_museum.sted s on s.stedid = r.fra_id '
   || 'where r.til_id = [%ParentID%] and r.typerelasjon = ''del av'' '
   || 'and s.stedstype not in (''BOKS'', ''FLYTTEKONTAINER'') [%% and s.stedid = [%ID%] %%] order by s.stedtekst'),
  ('har_steder',
   'select 1 from kav_museum.relasjon r join kav_museum.sted s on s.stedid = r.fra_id '
   || 'where r.til_id = [%ParentID%] and r.typerelasjon = ''del av'' '
   || 'and s.stedstype not in (''BOKS'', ''FLYTTEKONTAINER'') fetch first 1 rows only'),
  ('bokser',
   'select s.stedid node_id, s.stedtekst node_caption, s.stedstype "Stedstype" '
   || 'from kav_museum.relasjon r join kav_museum.sted s on s.stedid = r.fra_id '
   || 'where r.til_id = [%ParentID%] and r.typerelasjon = ''del av'' '
   || 'and s.stedstype in (''BOKS'', ''FLYTTEKONTAINER'') [%% and s.stedid = [%ID%] %%] order by s.stedtekst'),
  ('har_bokser',
   'select 1 from kav_museum.relasjon r join kav_museum.sted s on s.stedid = r.fra_id '
   || 'where r.til_id = [%ParentID%] and r.typerelasjon = ''del av'' '
   || 'and s.stedstype in (''BOKS'', ''FLYTTEKONTAINER'') fetch first 1 rows only'),
  ('gjenstander',
   'select o.fra_id node_id, d.museumsnr || coalesce(''/'' || d.unr, '''') || '' '' || d.gjenstandsterm node_caption, '
   || 'd.gjenstandsterm "Gjenstandsterm" '
   || 'from kav_museum.relasjon p '
   || 'join kav_museum.relasjon o on o.til_id = p.til_id and o.typerelasjon = ''har hendelse'' '
   || 'join kav_museum.dwh_klassifikasjon_morlend d on d.objectid = o.fra_id '
   || 'where p.fra_id = [%ParentID%] and p.typerelasjon = ''til_sted'' '
   || 'and p.til_id = (select max(h.hid) from kav_museum.relasjon x join kav_museum.hendelser h '
   || 'on h.hid = x.til_id and h.hendelsetype = ''FLYTTING'' where x.fra_id = o.fra_id and x.typerelasjon = ''har hendelse'') '
   || '[%% and o.fra_id = [%ID%] %%] order by 2'),
  ('har_gjenstander',
   'select 1 from kav_museum.relasjon p '
   || 'join kav_museum.relasjon o on o.til_id = p.til_id and o.typerelasjon = ''har hendelse'' '
   || 'where p.fra_id = [%ParentID%] and p.typerelasjon = ''til_sted'' '
   || 'and p.til_id = (select max(h.hid) from kav_museum.relasjon x join kav_museum.hendelser h '
   || 'on h.hid = x.til_id and h.hendelsetype = ''FLYTTING'' where x.fra_id = o.fra_id and x.typerelasjon = ''har hendelse'') '
   || 'fetch first 1 rows only');

INSERT INTO tre__barn_for_nodetype (barn_for_nodetype_id, forelder_nodetype_id, barn_nodetype_id, sorteringsnr, barn_query, har_barn_query)
SELECT v.id, v.forelder, v.barn, v.nr, b.sql, h.sql
FROM (VALUES
  (401, 301, 302, 1, 'bygninger', NULL),
  (402, 302, 302, 1, 'steder', 'har_steder'),
  (403, 302, 303, 2, 'bokser', 'har_bokser'),
  (404, 302, 304, 3, 'gjenstander', 'har_gjenstander'),
  (405, 303, 304, 1, 'gjenstander', 'har_gjenstander')
) AS v(id, forelder, barn, nr, barn_sql, har_barn_sql)
JOIN tre_sql b ON b.navn = v.barn_sql
LEFT JOIN tre_sql h ON h.navn = v.har_barn_sql
ORDER BY v.id;

-- Operations ---------------------------------------------------------------------------

INSERT INTO skjema__operasjon (operasjon_id, tabell_id, navn, tittel, rad_mot_rad, rad_mot_tabell, operasjon_paa_rad,
                               alle_rader_i_resultatsett, er_drastisk, kilde_tabell_id, beskrivelse) VALUES
  (501, 101, 'kav_museum_slaaSammenObjekter', 'Slå sammen eller del gjenstander', '0', '0', '1', '0', '1', NULL,
   'Endrer hvor mange gjenstander de valgte museumsnumrene står for'),
  (502, 101, 'kav_museum_redigerMnr', 'Rediger museumsnummer', '0', '0', '1', '0', '0', NULL,
   'Gir de valgte gjenstandene nye museumsnumre'),
  (503, 101, 'kav_museum_avsluttMagasinrevisjon', 'Avslutt magasinrevisjon', '0', '0', '1', '1', '0', NULL,
   'Avslutter gjeldende magasinrevisjon for de valgte gjenstandene');

-- Grid layouts and search layouts ------------------------------------------------------------

CREATE TEMP TABLE oppsett_felt (tabell_id integer, navn text, bredde integer, rekkefolge integer, gruppe text);
INSERT INTO oppsett_felt VALUES
  (101, 'MUSEUMSNR', 90, 1, 'Gjenstand'), (101, 'UNR', 40, 2, 'Gjenstand'),
  (101, 'GJENSTANDSTERM', 140, 3, 'Gjenstand'), (101, 'GJENSTANDSTYPE', 120, 4, 'Gjenstand'),
  (101, 'MATERIALE_TRIPPEL', 220, 5, 'Gjenstand'), (101, 'TILSTANDSKODE', 60, 6, 'Revisjon'),
  (101, 'MAG_BYGNING', 120, 7, 'Plassering'), (101, 'MAG_ROM', 70, 8, 'Plassering'),
  (101, 'MAG_REOL', 60, 9, 'Plassering'), (101, 'MAG_HYLLE', 60, 10, 'Plassering'),
  (101, 'MAG_BOKS', 80, 11, 'Plassering'), (101, 'REVISJONSDATO', 90, 12, 'Revisjon'),
  (101, 'AVSLUTTET', 60, 13, 'Revisjon'), (101, 'REVIDERT_AV', 130, 14, 'Revisjon');

INSERT INTO skjema__felt_oppsett (felt_oppsett_id, tabell_id, navn, felt_oppsett_innhold, vis_alle, sortering)
SELECT 600 + o.tabell_id - 100, o.tabell_id, 'Standard',
       E'<Layout>\n   <Node ID="1" TableID="' || o.tabell_id || E'">\n   </Node>\n   <Fields>\n'
       || string_agg('      <Field ID="' || f.felt_id || '" Node="1" Width="' || o.bredde
                     || '" DisplayOrder="' || o.rekkefolge || E'"/>\n', '' ORDER BY o.rekkefolge)
       || E'   </Fields>\n</Layout>',
       '1', CASE o.tabell_id WHEN 101 THEN 'MUSEUMSNR' ELSE '.PK.' END
FROM oppsett_felt o JOIN skjema__felt f ON f.tabell_id = o.tabell_id AND f.navn = o.navn
GROUP BY o.tabell_id;
UPDATE skjema__tabell SET default_felt_oppsett_id = 601 WHERE tabell_id = 101;

INSERT INTO skjema__soeke_oppsett (soeke_oppsett_id, type_id, navn, beskrivelse, soeke_oppsett_innhold)
SELECT 701, 101, 'Magasinsøk', 'Museumsnummer, gjenstand, plassering og revisjon',
       E'<SearchTreeLayout>\n   <DataModel>\n      <Node ID="1" TableID="101">\n      </Node>\n   </DataModel>\n'
       || E'   <CustomSearchLayout>\n      <Group>\n'
       || string_agg(g.xml, '' ORDER BY g.forste)
       || E'      </Group>\n   </CustomSearchLayout>\n</SearchTreeLayout>'
FROM (
  -- What names the object stands at the top, open; the rest in groups.
  SELECT o.gruppe, min(o.rekkefolge) AS forste,
         CASE WHEN o.gruppe = 'Gjenstand'
              THEN string_agg('         <Field ID="' || f.felt_id || E'" NodeID="1"/>\n', '' ORDER BY o.rekkefolge)
              ELSE '         <Group Title="' || o.gruppe || E'">\n'
                   || string_agg('            <Field ID="' || f.felt_id || E'" NodeID="1"/>\n', '' ORDER BY o.rekkefolge)
                   || E'         </Group>\n'
         END AS xml
  FROM oppsett_felt o JOIN skjema__felt f ON f.tabell_id = o.tabell_id AND f.navn = o.navn
  WHERE o.tabell_id = 101
  GROUP BY o.gruppe
) g;
UPDATE skjema__tabell SET default_soeke_oppsett_id = 701 WHERE tabell_id = 101;

-- The other object tables: the fields that name a record first (museum
-- numbers before ids, names before codes), each at its own default width. The
-- key is left out; the search appends it as the last column. NOKKEL_ID names
-- the foreign key between the table and the related one whose field is shown
-- (one step, forward or back as the key is followed). A column that leads
-- to a reference table is shown by the reference's readable name: the grid
-- offers no field that is the from-field of a foreign key. Every search field stands at the top
-- of the search tree, so nothing a registrar looks for is in a closed group.
CREATE TEMP TABLE oppsett (tabell_id integer NOT NULL, nokkel_id integer, navn text NOT NULL,
                           rekkefolge integer NOT NULL, i_resultat boolean NOT NULL, i_soek boolean NOT NULL);
INSERT INTO oppsett VALUES
  (102, 201, 'MUSEUMSNR', 1, true, true), (102, 201, 'UNR', 2, true, true),
  (102, 201, 'GJENSTANDSTERM', 3, true, true), (102, 202, 'OBJECTTYPE', 4, true, false),
  (102, NULL, 'OBJECTTYPEID', 4, false, true), (102, NULL, 'REGISTRERT_DATO', 5, true, true),
  (102, NULL, 'MERKNAD', 6, true, true),
  (103, 218, 'DISPLAY_NAVN', 1, true, false), (103, NULL, 'HENDELSETYPE', 1, false, true),
  (103, NULL, 'HENDELSETEKST', 2, true, true), (103, NULL, 'DATO', 3, true, true),
  (103, NULL, 'AVSLUTTET', 4, true, true),
  (104, 219, 'DISPLAY_NAVN', 1, true, false), (104, NULL, 'ATTRIBUTTNAVN', 1, false, true),
  (104, NULL, 'ATTRIBUTTVERDI', 2, true, true),
  (105, 217, 'TYPERELASJON', 1, true, false), (105, 217, 'FRA_BESKRIVELSE', 2, true, false),
  (105, 217, 'TIL_BESKRIVELSE', 3, true, false), (105, NULL, 'TYPERELASJON', 1, false, true),
  (105, NULL, 'FRA_ID', 2, false, true), (105, NULL, 'TIL_ID', 3, false, true),
  (106, NULL, 'MUSEUMSNR', 1, true, true), (106, NULL, 'UNR', 2, true, true),
  (107, NULL, 'APP_VERDI', 1, true, true), (107, NULL, 'APP_TYPE', 2, true, true),
  (108, NULL, 'STRINGVERDI', 1, true, true), (108, NULL, 'STRINGTYPE', 2, true, true),
  (109, NULL, 'BESKRIVELSE', 1, true, true), (109, NULL, 'SLUTTDATO', 2, true, true),
  (110, NULL, 'STRING_START', 1, true, true), (110, NULL, 'STRING_END', 2, true, true),
  (110, NULL, 'DATE_START', 3, true, true), (110, NULL, 'DATE_END', 4, true, true),
  (110, NULL, 'TYPEDATO', 5, true, true),
  (111, NULL, 'STEDTEKST', 1, true, true), (111, 220, 'DISPLAY_NAVN', 2, true, false),
  (111, NULL, 'STEDSTYPE', 2, false, true), (111, NULL, 'NASJON', 3, true, true),
  (111, NULL, 'REGION1', 4, true, true), (111, NULL, 'REGION2', 5, true, true),
  (111, NULL, 'OWC', 6, false, true), (111, NULL, 'MERKNAD', 7, false, true),
  (112, NULL, 'NAVN', 1, true, true), (112, NULL, 'YRKE', 2, true, true),
  (112, NULL, 'FODT_AAR', 3, true, true), (112, NULL, 'DOD_AAR', 4, true, true),
  (112, NULL, 'BOSTED', 5, true, true), (112, 221, 'ACTORTYPE', 6, true, false),
  (112, NULL, 'ACTORTYPEID', 6, false, true), (112, NULL, 'USERNAME', 7, true, true),
  (113, NULL, 'TITTEL', 1, true, true), (113, 229, 'MUSEUMSNR', 2, true, true),
  (113, 229, 'GJENSTANDSTERM', 3, true, false), (113, NULL, 'FOTOGRAF_ID', 4, false, true),
  (113, NULL, 'FOTODATO', 5, true, true), (113, NULL, 'FILNAVN', 6, true, true),
  (114, NULL, 'FORFATTAR', 1, true, true), (114, NULL, 'TITTEL', 2, true, true),
  (114, NULL, 'FORLAG', 3, true, true), (114, NULL, 'UTGITT_AAR', 4, true, true),
  (114, NULL, 'REGISTRERT', 5, true, false), (114, NULL, 'FORFATTAR_TITTEL', 0, false, true),
  (115, 230, 'MUSEUMSNR', 1, true, true), (115, 230, 'UNR', 2, true, false),
  (115, 230, 'GJENSTANDSTERM', 3, true, false), (115, 231, 'FORFATTAR_TITTEL', 4, true, true),
  (115, NULL, 'SIDEHENVISNING', 5, true, true);

-- The key last in the search tree: a list window searches its members by it.
INSERT INTO oppsett
SELECT DISTINCT o.tabell_id, NULL::integer, t.primaer_nokkel_felt, 99, false, true
FROM oppsett o JOIN skjema__tabell t USING (tabell_id);

CREATE TEMP TABLE oppsett_node AS
SELECT o.tabell_id, o.nokkel_id,
       CASE WHEN k.fra_tabell_id = o.tabell_id THEN k.til_tabell_id ELSE k.fra_tabell_id END AS til_tabell_id,
       1 + dense_rank() OVER (PARTITION BY o.tabell_id ORDER BY o.nokkel_id) AS node_id
FROM (SELECT DISTINCT tabell_id, nokkel_id FROM oppsett WHERE nokkel_id IS NOT NULL) o
JOIN skjema__fremmed_nokkel k ON k.nokkel_id = o.nokkel_id AND o.tabell_id IN (k.fra_tabell_id, k.til_tabell_id);

CREATE TEMP TABLE oppsett_linje AS
SELECT o.*, f.felt_id, coalesce(n.node_id, 1) AS node_id
FROM oppsett o
LEFT JOIN oppsett_node n ON n.tabell_id = o.tabell_id AND n.nokkel_id = o.nokkel_id
JOIN skjema__felt f ON f.navn = o.navn
 AND f.tabell_id = CASE WHEN o.nokkel_id IS NULL THEN o.tabell_id ELSE n.til_tabell_id END;

DO $$
DECLARE missing text;
BEGIN
  SELECT string_agg(o.tabell_id || ':' || o.navn, ', ') INTO missing
  FROM oppsett o WHERE NOT EXISTS (SELECT 1 FROM oppsett_linje l WHERE l.tabell_id = o.tabell_id
                                   AND l.navn = o.navn AND l.nokkel_id IS NOT DISTINCT FROM o.nokkel_id);
  IF missing IS NOT NULL THEN
    RAISE EXCEPTION 'Oppsettfelt som ikke finnes: %', missing;
  END IF;
END
$$;

-- The root node with the related nodes the table's lines use, at INNRYKK.
CREATE TEMP TABLE oppsett_noder AS
SELECT t.tabell_id, innrykk.n AS innrykk,
       innrykk.n || '<Node ID="1" TableID="' || t.tabell_id || E'">\n'
       || coalesce((SELECT string_agg(innrykk.n || '   <Node ID="' || n.node_id || '" TableID="' || n.til_tabell_id
                                      || E'">\n' || innrykk.n || E'   </Node>\n', '' ORDER BY n.node_id)
                    FROM oppsett_node n WHERE n.tabell_id = t.tabell_id), '')
       || innrykk.n || E'</Node>\n' AS xml
FROM (SELECT DISTINCT tabell_id FROM oppsett) t
CROSS JOIN (VALUES ('   '), ('      ')) AS innrykk(n);

INSERT INTO skjema__felt_oppsett (felt_oppsett_id, tabell_id, navn, felt_oppsett_innhold, vis_alle, sortering)
SELECT 600 + l.tabell_id - 100, l.tabell_id, 'Standard',
       E'<Layout>\n' || min(n.xml) || E'   <Fields>\n'
       || string_agg('      <Field ID="' || l.felt_id || '" Node="' || l.node_id || '" Width="' || f.default_bredde
                     || '" DisplayOrder="' || l.rekkefolge || E'"/>\n', '' ORDER BY l.rekkefolge)
       || E'   </Fields>\n</Layout>',
       '1', CASE l.tabell_id WHEN 106 THEN 'MUSEUMSNR' WHEN 112 THEN 'NAVN' ELSE '.PK.' END
FROM oppsett_linje l
JOIN skjema__felt f ON f.felt_id = l.felt_id
JOIN oppsett_noder n ON n.tabell_id = l.tabell_id AND n.innrykk = '   '
WHERE l.i_resultat
GROUP BY l.tabell_id;

INSERT INTO skjema__soeke_oppsett (soeke_oppsett_id, type_id, navn, beskrivelse, soeke_oppsett_innhold)
SELECT 700 + l.tabell_id - 100, l.tabell_id, 'Standard', 'Feltene som navngir posten',
       E'<SearchTreeLayout>\n   <DataModel>\n' || min(n.xml) || E'   </DataModel>\n'
       || E'   <CustomSearchLayout>\n      <Group>\n'
       || string_agg('         <Field ID="' || l.felt_id || '" NodeID="' || l.node_id || E'"/>\n', ''
                     ORDER BY l.rekkefolge)
       || E'      </Group>\n   </CustomSearchLayout>\n</SearchTreeLayout>'
FROM oppsett_linje l
JOIN oppsett_noder n ON n.tabell_id = l.tabell_id AND n.innrykk = '      '
WHERE l.i_soek
GROUP BY l.tabell_id;

UPDATE skjema__tabell t SET default_felt_oppsett_id = o.felt_oppsett_id
FROM skjema__felt_oppsett o WHERE o.felt_oppsett_id = 600 + t.tabell_id - 100 AND o.tabell_id = t.tabell_id;
UPDATE skjema__tabell t SET default_soeke_oppsett_id = s.soeke_oppsett_id
FROM skjema__soeke_oppsett s WHERE s.soeke_oppsett_id = 700 + t.tabell_id - 100 AND s.type_id = t.tabell_id;

-- Copy set-up of photos ------------------------------------------------------------------------

INSERT INTO kopi_oppsett__type (type_id, navn, beskrivelse, vis_utflatet) VALUES
  (801, 'Foto', 'Felt som kan kopieres fra ett fotografi til et nytt', '1');
INSERT INTO kopi_oppsett__tabell_for_type (type_id, tabell_id) VALUES (801, 113);
INSERT INTO kopi_oppsett__oppsett (kopi_oppsett_id, type_id, navn, beskrivelse, kopi_oppsett_innhold) VALUES
  (811, 801, 'Fotograf og dato', 'Kopierer fotograf og fotodato',
   E'<oppsett>\r\n   <tabell navn="FOTO" skjema="KAV_MUSEUM">\r\n      <felt navn="FOTOGRAF_ID"/>\r\n'
   || E'      <felt navn="FOTODATO"/>\r\n   </tabell>\r\n</oppsett>\r\n');
UPDATE kopi_oppsett__type SET default_oppsett_id = 811 WHERE type_id = 801;
-- A grouped type: one node per table, its fields beneath.
INSERT INTO kopi_oppsett__type (type_id, navn, beskrivelse, vis_utflatet) VALUES
  (802, 'Bilde med fotograf', 'Felt som kan kopieres fra et fotografi og en person til nye', '0');
INSERT INTO kopi_oppsett__tabell_for_type (type_id, tabell_id) VALUES (802, 112), (802, 113);

-- Reports ---------------------------------------------------------------------------------------

INSERT INTO rapport__format (formatnavn, sorteringsnr, beskrivelse) VALUES ('XHTML', 1, 'Nettside for utskrift');
INSERT INTO rapport__stylesheet (navn, display_navn, url, landskap, innhold) VALUES
  ('Identitet', 'Uten stilark', NULL, '0', NULL),
  ('Liggende', 'Liggende liste', 'kav-stylesheet:liggende', '1',
   '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:h="http://www.w3.org/1999/xhtml">'
   || '<xsl:template match="@*|node()"><xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy></xsl:template>'
   || '<xsl:template match="h:table"><xsl:copy><xsl:attribute name="style">width:100%;font-size:9pt</xsl:attribute>'
   || '<xsl:apply-templates select="@*|node()"/></xsl:copy></xsl:template>'
   || '</xsl:stylesheet>');

-- A report is one statement that returns the XHTML page; [%ObjektIDListe%]
-- becomes the bound array of the chosen ids.
INSERT INTO rapport__rapport (rapportnavn, tittel, implementasjon, beskrivelse) VALUES
  ('GJENSTANDSLISTE', 'Gjenstandsliste',
   'select xmlserialize(content xmlelement(name html, xmlattributes(''http://www.w3.org/1999/xhtml'' as xmlns), '
   || 'xmlelement(name head, xmlelement(name title, ''Gjenstandsliste'')), '
   || 'xmlelement(name body, xmlelement(name h1, ''Gjenstandsliste''), '
   || 'xmlelement(name table, xmlattributes(''1'' as border), '
   || 'xmlelement(name tr, xmlforest(''Museumsnr'' as th, ''Unr'' as th, ''Gjenstand'' as th, ''Type'' as th, ''Materiale'' as th)), '
   || 'xmlagg(xmlelement(name tr, xmlforest(coalesce(v.museumsnr, '''') as td, coalesce(v.unr, '''') as td, '
   || 'coalesce(v.gjenstandsterm, '''') as td, coalesce(v.gjenstandstype, '''') as td, coalesce(v.materiale_trippel, '''') as td)) '
   || 'order by v.museumsnr, v.unr)))) as text) '
   || 'from kav_museum.view_morlend_magasinrevisjon v where v.objectid = any (cast([%ObjektIDListe%] as bigint[]))',
   'Museumsnummer, gjenstand, type og materiale for de valgte gjenstandene'),
  ('MAGASINLISTE', 'Magasinliste',
   'select xmlserialize(content xmlelement(name html, xmlattributes(''http://www.w3.org/1999/xhtml'' as xmlns), '
   || 'xmlelement(name head, xmlelement(name title, ''Magasinliste'')), '
   || 'xmlelement(name body, xmlelement(name h1, ''Magasinliste''), '
   || 'xmlelement(name table, xmlattributes(''1'' as border), '
   || 'xmlelement(name tr, xmlforest(''Museumsnr'' as th, ''Gjenstand'' as th, ''Bygning'' as th, ''Rom'' as th, '
   || '''Reol'' as th, ''Hylle'' as th, ''Boks'' as th)), '
   || 'xmlagg(xmlelement(name tr, xmlforest(coalesce(v.museumsnr || coalesce(''/'' || v.unr, ''''), '''') as td, '
   || 'coalesce(v.gjenstandsterm, '''') as td, coalesce(v.mag_bygning, '''') as td, coalesce(v.mag_rom, '''') as td, '
   || 'coalesce(v.mag_reol, '''') as td, coalesce(v.mag_hylle, '''') as td, coalesce(v.mag_boks, '''') as td)) '
   || 'order by v.mag_bygning, v.mag_rom, v.mag_reol, v.mag_hylle, v.mag_boks)))) as text) '
   || 'from kav_museum.view_morlend_magasinrevisjon v where v.objectid = any (cast([%ObjektIDListe%] as bigint[]))',
   'Hvor de valgte gjenstandene står i magasinet');
INSERT INTO rapport__rapport_objekttype (rapportnavn, tabell_id) VALUES ('GJENSTANDSLISTE', 101), ('MAGASINLISTE', 101);
INSERT INTO rapport__rapport_med_format (rapportnavn, formatnavn, stylesheetnavn) VALUES
  ('GJENSTANDSLISTE', 'XHTML', 'Identitet'),
  ('MAGASINLISTE', 'XHTML', 'Liggende');

DROP TABLE visning, tre_sql, oppsett_felt, oppsett, oppsett_node, oppsett_linje, oppsett_noder;
