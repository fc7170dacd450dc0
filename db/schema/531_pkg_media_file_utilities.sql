-- media_file_utilities: media files, server files and media groups, and the
-- methods of the image type (ordsys). Nothing here commits.
--
-- The routines that make, write, connect or unlink server files, or write
-- media files, run as kav_media_eigar (SECURITY DEFINER) and check the caller
-- (session_user) first: only writers upload, a server file is written only in
-- the transaction that made it, by the one who made it, and only until a media
-- file or image takes it. The link routines run with the caller's rights.
CREATE SCHEMA media_file_utilities;
ALTER SCHEMA media_file_utilities OWNER TO kav_media_eigar;
GRANT USAGE ON SCHEMA media_file_utilities TO kav_les;
ALTER SCHEMA ordsys OWNER TO kav_media_eigar;

SET search_path TO media_file_utilities, pg_catalog;

-- ---------------------------------------------------------------------------
-- Helpers (not granted).

CREATE FUNCTION krev_skriver() RETURNS void
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF NOT pg_has_role(session_user, 'kav_skriv', 'MEMBER') THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = 'Du har ikke rett til å laste opp eller endre mediafiler.';
  END IF;
END
$$;

-- The server file's row, locked, when the caller may still write it.
CREATE FUNCTION egen_ny_fil(p_filnavn text) RETURNS kav_felles.serverfil
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  f kav_felles.serverfil;
BEGIN
  SELECT * INTO f FROM kav_felles.serverfil WHERE filnavn = p_filnavn FOR UPDATE;
  IF NOT FOUND OR f.opprettet_av <> session_user THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found',
      MESSAGE = format('Fant ikke serverfila %s.', p_filnavn);
  END IF;
  IF f.tilkoblet OR f.opprettet_xid <> pg_current_xact_id() THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = format('Serverfila %s kan ikke skrives lenger.', p_filnavn);
  END IF;
  RETURN f;
END
$$;

-- The media file's row, locked, when it is the caller's own upload of this
-- transaction.
CREATE FUNCTION egen_ny_mediafil(p_mediafil_id bigint) RETURNS kav_felles.media_fil
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  m kav_felles.media_fil;
BEGIN
  SELECT * INTO m FROM kav_felles.media_fil WHERE mediafil_id = p_mediafil_id FOR UPDATE;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found',
      MESSAGE = format('Fant ikke mediafil %s.', p_mediafil_id);
  END IF;
  IF m.opprettet_av <> session_user OR m.opprettet_xid <> pg_current_xact_id() THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = format('Mediafil %s er ikke en ny opplasting av deg.', p_mediafil_id);
  END IF;
  RETURN m;
END
$$;

-- The row exists in the table (its metadata names schema, table and key).
-- The photographs of a museum object that a merge or split has ended do not
-- change any more: refused, also where the row need not exist (p_finnes
-- false), with the collection's text that names what it became.
CREATE FUNCTION krev_rad(p_tabell_id integer, p_rad_id bigint, p_finnes boolean DEFAULT true) RETURNS void
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  t record;
  finnes boolean;
  erstattet text;
BEGIN
  SELECT lower(coalesce(nullif(skjema, ''), 'kav_museum')) AS skjema, lower(navn) AS navn,
         lower(primaer_nokkel_felt) AS nokkel
    INTO t FROM kav_metadata.skjema__tabell WHERE tabell_id = p_tabell_id;
  IF NOT FOUND OR coalesce(t.nokkel, '') = '' THEN
    IF NOT p_finnes THEN
      RETURN;
    END IF;
    RAISE EXCEPTION USING ERRCODE = 'no_data_found', MESSAGE = format('Ukjent tabell: %s', p_tabell_id);
  END IF;
  IF t.skjema = 'kav_museum' AND t.nokkel = 'objectid' AND t.navn IN ('object', 'view_morlend_magasinrevisjon') THEN
    SELECT g.melding INTO erstattet FROM kav_museum.erstattet_gjenstand g WHERE g.objectid = p_rad_id;
    IF erstattet IS NOT NULL THEN
      RAISE EXCEPTION USING ERRCODE = 'raise_exception', MESSAGE = erstattet;
    END IF;
  END IF;
  IF NOT p_finnes THEN
    RETURN;
  END IF;
  EXECUTE format('SELECT EXISTS (SELECT 1 FROM %I.%I WHERE %I::text = $1::text)', t.skjema, t.navn, t.nokkel)
    INTO finnes USING p_rad_id;
  IF NOT finnes THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found',
      MESSAGE = format('Fant ikke rad %s i tabell %s.', p_rad_id, p_tabell_id);
  END IF;
END
$$;

CREATE FUNCTION krev_gruppe(p_gruppe bigint) RETURNS void
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM kav_felles.mediagruppe_enhet WHERE mediagruppe_enhets_id = p_gruppe) THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found', MESSAGE = format('Fant ikke fotografi %s.', p_gruppe);
  END IF;
END
$$;

-- The IMAGE element that describes the recording: the nested (digital) one
-- when the root is the analog original, else the root.
CREATE FUNCTION les_prosess(p_tekst text, OUT digital xml, OUT analog xml) RETURNS record
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  doc xml;
BEGIN
  IF coalesce(btrim(p_tekst), '') = '' THEN
    RETURN;
  END IF;
  BEGIN
    doc := xmlparse(DOCUMENT p_tekst);
  EXCEPTION WHEN OTHERS THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value',
      MESSAGE = 'Prosessteksten er ikke gyldig XML: ' || SQLERRM;
  END;
  IF (xpath('name(/*)', doc))[1]::text <> 'IMAGE' THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value',
      MESSAGE = 'Prosessteksten må ha et IMAGE-element som rot.';
  END IF;
  IF lower((xpath('/IMAGE/@type', doc))[1]::text) = 'analog_foto' THEN
    analog := (xpath('/IMAGE', doc))[1];
    digital := (xpath('/IMAGE/IMAGE', doc))[1];
  ELSE
    digital := (xpath('/IMAGE', doc))[1];
  END IF;
END
$$;

CREATE FUNCTION attr(p_el xml, p_navn text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
  SELECT nullif((xpath('/IMAGE/@' || p_navn, p_el))[1]::text, '')
$$;

-- Links the group to the row (once); the row's first link is its default.
-- Two first links made at once must neither both be the default nor fail on
-- it, so the default is not chosen by looking first: the link is inserted as
-- the default, which waits for a default another transaction is making and
-- gives way if that one commits; only then is it made a plain link.
CREATE FUNCTION lenk_gruppe(p_tabell_id integer, p_rad_id bigint, p_gruppe bigint) RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  INSERT INTO kav_felles.original_kilde (tabell_id_beskrivelse, rad_id_beskrivelse, mediagruppe_enhets_id,
                                         er_default)
    VALUES (p_tabell_id, p_rad_id, p_gruppe, 1)
  ON CONFLICT DO NOTHING;
  IF FOUND THEN
    -- The row's first photo is its default, which an object's warehouse row
    -- (and the viewer's thumbnail) shows.
    PERFORM media_file_utilities.dwh_standardfoto(p_rad_id, p_gruppe);
  ELSE
    INSERT INTO kav_felles.original_kilde (tabell_id_beskrivelse, rad_id_beskrivelse, mediagruppe_enhets_id,
                                           er_default)
      VALUES (p_tabell_id, p_rad_id, p_gruppe, 0)
    ON CONFLICT DO NOTHING;
  END IF;
END
$$;

-- Makes the group, its media object and recording from the process string and
-- links the group to the row; answers the group and the recording.
CREATE FUNCTION ny_gruppe(p_tabell_id integer, p_rad_id bigint, p_prosess text, p_tittel text,
                          p_filmnr text, OUT gruppe bigint, OUT opptak bigint) RETURNS record
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  p record;
  el xml;
  mo bigint;
  dato date;
BEGIN
  SELECT * INTO p FROM media_file_utilities.les_prosess(p_prosess);
  el := coalesce(p.digital, p.analog);
  INSERT INTO kav_felles.mediagruppe_enhet (tittel, filmnr_negativnr)
    VALUES (p_tittel, p_filmnr) RETURNING mediagruppe_enhets_id INTO gruppe;
  INSERT INTO kav_felles.media_objekt (mediagruppe_enhets_id, samlings_id, format, tittel, mediatype)
    VALUES (gruppe, media_file_utilities.attr(el, 'samling'), media_file_utilities.attr(el, 'format'),
            p_tittel, CASE WHEN p.analog IS NOT NULL THEN 'Analogt foto' ELSE 'Digitalt foto' END)
    RETURNING media_objekt_id INTO mo;
  IF p.analog IS NOT NULL THEN
    INSERT INTO kav_felles.analog_foto (analog_foto_id, er_farge, er_positiv, er_reflekskopi, format,
                                        basemateriale, lab_opplysninger)
      VALUES (mo, media_file_utilities.attr(p.analog, 'fargebilde'), media_file_utilities.attr(p.analog, 'positiv'),
              media_file_utilities.attr(p.analog, 'reflekskopi'), media_file_utilities.attr(p.analog, 'format'),
              media_file_utilities.attr(p.analog, 'basemateriale'),
              media_file_utilities.attr(p.analog, 'filmopplysninger'));
  END IF;
  BEGIN
    dato := media_file_utilities.attr(el, 'dato')::date;
  EXCEPTION WHEN OTHERS THEN
    dato := NULL;
  END;
  INSERT INTO kav_felles.opptak (media_objekt_id, opptaksdato, opptaksenhet, enhetsinnstillinger, programvare,
                                 innholdstype)
    VALUES (mo, coalesce(dato, current_date), media_file_utilities.attr(el, 'hardware'),
            media_file_utilities.attr(el, 'settings'),
            coalesce(media_file_utilities.attr(el, 'software'), media_file_utilities.attr(el, 'filmopplysninger')),
            media_file_utilities.attr(el, 'type'))
    RETURNING opptaks_id INTO opptak;
  -- The person who made it: named on the recording's element, or on the
  -- analog original around it.
  INSERT INTO kav_felles.opptak_person (opptaks_id, person_id, personrolle_id)
    SELECT opptak, pe.person_id, coalesce(r.personrolle_id, 1)
      FROM (SELECT e FROM unnest(ARRAY[p.digital, p.analog]) AS e
             WHERE media_file_utilities.attr(e, 'person_id') IS NOT NULL LIMIT 1) x
      JOIN kav_felles.person pe ON pe.person_id::text = media_file_utilities.attr(x.e, 'person_id')
      LEFT JOIN kav_felles.personrolle r ON r.personrolle_id::text = media_file_utilities.attr(x.e, 'rolle_id');
  PERFORM media_file_utilities.lenk_gruppe(p_tabell_id, p_rad_id, gruppe);
END
$$;

-- Length and format of a large object, from its size and first bytes.
CREATE FUNCTION innhold_egenskaper(p_obj oid, OUT lengde bigint, OUT format text) RETURNS record
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  fd integer;
  start bytea;
BEGIN
  IF p_obj IS NULL THEN
    RETURN;
  END IF;
  fd := lo_open(p_obj, x'40000'::integer);
  lengde := lo_lseek64(fd, 0, 2);
  PERFORM lo_close(fd);
  start := lo_get(p_obj, 0, 8);
  format := CASE
    WHEN substr(start, 1, 3) = '\xffd8ff'::bytea THEN 'JFIF'
    WHEN substr(start, 1, 8) = '\x89504e470d0a1a0a'::bytea THEN 'PNGF'
    WHEN substr(start, 1, 4) IN ('\x49492a00'::bytea, '\x4d4d002a'::bytea) THEN 'TIFF'
  END;
END
$$;

-- Width and height in pixels of a JPEG, PNG or TIFF large object, read from
-- its header (null for another format or a header that does not say).
CREATE FUNCTION bilde_maal(p_obj oid, OUT bredde integer, OUT hoyde integer) RETURNS record
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  head bytea;
  pos bigint;
  seg bytea;
  marker integer;
  little boolean;
  ifd bigint;
  n integer;
  entry bytea;
  tag integer;
  typ integer;
  val integer;
BEGIN
  IF p_obj IS NULL THEN
    RETURN;
  END IF;
  head := lo_get(p_obj, 0, 32);
  IF substr(head, 1, 8) = '\x89504e470d0a1a0a'::bytea AND length(head) >= 24 THEN
    -- PNG: the IHDR chunk comes first.
    bredde := (get_byte(head, 16) << 24) | (get_byte(head, 17) << 16) | (get_byte(head, 18) << 8) | get_byte(head, 19);
    hoyde := (get_byte(head, 20) << 24) | (get_byte(head, 21) << 16) | (get_byte(head, 22) << 8) | get_byte(head, 23);
  ELSIF substr(head, 1, 3) = '\xffd8ff'::bytea THEN
    -- JPEG: the segments up to the first start of frame.
    pos := 2;
    FOR i IN 1..1000 LOOP
      seg := lo_get(p_obj, pos, 9);
      EXIT WHEN length(seg) < 4 OR get_byte(seg, 0) <> 255;
      marker := get_byte(seg, 1);
      IF marker BETWEEN 192 AND 207 AND marker NOT IN (196, 200, 204) THEN
        EXIT WHEN length(seg) < 9;
        hoyde := (get_byte(seg, 5) << 8) | get_byte(seg, 6);
        bredde := (get_byte(seg, 7) << 8) | get_byte(seg, 8);
        EXIT;
      END IF;
      EXIT WHEN marker = 217 OR marker = 218; -- end of image, start of scan
      pos := pos + 2 + ((get_byte(seg, 2) << 8) | get_byte(seg, 3));
    END LOOP;
  ELSIF substr(head, 1, 4) IN ('\x49492a00'::bytea, '\x4d4d002a'::bytea) THEN
    -- TIFF: ImageWidth (256) and ImageLength (257) of the first directory.
    little := get_byte(head, 0) = 73;
    ifd := CASE WHEN little
             THEN (get_byte(head, 7)::bigint << 24) | (get_byte(head, 6) << 16) | (get_byte(head, 5) << 8) | get_byte(head, 4)
             ELSE (get_byte(head, 4)::bigint << 24) | (get_byte(head, 5) << 16) | (get_byte(head, 6) << 8) | get_byte(head, 7) END;
    seg := lo_get(p_obj, ifd, 2);
    IF length(seg) < 2 THEN
      RETURN;
    END IF;
    n := CASE WHEN little THEN (get_byte(seg, 1) << 8) | get_byte(seg, 0)
              ELSE (get_byte(seg, 0) << 8) | get_byte(seg, 1) END;
    seg := lo_get(p_obj, ifd + 2, least(n, 500) * 12);
    FOR i IN 0..least(n, 500) - 1 LOOP
      EXIT WHEN length(seg) < (i + 1) * 12;
      entry := substr(seg, i * 12 + 1, 12);
      IF little THEN
        tag := (get_byte(entry, 1) << 8) | get_byte(entry, 0);
        typ := (get_byte(entry, 3) << 8) | get_byte(entry, 2);
        val := CASE typ WHEN 3 THEN (get_byte(entry, 9) << 8) | get_byte(entry, 8)
                        WHEN 4 THEN (get_byte(entry, 11) << 24) | (get_byte(entry, 10) << 16) | (get_byte(entry, 9) << 8) | get_byte(entry, 8) END;
      ELSE
        tag := (get_byte(entry, 0) << 8) | get_byte(entry, 1);
        typ := (get_byte(entry, 2) << 8) | get_byte(entry, 3);
        val := CASE typ WHEN 3 THEN (get_byte(entry, 8) << 8) | get_byte(entry, 9)
                        WHEN 4 THEN (get_byte(entry, 8) << 24) | (get_byte(entry, 9) << 16) | (get_byte(entry, 10) << 8) | get_byte(entry, 11) END;
      END IF;
      IF tag = 256 THEN
        bredde := val;
      ELSIF tag = 257 THEN
        hoyde := val;
      END IF;
    END LOOP;
  END IF;
END
$$;

-- ---------------------------------------------------------------------------
-- Server files.

-- The largest server file a writer may upload, in bytes (the media store's
-- setting). Readers may ask it too: content beyond it is no photo of ours, and
-- a reader can refuse it before reading it.
CREATE FUNCTION maks_filstorrelse() RETURNS bigint
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
  SELECT i.maks_filstorrelse FROM kav_felles.media_innstilling i
$$;

-- Removes the server files that are no image's content and never will be:
-- those the transaction that made them left untaken (only that transaction
-- may take them), and those ordsys.setcontent took or replaced when no image
-- refers to them now. Only transactions that are over count: a file another
-- session is still writing is invisible here, or 'in progress'. Rows another
-- session is removing are skipped, never waited for, so that uploads do not
-- queue behind each other's open transactions. Runs when a file is made
-- (get_dest_path), so what is left lying is never more than the last
-- transactions left.
CREATE FUNCTION rydd_serverfiler() RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  navn text[];
  merker bigint[];
  tvil text[];
  brukt text[] := '{}';
  k record;
  funnet text[];
  antall bigint;
BEGIN
  SELECT coalesce(array_agg(f.filnavn), '{}') INTO navn
    FROM (SELECT f.filnavn FROM kav_felles.serverfil f
           WHERE NOT f.tilkoblet AND pg_xact_status(f.opprettet_xid) IS DISTINCT FROM 'in progress'
             FOR UPDATE SKIP LOCKED) f;

  -- setcontent answers a value: whether a row stored it, and whether the
  -- value it was given is still another row's (a copied value, or a value
  -- that was no row's), only the columns of the image type can tell, so each
  -- is asked. A column this package may not read all of may refer to any of
  -- them, and so keeps them all.
  SELECT array_agg(m.id), array_agg(DISTINCT m.filnavn) INTO merker, tvil
    FROM (SELECT m.id, m.filnavn FROM kav_felles.serverfil_sjekk m
           WHERE pg_xact_status(m.sjekk_xid) IS DISTINCT FROM 'in progress'
             FOR UPDATE SKIP LOCKED) m;
  IF merker IS NOT NULL THEN
    FOR k IN
      SELECT c.oid::regclass AS tabell, a.attname AS kolonne,
             has_column_privilege(c.oid, a.attnum, 'SELECT') AND NOT c.relrowsecurity AS lesbar
        FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid
       WHERE a.atttypid = 'ordsys.ordimage'::regtype AND a.attnum > 0 AND NOT a.attisdropped
         AND c.relkind IN ('r', 'p') AND c.relpersistence <> 't'
    LOOP
      IF NOT k.lesbar THEN
        brukt := tvil;
        EXIT;
      END IF;
      EXECUTE format('SELECT coalesce(array_agg(f.filnavn), ''{}'') FROM kav_felles.serverfil f '
                     'WHERE f.filnavn = ANY ($1) AND EXISTS (SELECT 1 FROM %s t '
                     'WHERE (t.%I).source.localdata = f.innhold OR (t.%I).source.srclocation = f.filnavn)',
                     k.tabell, k.kolonne, k.kolonne)
        INTO funnet USING tvil;
      brukt := brukt || funnet;
    END LOOP;
    navn := navn || ARRAY(SELECT unnest(tvil) EXCEPT SELECT unnest(brukt || navn));
    DELETE FROM kav_felles.serverfil_sjekk m WHERE m.id = ANY (merker);
  END IF;

  WITH borte AS (
    DELETE FROM kav_felles.serverfil f WHERE f.filnavn = ANY (navn) RETURNING f.innhold
  )
  SELECT count(lo_unlink(b.innhold)) INTO antall FROM borte b
   WHERE EXISTS (SELECT 1 FROM pg_largeobject_metadata o WHERE o.oid = b.innhold);
END
$$;

-- A new, empty server file for photos of the format and table; answers its
-- name, to which write_to_file writes. The formats are 1, a photo or its raw
-- file, and 0 (or none), an image column's own content; the table is one the
-- metadata knows, or 0 (or none) for an image column. Any other is refused
-- before anything is made.
CREATE FUNCTION get_dest_path(format_id numeric, tabell_id numeric) RETURNS text
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  obj oid;
  navn text;
BEGIN
  PERFORM media_file_utilities.krev_skriver();
  IF coalesce(get_dest_path.format_id, 0) NOT IN (0, 1) THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value',
      MESSAGE = format('Ukjent filformat: %s', get_dest_path.format_id);
  END IF;
  IF coalesce(get_dest_path.tabell_id, 0) <> 0
     AND NOT EXISTS (SELECT 1 FROM kav_metadata.skjema__tabell t
                      WHERE t.tabell_id = get_dest_path.tabell_id) THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found',
      MESSAGE = format('Ukjent tabell: %s', get_dest_path.tabell_id);
  END IF;
  PERFORM media_file_utilities.rydd_serverfiler();
  obj := lo_create(0);
  EXECUTE format('GRANT SELECT ON LARGE OBJECT %s TO kav_les', obj);
  navn := format('/kav/media/%s/%s/%s', coalesce(tabell_id, 0), coalesce(format_id, 0), obj);
  INSERT INTO kav_felles.serverfil (filnavn, innhold, format_id, tabell_id, opprettet_av, opprettet_xid)
    VALUES (navn, obj, format_id, tabell_id, session_user, pg_current_xact_id());
  RETURN navn;
END
$$;

-- Counts bytes the caller uploads today and refuses them beyond the day's
-- limit of a writer (kav_brukar_admin.grenser, media_per_dag; no row or NULL:
-- no limit): what his transactions committed today and what this one wrote.
-- A refusal undoes the count with the rest of the transaction. His rows of
-- earlier days go, but for those another of his sessions is removing.
CREATE FUNCTION tel_opplasting(p_byte bigint) RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  v_dag constant date := (statement_timestamp() AT TIME ZONE 'Europe/Oslo')::date;
  v_maks bigint;
  v_sum bigint;
BEGIN
  SELECT pg_size_bytes(g.skrivar) INTO v_maks FROM kav_brukar_admin.grenser g
   WHERE g.innstilling = 'media_per_dag';
  DELETE FROM kav_felles.serverfil_per_dag p
   WHERE p.ctid = ANY (ARRAY(SELECT q.ctid FROM kav_felles.serverfil_per_dag q
                              WHERE q.usr = session_user AND q.dag < v_dag
                                FOR UPDATE SKIP LOCKED));
  INSERT INTO kav_felles.serverfil_per_dag AS p (usr, dag, transaksjon, byte)
    VALUES (session_user, v_dag, pg_current_xact_id(), p_byte)
    ON CONFLICT (usr, dag, transaksjon) DO UPDATE SET byte = p.byte + excluded.byte;
  SELECT sum(p.byte) INTO v_sum FROM kav_felles.serverfil_per_dag p
   WHERE p.usr = session_user AND p.dag = v_dag;
  IF v_sum > v_maks THEN
    RAISE EXCEPTION USING ERRCODE = 'program_limit_exceeded',
      MESSAGE = format('Du kan laste opp høyst %s til mediefilene per dag, og har nådd grensen for i dag. '
                       'Fila er ikke lagret. Spør databaseansvarlig om du trenger mer.',
                       pg_size_pretty(v_maks));
  END IF;
END
$$;

-- Writes one block of a server file at the offset (NULL: at its end). A block
-- starts within what was written or right after it: a block far out would
-- make a file of any size out of a few bytes (the gap reads as zeros), which
-- every reader would then read whole. Nor does a file grow beyond the size
-- limit of the media store.
CREATE FUNCTION write_to_file(blob bytea, filename text, "offset" bigint DEFAULT NULL) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  f kav_felles.serverfil;
  fd integer;
  lengde bigint;
  pos bigint;
  maks bigint := media_file_utilities.maks_filstorrelse();
BEGIN
  PERFORM media_file_utilities.krev_skriver();
  f := media_file_utilities.egen_ny_fil(filename);
  fd := lo_open(f.innhold, x'40000'::integer);
  lengde := lo_lseek64(fd, 0, 2);
  PERFORM lo_close(fd);
  pos := coalesce("offset", lengde);
  IF pos < 0 OR pos > lengde THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value',
      MESSAGE = format('Serverfila %s skrives fra starten og uten hull: kan ikke skrive ved posisjon %s når '
                       'fila har %s byte.', filename, pos, lengde);
  END IF;
  IF pos + coalesce(length(blob), 0) > maks THEN
    RAISE EXCEPTION USING ERRCODE = 'program_limit_exceeded',
      MESSAGE = format('Fila er for stor. En mediafil kan være på høyst %s.',
                       CASE WHEN maks >= 1024 * 1024
                              THEN replace(trim_scale(round(maks / (1024 * 1024.0), 1))::text, '.', ',') || ' MB'
                            WHEN maks >= 1024 THEN replace(trim_scale(round(maks / 1024.0, 1))::text, '.', ',') || ' kB'
                            ELSE maks || ' byte' END);
  END IF;
  IF length(blob) > 0 THEN
    PERFORM media_file_utilities.tel_opplasting(length(blob));
    PERFORM lo_put(f.innhold, pos, blob);
  END IF;
END
$$;

CREATE FUNCTION debug_message(tekst text) RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  RAISE DEBUG '%', tekst;
END
$$;

-- A media file's row goes: its server files go with it.
CREATE FUNCTION media_fil_slettet() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  f record;
BEGIN
  FOR f IN
    SELECT s.filnavn, s.innhold FROM kav_felles.serverfil s
     WHERE s.filnavn = (OLD.bilde).source.srclocation
        OR s.innhold = (OLD.bilde).source.localdata
  LOOP
    IF NOT EXISTS (SELECT 1 FROM kav_felles.media_fil m
                    WHERE m.mediafil_id <> OLD.mediafil_id
                      AND ((m.bilde).source.srclocation = f.filnavn OR (m.bilde).source.localdata = f.innhold)) THEN
      DELETE FROM kav_felles.serverfil WHERE filnavn = f.filnavn;
      IF EXISTS (SELECT 1 FROM pg_largeobject_metadata WHERE oid = f.innhold) THEN
        PERFORM lo_unlink(f.innhold);
      END IF;
    END IF;
  END LOOP;
  RETURN OLD;
END
$$;
CREATE TRIGGER media_fil_slettet AFTER DELETE ON kav_felles.media_fil
  FOR EACH ROW EXECUTE FUNCTION media_file_utilities.media_fil_slettet();

-- ---------------------------------------------------------------------------
-- Media files.

CREATE FUNCTION new_empty_external_mediafile() RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  id bigint;
BEGIN
  PERFORM media_file_utilities.krev_skriver();
  -- With an empty image already: writers may not update media files.
  INSERT INTO kav_felles.media_fil (bilde, opprettet_av, opprettet_xid)
    VALUES (ordsys.init(), session_user, pg_current_xact_id()) RETURNING mediafil_id INTO id;
  RETURN id;
END
$$;

-- The media file's image refers to the server file; from now on nobody writes it.
CREATE FUNCTION connect_media_fil_to_filename(mediafil_id numeric, filename text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  m kav_felles.media_fil;
  f kav_felles.serverfil;
  img ordsys.ordimage;
BEGIN
  PERFORM media_file_utilities.krev_skriver();
  m := media_file_utilities.egen_ny_mediafil(mediafil_id::bigint);
  f := media_file_utilities.egen_ny_fil(filename);
  img := coalesce(m.bilde, ordsys.init());
  img.source.srctype := 'FILE';
  img.source.srclocation := f.filnavn;
  img.source.srcname := f.filnavn;
  img.source.updatetime := localtimestamp;
  UPDATE kav_felles.serverfil SET tilkoblet = true WHERE filnavn = f.filnavn;
  UPDATE kav_felles.media_fil SET bilde = img, filnavn = f.filnavn, format_id = f.format_id
   WHERE media_fil.mediafil_id = m.mediafil_id;
END
$$;

-- Loads the connected file as the image of a new media group of the row,
-- described by the process string. Answers the group.
CREATE FUNCTION loadimage(v_mediafil_id numeric, v_schema text, v_rad_id numeric, v_tabell_id numeric,
                          v_process_string text, v_fil_filmnr text) RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  m kav_felles.media_fil;
  g record;
  img ordsys.ordimage;
  e record;
  d record;
  obj oid;
  tittel text;
BEGIN
  PERFORM media_file_utilities.krev_skriver();
  m := media_file_utilities.egen_ny_mediafil(v_mediafil_id::bigint);
  IF m.opptaks_id IS NOT NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value',
      MESSAGE = format('Mediafil %s er lastet allerede.', m.mediafil_id);
  END IF;
  IF (m.bilde).source.srclocation IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value',
      MESSAGE = format('Mediafil %s har ingen serverfil.', m.mediafil_id);
  END IF;
  IF NOT EXISTS (SELECT 1 FROM kav_metadata.skjema__tabell t
                  WHERE t.tabell_id = v_tabell_id AND lower(coalesce(t.skjema, '')) = lower(coalesce(v_schema, ''))) THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value',
      MESSAGE = format('Tabell %s finnes ikke i skjemaet %s.', v_tabell_id, v_schema);
  END IF;
  PERFORM media_file_utilities.krev_rad(v_tabell_id::integer, v_rad_id::bigint);
  -- The client's file name comes with its folders on the user's machine: the
  -- group keeps the name alone, as its title and its film number.
  tittel := nullif(regexp_replace(coalesce(v_fil_filmnr, ''), '^.*[/\\]', ''), '');
  g := media_file_utilities.ny_gruppe(v_tabell_id::integer, v_rad_id::bigint, v_process_string, tittel, tittel);
  SELECT s.innhold INTO obj FROM kav_felles.serverfil s WHERE s.filnavn = (m.bilde).source.srclocation;
  e := media_file_utilities.innhold_egenskaper(obj);
  d := media_file_utilities.bilde_maal(obj);
  img := m.bilde;
  img.source.localdata := obj;
  img.source."local" := 1;
  img.contentlength := e.lengde;
  img.fileformat := e.format;
  img.width := d.bredde;
  img.height := d.hoyde;
  img.mimetype := CASE e.format WHEN 'JFIF' THEN 'image/jpeg' WHEN 'PNGF' THEN 'image/png'
                                WHEN 'TIFF' THEN 'image/tiff' END;
  UPDATE kav_felles.media_fil SET opptaks_id = g.opptak, bilde = img WHERE mediafil_id = m.mediafil_id;
  UPDATE kav_felles.mediagruppe_enhet SET fremvisnings_mediafil_id = m.mediafil_id
   WHERE mediagruppe_enhets_id = g.gruppe;
  RETURN g.gruppe;
END
$$;

-- The stamp image of the group a new upload of the caller made.
CREATE FUNCTION set_frimerkebilde(v_mediafil_id numeric, v_frimerkebilde bytea) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  m kav_felles.media_fil;
BEGIN
  PERFORM media_file_utilities.krev_skriver();
  m := media_file_utilities.egen_ny_mediafil(v_mediafil_id::bigint);
  UPDATE kav_felles.mediagruppe_enhet g SET frimerkebilde = v_frimerkebilde
    FROM kav_felles.opptak o, kav_felles.media_objekt mo
   WHERE o.opptaks_id = m.opptaks_id AND mo.media_objekt_id = o.media_objekt_id
     AND g.mediagruppe_enhets_id = mo.mediagruppe_enhets_id;
END
$$;

-- An image without an image file yet, for the row. Answers the group.
CREATE FUNCTION add_empty_image(v_tabell_id numeric, v_rad_id numeric, v_process_string text) RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  g record;
BEGIN
  PERFORM media_file_utilities.krev_skriver();
  PERFORM media_file_utilities.krev_rad(v_tabell_id::integer, v_rad_id::bigint);
  g := media_file_utilities.ny_gruppe(v_tabell_id::integer, v_rad_id::bigint, v_process_string, NULL, NULL);
  RETURN g.gruppe;
END
$$;

-- The server file as a further source (format) of the media object: a new
-- media file of a new recording of that object. Answers the media file.
CREATE FUNCTION set_file_as_mediasrc(fullpath text, mediaobjekt_id numeric, v_format_id numeric, skjema text)
RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  f kav_felles.serverfil;
  o bigint;
  id bigint;
  img ordsys.ordimage := ordsys.init();
  e record;
BEGIN
  PERFORM media_file_utilities.krev_skriver();
  IF NOT EXISTS (SELECT 1 FROM kav_felles.media_objekt WHERE media_objekt_id = mediaobjekt_id) THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found', MESSAGE = format('Fant ikke mediaobjekt %s.', mediaobjekt_id);
  END IF;
  f := media_file_utilities.egen_ny_fil(fullpath);
  INSERT INTO kav_felles.opptak (media_objekt_id, opptaksdato, innholdstype)
    VALUES (mediaobjekt_id, current_date, 'Kilde') RETURNING opptaks_id INTO o;
  e := media_file_utilities.innhold_egenskaper(f.innhold);
  img.source.srctype := 'FILE';
  img.source.srclocation := f.filnavn;
  img.source.srcname := f.filnavn;
  img.source.localdata := f.innhold;
  img.contentlength := e.lengde;
  img.fileformat := e.format;
  INSERT INTO kav_felles.media_fil (opptaks_id, bilde, filnavn, format_id, opprettet_av, opprettet_xid)
    VALUES (o, img, f.filnavn, v_format_id, session_user, pg_current_xact_id()) RETURNING mediafil_id INTO id;
  UPDATE kav_felles.serverfil SET tilkoblet = true WHERE filnavn = f.filnavn;
  RETURN id;
END
$$;

-- ---------------------------------------------------------------------------
-- The warehouse's header photograph.

-- The object P_OBJECTID's header photograph in the warehouse row, after a
-- link routine changed its links (with the caller's rights, who may not
-- write the warehouse): the group P_GRUPPE when it is now the object's
-- default photograph, none when the row named P_GRUPPE and the group is
-- gone. It can only make the column agree with the links, so it runs as the
-- owner for any writer.
CREATE FUNCTION dwh_standardfoto(p_objectid bigint, p_gruppe bigint) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM media_file_utilities.krev_skriver();
  IF EXISTS (SELECT 1 FROM kav_felles.original_kilde k
               JOIN kav_metadata.skjema__tabell t ON t.tabell_id = k.tabell_id_beskrivelse
              WHERE k.mediagruppe_enhets_id = p_gruppe AND k.rad_id_beskrivelse = p_objectid
                AND k.er_default = 1 AND upper(t.primaer_nokkel_felt) = 'OBJECTID'
                AND upper(t.skjema) = 'KAV_MUSEUM'
                AND upper(t.navn) IN ('OBJECT', 'VIEW_MORLEND_MAGASINREVISJON')) THEN
    UPDATE kav_museum.dwh_klassifikasjon_morlend d SET mediagruppe_enhets_id = p_gruppe
     WHERE d.objectid = p_objectid;
  ELSIF NOT EXISTS (SELECT 1 FROM kav_felles.mediagruppe_enhet g WHERE g.mediagruppe_enhets_id = p_gruppe) THEN
    UPDATE kav_museum.dwh_klassifikasjon_morlend d SET mediagruppe_enhets_id = NULL
     WHERE d.objectid = p_objectid AND d.mediagruppe_enhets_id = p_gruppe;
  END IF;
END
$$;

-- ---------------------------------------------------------------------------
-- Media groups and their links (with the caller's rights).

CREATE PROCEDURE add_mediagruppe_til_eobjekt(v_tabell_id numeric, v_rad_id numeric, v_mediagruppe_enhets_id numeric)
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM media_file_utilities.krev_gruppe(v_mediagruppe_enhets_id::bigint);
  PERFORM media_file_utilities.krev_rad(v_tabell_id::integer, v_rad_id::bigint);
  PERFORM media_file_utilities.lenk_gruppe(v_tabell_id::integer, v_rad_id::bigint,
                                           v_mediagruppe_enhets_id::bigint);
END
$$;

CREATE PROCEDURE fjern_mediagruppe_fra_eobjekt(v_mediagruppe_enhets_id numeric, v_tabell_id numeric, rad_id numeric)
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM media_file_utilities.krev_rad(v_tabell_id::integer, rad_id::bigint, false);
  PERFORM kav_sletting.slett('kav_felles.original_kilde', 'mediagruppe_enhets_id', v_mediagruppe_enhets_id::text,
                             'tabell_id_beskrivelse', v_tabell_id::text, 'rad_id_beskrivelse', rad_id::text);
END
$$;

-- The group becomes the row's default photograph; an object of the
-- collection shows it in its header (the data warehouse's column).
CREATE PROCEDURE set_def_mediagruppe_eobjekt(v_mediagruppe_enhets_id numeric, v_tabell_id numeric, rad_id numeric)
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM media_file_utilities.krev_rad(v_tabell_id::integer, rad_id::bigint, false);
  IF NOT EXISTS (SELECT 1 FROM kav_felles.original_kilde k
                  WHERE k.mediagruppe_enhets_id = v_mediagruppe_enhets_id AND k.tabell_id_beskrivelse = v_tabell_id
                    AND k.rad_id_beskrivelse = rad_id) THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found', MESSAGE = 'Fotografiet er ikke koblet til denne raden.';
  END IF;
  -- Two writers choosing the row's default at once take turns on its links:
  -- the later one then clears the default the earlier one set, where it
  -- would otherwise clear only the one it saw and meet the new one on the
  -- unique default.
  PERFORM 1 FROM kav_felles.original_kilde k
    WHERE k.tabell_id_beskrivelse = v_tabell_id AND k.rad_id_beskrivelse = rad_id
    ORDER BY k.mediagruppe_enhets_id FOR UPDATE;
  UPDATE kav_felles.original_kilde k SET er_default = 0
   WHERE k.tabell_id_beskrivelse = v_tabell_id AND k.rad_id_beskrivelse = rad_id AND k.er_default = 1;
  UPDATE kav_felles.original_kilde k SET er_default = 1
   WHERE k.mediagruppe_enhets_id = v_mediagruppe_enhets_id AND k.tabell_id_beskrivelse = v_tabell_id
     AND k.rad_id_beskrivelse = rad_id;
  IF EXISTS (SELECT 1 FROM kav_metadata.skjema__tabell t
              WHERE t.tabell_id = v_tabell_id AND upper(t.primaer_nokkel_felt) = 'OBJECTID'
                AND upper(t.skjema) = 'KAV_MUSEUM' AND upper(t.navn) IN ('OBJECT', 'VIEW_MORLEND_MAGASINREVISJON')) THEN
    PERFORM media_file_utilities.dwh_standardfoto(rad_id::bigint, v_mediagruppe_enhets_id::bigint);
  END IF;
END
$$;

CREATE PROCEDURE kopiermediagruppelinker(v_fratabellid numeric, v_fraobjektid numeric, v_tiltabellid numeric,
                                         v_tilobjektid numeric)
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM media_file_utilities.krev_rad(v_tiltabellid::integer, v_tilobjektid::bigint);
  INSERT INTO kav_felles.original_kilde (tabell_id_beskrivelse, rad_id_beskrivelse, mediagruppe_enhets_id,
                                         er_default, kildetype)
    SELECT v_tiltabellid, v_tilobjektid, k.mediagruppe_enhets_id, 0, k.kildetype
      FROM kav_felles.original_kilde k
     WHERE k.tabell_id_beskrivelse = v_fratabellid AND k.rad_id_beskrivelse = v_fraobjektid
  ON CONFLICT (tabell_id_beskrivelse, rad_id_beskrivelse, mediagruppe_enhets_id) DO NOTHING;
END
$$;

-- Deletes the photograph with all its recordings and media files (their
-- server files go through the delete trigger).
CREATE PROCEDURE slett_mediagruppe(v_mediagruppe_enhets_id numeric, v_tabell_id numeric, rad_id numeric)
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM media_file_utilities.krev_gruppe(v_mediagruppe_enhets_id::bigint);
  PERFORM media_file_utilities.krev_rad(v_tabell_id::integer, rad_id::bigint, false);
  PERFORM kav_sletting.slett('kav_felles.mediagruppe_enhet', 'mediagruppe_enhets_id',
                             v_mediagruppe_enhets_id::text);
  IF EXISTS (SELECT 1 FROM kav_metadata.skjema__tabell t
              WHERE t.tabell_id = v_tabell_id AND upper(t.skjema) = 'KAV_MUSEUM'
                AND upper(t.navn) IN ('OBJECT', 'VIEW_MORLEND_MAGASINREVISJON')) THEN
    PERFORM media_file_utilities.dwh_standardfoto(rad_id::bigint, v_mediagruppe_enhets_id::bigint);
  END IF;
END
$$;

CREATE FUNCTION get_mediagruppe_tittel(mediagruppe_enhets_id numeric) RETURNS text
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
  SELECT coalesce(nullif(g.tittel, ''), nullif(g.filmnr_negativnr, ''), 'Foto ' || g.mediagruppe_enhets_id)
    FROM kav_felles.mediagruppe_enhet g
   WHERE g.mediagruppe_enhets_id = get_mediagruppe_tittel.mediagruppe_enhets_id
$$;

-- ---------------------------------------------------------------------------
-- The image type's methods.

CREATE FUNCTION ordsys.init() RETURNS ordsys.ordimage
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
  SELECT ROW(ROW(NULL, NULL, NULL, NULL, localtimestamp, 1)::ordsys.ordsource,
             NULL, NULL, NULL, NULL, NULL, NULL, NULL)::ordsys.ordimage
$$;

-- The image's own content (a large object), NULL when it has none.
CREATE FUNCTION ordsys.getcontent(img ordsys.ordimage) RETURNS oid
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
  SELECT (img).source.localdata
$$;

-- The server file the image refers to, read only.
CREATE FUNCTION ordsys.getbfile(img ordsys.ordimage) RETURNS oid
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
  SELECT s.innhold FROM kav_felles.serverfil s WHERE s.filnavn = (img).source.srclocation
$$;

-- The length, the format and the size of the content, from the content itself.
CREATE FUNCTION ordsys.setproperties(img ordsys.ordimage) RETURNS ordsys.ordimage
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  e record;
  d record;
BEGIN
  IF img IS NULL THEN
    RETURN NULL;
  END IF;
  e := media_file_utilities.innhold_egenskaper((img).source.localdata);
  d := media_file_utilities.bilde_maal((img).source.localdata);
  img.contentlength := e.lengde;
  img.fileformat := e.format;
  img.width := d.bredde;
  img.height := d.hoyde;
  img.mimetype := CASE e.format WHEN 'JFIF' THEN 'image/jpeg' WHEN 'PNGF' THEN 'image/png'
                                WHEN 'TIFF' THEN 'image/tiff' END;
  RETURN img;
END
$$;

-- The content becomes the caller's new server file (written in this
-- transaction), which nobody writes after; the file it replaces is removed
-- once no image refers to it.
CREATE FUNCTION ordsys.setcontent(img ordsys.ordimage, filename text) RETURNS ordsys.ordimage
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  f kav_felles.serverfil;
BEGIN
  PERFORM media_file_utilities.krev_skriver();
  f := media_file_utilities.egen_ny_fil(filename);
  -- The new file and the content it replaces go after this transaction
  -- unless an image refers to them then (rydd_serverfiler): the value given
  -- need not be a row's, nor the value answered be stored.
  UPDATE kav_felles.serverfil SET tilkoblet = true WHERE filnavn = f.filnavn;
  INSERT INTO kav_felles.serverfil_sjekk (filnavn, sjekk_xid)
    SELECT s.filnavn, pg_current_xact_id() FROM kav_felles.serverfil s
     WHERE s.filnavn = f.filnavn OR s.innhold = (img).source.localdata;
  img := coalesce(img, ordsys.init());
  img.source.localdata := f.innhold;
  img.source."local" := 1;
  img.source.updatetime := localtimestamp;
  RETURN img;
END
$$;

-- The server has no image library: processing is refused.
CREATE FUNCTION ordsys.process(img ordsys.ordimage, command text) RETURNS ordsys.ordimage
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  RAISE EXCEPTION USING ERRCODE = 'feature_not_supported',
    MESSAGE = 'Serveren kan ikke behandle bilder (process er ikke tilgjengelig).';
END
$$;

CREATE FUNCTION ordsys.processcopy(img ordsys.ordimage, command text, dest ordsys.ordimage) RETURNS ordsys.ordimage
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  RAISE EXCEPTION USING ERRCODE = 'feature_not_supported',
    MESSAGE = 'Serveren kan ikke behandle bilder (processCopy er ikke tilgjengelig).';
END
$$;

-- ---------------------------------------------------------------------------
-- Ownership and rights: every routine belongs to kav_media_eigar; the client
-- calls only the routines granted here.
DO $$
DECLARE
  r regprocedure;
BEGIN
  FOR r IN SELECT p.oid::regprocedure FROM pg_proc p
            WHERE p.pronamespace IN ('media_file_utilities'::regnamespace, 'ordsys'::regnamespace) LOOP
    EXECUTE format('ALTER ROUTINE %s OWNER TO kav_media_eigar', r);
    EXECUTE format('REVOKE ALL ON ROUTINE %s FROM PUBLIC', r);
  END LOOP;
END
$$;

GRANT EXECUTE ON FUNCTION get_dest_path(numeric, numeric), write_to_file(bytea, text, bigint),
  debug_message(text), new_empty_external_mediafile(), connect_media_fil_to_filename(numeric, text),
  loadimage(numeric, text, numeric, numeric, text, text), set_frimerkebilde(numeric, bytea),
  add_empty_image(numeric, numeric, text), set_file_as_mediasrc(text, numeric, numeric, text),
  get_mediagruppe_tittel(numeric), maks_filstorrelse() TO kav_les;
GRANT EXECUTE ON PROCEDURE add_mediagruppe_til_eobjekt(numeric, numeric, numeric),
  fjern_mediagruppe_fra_eobjekt(numeric, numeric, numeric), set_def_mediagruppe_eobjekt(numeric, numeric, numeric),
  kopiermediagruppelinker(numeric, numeric, numeric, numeric),
  slett_mediagruppe(numeric, numeric, numeric) TO kav_les;
-- The helpers the invoker routines call run with the caller's rights too.
GRANT EXECUTE ON FUNCTION krev_rad(integer, bigint, boolean), krev_gruppe(bigint),
  lenk_gruppe(integer, bigint, bigint) TO kav_les;
-- The warehouse column after a writer's link change (the owner's rights).
GRANT EXECUTE ON FUNCTION dwh_standardfoto(bigint, bigint) TO kav_skriv;
-- What that takes of the warehouse: the one column, nothing else.
GRANT UPDATE (mediagruppe_enhets_id) ON kav_museum.dwh_klassifikasjon_morlend TO kav_media_eigar;
GRANT EXECUTE ON FUNCTION ordsys.init(), ordsys.getcontent(ordsys.ordimage), ordsys.getbfile(ordsys.ordimage),
  ordsys.setproperties(ordsys.ordimage), ordsys.setcontent(ordsys.ordimage, text),
  ordsys.process(ordsys.ordimage, text), ordsys.processcopy(ordsys.ordimage, text, ordsys.ordimage),
  innhold_egenskaper(oid), bilde_maal(oid) TO kav_les;
