-- The system-case registers in the metadata (tables 570 and 571 under their
-- own category), the demo cases and the installation's list of responsible
-- departments, and the viewer registry: the general viewer in
-- KAVSYSTEMSAKPACKAGE.BPL, the museum viewer in
-- KAVMUSEUMSYSTEMSAKPACKAGE.BPL, each at priority 1. The package rows go in
-- first under the modules' file names.
SET search_path TO kav_metadata, public;

INSERT INTO ma_skjema__tabell_kategori (kategori_id, navn, super_kategori_id, beskrivelse) VALUES
  (570, 'Systemsaker', NULL, 'Meldte feil og ønsker');

INSERT INTO skjema__tabell (tabell_id, navn, skjema, display_navn, tabell_type, primaer_nokkel_felt, kategori_id,
                            sekvens, sorteringsnr, primaer_soeke_felt, normalisering, objektviser_flapp_tittel,
                            beskrivelse_kort) VALUES
  (570, 'SYSTEMSAK', 'KAV_SYSTEM', 'Systemsaker', 1, 'SAKSNR', 570,
   'KAV_SYSTEM.SYSTEMSAK_SEQ', 1, 'BESKRIVELSE', 0, 'Systemsak', 'Meldte feil og ønsker for systemet'),
  (571, 'SYSTEMSAK', 'KAV_MUSEUM', 'Systemsaker, museet', 1, 'SAKSNR', 570,
   'KAV_MUSEUM.SYSTEMSAK_SEQ', 2, 'BESKRIVELSE', 0, 'Systemsak', 'Museets meldte feil og ønsker');

INSERT INTO ma_skjema__tabell_for_appl (applikasjon_id, tabell_id) VALUES (-1, 570), (-1, 571);

-- One field row per column, in column order. The general register's four
-- comment and object columns carry the captions its viewer shows.
CREATE TEMP TABLE sak_visning (tabell_id integer NOT NULL DEFAULT 0, kolonne text NOT NULL,
                               display text NOT NULL, bredde integer, PRIMARY KEY (tabell_id, kolonne));
INSERT INTO sak_visning (kolonne, display, bredde) VALUES
  ('saksnr', 'Saksnr', 60), ('beskrivelse', 'Beskrivelse', 250), ('forslag', 'Forslag', 200),
  ('losning', 'Løsning', 200), ('prioritering', 'Prioritering', 60), ('status', 'Status', 90),
  ('innmeldtdato', 'Innmeldt', 90), ('losningsdato', 'Løst', 90), ('statusdato', 'Statusdato', 90),
  ('kategori', 'Kategori', 110), ('ansvarlig', 'Ansvarlig', 120), ('variant_av', 'Variant av', 60),
  ('gjenstander', 'Gjenstander', 200),
  ('kommentar_bruker_dato', 'Brukerkommentar, dato', 90),
  ('kommentar_faglig_dato', 'Faglig kommentar, dato', 90),
  ('kommentar_utvikler_dato', 'Utviklerkommentar, dato', 90),
  ('tosmerkommentar', 'Kommentar, Tosmer', 200), ('tosmerkommentardato', 'Tosmer, dato', 90),
  ('doksekkommentar', 'Kommentar, DokSeksjonen', 200), ('doksekkommentardato', 'DokSeksjonen, dato', 90),
  ('quelbokommentar', 'Kommentar, Quelbo', 200), ('quelbokommentardato', 'Quelbo, dato', 90);
INSERT INTO sak_visning (tabell_id, kolonne, display, bredde) VALUES
  (570, 'objekter', 'Gjelder objekter', 200),
  (570, 'kommentar_bruker', 'Kommentar fra bruker', 200),
  (570, 'kommentar_faglig', 'Faglig kommentar', 200),
  (570, 'kommentar_utvikler', 'Kommentar fra utvikler', 200);

INSERT INTO skjema__felt (tabell_id, navn, display_navn, default_bredde, data_type, data_lengde, er_obligatorisk,
                          inkluder_i_kopiering, sorteringsnr, bokstav_type)
SELECT t.tabell_id, upper(c.column_name),
       coalesce(vt.display, vg.display),
       coalesce(vt.bredde, vg.bredde),
       CASE WHEN c.data_type IN ('bigint', 'integer', 'smallint', 'numeric') THEN 'NUMBER'
            WHEN c.data_type = 'character varying' THEN 'VARCHAR2'
            WHEN c.data_type = 'text' THEN 'CLOB'
            WHEN c.data_type = 'date' THEN 'DATE'
       END,
       c.character_maximum_length,
       CASE WHEN c.is_nullable = 'NO' THEN '1' ELSE '0' END,
       CASE WHEN upper(c.column_name) = t.primaer_nokkel_felt THEN '0' ELSE '1' END,
       c.ordinal_position * 10,
       0
FROM skjema__tabell t
JOIN information_schema.columns c
  ON c.table_schema = lower(t.skjema) AND c.table_name = lower(t.navn)
LEFT JOIN sak_visning vt ON vt.tabell_id = t.tabell_id AND vt.kolonne = c.column_name
LEFT JOIN sak_visning vg ON vg.tabell_id = 0 AND vg.kolonne = c.column_name
WHERE t.tabell_id IN (570, 571)
ORDER BY t.tabell_id, c.ordinal_position;

DO $$
DECLARE missing text;
BEGIN
  SELECT string_agg(t.navn || '.' || f.navn, ', ') INTO missing
  FROM skjema__felt f JOIN skjema__tabell t USING (tabell_id)
  WHERE t.tabell_id IN (570, 571) AND (f.display_navn IS NULL OR f.data_type IS NULL);
  IF missing IS NOT NULL THEN
    RAISE EXCEPTION 'Felt uten visningsnavn eller kjent datatype: %', missing;
  END IF;
END
$$;

-- The viewer registry --------------------------------------------------------------

INSERT INTO app__pakke (pakke_id, pakke_namn, reg_prosedyre, katalog) VALUES
  ('KAVSYSTEMSAKPACKAGE.BPL', 'KAVSystemSakPackage.bpl', 'RegisterPackage', '{app}'),
  ('KAVMUSEUMSYSTEMSAKPACKAGE.BPL', 'KAVMuseumSystemSakPackage.bpl', 'RegisterPackage', '{app}');

INSERT INTO app__viewer (viewer_namn, prioritet) VALUES ('TKAVV_SystemSak', 1), ('TKAVV_MuseumSystemSak', 1);
INSERT INTO app__viewer_pakke (viewer_id, pakke_id) VALUES
  ('TKAVV_SystemSak', 'KAVSYSTEMSAKPACKAGE.BPL'),
  ('TKAVV_MuseumSystemSak', 'KAVMUSEUMSYSTEMSAKPACKAGE.BPL');
INSERT INTO app__viewer_tabell (viewer_id, tabell_id) VALUES
  ('TKAVV_SystemSak', 570),
  ('TKAVV_MuseumSystemSak', 571);
