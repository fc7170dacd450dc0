-- What the media store keeps of a photo: an image's width and height in
-- pixels (JPEG, PNG and TIFF), which the copies' grid shows, are filled in
-- when an image is loaded and when its properties are set; a loaded image's
-- group takes the client's file name without the folders of the user's
-- machine as its film number, as it did already as its title; and a row's
-- first photo, its default, is the object's photo in the warehouse row at
-- once. The replaced routines keep their owners and grants.

-- Width and height in pixels of a JPEG, PNG or TIFF large object, read from
-- its header (null for another format or a header that does not say).
CREATE FUNCTION media_file_utilities.bilde_maal(p_obj oid, OUT bredde integer, OUT hoyde integer) RETURNS record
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
ALTER FUNCTION media_file_utilities.bilde_maal(oid) OWNER TO kav_media_eigar;
REVOKE ALL ON FUNCTION media_file_utilities.bilde_maal(oid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION media_file_utilities.bilde_maal(oid) TO kav_les;

-- Links the group to the row (once); the row's first link is its default.
-- Two first links made at once must neither both be the default nor fail on
-- it, so the default is not chosen by looking first: the link is inserted as
-- the default, which waits for a default another transaction is making and
-- gives way if that one commits; only then is it made a plain link.
CREATE OR REPLACE FUNCTION media_file_utilities.lenk_gruppe(p_tabell_id integer, p_rad_id bigint, p_gruppe bigint) RETURNS void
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

-- Loads the connected file as the image of a new media group of the row,
-- described by the process string. Answers the group.
CREATE OR REPLACE FUNCTION media_file_utilities.loadimage(v_mediafil_id numeric, v_schema text, v_rad_id numeric, v_tabell_id numeric,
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

-- The length, the format and the size of the content, from the content itself.
CREATE OR REPLACE FUNCTION ordsys.setproperties(img ordsys.ordimage) RETURNS ordsys.ordimage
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
