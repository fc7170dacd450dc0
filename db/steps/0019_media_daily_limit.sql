-- A writer's uploads into the media store's server files are bounded per
-- day (kav_brukar_admin.grenser, media_per_dag): write_to_file counts each
-- block in the row of the caller's day and transaction, and refuses what
-- goes beyond the day's limit.

CREATE TABLE kav_felles.serverfil_per_dag (
  usr         name NOT NULL,
  dag         date NOT NULL,
  transaksjon xid8 NOT NULL,
  byte        bigint NOT NULL CHECK (byte >= 0),
  PRIMARY KEY (usr, dag, transaksjon)
);

ALTER TABLE kav_felles.serverfil_per_dag OWNER TO kav_media_eigar;
REVOKE ALL ON kav_felles.serverfil_per_dag FROM PUBLIC;

CREATE FUNCTION media_file_utilities.tel_opplasting(p_byte bigint) RETURNS void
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

ALTER FUNCTION media_file_utilities.tel_opplasting(bigint) OWNER TO kav_media_eigar;
REVOKE ALL ON FUNCTION media_file_utilities.tel_opplasting(bigint) FROM PUBLIC;

CREATE OR REPLACE FUNCTION media_file_utilities.write_to_file(blob bytea, filename text, "offset" bigint DEFAULT NULL) RETURNS void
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

