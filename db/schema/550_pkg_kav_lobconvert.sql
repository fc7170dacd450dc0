-- Package kav_lobconvert: the bytes of one picture column for the HTML object
-- view, read in slices.
--   kav_lobconvert.retrievelob('select bilde from kav_museum.foto where fotoid = 4711',
--                              'BLOB', 'image/png', 'image/png', size, 0, 0)
--     keeps the value in the session and answers its size in bytes (0 when
--     the row or the value is missing);
--   kav_lobconvert.readlob(buffer, size)
--     answers the next slice of at most 10,000 bytes; size 0 at the end.
--
-- Both run with the caller's rights: a link the user crafts reads nothing
-- he could not read with his own SELECT. The statement is not run as given:
-- only the form the presentation pages write is accepted (one column of one
-- table or view, by one key column), its names are looked up in the catalog
-- and quoted, and the key is bound. The value is kept in a temporary table
-- whose column is stored uncompressed out of line, so that a slice reads
-- only its own part of a large picture. The caller's calls may run without a
-- transaction: the temporary rows live until the next picture or the end of
-- the session, and nothing is left pending.
--
-- The MIME types, width and height are checked (type/subtype; 0-10,000) and
-- the picture is given as it is stored: the demo converts nothing.
CREATE SCHEMA kav_lobconvert;

CREATE FUNCTION kav_lobconvert.retrievelob(p_sql text, p_datatype text, p_mimein text,
                                           p_mimeout text, OUT p_buffersize integer,
                                           p_w integer, p_h integer)
LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  ident constant text := '([A-Za-z_][A-Za-z0-9_]*)';
  parts text[];
  v_schema text;
  v_table text;
  v_column text;
  v_keycol text;
  v_key text;
  v_rel oid;
  v_coltype oid;
  v_keytype text;
  v_value bytea;
  mime constant text := '^[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]*/[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]*$';
BEGIN
  IF coalesce(p_mimein, '') <> '' AND p_mimein !~ mime THEN
    RAISE EXCEPTION 'Ugyldig MIME-type: %', p_mimein USING ERRCODE = '22023';
  END IF;
  IF coalesce(p_mimeout, '') <> '' AND p_mimeout !~ mime THEN
    RAISE EXCEPTION 'Ugyldig MIME-type: %', p_mimeout USING ERRCODE = '22023';
  END IF;
  IF p_w IS NULL OR p_h IS NULL OR p_w NOT BETWEEN 0 AND 10000 OR p_h NOT BETWEEN 0 AND 10000 THEN
    RAISE EXCEPTION 'Ugyldig bildestørrelse: % x %', p_w, p_h USING ERRCODE = '22023';
  END IF;
  IF coalesce(p_datatype, '') !~* '^(BLOB|CLOB|)$' THEN
    RAISE EXCEPTION 'Ukjent datatype: %', p_datatype USING ERRCODE = '22023';
  END IF;

  -- select COLUMN from SCHEMA.TABLE where KEYCOLUMN = KEY, KEY a whole
  -- number or a quoted text.
  parts := regexp_match(p_sql,
    '^\s*select\s+' || ident || '\s+from\s+' || ident || '\.' || ident || '\s+where\s+'
    || ident || '\s*=\s*(-?[0-9]+|''(?:[^'']|'''')*'')\s*$', 'i');
  IF parts IS NULL THEN
    RAISE EXCEPTION 'Ugyldig bildeforespørsel: %', left(p_sql, 200) USING ERRCODE = '22023';
  END IF;
  v_column := lower(parts[1]);
  v_schema := lower(parts[2]);
  v_table := lower(parts[3]);
  v_keycol := lower(parts[4]);
  v_key := parts[5];
  IF left(v_key, 1) = '''' THEN
    v_key := replace(substr(v_key, 2, length(v_key) - 2), '''''', '''');
  END IF;

  SELECT c.oid INTO v_rel FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
   WHERE n.nspname = v_schema AND c.relname = v_table AND c.relkind IN ('r', 'v', 'm', 'p');
  SELECT a.atttypid INTO v_coltype FROM pg_attribute a
   WHERE a.attrelid = v_rel AND a.attname = v_column AND a.attnum > 0 AND NOT a.attisdropped;
  SELECT format_type(a.atttypid, a.atttypmod) INTO v_keytype FROM pg_attribute a
   WHERE a.attrelid = v_rel AND a.attname = v_keycol AND a.attnum > 0 AND NOT a.attisdropped;
  IF v_rel IS NULL OR v_coltype IS NULL OR v_keytype IS NULL THEN
    RAISE EXCEPTION 'Ukjent kolonne i bildeforespørselen: %.%.% / %',
      v_schema, v_table, v_column, v_keycol USING ERRCODE = '42703';
  END IF;

  IF v_coltype = 'bytea'::regtype THEN
    EXECUTE format('SELECT %I FROM %I.%I WHERE %I = $1::%s',
                   v_column, v_schema, v_table, v_keycol, v_keytype)
      INTO v_value USING v_key;
  ELSIF v_coltype IN ('text'::regtype, 'varchar'::regtype, 'bpchar'::regtype) THEN
    EXECUTE format('SELECT convert_to(%I, ''UTF8'') FROM %I.%I WHERE %I = $1::%s',
                   v_column, v_schema, v_table, v_keycol, v_keytype)
      INTO v_value USING v_key;
  ELSE
    RAISE EXCEPTION 'Kolonnen %.%.% er ikke et bilde eller en tekst', v_schema, v_table, v_column
      USING ERRCODE = '42804';
  END IF;

  IF to_regclass('pg_temp.kav_lobconvert_lob') IS NULL THEN
    CREATE TEMPORARY TABLE kav_lobconvert_lob (data bytea, pos integer NOT NULL);
    ALTER TABLE pg_temp.kav_lobconvert_lob ALTER COLUMN data SET STORAGE EXTERNAL;
  END IF;
  DELETE FROM pg_temp.kav_lobconvert_lob;
  INSERT INTO pg_temp.kav_lobconvert_lob (data, pos) VALUES (v_value, 0);
  p_buffersize := coalesce(length(v_value), 0);
END
$$;

CREATE FUNCTION kav_lobconvert.readlob(OUT p_buffer bytea, OUT p_size integer)
LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  chunk constant integer := 10000;
BEGIN
  p_buffer := '\x'::bytea;
  p_size := 0;
  IF to_regclass('pg_temp.kav_lobconvert_lob') IS NULL THEN
    RETURN;
  END IF;
  SELECT substring(data FROM pos + 1 FOR chunk) INTO p_buffer FROM pg_temp.kav_lobconvert_lob;
  p_buffer := coalesce(p_buffer, '\x'::bytea);
  UPDATE pg_temp.kav_lobconvert_lob SET pos = pos + length(p_buffer);
  p_size := length(p_buffer);
END
$$;

REVOKE ALL ON ALL ROUTINES IN SCHEMA kav_lobconvert FROM PUBLIC;
GRANT USAGE ON SCHEMA kav_lobconvert TO kav_les;
GRANT EXECUTE ON FUNCTION kav_lobconvert.retrievelob(text, text, text, text, integer, integer),
  kav_lobconvert.readlob() TO kav_les;
