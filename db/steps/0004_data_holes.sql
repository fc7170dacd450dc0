-- Smaller holes in the museum package, and what the invariant check missed.
--
-- - ny_person takes the new person's id from kav_id_seq and refuses one from
--   its caller (the id of an object or a building was taken; a number the
--   sequence was yet to give made a later call fail on a duplicate key). A
--   person that got such a number ahead of the sequence moves the sequence
--   past it, so that no later id is given twice.
-- - A first label refuses an event another item holds too (a merged-away
--   source shares its events with the new object): one code, one item.
-- - Writers lose the right to update sted, which let them lock a building
--   with their own SELECT ... FOR UPDATE and so refuse every move in it; the
--   routines lock places as their owner.
-- - The split's list of new numbers is read in one pass (it took time in the
--   square of its length), and a list of no numbers ("#") is refused.
-- - A source that an earlier merge ended is refused by its museum number
--   (objektnavn names an object without a warehouse row by the number given
--   it last), no longer by its id.
-- - kav_invarianter.kontroller() also names a place in two places, a barcode
--   on two items that differ only by what prints as nothing, and an object
--   "replaced" by an id that is no object.
SET search_path TO kav_museum, public;

REVOKE UPDATE ON sted FROM kav_skriv;

CREATE OR REPLACE FUNCTION kav_museum_package.ny_person(i_objectid bigint, i_navn text, i_actortypeid bigint)
RETURNS bigint
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_id bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  IF i_objectid IS NOT NULL THEN
    PERFORM kav_museum_package.feil(format(
      'En ny person får sin id fra databasen; id %s kan ikke oppgis.', i_objectid));
  END IF;
  IF nullif(btrim(i_navn), '') IS NULL THEN
    PERFORM kav_museum_package.feil('Personen må ha et navn.');
  END IF;
  INSERT INTO person (objectid, navn, actortypeid)
  VALUES (nextval('kav_id_seq'), i_navn, i_actortypeid)
  RETURNING objectid INTO v_id;
  RETURN v_id;
END
$$;

-- A person given an id ahead of the sequence.
SELECT setval('kav_museum.kav_id_seq', p.hoyeste)
  FROM (SELECT max(objectid) AS hoyeste FROM person) p
 WHERE p.hoyeste > (SELECT last_value FROM kav_museum.kav_id_seq);

CREATE OR REPLACE FUNCTION kav_museum_package.finnlagunikidforobjekt(i_objektid text, i_samling text,
                                                          i_hid bigint)
RETURNS text
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_id bigint;
  v_kode text;
  v_hid bigint;
  v_appid bigint;
  v_annen bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  IF btrim(coalesce(i_objektid, '')) !~ '^[0-9]{1,18}$' THEN
    PERFORM kav_museum_package.feil(format('Ugyldig id for strekkode: %s.', coalesce(i_objektid, '(tom)')));
  END IF;
  v_id := btrim(i_objektid)::bigint;
  IF NOT EXISTS (SELECT 1 FROM object WHERE objectid = v_id)
     AND NOT EXISTS (SELECT 1 FROM sted WHERE stedid = v_id) THEN
    PERFORM kav_museum_package.feil(format('Gjenstanden eller stedet %s finnes ikke.', v_id));
  END IF;
  PERFORM kav_museum_package.krev_gjeldende(v_id);
  -- A first print of the item on another session makes the row too: this
  -- insert then waits for that print's end, and the lock after it for any
  -- later print that holds the row.
  INSERT INTO strekkode_tildeling (id) VALUES (v_id) ON CONFLICT DO NOTHING;
  PERFORM 1 FROM strekkode_tildeling WHERE id = v_id FOR UPDATE;
  IF coalesce(i_hid, 0) > 0
     AND NOT EXISTS (SELECT 1 FROM relasjon WHERE fra_id = v_id AND til_id = i_hid
                                             AND typerelasjon = 'har hendelse') THEN
    PERFORM kav_museum_package.feil(format('Hendelsen %s hører ikke til %s.', i_hid, v_id));
  END IF;
  SELECT a.app_verdi INTO v_kode
    FROM relasjon t
    JOIN relasjon r ON r.fra_id = t.til_id AND r.typerelasjon = 'har strekkodeid'
    JOIN appellation a ON a.appid = r.til_id
   WHERE t.fra_id = v_id
   ORDER BY a.appid LIMIT 1;
  IF v_kode IS NOT NULL THEN
    RETURN v_kode;
  END IF;
  IF coalesce(i_hid, 0) > 0 THEN
    -- A code names one item: not on an event another object or place holds
    -- too (a merge links the sources' events to the new object, a split to
    -- every part), where it would name them all.
    SELECT min(r.fra_id) INTO v_annen FROM relasjon r
     WHERE r.til_id = i_hid AND r.typerelasjon = 'har hendelse' AND r.fra_id <> v_id;
    IF v_annen IS NOT NULL THEN
      PERFORM kav_museum_package.feil(format(
        'Strekkoden kan ikke legges på hendelsen %s: den hører også til %s, og en strekkode skal bare høre til én ting.',
        i_hid,
        coalesce((SELECT format('stedet «%s»', s.stedtekst) FROM sted s WHERE s.stedid = v_annen),
                 'gjenstanden ' || kav_museum_package.objektnavn(v_annen))));
    END IF;
    v_hid := i_hid;
  ELSE
    v_hid := kav_museum_package.ny_hendelse(v_id, 'IDENTIFIERASSIGNMENT', 'Strekkode', '1');
  END IF;
  v_kode := 'KAV-' || lpad(v_id::text, 10, '0');
  INSERT INTO appellation (app_verdi, app_type) VALUES (v_kode, 'strekkode') RETURNING appid INTO v_appid;
  INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (v_hid, v_appid, 'har strekkodeid');
  RETURN v_kode;
END
$$;

CREATE OR REPLACE FUNCTION kav_museum_package.objektnavn(p_oid bigint)
RETURNS text
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT coalesce((SELECT d.museumsnr || coalesce('/' || nullif(d.unr, ''), '')
                     FROM dwh_klassifikasjon_morlend d WHERE d.objectid = p_oid),
                  (SELECT a.museumsnr || coalesce('/' || nullif(a.unr, ''), '')
                     FROM relasjon rh
                     JOIN relasjon rn ON rn.fra_id = rh.til_id AND rn.typerelasjon = 'har museumsnummer'
                     JOIN appelations a ON a.appid = rn.til_id
                    WHERE rh.fra_id = p_oid AND rh.typerelasjon = 'har hendelse'
                    ORDER BY rh.til_id DESC, rn.relasjontypeid DESC LIMIT 1),
                  'id ' || p_oid::text)
$$;

CREATE OR REPLACE PROCEDURE kav_museum_package.slaa_sammen_objekter(i_kilder text, i_skallage text,
                                                         OUT o_harlaget text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_deler bigint;
  v_kilder bigint[];
  v_nr text[];
  v_unr text[];
  v_n integer;
  v_ukjent bigint;
  v_type bigint;
  v_nye bigint[];
  v_idh bigint[];
  v_app bigint[];
  v_kh bigint[];
  v_fh bigint[];
  v_sted bigint;
  v_media bigint;
  v_oid bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  o_harlaget := NULL;

  -- The sources: digits, each closed by "#".
  IF nullif(btrim(coalesce(i_kilder, '')), '') IS NULL THEN
    PERFORM kav_museum_package.feil('Ingen gjenstander er valgt å slå sammen eller dele.');
  END IF;
  IF i_kilder !~ '^(\s*[0-9]{1,18}\s*#)+\s*$' THEN
    PERFORM kav_museum_package.feil(format('Ugyldig liste over gjenstander: «%s».', left(i_kilder, 200)));
  END IF;
  SELECT array_agg(DISTINCT btrim(p)::bigint ORDER BY btrim(p)::bigint) INTO v_kilder
    FROM unnest(string_to_array(i_kilder, '#')) p WHERE btrim(p) <> '';

  -- The numbers: number "#" sub-number "#", pair after pair. The parts are
  -- read in one pass, each with its place in the list (v_deler[i] for each i
  -- would walk the array from its start every time: a list of 10,000 pairs
  -- took seconds).
  IF nullif(btrim(coalesce(i_skallage, '')), '') IS NULL THEN
    PERFORM kav_museum_package.feil('Ingen nye museumsnumre er oppgitt.');
  END IF;
  IF right(i_skallage, 1) <> '#' THEN
    PERFORM kav_museum_package.feil('Listen over nye museumsnumre må slutte med «#».');
  END IF;
  SELECT count(*),
         array_agg(upper(btrim(d)) ORDER BY i) FILTER (WHERE i % 2 = 1),
         array_agg(nullif(btrim(d), '') ORDER BY i) FILTER (WHERE i % 2 = 0)
    INTO v_deler, v_nr, v_unr
    FROM unnest(string_to_array(left(i_skallage, -1), '#')) WITH ORDINALITY u(d, i);
  IF v_deler = 0 THEN
    PERFORM kav_museum_package.feil('Ingen nye museumsnumre er oppgitt.');
  END IF;
  IF v_deler % 2 <> 0 THEN
    PERFORM kav_museum_package.feil('Hvert nytt museumsnummer må ha et undernummer (eventuelt blankt), begge avsluttet med «#».');
  END IF;
  v_n := v_deler / 2;
  IF EXISTS (SELECT 1 FROM unnest(v_nr) x WHERE x = '') THEN
    PERFORM kav_museum_package.feil('Et nytt museumsnummer er blankt.');
  END IF;
  IF EXISTS (SELECT 1 FROM unnest(v_nr, v_unr) u(nr, unr) WHERE length(nr) > 50 OR length(coalesce(unr, '')) > 20) THEN
    PERFORM kav_museum_package.feil('Et nytt museumsnummer er lengre enn 50 tegn eller et undernummer lengre enn 20.');
  END IF;
  -- The sources' numbers are free for the new objects: the sources end.
  PERFORM kav_museum_package.krev_ledige_museumsnumre(v_nr, v_unr, v_kilder);

  -- Every source an object.
  SELECT k INTO v_ukjent FROM unnest(v_kilder) k
   WHERE NOT EXISTS (SELECT 1 FROM object o WHERE o.objectid = k) ORDER BY k LIMIT 1;
  IF v_ukjent IS NOT NULL THEN
    PERFORM kav_museum_package.feil(format('%s er ingen gjenstand.', v_ukjent));
  END IF;

  PERFORM kav_museum_package.laas_objekter_nowait(v_kilder);

  SELECT r.fra_id INTO v_ukjent FROM relasjon r
   WHERE r.fra_id = ANY (v_kilder) AND r.typerelasjon = 'erstattet av' ORDER BY r.fra_id LIMIT 1;
  IF v_ukjent IS NOT NULL THEN
    PERFORM kav_museum_package.feil(format(
      'Gjenstanden %s er allerede slått sammen eller delt, og kan ikke brukes på nytt.',
      kav_museum_package.objektnavn(v_ukjent)));
  END IF;

  -- The new objects and their identifier assignments with the numbers.
  SELECT o.objecttypeid INTO v_type FROM object o WHERE o.objectid = v_kilder[1];
  SELECT array_agg(nextval('kav_id_seq')) INTO v_nye FROM generate_series(1, v_n);
  SELECT array_agg(nextval('kav_id_seq')) INTO v_idh FROM generate_series(1, v_n);
  SELECT array_agg(nextval('kav_id_seq')) INTO v_app FROM generate_series(1, v_n);
  SELECT array_agg(nextval('kav_id_seq')) INTO v_kh FROM generate_series(1, v_n);

  INSERT INTO object (objectid, objecttypeid, registrert_dato, merknad)
  SELECT n, v_type, current_date,
         'Laget ved sammenslåing/deling av ' || array_to_string(v_kilder, ', ')
    FROM unnest(v_nye) n;
  INSERT INTO hendelser (hid, hendelsetype, hendelsetekst, avsluttet, dato)
  SELECT h, 'IDENTIFIERASSIGNMENT', 'Sammenslåing/deling', '1', current_date FROM unnest(v_idh) h;
  INSERT INTO appelations (appid, museumsnr, unr)
  SELECT a, nr, unr FROM unnest(v_app, v_nr, v_unr) u(a, nr, unr);
  INSERT INTO hendelser (hid, hendelsetype, hendelsetekst, avsluttet, dato)
  SELECT h, 'KLASSIFIKASJON', 'Magasinrevisjon ' || extract(year FROM current_date), '0', current_date
    FROM unnest(v_kh) h;
  INSERT INTO relasjon (fra_id, til_id, typerelasjon)
  SELECT n, h, 'har hendelse' FROM unnest(v_nye, v_idh) u(n, h)
  UNION ALL SELECT h, a, 'har museumsnummer' FROM unnest(v_idh, v_app) u(h, a)
  UNION ALL SELECT n, h, 'har hendelse' FROM unnest(v_nye, v_kh) u(n, h);

  -- The classification, from the sources' current revisions.
  WITH rev AS (
    SELECT k, kav_museum_package.dwh_finnhendelse_for_objekt(k, 'KLASSIFIKASJON') AS hid
      FROM unnest(v_kilder) k
  ), verdier AS (
    SELECT a.attributtnavn, a.attributtverdi, t.flere_verdier, rev.k, a.attributtid
      FROM rev JOIN relasjon r ON r.fra_id = rev.hid AND r.typerelasjon = 'har attributt'
      JOIN attributter a ON a.attributtid = r.til_id
      JOIN attributttyper t ON t.attributtnavn = a.attributtnavn
  ), valgt AS (
    SELECT DISTINCT ON (attributtnavn, CASE WHEN flere_verdier = '1' THEN attributtverdi END)
           attributtnavn, attributtverdi, k, attributtid
      FROM verdier
     ORDER BY attributtnavn, CASE WHEN flere_verdier = '1' THEN attributtverdi END, k, attributtid
  ), ny AS (
    SELECT kh, v.attributtnavn, v.attributtverdi, nextval('kav_id_seq') AS aid
      FROM unnest(v_kh) kh CROSS JOIN valgt v
  ), attr AS (
    INSERT INTO attributter (attributtid, attributtnavn, attributtverdi)
    SELECT aid, attributtnavn, attributtverdi FROM ny
  )
  INSERT INTO relasjon (fra_id, til_id, typerelasjon)
  SELECT kh, aid, 'har attributt' FROM ny;

  INSERT INTO relasjon (fra_id, til_id, typerelasjon)
  SELECT m.matrid, kh, 'har materiale'
    FROM (SELECT DISTINCT r.fra_id AS matrid
            FROM unnest(v_kilder) k
            JOIN relasjon r ON r.til_id = kav_museum_package.dwh_finnhendelse_for_objekt(k, 'KLASSIFIKASJON')
                           AND r.typerelasjon = 'har materiale') m
   CROSS JOIN unnest(v_kh) kh;

  -- The latest place of any source.
  v_sted := kav_museum_package.sted_for_flytting(
              (SELECT max(h.hid) FROM relasjon r JOIN hendelser h ON h.hid = r.til_id
                WHERE r.fra_id = ANY (v_kilder) AND r.typerelasjon = 'har hendelse'
                  AND h.hendelsetype = 'FLYTTING'));
  IF v_sted IS NOT NULL THEN
    SELECT array_agg(nextval('kav_id_seq')) INTO v_fh FROM generate_series(1, v_n);
    INSERT INTO hendelser (hid, hendelsetype, hendelsetekst, avsluttet, dato)
    SELECT h, 'FLYTTING', 'Sammenslåing/deling', '1', current_date FROM unnest(v_fh) h;
    INSERT INTO relasjon (fra_id, til_id, typerelasjon)
    SELECT n, h, 'har hendelse' FROM unnest(v_nye, v_fh) u(n, h)
    UNION ALL SELECT v_sted, h, 'til_sted' FROM unnest(v_fh) h;
  END IF;

  -- The sources' other events (not those that hold a barcode), photos and
  -- literature links.
  INSERT INTO relasjon (fra_id, til_id, typerelasjon)
  SELECT n, e.til_id, 'har hendelse'
    FROM (SELECT DISTINCT r.til_id FROM relasjon r
           WHERE r.fra_id = ANY (v_kilder) AND r.typerelasjon = 'har hendelse'
             AND NOT EXISTS (SELECT 1 FROM relasjon b WHERE b.fra_id = r.til_id
                                                        AND b.typerelasjon = 'har strekkodeid')) e
   CROSS JOIN unnest(v_nye) n;
  INSERT INTO foto (objectid, tittel, fotograf_id, fotodato, filnavn, mime_type, bredde, hoyde, bilde)
  SELECT n, f.tittel, f.fotograf_id, f.fotodato, f.filnavn, f.mime_type, f.bredde, f.hoyde, f.bilde
    FROM foto f CROSS JOIN unnest(v_nye) n
   WHERE f.objectid = ANY (v_kilder);
  INSERT INTO objekt_litteratur (objectid, bibl_id, sidehenvisning)
  SELECT n, l.bibl_id, l.sidehenvisning
    FROM objekt_litteratur l CROSS JOIN unnest(v_nye) n
   WHERE l.objectid = ANY (v_kilder);

  -- The photographs the viewer shows (media-group links of the object
  -- tables): each group once per new object and table; the default is the
  -- header photograph when it is among them, else the default of the lowest
  -- source that has one.
  SELECT d.mediagruppe_enhets_id INTO v_media FROM dwh_klassifikasjon_morlend d
   WHERE d.objectid = ANY (v_kilder) AND d.mediagruppe_enhets_id IS NOT NULL
   ORDER BY d.objectid LIMIT 1;
  INSERT INTO kav_felles.original_kilde (tabell_id_beskrivelse, rad_id_beskrivelse, mediagruppe_enhets_id,
                                         er_default, kildetype)
  SELECT g.tab, n, g.gruppe, CASE WHEN g.nr = 1 THEN 1 ELSE 0 END, g.kildetype
    FROM (SELECT l.*, row_number() OVER (PARTITION BY l.tab
                                         ORDER BY l.gruppe IS NOT DISTINCT FROM v_media DESC,
                                                  l.er_default DESC, l.kilde, l.gruppe) AS nr
            FROM (SELECT DISTINCT ON (k.tabell_id_beskrivelse, k.mediagruppe_enhets_id)
                         k.tabell_id_beskrivelse AS tab, k.mediagruppe_enhets_id AS gruppe,
                         k.kildetype, k.er_default, k.rad_id_beskrivelse AS kilde
                    FROM kav_felles.original_kilde k
                    JOIN kav_metadata.skjema__tabell t ON t.tabell_id = k.tabell_id_beskrivelse
                   WHERE k.rad_id_beskrivelse = ANY (v_kilder) AND upper(t.skjema) = 'KAV_MUSEUM'
                     AND upper(t.primaer_nokkel_felt) = 'OBJECTID'
                     AND upper(t.navn) IN ('OBJECT', 'VIEW_MORLEND_MAGASINREVISJON')
                   ORDER BY k.tabell_id_beskrivelse, k.mediagruppe_enhets_id, k.er_default DESC,
                            k.rad_id_beskrivelse) l) g
   CROSS JOIN unnest(v_nye) n;

  -- The sources end; the new objects enter the warehouse.
  INSERT INTO relasjon (fra_id, til_id, typerelasjon)
  SELECT k, n, 'erstattet av' FROM unnest(v_kilder) k CROSS JOIN unnest(v_nye) n;
  DELETE FROM dwh_klassifikasjon_morlend WHERE objectid = ANY (v_kilder);
  FOREACH v_oid IN ARRAY v_nye LOOP
    PERFORM kav_museum_package.dwh_rekn(v_oid);
  END LOOP;
  IF v_media IS NOT NULL THEN
    UPDATE dwh_klassifikasjon_morlend SET mediagruppe_enhets_id = v_media WHERE objectid = ANY (v_nye);
  END IF;

  o_harlaget := array_to_string(v_nye, '#') || '#';
END
$$;

-- The invariant check.

CREATE FUNCTION kav_invarianter.erstattet_av_gjenstand()
RETURNS TABLE (id bigint, detalj text)
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT r.fra_id,
         CASE WHEN NOT EXISTS (SELECT 1 FROM object o WHERE o.objectid = r.fra_id) THEN
                format('%s er ingen gjenstand, men står som erstattet av %s.', r.fra_id,
                       string_agg(r.til_id::text, ', ' ORDER BY r.til_id))
              ELSE
                format('Gjenstanden er erstattet av %s, som ikke er noen gjenstand.',
                       string_agg(r.til_id::text, ', ' ORDER BY r.til_id)
                         FILTER (WHERE NOT EXISTS (SELECT 1 FROM object o WHERE o.objectid = r.til_id)))
         END
    FROM relasjon r
   WHERE r.typerelasjon = 'erstattet av'
   GROUP BY r.fra_id
  HAVING NOT EXISTS (SELECT 1 FROM object o WHERE o.objectid = r.fra_id)
      OR bool_or(NOT EXISTS (SELECT 1 FROM object o WHERE o.objectid = r.til_id))
$$;

CREATE FUNCTION kav_invarianter.strekkode_som_lest(p_kode text)
RETURNS text
LANGUAGE sql
IMMUTABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT upper(regexp_replace(p_kode,
    '[\u0009-\u000d\u0020\u0085\u00a0\u00ad\u1680\u180e\u2000-\u200f\u2028-\u202f\u205f-\u2064\u3000\ufeff]',
    '', 'g'))
$$;

CREATE OR REPLACE FUNCTION kav_invarianter.strekkode_en_ting()
RETURNS TABLE (id bigint, detalj text)
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  WITH kode AS (
    SELECT kav_invarianter.strekkode_som_lest(a.app_verdi) AS kode, t.fra_id AS ting,
           min(a.app_verdi) AS tekst
      FROM appellation a
      JOIN relasjon r ON r.til_id = a.appid AND r.typerelasjon = 'har strekkodeid'
      JOIN relasjon t ON t.til_id = r.fra_id AND t.typerelasjon = 'har hendelse'
     WHERE a.app_type = 'strekkode'
     GROUP BY 1, 2
  ), delt AS (
    SELECT kode, array_agg(ting ORDER BY ting) AS ting FROM kode GROUP BY kode HAVING count(*) > 1
  )
  SELECT k.ting,
         format('Strekkoden %s hører også til %s.', quote_literal(k.tekst),
                array_to_string(array_remove(d.ting, k.ting), ', '))
    FROM kode k JOIN delt d ON d.kode = k.kode
$$;

CREATE FUNCTION kav_invarianter.sted_en_forelder()
RETURNS TABLE (id bigint, detalj text)
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT r.fra_id,
         format('Stedet %s ligger i %s steder: %s.',
                coalesce(quote_literal(min(s.stedtekst)), r.fra_id::text), count(*),
                string_agg(coalesce(quote_literal(f.stedtekst), '') || ' (' || r.til_id || ')', ', '
                           ORDER BY r.til_id))
    FROM relasjon r
    LEFT JOIN sted s ON s.stedid = r.fra_id
    LEFT JOIN sted f ON f.stedid = r.til_id
   WHERE r.typerelasjon = 'del av'
   GROUP BY r.fra_id
  HAVING count(*) > 1
$$;

CREATE OR REPLACE FUNCTION kav_invarianter.kontroller()
RETURNS TABLE (invariant text, id bigint, detalj text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  IF NOT pg_has_role(session_user, 'kav_metadata_admin', 'MEMBER') THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = 'Bare administratorer kan kontrollere reglene for samlingens data.';
  END IF;
  RETURN QUERY
    SELECT b.invariant, b.id, b.detalj FROM (
      SELECT 'museumsnr_finnes' AS invariant, x.id, x.detalj FROM kav_invarianter.museumsnr_finnes() x
      UNION ALL
      SELECT 'dwh_lik_graf', x.id, x.detalj FROM kav_invarianter.dwh_lik_graf() x
      UNION ALL
      SELECT 'avsluttet_i_dwh', x.id, x.detalj FROM kav_invarianter.avsluttet_i_dwh() x
      UNION ALL
      SELECT 'erstattet_av_gjenstand', x.id, x.detalj FROM kav_invarianter.erstattet_av_gjenstand() x
      UNION ALL
      SELECT 'strekkode_en_ting', x.id, x.detalj FROM kav_invarianter.strekkode_en_ting() x
      UNION ALL
      SELECT 'museumsnr_unikt', x.id, x.detalj FROM kav_invarianter.museumsnr_unikt() x
      UNION ALL
      SELECT 'sted_i_seg_selv', x.id, x.detalj FROM kav_invarianter.sted_i_seg_selv() x
      UNION ALL
      SELECT 'sted_en_forelder', x.id, x.detalj FROM kav_invarianter.sted_en_forelder() x
      UNION ALL
      SELECT 'forberedt_transaksjon', x.id, x.detalj FROM kav_invarianter.forberedt_transaksjon() x
    ) b
    ORDER BY 1, 2, 3;
END
$$;

ALTER FUNCTION kav_invarianter.erstattet_av_gjenstand() OWNER TO kav_museum_eigar;
ALTER FUNCTION kav_invarianter.strekkode_som_lest(text) OWNER TO kav_museum_eigar;
ALTER FUNCTION kav_invarianter.sted_en_forelder() OWNER TO kav_museum_eigar;
REVOKE ALL ON FUNCTION kav_invarianter.erstattet_av_gjenstand(), kav_invarianter.strekkode_som_lest(text),
  kav_invarianter.sted_en_forelder() FROM PUBLIC;
