SET search_path TO kav_museum, pg_catalog;

-- Demo photographs: small pictures on the first objects of the collection,
-- linked under the storage-revision table (101), where the object viewer shows
-- them, each the object's default photograph.
CREATE TEMP TABLE demo_bilde (nr integer, bilde bytea, tittel text);
INSERT INTO demo_bilde VALUES
  (1, decode('89504e470d0a1a0a0000000d49484452000000100000000c0802000000e485aad6000000224944415478da633861a301471f4ed8c0112e718641a8811845c8e28351c33088070087f42c10254568980000000049454e44ae426082', 'hex'),
   'Oversiktsbilde'),
  (2, decode('89504e470d0a1a0a0000000d49484452000000100000000c0802000000e485aad6000000204944415478da63d0883a0147cf90002e718641a8811845c8e28351c33088070018f67e90e17134f40000000049454e44ae426082', 'hex'),
   'Detalj, forside'),
  (3, decode('89504e470d0a1a0a0000000d49484452000000100000000c0802000000e485aad6000000224944415478da63d058100047221a2270844b9c61106a204611b2f860d4300ce201009c61870179cfb7540000000049454e44ae426082', 'hex'),
   'Detalj, bakside');

INSERT INTO kav_felles.person (person_id, navn, museums_id) VALUES
  (1, 'Kari Fotograf', 1), (2, 'Ola Skanner', 1);

DO $$
DECLARE
  o record;
  g bigint;
  mo bigint;
  op bigint;
  i integer := 0;
BEGIN
  FOR o IN SELECT d.objectid, d.museumsnr FROM kav_museum.dwh_klassifikasjon_morlend d
            ORDER BY d.objectid LIMIT 5 LOOP
    i := i + 1;
    FOR b IN 1 .. CASE WHEN i = 1 THEN 3 ELSE 1 END LOOP
      INSERT INTO kav_felles.mediagruppe_enhet (tittel, filmnr_negativnr, frimerkebilde, opprettet_av)
        SELECT o.museumsnr || ': ' || db.tittel, 'NEG-' || o.objectid || '-' || b, db.bilde, 'kav_admin'
          FROM demo_bilde db WHERE db.nr = 1 + (i + b) % 3
        RETURNING mediagruppe_enhets_id INTO g;
      INSERT INTO kav_felles.media_objekt (mediagruppe_enhets_id, format, tittel, mediatype)
        VALUES (g, 'PNG', 'Demobilde', 'Digitalt foto') RETURNING media_objekt_id INTO mo;
      INSERT INTO kav_felles.opptak (media_objekt_id, opptaksdato, opptaksenhet, programvare, innholdstype)
        VALUES (mo, DATE '2024-05-02' + i, 'Demokamera', 'Demo', 'Digital_Foto') RETURNING opptaks_id INTO op;
      INSERT INTO kav_felles.opptak_person (opptaks_id, person_id, personrolle_id) VALUES (op, 1, 1);
      INSERT INTO kav_felles.original_kilde (tabell_id_beskrivelse, rad_id_beskrivelse, mediagruppe_enhets_id,
                                             er_default, kildetype)
        VALUES (101, o.objectid, g, CASE WHEN b = 1 THEN 1 ELSE 0 END, 'Foto');
      IF b = 1 THEN
        UPDATE kav_museum.dwh_klassifikasjon_morlend SET mediagruppe_enhets_id = g WHERE objectid = o.objectid;
      END IF;
    END LOOP;
  END LOOP;
END
$$;
DROP TABLE demo_bilde;
