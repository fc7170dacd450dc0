-- The translatable strings in the metadata (table 620, the strings view,
-- under a category of its own, so its search window opens from the start
-- menu), the translation viewer in the registry (module
-- KAVTRANSLATIONPACKAGE.BPL, priority 1, its package row first), and the
-- demo strings in three languages.
SET search_path TO kav_metadata, public;

INSERT INTO ma_skjema__tabell_kategori (kategori_id, navn, super_kategori_id, beskrivelse) VALUES
  (620, 'Oversettelser', NULL, 'Tekster systemet viser, på flere språk');

INSERT INTO skjema__tabell (tabell_id, navn, skjema, display_navn, tabell_type, primaer_nokkel_felt, kategori_id,
                            sorteringsnr, primaer_soeke_felt, normalisering, objektviser_flapp_tittel,
                            beskrivelse_kort) VALUES
  (620, 'V_KAV_TRANS_STRINGS', 'KAV_MUSEUM', 'Oversettbare tekster', 1, 'ID', 620,
   1, 'ID', 0, 'Tekst', 'Tekster med oversettelser til hvert språk');

INSERT INTO ma_skjema__tabell_for_appl (applikasjon_id, tabell_id) VALUES (-1, 620);

-- One field row per column of the view, in column order; the rowid is the id
-- again and is left out.
CREATE TEMP TABLE trans_visning (kolonne text PRIMARY KEY, display text NOT NULL, bredde integer);
INSERT INTO trans_visning (kolonne, display, bredde) VALUES
  ('id', 'ID', 180), ('default_lang_code', 'Standardspråk', 100), ('category', 'Kategori', 110),
  ('owner', 'Eier', 110), ('exception_number', 'Feilnummer', 70), ('creator', 'Opprettet av', 90);

INSERT INTO skjema__felt (tabell_id, navn, display_navn, default_bredde, data_type, data_lengde, er_obligatorisk,
                          inkluder_i_kopiering, sorteringsnr, bokstav_type)
SELECT 620, upper(c.column_name), v.display, v.bredde,
       CASE WHEN c.data_type = 'numeric' THEN 'NUMBER' ELSE 'VARCHAR2' END,
       c.character_maximum_length,
       CASE WHEN c.column_name IN ('id', 'default_lang_code', 'category', 'creator') THEN '1' ELSE '0' END,
       CASE WHEN c.column_name = 'id' THEN '0' ELSE '1' END,
       c.ordinal_position * 10,
       0
FROM information_schema.columns c
JOIN trans_visning v ON v.kolonne = c.column_name
WHERE c.table_schema = 'kav_museum' AND c.table_name = 'v_kav_trans_strings'
ORDER BY c.ordinal_position;

DO $$
BEGIN
  IF (SELECT count(*) FROM skjema__felt WHERE tabell_id = 620) <> 6 THEN
    RAISE EXCEPTION 'The strings view lacks a field row';
  END IF;
END
$$;

-- The result grid, as in the other object tables: what sorts and tells the
-- strings apart first, the key left out (the search appends it as the last
-- column). The search tree: the same fields at the top, the id last.
INSERT INTO skjema__felt_oppsett (tabell_id, navn, felt_oppsett_innhold, vis_alle, sortering)
SELECT 620, 'Standard',
       E'<Layout>\n   <Node ID="1" TableID="620">\n   </Node>\n   <Fields>\n'
       || string_agg('      <Field ID="' || f.felt_id || '" Node="1" Width="' || f.default_bredde
                     || '" DisplayOrder="' || o.nr || E'"/>\n', '' ORDER BY o.nr)
       || E'   </Fields>\n</Layout>',
       '1', '.PK.'
FROM (VALUES ('CATEGORY', 1), ('DEFAULT_LANG_CODE', 2), ('OWNER', 3), ('EXCEPTION_NUMBER', 4)) AS o (navn, nr)
JOIN skjema__felt f ON f.tabell_id = 620 AND f.navn = o.navn;
UPDATE skjema__tabell SET default_felt_oppsett_id = currval('skjema__felt_oppsett_seq') WHERE tabell_id = 620;

INSERT INTO skjema__soeke_oppsett (type_id, navn, beskrivelse, soeke_oppsett_innhold)
SELECT 620, 'Standard', 'Feltene som navngir posten',
       E'<SearchTreeLayout>\n   <DataModel>\n      <Node ID="1" TableID="620">\n      </Node>\n'
       || E'   </DataModel>\n   <CustomSearchLayout>\n      <Group>\n'
       || string_agg('         <Field ID="' || f.felt_id || E'" NodeID="1"/>\n', '' ORDER BY o.nr)
       || E'      </Group>\n   </CustomSearchLayout>\n</SearchTreeLayout>'
FROM (VALUES ('CATEGORY', 1), ('DEFAULT_LANG_CODE', 2), ('OWNER', 3), ('ID', 99)) AS o (navn, nr)
JOIN skjema__felt f ON f.tabell_id = 620 AND f.navn = o.navn;
UPDATE skjema__tabell SET default_soeke_oppsett_id = currval('skjema__soeke_oppsett_seq') WHERE tabell_id = 620;

-- The viewer registry --------------------------------------------------------------

INSERT INTO app__pakke (pakke_id, pakke_namn, reg_prosedyre, katalog) VALUES
  ('KAVTRANSLATIONPACKAGE.BPL', 'KAVTranslationPackage.bpl', 'RegisterPackage', '{app}');
INSERT INTO app__viewer (viewer_namn, prioritet) VALUES ('TKAVTranslationViewer', 1);
INSERT INTO app__viewer_pakke (viewer_id, pakke_id) VALUES ('TKAVTranslationViewer', 'KAVTRANSLATIONPACKAGE.BPL');
INSERT INTO app__viewer_tabell (viewer_id, tabell_id) VALUES ('TKAVTranslationViewer', 620);

RESET search_path;
