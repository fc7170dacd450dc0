-- The media store's server files: get_dest_path refuses a format or a table
-- that does not exist (it made a file for any number) before it makes
-- anything. Its owner and grants stay as they are.

CREATE OR REPLACE FUNCTION media_file_utilities.get_dest_path(format_id numeric, tabell_id numeric) RETURNS text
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
