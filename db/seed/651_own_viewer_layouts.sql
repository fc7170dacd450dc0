-- Result and search layouts of the tables that have viewers of their own: the
-- media groups (530), the photo archive (531), both system-case registers
-- (570, 571) and the photo-card bases with their places and classifications
-- (630-638). As for the other object tables: the fields that name a row come
-- first in the grid, each at its default width, and the key is left out (the
-- search appends it as the last column); every search field stands at the top
-- of the search tree, the key last, so a list window can search its members.
-- And a few photo-archive cards, so that the archive's search finds something.
SET search_path TO kav_metadata, pg_catalog;

CREATE TEMP TABLE eget_oppsett (tabell_id integer NOT NULL, navn text NOT NULL, rekkefolge integer NOT NULL,
                                i_resultat boolean NOT NULL, i_soek boolean NOT NULL);
INSERT INTO eget_oppsett VALUES
  (530, 'TITTEL', 1, true, true), (530, 'FILMNR_NEGATIVNR', 2, true, true),
  (530, 'SIDENR', 3, true, true), (530, 'OPPRETTET_AV', 4, true, true),
  (531, 'ANNEN_ARKIVIDENT', 1, true, true), (531, 'MOTIV', 2, true, true),
  (531, 'FOTOGRAF', 3, true, true), (531, 'DATERING', 4, true, true),
  (531, 'FILNAVN', 5, true, true), (531, 'REGISTRERT_DATO', 6, true, false),
  (570, 'OBJEKTER', 1, true, true), (570, 'BESKRIVELSE', 2, true, true),
  (570, 'STATUS', 3, true, true), (570, 'PRIORITERING', 4, true, true),
  (570, 'KATEGORI', 5, true, true), (570, 'ANSVARLIG', 6, true, true),
  (570, 'INNMELDTDATO', 7, true, true),
  (571, 'GJENSTANDER', 1, true, true), (571, 'BESKRIVELSE', 2, true, true),
  (571, 'STATUS', 3, true, true), (571, 'PRIORITERING', 4, true, true),
  (571, 'KATEGORI', 5, true, true), (571, 'ANSVARLIG', 6, true, true),
  (571, 'INNMELDTDATO', 7, true, true),
  (630, 'TITTEL', 1, true, true), (630, 'TILVEKSTNR', 2, true, true),
  (630, 'SAMLING', 3, true, true), (630, 'ANNEN_ARKIVIDENT', 4, true, true),
  (630, 'REGISTRERT_DATO', 5, true, true), (637, 'TITTEL', 1, true, true),
  (637, 'TILVEKSTNR', 2, true, true), (637, 'SAMLING', 3, true, true),
  (637, 'ANNEN_ARKIVIDENT', 4, true, true), (637, 'REGISTRERT_DATO', 5, true, true),
  (631, 'LOKALITET', 1, true, true), (631, 'ADRESSE', 2, true, true),
  (631, 'KOMMUNE', 3, true, true), (631, 'FYLKE', 4, true, true),
  (631, 'NASJON', 5, true, true), (638, 'LOKALITET', 1, true, true),
  (638, 'ADRESSE', 2, true, true), (638, 'KOMMUNE', 3, true, true),
  (638, 'FYLKE', 4, true, true), (638, 'NASJON', 5, true, true),
  (632, 'MOTIVBESKRIVELSE', 1, true, true), (632, 'FOTO_KORT_ID', 2, true, true),
  (632, 'DATERING_DATO', 3, true, true), (632, 'DATERING_FRA', 4, true, true),
  (632, 'DATERING_TIL', 5, true, true), (633, 'KLASSIFIKASJONS_ID', 1, true, true),
  (633, 'PERSON_ID', 2, true, true), (633, 'PERSONROLLE_ID', 3, true, true),
  (634, 'KLASSIFIKASJONS_ID', 1, true, true), (634, 'SJANGER_ID', 2, true, true),
  (635, 'KLASSIFIKASJONS_ID', 1, true, true), (635, 'STED_ID', 2, true, true),
  (636, 'KLASSIFIKASJONS_ID', 1, true, true), (636, 'TEMA_ID', 2, true, true);
INSERT INTO eget_oppsett
SELECT DISTINCT o.tabell_id, t.primaer_nokkel_felt, 99, false, true
FROM eget_oppsett o JOIN skjema__tabell t USING (tabell_id);

DO $$
DECLARE missing text;
BEGIN
  SELECT string_agg(o.tabell_id || ':' || o.navn, ', ') INTO missing
  FROM eget_oppsett o
  WHERE NOT EXISTS (SELECT 1 FROM skjema__felt f WHERE f.tabell_id = o.tabell_id AND f.navn = o.navn);
  IF missing IS NOT NULL THEN
    RAISE EXCEPTION 'Oppsettfelt som ikke finnes: %', missing;
  END IF;
END
$$;

WITH ny AS (
  INSERT INTO skjema__felt_oppsett (tabell_id, navn, felt_oppsett_innhold, vis_alle, sortering)
  SELECT o.tabell_id, 'Standard',
         E'<Layout>\n   <Node ID="1" TableID="' || o.tabell_id || E'">\n   </Node>\n   <Fields>\n'
         || string_agg('      <Field ID="' || f.felt_id || '" Node="1" Width="' || f.default_bredde
                       || '" DisplayOrder="' || o.rekkefolge || E'"/>\n', '' ORDER BY o.rekkefolge)
         || E'   </Fields>\n</Layout>',
         '1', '.PK.'
  FROM eget_oppsett o JOIN skjema__felt f ON f.tabell_id = o.tabell_id AND f.navn = o.navn
  WHERE o.i_resultat
  GROUP BY o.tabell_id
  RETURNING felt_oppsett_id, tabell_id)
UPDATE skjema__tabell t SET default_felt_oppsett_id = ny.felt_oppsett_id
FROM ny WHERE t.tabell_id = ny.tabell_id;

WITH ny AS (
  INSERT INTO skjema__soeke_oppsett (type_id, navn, beskrivelse, soeke_oppsett_innhold)
  SELECT o.tabell_id, 'Standard', 'Feltene som navngir posten',
         E'<SearchTreeLayout>\n   <DataModel>\n      <Node ID="1" TableID="' || o.tabell_id
         || E'">\n      </Node>\n   </DataModel>\n   <CustomSearchLayout>\n      <Group>\n'
         || string_agg('         <Field ID="' || f.felt_id || E'" NodeID="1"/>\n', '' ORDER BY o.rekkefolge)
         || E'      </Group>\n   </CustomSearchLayout>\n</SearchTreeLayout>'
  FROM eget_oppsett o JOIN skjema__felt f ON f.tabell_id = o.tabell_id AND f.navn = o.navn
  WHERE o.i_soek
  GROUP BY o.tabell_id
  RETURNING soeke_oppsett_id, type_id)
UPDATE skjema__tabell t SET default_soeke_oppsett_id = ny.soeke_oppsett_id
FROM ny WHERE t.tabell_id = ny.type_id;
