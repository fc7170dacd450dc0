-- Demo photo cards in both photo-card schemas: users, persons and roles,
-- genres, a theme tree, places, and cards with a classification each; the
-- first cards carry photographs (media groups linked through
-- kav_felles.original_kilde, the pictures borrowed from the demo photographs).
SET search_path TO pg_catalog;

DO $demo$
DECLARE
  s text;
  tab integer;
  kort bigint;
  k bigint;
  g bigint;
  i integer;
BEGIN
  FOREACH s IN ARRAY ARRAY['kav_hvelfotoadm', 'kav_kunstsamling_nerb'] LOOP
    EXECUTE format($sql$
      INSERT INTO %1$I.bruker (bruker_id, navn) VALUES
        ('KAV_ADMIN', 'Administrator'), ('KAV_BRUKER', 'Registrator'), ('KAV_LESAR', 'Leser');
      INSERT INTO %1$I.person (person_id, navn, adresse) VALUES
        (1, 'Anders Beer Wilse', 'Kristiania'), (2, 'Mittet & Co.', 'Oslo'),
        (3, 'Ingrid O''Brien', 'Bergen'), (4, 'Hans Hansen', 'Trondheim'),
        (5, 'Kari 50%% Nordmann', NULL), (6, 'a_b Foto', NULL), (7, 'a\b Foto', NULL);
      INSERT INTO %1$I.personrolle (personrolle_id, navn) VALUES
        (1, 'Fotograf'), (2, 'Avbildet'), (3, 'Giver'), (4, 'Eier');
      INSERT INTO %1$I.sjanger (sjanger_id, sjanger_navn) VALUES
        (1, 'Portrett'), (2, 'Landskap'), (3, 'Arkitektur'), (4, 'Reportasje');
      INSERT INTO %1$I.tema (tema_id, tema, tema_id_super) VALUES
        (1, 'Arbeidsliv', NULL), (2, 'Fiske', 1), (3, 'Jordbruk', 1),
        (4, 'Hverdagsliv', NULL), (5, 'Bryllup', 4), (6, 'Skole', 4);
      INSERT INTO %1$I.sted (sted_id, nasjon, fylke, kommune, adresse, lokalitet, omraade) VALUES
        (1, 'Norge', 'Vestland', 'Bergen', 'Bryggen', 'Bryggen', 'Sentrum'),
        (2, 'Norge', 'Oslo', 'Oslo', 'Karl Johans gate', 'Slottsparken', 'Sentrum'),
        (3, 'Norge', 'Trøndelag', 'Trondheim', NULL, 'Nidarosdomen', 'Midtbyen'),
        (4, 'Norge', 'Nordland', 'Lofoten', NULL, 'Henningsvær', NULL);
    $sql$, s);
    SELECT t.tabell_id INTO tab FROM kav_metadata.skjema__tabell t
     WHERE upper(t.skjema) = upper(s) AND t.navn = 'FOTO_KORT';
    FOR i IN 1 .. 6 LOOP
      EXECUTE format('INSERT INTO %I.foto_kort (tittel, tilvekstnr, samling, annen_arkivident, registrert,
                                                registrert_dato, registrert_av, opprettet_dato, opprettet_av)
                      VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING foto_kort_id', s)
        INTO kort
        USING (ARRAY['Fiskebåter ved kai', 'Brudepar utenfor kirken', 'Skoleklasse', 'Slåttonn',
                     'Bryggen i tåke', 'Domkirken'])[i],
              'T-' || (1900 + i), CASE WHEN i <= 3 THEN 'Wilse' ELSE 'Mittet' END,
              'img_' || lpad(i::text, 4, '0') || '.tif', CASE WHEN i % 2 = 1 THEN 1 ELSE 0 END,
              CASE WHEN i % 2 = 1 THEN DATE '2025-01-10' + i END,
              CASE WHEN i % 2 = 1 THEN 'KAV_BRUKER' END, DATE '2025-01-01' + i, 'KAV_ADMIN';
      EXECUTE format('INSERT INTO %I.foto_klassifikasjon (foto_kort_id, motivbeskrivelse, annen_informasjon,
                                                          datering_fra, datering_til, stedkommentar)
                      VALUES ($1, $2, $3, $4, $5, $6) RETURNING klassifikasjons_id', s)
        INTO k
        USING kort, 'Motiv ' || i, CASE WHEN i = 1 THEN 'Glassplatenegativ' END,
              (1900 + 5 * i)::text, (1905 + 5 * i)::text, CASE WHEN i = 1 THEN 'Ved kaia' END;
      EXECUTE format('UPDATE %I.foto_kort SET siste_klassifikasjon = $1 WHERE foto_kort_id = $2', s)
        USING k, kort;
      EXECUTE format('INSERT INTO %I.klassifikasjon_person_rolle (klassifikasjons_id, person_id, personrolle_id)
                      VALUES ($1, $2, 1)', s) USING k, 1 + (i - 1) % 2;
      IF i <= 2 THEN
        EXECUTE format('INSERT INTO %I.klassifikasjon_person_rolle (klassifikasjons_id, person_id, personrolle_id)
                        VALUES ($1, 3, 2)', s) USING k;
      END IF;
      EXECUTE format('INSERT INTO %I.klassifikasjon_sjanger (klassifikasjons_id, sjanger_id) VALUES ($1, $2)', s)
        USING k, 1 + (i - 1) % 4;
      EXECUTE format('INSERT INTO %I.klassifikasjon_tema (klassifikasjons_id, tema_id) VALUES ($1, $2)', s)
        USING k, (ARRAY[2, 5, 6, 3, 2, 4])[i];
      EXECUTE format('INSERT INTO %I.klassifikasjon_sted (klassifikasjons_id, sted_id) VALUES ($1, $2)', s)
        USING k, 1 + (i - 1) % 4;
      IF i <= 3 THEN
        INSERT INTO kav_felles.mediagruppe_enhet (tittel, filmnr_negativnr, frimerkebilde, opprettet_av)
          SELECT 'Fotokort ' || kort || ', foto', 'FK-' || kort,
                 (SELECT m.frimerkebilde FROM kav_felles.mediagruppe_enhet m
                   WHERE m.frimerkebilde IS NOT NULL ORDER BY m.mediagruppe_enhets_id LIMIT 1 OFFSET (i - 1) % 3),
                 'kav_admin'
          RETURNING mediagruppe_enhets_id INTO g;
        INSERT INTO kav_felles.original_kilde (tabell_id_beskrivelse, rad_id_beskrivelse, mediagruppe_enhets_id,
                                               er_default, kildetype)
          VALUES (tab, kort, g, 1, 'Foto');
        IF i = 1 THEN
          EXECUTE format('UPDATE %I.foto_kort SET mediagruppe_enhets_id = $1 WHERE foto_kort_id = $2', s)
            USING g, kort;
        END IF;
      END IF;
    END LOOP;
  END LOOP;
END
$demo$;
