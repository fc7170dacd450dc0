-- The collection generator: adds museum objects with their events, relations
-- and attributes, in the shape the viewers and the museum package expect.
-- The demo collection is made by it (200_museum_demo_data.sql); benchmarks
-- call it for large collections (scripts/devdb generate N).
--
-- Everything is derived from the object's number by an integer hash, so a run
-- on the same database state gives the same collection. Ids are reserved in
-- one block per run and computed, which keeps the inserts set-based.
--
-- It runs as kav_generator_eigar, a role nobody logs on as, which alone
-- inserts into the tables it fills: the administrators who may run it hold
-- no right of their own to write the collection's graph, where their plain
-- statements would pass rules that only the routines hold for two sessions
-- at once.
SET search_path TO kav_museum, public;

DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kav_generator_eigar') THEN
    CREATE ROLE kav_generator_eigar NOLOGIN;
  END IF;
END
$$;
COMMENT ON ROLE kav_generator_eigar IS
  'Owns the demo collection generator (kav_museum.generate_collection) and inserts what it makes; nobody logs on as it.';
GRANT kav_les TO kav_generator_eigar;

-- A well-mixed non-negative integer of (i, salt): a multiplicative hash
-- x = (i + salt * 1000003) * 2654435761 mod 4294967291, then twice
-- x = ((x xor x >> 16) * 73244475) mod 4294967291. Written out as one
-- expression so that the planner inlines it (a nested call would not be).
CREATE FUNCTION gen_hash(i bigint, salt integer) RETURNS integer
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
  SELECT ((((((((((i + salt::bigint * 1000003) * 2654435761) % 4294967291) # ((((i + salt::bigint * 1000003) * 2654435761) % 4294967291) >> 16)) * 73244475) % 4294967291) # (((((((i + salt::bigint * 1000003) * 2654435761) % 4294967291) # ((((i + salt::bigint * 1000003) * 2654435761) % 4294967291) >> 16)) * 73244475) % 4294967291) >> 16)) * 73244475) % 4294967291) % 2147483647)::integer
$$;
COMMENT ON FUNCTION gen_hash(bigint, integer) IS 'Deterministic pseudo-random integer used by generate_collection.';

CREATE FUNCTION generate_collection(n integer DEFAULT 1000000) RETURNS integer
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, public, pg_temp
AS $fn$
DECLARE
  k CONSTANT integer := 24;        -- ids reserved per object (slots below)
  kr CONSTANT integer := 27;       -- relation ids reserved per object
  idbase bigint;
  relbase bigint;
  mnrbase bigint;
  n_box integer; n_shelf integer; n_rev integer; n_geo integer; n_foto integer; n_bibl integer;
  t_main bigint; t_dep bigint; t_lan bigint;
  box_ids bigint[]; shelf_ids bigint[]; rev_ids bigint[]; geo_ids bigint[]; foto_ids bigint[]; bibl_ids bigint[];
  bilder bytea[];
  n_term integer;
  fast boolean;
  old_role text := current_setting('session_replication_role');
  bad text;
BEGIN
  IF NOT pg_has_role(session_user, 'kav_metadata_admin', 'MEMBER')
     AND NOT (SELECT rolsuper FROM pg_roles WHERE rolname = session_user) THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = 'Bare administratorer kan lage gjenstander med generatoren.';
  END IF;
  IF n IS NULL OR n < 0 THEN
    RAISE EXCEPTION 'generate_collection: n must be 0 or more (got %)', n;
  END IF;
  IF n = 0 THEN
    RETURN 0;
  END IF;

  -- What the collection is built from: storage places, staff, places of use,
  -- photographers, literature and the object kinds (see the demo data).
  SELECT array_agg(stedid ORDER BY stedid) INTO box_ids FROM sted WHERE stedstype = 'BOKS';
  SELECT array_agg(stedid ORDER BY stedid) INTO shelf_ids FROM sted WHERE stedstype = 'HYLLE';
  SELECT array_agg(objectid ORDER BY objectid) INTO rev_ids FROM person
   WHERE yrke IN ('Konservator', 'Magasinforvalter', 'Registrator', 'Museumstekniker');
  SELECT array_agg(stedid ORDER BY stedid) INTO geo_ids FROM sted WHERE stedstype = 'LOKALITET';
  SELECT array_agg(objectid ORDER BY objectid) INTO foto_ids FROM person WHERE yrke = 'Fotograf';
  SELECT array_agg(bibl_id ORDER BY bibl_id) INTO bibl_ids FROM bibl_litt;
  SELECT objecttypeid INTO t_main FROM objecttyper WHERE objecttype = 'morlendgjenstand';
  SELECT objecttypeid INTO t_dep FROM objecttyper WHERE objecttype = 'depositumgjenstand';
  SELECT objecttypeid INTO t_lan FROM objecttyper WHERE objecttype = 'innlånt gjenstand';
  n_box := coalesce(array_length(box_ids, 1), 0);
  n_shelf := coalesce(array_length(shelf_ids, 1), 0);
  n_rev := coalesce(array_length(rev_ids, 1), 0);
  n_geo := coalesce(array_length(geo_ids, 1), 0);
  n_foto := coalesce(array_length(foto_ids, 1), 0);
  n_bibl := coalesce(array_length(bibl_ids, 1), 0);
  IF n_box = 0 OR n_shelf = 0 OR n_rev = 0 OR n_geo = 0 OR n_foto = 0 OR t_main IS NULL
     OR t_dep IS NULL OR t_lan IS NULL
     OR NOT EXISTS (SELECT 1 FROM materialer) THEN
    RAISE EXCEPTION 'generate_collection: the reference data is missing (storage boxes and shelves, staff, places of use, photographers, materials, object kinds)';
  END IF;
  bilder := ARRAY[
    decode('iVBORw0KGgoAAAANSUhEUgAAAEAAAAAwCAYAAAChS3wfAAAAtElEQVR42u3XuxGAIBBFUcuhCIqwHGPLsSZjizDRMWHU8QfuMCx7g0d+TwI0zrnF8prt6IbJ5AAAAAAAANAMMI9tmCmAffh5VQM8hadAAKAJICb+KwIAAAAAAABcg8peglLxPIX5DPEdzgPgey8yFQBSsblQRAByR0tiJAOUEv0XIwqg9OgUjFcArdFfMW4Bagu/gzgA1B59tQBgMR4AAAAAAAAAAAAAAAAAAAAAAAAwDmB5K+6tVWbpdq43AAAAAElFTkSuQmCC', 'base64'),
    decode('iVBORw0KGgoAAAANSUhEUgAAAEAAAAAwCAYAAAChS3wfAAAAtElEQVR42u3XuxGAIBBFUcshthyLMLYcy7ESYzvAMWHU8QfuMCx7g0d+TwI0zjlvec12zGNvcgAAAAAAAGgG8MsUZgpgH35e1QBP4SkQAGgCiIn/igAAAAAAAADXoLKXoFQ8T2E+Q3yH8wAMXSsyFQBSsblQRAByR0tiJAOUEv0XIwqg9OgUjFcArdFfMW4Bagu/gzgA1B59tQBgMR4AAAAAAAAAAAAAAAAAAAAAAAAwDmB5K+5nc5jJd1ftAAAAAElFTkSuQmCC', 'base64'),
    decode('iVBORw0KGgoAAAANSUhEUgAAAEAAAAAwCAYAAAChS3wfAAAAsElEQVR42u3XsQ2AIBBGYSexZghrawdzTtbQ2BA1ooAXwnGv+Onf1wCDc26zvOE45mU1OQAAAAAAADQDeO/DTAGcw+/rGuAtvAQCAE0AOfGpCAAAAAAAAHANKnsJSsXzFOYzxHe4DsA4OZGpAJCKrYUiAlA7WhKjGKCV6L8YWQCtR5dgfAJojU7FiAL0Fh6DuAD0Hv20AGAxHgAAAAAAAAAAAAAAAAAAAAAAADAOYHk7KsFx0zZmqcIAAAAASUVORK5CYII=', 'base64'),
    decode('iVBORw0KGgoAAAANSUhEUgAAAEAAAAAwCAYAAAChS3wfAAAApUlEQVR42u3XQQ6AIAxEUY7DiXsm1l5I48ZoIiq1IdD+JsN+3oY25ZzXyEn7U8oSMgAAAAAAAMwMcJ5QAE/jGqBlAPAGoBkAAAAAAAD4Bp1tglblWYU5hjiH+wCIiEmmALAq2wvFBKB3aUsMNcAopf9iNAGMXlqD8Qowa+mvGFUAb8VrEBcA76XvcgBELA8AAAAAAAAAAAAAAAAAAAAAAAAEB4icDcRv2ZoNMf9FAAAAAElFTkSuQmCC', 'base64')];

  -- Every value below comes from the reference tables read above, so a
  -- superuser's run skips the per-row foreign-key triggers (a third of the
  -- time for large runs) and the references are verified once for the whole
  -- run at the end instead (is_superuser is the caller's role, not the
  -- owner's).
  fast := current_setting('is_superuser') = 'on';
  IF fast THEN
    PERFORM set_config('session_replication_role', 'replica', true);
  END IF;

  -- Reserve the ids of this run. Object i owns the ids oid .. oid + k - 1,
  -- oid = idbase + (i - 1) * k: +0 the object, +1 its identifier event,
  -- +2 its storage revision, +3 an earlier move, +4 the latest move (a later
  -- event always has the higher id), +5 its use, +6 the museum number,
  -- +7 the barcode, +8/+9 the revision's time span and date, +10 the comment,
  -- +11 the photo, +12 the literature link, +13 .. +22 the attributes.
  idbase := nextval('kav_id_seq');
  PERFORM setval('kav_id_seq', idbase + n::bigint * k);
  relbase := nextval('relasjon_seq');
  PERFORM setval('relasjon_seq', relbase + n::bigint * kr);
  mnrbase := nextval('museumsnr_seq');
  PERFORM setval('museumsnr_seq', mnrbase + n);

  -- Object terms with their kind, OCM code, usual length (cm) and materials.
  CREATE TEMP TABLE gen_term ON COMMIT DROP AS
  SELECT row_number() OVER () AS idx, t.*
  FROM (VALUES
    ('kniv', 'Redskap', '412', 22, 'jern|metall|blad', 'tre|løvtre|skaft'),
    ('skje', 'Husgeråd', '254', 18, 'tre|løvtre|hele', 'horn|dyremateriale|skaft'),
    ('øse', 'Husgeråd', '252', 35, 'kalebass|plantemateriale|hele', 'tre|løvtre|skaft'),
    ('skål', 'Husgeråd', '254', 16, 'tre|løvtre|hele', NULL),
    ('krukke', 'Husgeråd', '252', 30, 'leire|keramikk|hele', NULL),
    ('kurv', 'Beholder', '287', 40, 'siv|plantefiber|hele', 'rotting|plantefiber|hele'),
    ('matte', 'Møbel', '353', 150, 'siv|plantefiber|hele', NULL),
    ('krakk', 'Møbel', '353', 35, 'tre|løvtre|hele', NULL),
    ('hodestøtte', 'Møbel', '353', 18, 'tre|løvtre|hele', 'pigment|fargestoff|dekor'),
    ('maske', 'Rituell gjenstand', '778', 30, 'tre|løvtre|hele', 'pigment|fargestoff|dekor'),
    ('figur', 'Rituell gjenstand', '778', 25, 'tre|løvtre|hele', NULL),
    ('amulett', 'Rituell gjenstand', '778', 6, 'bein|dyremateriale|hele', 'skjell|dyremateriale|pynt'),
    ('tromme', 'Musikkinstrument', '533', 45, 'tre|løvtre|hele', 'skinn|dyremateriale|hele'),
    ('fløyte', 'Musikkinstrument', '533', 30, 'bambus|plantemateriale|hele', NULL),
    ('rangle', 'Musikkinstrument', '533', 20, 'kalebass|plantemateriale|hele', 'fjær|dyremateriale|pynt'),
    ('munnharpe', 'Musikkinstrument', '533', 8, 'jern|metall|hele', NULL),
    ('spyd', 'Våpen', '411', 180, 'jern|metall|blad', 'tre|løvtre|skaft'),
    ('bue', 'Våpen', '411', 140, 'tre|løvtre|hele', 'lær|skinn|reim'),
    ('pil', 'Våpen', '411', 80, 'tre|løvtre|skaft', 'fjær|dyremateriale|pynt'),
    ('skjold', 'Våpen', '411', 90, 'skinn|dyremateriale|hele', 'tre|løvtre|ramme'),
    ('sverd', 'Våpen', '411', 85, 'jern|metall|blad', 'messing|metall|beslag'),
    ('klubbe', 'Våpen', '411', 60, 'tre|løvtre|hele', NULL),
    ('øks', 'Redskap', '412', 55, 'jern|metall|blad', 'tre|løvtre|skaft'),
    ('hakke', 'Redskap', '241', 70, 'jern|metall|blad', 'tre|løvtre|skaft'),
    ('fiskekrok', 'Fiskeredskap', '226', 5, 'bein|dyremateriale|hele', NULL),
    ('harpun', 'Fiskeredskap', '226', 120, 'bein|dyremateriale|hele', 'tre|løvtre|skaft'),
    ('garnsøkke', 'Fiskeredskap', '226', 8, 'stein|mineral|hele', NULL),
    ('padleåre', 'Transport', '492', 150, 'tre|løvtre|hele', NULL),
    ('båtmodell', 'Transport', '492', 60, 'tre|løvtre|hele', 'bomull|plantefiber|hele'),
    ('seletøy', 'Transport', '482', 120, 'lær|skinn|reim', 'messing|metall|beslag'),
    ('kjole', 'Klesplagg', '291', 110, 'bomull|plantefiber|hele', 'glassperler|glass|pynt'),
    ('skjorte', 'Klesplagg', '291', 75, 'bomull|plantefiber|hele', NULL),
    ('kappe', 'Klesplagg', '291', 120, 'ull|dyrefiber|hele', NULL),
    ('lue', 'Klesplagg', '291', 25, 'ull|dyrefiber|hele', 'glassperler|glass|pynt'),
    ('vott', 'Klesplagg', '291', 28, 'ull|dyrefiber|hele', NULL),
    ('belte', 'Klesplagg', '291', 90, 'lær|skinn|reim', 'sølv|metall|hele'),
    ('sandal', 'Fottøy', '292', 26, 'lær|skinn|reim', NULL),
    ('mokkasin', 'Fottøy', '292', 25, 'skinn|dyremateriale|hele', 'glassperler|glass|pynt'),
    ('halskjede', 'Smykke', '301', 45, 'glassperler|glass|pynt', 'skjell|dyremateriale|pynt'),
    ('armring', 'Smykke', '301', 8, 'sølv|metall|hele', NULL),
    ('øredobb', 'Smykke', '301', 4, 'gull|metall|pynt', NULL),
    ('hårnål', 'Smykke', '301', 15, 'bein|dyremateriale|hele', NULL),
    ('kam', 'Toalettartikkel', '302', 12, 'bein|dyremateriale|hele', NULL),
    ('speil', 'Toalettartikkel', '302', 20, 'kobber|metall|hele', 'tre|løvtre|ramme'),
    ('vifte', 'Toalettartikkel', '302', 35, 'fjær|dyremateriale|pynt', 'bambus|plantemateriale|hele'),
    ('pipe', 'Nytelsesmiddel', '276', 30, 'tre|løvtre|hele', 'leire|keramikk|hele'),
    ('tobakkspung', 'Nytelsesmiddel', '276', 15, 'skinn|dyremateriale|hele', NULL),
    ('lampe', 'Husgeråd', '342', 20, 'leire|keramikk|hele', NULL),
    ('gryte', 'Husgeråd', '252', 28, 'kobber|metall|hele', NULL),
    ('dukke', 'Leketøy', '524', 30, 'tre|løvtre|hele', 'bomull|plantefiber|hele'),
    ('terning', 'Leketøy', '524', 2, 'bein|dyremateriale|hele', NULL),
    ('spillebrett', 'Leketøy', '524', 40, 'tre|løvtre|hele', NULL),
    ('snurrebass', 'Leketøy', '524', 6, 'tre|bartre|hele', NULL),
    ('bok', 'Skrift', '212', 25, 'papir|plantefiber|hele', 'lær|skinn|reim'),
    ('manuskript', 'Skrift', '212', 30, 'papir|plantefiber|hele', NULL),
    ('stempel', 'Skrift', '212', 8, 'stein|mineral|hele', NULL),
    ('mynt', 'Betalingsmiddel', '436', 3, 'sølv|metall|hele', NULL),
    ('vevd teppe', 'Tekstil', '286', 180, 'ull|dyrefiber|hele', 'pigment|fargestoff|dekor'),
    ('veske', 'Beholder', '287', 30, 'skinn|dyremateriale|hele', NULL),
    ('eske', 'Beholder', '287', 20, 'never|bark|hele', NULL),
    ('lakkskrin', 'Beholder', '287', 25, 'tre|løvtre|hele', 'lakk|overflatebehandling|overflate'),
    ('rullebilde', 'Kunst', '532', 120, 'silke|dyrefiber|hele', 'pigment|fargestoff|dekor'),
    ('bordlampe', 'Husgeråd', '342', 45, 'messing|metall|beslag', 'papir|plantefiber|hele'),
    ('sleiv', 'Husgeråd', '252', 40, 'tre|bartre|hele', NULL)
  ) AS t(term, gtype, ocm, lengde, mat1, mat2);
  SELECT count(*) INTO n_term FROM gen_term;
  CREATE TEMP TABLE gen_mat ON COMMIT DROP AS
  SELECT m.materiale || '|' || m.materialtype || '|' || m.materialelement AS nokkel, m.matrid,
         m.materiale || ', ' || m.materialtype || ', ' || m.materialelement AS tekst
  FROM materialer m;
  CREATE TEMP TABLE gen_sti ON COMMIT DROP AS SELECT * FROM v_magasin_sti;
  CREATE TEMP TABLE gen_geo ON COMMIT DROP AS
  SELECT g.idx, g.stedid, (SELECT f.folkegruppeid FROM folkegrupper f WHERE f.owc = s.owc
                           ORDER BY f.folkegruppeid LIMIT 1) AS folkegruppeid
  FROM unnest(geo_ids) WITH ORDINALITY AS g(stedid, idx) JOIN sted s ON s.stedid = g.stedid;

  -- One row per new object with every choice made for it.
  CREATE TEMP TABLE gen ON COMMIT DROP AS
  WITH base AS (
    SELECT i, idbase + (i - 1) * k AS oid, relbase + (i - 1) * kr AS rid,
           -- Five museum numbers per eight objects: (i * 5) / 8 repeats some
           -- numbers, whose objects get the sub-numbers 1, 2.
           mnrbase + (i * 5) / 8 AS mnr,
           CASE WHEN i < n AND ((i + 1) * 5) / 8 = (i * 5) / 8 THEN '1'
                WHEN i > 1 AND ((i - 1) * 5) / 8 = (i * 5) / 8 THEN '2' END AS unr,
           gen_hash(idbase + i, 1) AS h1, gen_hash(idbase + i, 2) AS h2, gen_hash(idbase + i, 3) AS h3,
           gen_hash(idbase + i, 4) AS h4, gen_hash(idbase + i, 5) AS h5, gen_hash(idbase + i, 6) AS h6,
           gen_hash(idbase + i, 7) AS h7, gen_hash(idbase + i, 8) AS h8, gen_hash(idbase + i, 9) AS h9,
           gen_hash(idbase + i, 10) AS h10, gen_hash(idbase + i, 11) AS h11, gen_hash(idbase + i, 12) AS h12,
           gen_hash(idbase + i, 13) AS h13, gen_hash(idbase + i, 14) AS h14
    FROM generate_series(1, n) AS i
  ), valg AS (
    SELECT b.*,
           t.term, t.lengde AS typisk_lengde,
           CASE WHEN b.h2 % 10 < 9 THEN t.gtype END AS gtype,
           CASE WHEN b.h2 % 5 > 0 THEN t.ocm END AS ocm,
           m1.matrid AS mat1, m1.tekst AS mat1_tekst,
           CASE WHEN b.h3 % 3 > 0 THEN m2.matrid END AS mat2,
           CASE WHEN b.h3 % 3 > 0 THEN m2.tekst END AS mat2_tekst,
           CASE WHEN b.h4 % 100 < 90 THEN t_main WHEN b.h4 % 100 < 96 THEN t_dep ELSE t_lan END AS objecttypeid,
           date '1885-01-01' + (b.h5 % 47000) AS registrert_dato,
           date '2004-01-01' + (b.h6 % 7300) AS revisjonsdato,
           (ARRAY['0', '1', '1', '1', '1', '1', '2', '2', '2', '3'])[1 + b.h7 % 10] AS tilstandskode,
           CASE WHEN b.h8 % 100 < 85 THEN box_ids[1 + b.h9 % n_box] ELSE shelf_ids[1 + b.h9 % n_shelf] END AS stedid,
           CASE WHEN b.h10 % 10 = 0 THEN box_ids[1 + b.h11 % n_box] END AS forrige_stedid,
           rev_ids[1 + b.h12 % n_rev] AS revisor,
           CASE WHEN b.h13 % 10 < 4 THEN 1 + b.h14 % n_geo END AS geo_idx
    FROM base b
    JOIN gen_term t ON t.idx = 1 + b.h1 % n_term
    LEFT JOIN gen_mat m1 ON m1.nokkel = t.mat1
    LEFT JOIN gen_mat m2 ON m2.nokkel = t.mat2
  )
  SELECT v.*,
         'MO-' || v.mnr AS museumsnr,
         round(v.typisk_lengde * (60 + v.h4 % 81) / 100.0, 1) AS lengde,
         CASE WHEN v.h5 % 10 > 0 THEN round(v.typisk_lengde * (12 + v.h6 % 40) / 100.0, 1) END AS bredde,
         CASE WHEN v.h7 % 10 > 2 THEN round(v.typisk_lengde * (5 + v.h8 % 30) / 100.0, 1) END AS hoyde,
         CASE WHEN v.tilstandskode IN ('2', '3') THEN (ARRAY[
           'Små riper på overflaten', 'Sprekk langs fibrene', 'Mangler en del', 'Falmet farge',
           'Løse tråder i kanten', 'Korrosjon på metalldelene', 'Spor etter insektangrep',
           'Flassende maling', 'Brudd, limt tidligere', 'Skjør og tørr'])[1 + v.h9 % 10] END AS tilstandsbeskrivelse,
         CASE WHEN v.h10 % 100 < 15 THEN (ARRAY[
           'Rengjort med myk børste', 'Frosset mot insekter', 'Limt av konservator',
           'Stabilisert med japanpapir', 'Avsaltet', 'Overflaten konsolidert'])[1 + v.h11 % 6] END AS behandling,
         CASE WHEN v.h12 % 10 = 0 THEN 'Samlet lengde ' || round(v.typisk_lengde * 1.1, 0) || ' cm' END AS maal,
         CASE WHEN v.revisjonsdato < date '2021-01-01' AND v.h13 % 5 > 0 THEN '1' ELSE '0' END AS avsluttet,
         CASE WHEN v.h14 % 5 = 0 THEN (ARRAY[
           'Kontrollert mot tilvekstprotokollen.', 'Ompakket i syrefri eske.',
           'Museumsnummeret er skrevet på en lapp i esken.', 'Fotografert ved revisjonen.',
           'Bør vurderes av konservator.', 'Etikett løs, festet på nytt.',
           'Stod på feil hylle, flyttet.', 'Delene ligger i samme eske.'])[1 + v.h1 % 8] END AS kommentar,
         v.h3 % 100 < 30 AS har_strekkode,
         v.h5 % 100 < 12 AS har_foto,
         n_bibl > 0 AND v.h6 % 100 < 5 AS har_litteratur
  FROM valg v;

  INSERT INTO object (objectid, objecttypeid, registrert_dato)
  SELECT oid, objecttypeid, registrert_dato FROM gen ORDER BY i;

  INSERT INTO appelations (appid, museumsnr, unr)
  SELECT oid + 6, museumsnr, unr FROM gen ORDER BY i;
  INSERT INTO appellation (appid, app_verdi, app_type)
  SELECT oid + 7, 'KAV-' || lpad(oid::text, 10, '0'), 'strekkode' FROM gen WHERE har_strekkode ORDER BY i;

  INSERT INTO time_span (timespanid, beskrivelse)
  SELECT oid + 8, 'Revisjonsdato' FROM gen ORDER BY i;
  INSERT INTO time_primitive (tp_id, typedato, date_start, string_start)
  SELECT oid + 9, 'startdato', revisjonsdato, to_char(revisjonsdato, 'DD.MM.YYYY') FROM gen ORDER BY i;
  INSERT INTO strings (id, stringverdi, stringtype)
  SELECT oid + 10, kommentar, 'hend_kommentar' FROM gen WHERE kommentar IS NOT NULL ORDER BY i;

  INSERT INTO attributter (attributtid, attributtnavn, attributtverdi)
  SELECT g.oid + a.slot, a.navn, a.verdi
  FROM gen g CROSS JOIN LATERAL (VALUES
    (13, 'gjenstandsterm', g.term),
    (14, 'gjenstandstype', g.gtype),
    (15, 'tilstandskode', g.tilstandskode),
    (16, 'lengde', g.lengde::text),
    (17, 'bredde', g.bredde::text),
    (18, 'høyde', g.hoyde::text),
    (19, 'ocmkode', g.ocm),
    (20, 'tilstandsbeskrivelse', g.tilstandsbeskrivelse),
    (21, 'behandling', g.behandling),
    (22, 'maal', g.maal)
  ) AS a(slot, navn, verdi)
  WHERE a.verdi IS NOT NULL
  ORDER BY g.i, a.slot;

  -- The events come before the relations that name them (a relation names
  -- rows that exist), each revision open: the rules of the data (db/720)
  -- refuse a new relation on a closed revision, so the revisions meant to be
  -- closed are closed after their relations.
  INSERT INTO hendelser (hid, hendelsetype, hendelsetekst, avsluttet, dato)
  SELECT e.hid, e.hendelsetype, e.tekst, e.avsluttet, e.dato
  FROM gen g CROSS JOIN LATERAL (VALUES
    (g.oid + 1, 'IDENTIFIERASSIGNMENT', 'Museumsnummer ' || g.museumsnr || coalesce('/' || g.unr, ''), '1', g.registrert_dato),
    (g.oid + 2, 'KLASSIFIKASJON', 'Magasinrevisjon ' || extract(year FROM g.revisjonsdato), '0', g.revisjonsdato),
    (CASE WHEN g.forrige_stedid IS NOT NULL THEN g.oid + 3 END, 'FLYTTING', 'Plassert i magasinet', '1',
     g.registrert_dato + 30),
    (g.oid + 4, 'FLYTTING', 'Plassert i magasinet', '1', g.revisjonsdato),
    (CASE WHEN g.geo_idx IS NOT NULL THEN g.oid + 5 END, 'BRUK', 'Bruk', '1', NULL::date)
  ) AS e(hid, hendelsetype, tekst, avsluttet, dato)
  WHERE e.hid IS NOT NULL
  ORDER BY g.i, e.hid;

  INSERT INTO relasjon (relasjontypeid, fra_id, til_id, typerelasjon)
  SELECT g.rid + r.slot, r.fra_id, r.til_id, r.typerelasjon
  FROM gen g
  LEFT JOIN gen_geo geo ON geo.idx = g.geo_idx
  CROSS JOIN LATERAL (VALUES
    (0, g.oid, g.oid + 1, 'har hendelse'),
    (1, g.oid, g.oid + 2, 'har hendelse'),
    (2, CASE WHEN g.forrige_stedid IS NOT NULL THEN g.oid END, g.oid + 3, 'har hendelse'),
    (3, g.oid, g.oid + 4, 'har hendelse'),
    (4, CASE WHEN g.geo_idx IS NOT NULL THEN g.oid END, g.oid + 5, 'har hendelse'),
    (5, g.oid + 1, g.oid + 6, 'har museumsnummer'),
    (6, CASE WHEN g.har_strekkode THEN g.oid + 1 END, g.oid + 7, 'har strekkodeid'),
    (7, g.forrige_stedid, g.oid + 3, 'til_sted'),
    (8, g.stedid, g.oid + 4, 'til_sted'),
    (9, geo.stedid, g.oid + 5, 'brukssted'),
    (10, geo.folkegruppeid, g.oid + 5, 'brukt av folkegruppe'),
    (11, g.revisor, g.oid + 2, 'ble klassifisert av'),
    (12, g.oid + 2, g.oid + 8, 'har tidsrom'),
    (13, g.oid + 8, g.oid + 9, 'har tidspunkt'),
    (14, CASE WHEN g.kommentar IS NOT NULL THEN g.oid + 2 END, g.oid + 10, 'has_note'),
    (15, g.mat1, g.oid + 2, 'har materiale'),
    (16, g.mat2, g.oid + 2, 'har materiale'),
    (17, g.oid + 2, g.oid + 13, 'har attributt'),
    (18, CASE WHEN g.gtype IS NOT NULL THEN g.oid + 2 END, g.oid + 14, 'har attributt'),
    (19, g.oid + 2, g.oid + 15, 'har attributt'),
    (20, g.oid + 2, g.oid + 16, 'har attributt'),
    (21, CASE WHEN g.bredde IS NOT NULL THEN g.oid + 2 END, g.oid + 17, 'har attributt'),
    (22, CASE WHEN g.hoyde IS NOT NULL THEN g.oid + 2 END, g.oid + 18, 'har attributt'),
    (23, CASE WHEN g.ocm IS NOT NULL THEN g.oid + 2 END, g.oid + 19, 'har attributt'),
    (24, CASE WHEN g.tilstandsbeskrivelse IS NOT NULL THEN g.oid + 2 END, g.oid + 20, 'har attributt'),
    (25, CASE WHEN g.behandling IS NOT NULL THEN g.oid + 2 END, g.oid + 21, 'har attributt'),
    (26, CASE WHEN g.maal IS NOT NULL THEN g.oid + 2 END, g.oid + 22, 'har attributt')
  ) AS r(slot, fra_id, til_id, typerelasjon)
  WHERE r.fra_id IS NOT NULL
  ORDER BY g.i, r.slot;


  UPDATE hendelser h SET avsluttet = '1'
  FROM gen g
  WHERE h.hid = g.oid + 2 AND g.avsluttet = '1';

  INSERT INTO foto (fotoid, objectid, tittel, fotograf_id, fotodato, filnavn, mime_type, bredde, hoyde, bilde)
  SELECT g.oid + 11, g.oid, initcap(g.term) || ', ' || g.museumsnr || coalesce('/' || g.unr, ''),
         foto_ids[1 + g.h2 % n_foto], g.revisjonsdato,
         replace(g.museumsnr, '-', '_') || coalesce('_' || g.unr, '') || '.png', 'image/png', 64, 48,
         bilder[1 + g.h4 % 4]
  FROM gen g WHERE g.har_foto ORDER BY g.i;

  INSERT INTO objekt_litteratur (objekt_litteratur_id, objectid, bibl_id, sidehenvisning)
  SELECT g.oid + 12, g.oid, bibl_ids[1 + g.h7 % n_bibl], 's. ' || (1 + g.h8 % 300)
  FROM gen g WHERE g.har_litteratur ORDER BY g.i;

  INSERT INTO dwh_klassifikasjon_morlend (
    objectid, museumsnr, unr, gjenstandsterm, gjenstandstype, materiale_trippel, tilstandskode,
    tilstandsbeskrivelse, behandling, ocmkode, maal, lengde, bredde, hoyde,
    mag_plassering, mag_bygning, mag_rom, mag_omraade, mag_magasin, mag_reol, mag_seksjon, mag_hylle, mag_boks,
    mag_stedid, klass_hid, avsluttet, revisjonsdato, revidert_av, klass_kommentar)
  SELECT g.oid, g.museumsnr, g.unr, g.term, g.gtype, concat_ws('/', g.mat1_tekst, g.mat2_tekst), g.tilstandskode,
         g.tilstandsbeskrivelse, g.behandling, g.ocm, g.maal, g.lengde::text, g.bredde::text, g.hoyde::text,
         s.mag_plassering, s.mag_bygning, s.mag_rom, s.mag_omraade, s.mag_magasin, s.mag_reol, s.mag_seksjon,
         s.mag_hylle, s.mag_boks,
         g.stedid, g.oid + 2, g.avsluttet, g.revisjonsdato, p.navn, g.kommentar
  FROM gen g
  LEFT JOIN gen_sti s ON s.stedid = g.stedid
  LEFT JOIN person p ON p.objectid = g.revisor
  ORDER BY g.i;

  DROP TABLE gen, gen_term, gen_mat, gen_sti, gen_geo;

  IF fast THEN
    PERFORM set_config('session_replication_role', old_role, true);
    SELECT string_agg(x, ', ') INTO bad FROM (
      SELECT 'relasjon.typerelasjon' AS x WHERE EXISTS (
        SELECT 1 FROM relasjon r WHERE r.relasjontypeid BETWEEN relbase AND relbase + n::bigint * kr
          AND NOT EXISTS (SELECT 1 FROM relasjonstyper t WHERE t.typerelasjon = r.typerelasjon))
      UNION ALL
      SELECT 'attributter.attributtnavn' WHERE EXISTS (
        SELECT 1 FROM attributter a WHERE a.attributtid BETWEEN idbase AND idbase + n::bigint * k
          AND NOT EXISTS (SELECT 1 FROM attributttyper t WHERE t.attributtnavn = a.attributtnavn))
      UNION ALL
      SELECT 'hendelser.hendelsetype' WHERE EXISTS (
        SELECT 1 FROM hendelser h WHERE h.hid BETWEEN idbase AND idbase + n::bigint * k
          AND NOT EXISTS (SELECT 1 FROM hendelsetyper t WHERE t.hendelsetype = h.hendelsetype))
      UNION ALL
      SELECT 'object.objecttypeid' WHERE EXISTS (
        SELECT 1 FROM object o WHERE o.objectid BETWEEN idbase AND idbase + n::bigint * k
          AND NOT EXISTS (SELECT 1 FROM objecttyper t WHERE t.objecttypeid = o.objecttypeid))
      UNION ALL
      SELECT 'foto.fotograf_id' WHERE EXISTS (
        SELECT 1 FROM foto f WHERE f.fotoid BETWEEN idbase AND idbase + n::bigint * k
          AND NOT EXISTS (SELECT 1 FROM person p WHERE p.objectid = f.fotograf_id))
      UNION ALL
      SELECT 'objekt_litteratur.bibl_id' WHERE EXISTS (
        SELECT 1 FROM objekt_litteratur l WHERE l.objekt_litteratur_id BETWEEN idbase AND idbase + n::bigint * k
          AND NOT EXISTS (SELECT 1 FROM bibl_litt b WHERE b.bibl_id = l.bibl_id))) v;
    IF bad IS NOT NULL THEN
      RAISE EXCEPTION 'generate_collection: dangling references in %', bad;
    END IF;
  END IF;
  RETURN n;
END
$fn$;
COMMENT ON FUNCTION generate_collection(integer) IS
  'Adds n museum objects (default one million) with museum numbers, storage revision, attributes, materials, placement in the storage, use, photos and literature, and their warehouse rows. Deterministic for a given database state.';
REVOKE ALL ON FUNCTION generate_collection(integer) FROM PUBLIC;
ALTER FUNCTION generate_collection(integer) OWNER TO kav_generator_eigar;
GRANT EXECUTE ON FUNCTION generate_collection(integer) TO kav_metadata_admin;
-- What it writes: blocks of ids, and the tables it fills; the replica mode
-- of a superuser's run.
GRANT UPDATE ON SEQUENCE kav_id_seq, relasjon_seq, museumsnr_seq TO kav_generator_eigar;
GRANT INSERT ON object, hendelser, relasjon, attributter, appelations, appellation, strings,
  time_span, time_primitive, foto, objekt_litteratur, dwh_klassifikasjon_morlend TO kav_generator_eigar;
GRANT UPDATE (avsluttet) ON hendelser TO kav_generator_eigar;
GRANT SET ON PARAMETER session_replication_role TO kav_generator_eigar;
