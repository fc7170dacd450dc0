-- A job's progress pipe is its user's own. orafce opened every pipe of the
-- cluster to every role: a reader could list another user's pipe, take his
-- progress, send false progress into it and fill the pipes' memory. Now no
-- role of the program may call dbms_pipe; the package's routines use it as
-- kav_jobb_eigar and only on a pipe of the caller's own running sessions,
-- what one user may leave in the pipes is bounded (pipes, messages, their
-- size), and every pipe of an ended session or of another name is tidied
-- away. The listener reads through receive_message.

DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kav_jobb_eigar') THEN
    CREATE ROLE kav_jobb_eigar NOLOGIN;
  END IF;
END
$$;
COMMENT ON ROLE kav_jobb_eigar IS
  'Owns the job progress routines (kav_background), the only ones that use orafce''s pipes; nobody logs on as it.';
-- The owner tells a session's start time and user for every session, not
-- only its own.
GRANT pg_read_all_stats TO kav_jobb_eigar;
GRANT USAGE ON SCHEMA kav_background TO kav_jobb_eigar;

-- orafce's pipes for this package alone.
REVOKE ALL ON SCHEMA dbms_pipe FROM PUBLIC;
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA dbms_pipe FROM PUBLIC;
REVOKE ALL ON ALL TABLES IN SCHEMA dbms_pipe FROM PUBLIC;
GRANT USAGE ON SCHEMA dbms_pipe TO kav_jobb_eigar;
-- What the package calls: sending texts and numbers, receiving and reading
-- back whatever kind of item a message holds (a foreign one is read to be
-- thrown away), emptying and removing pipes, and the pipes' list (whose view
-- calls __list_pipes as its reader).
GRANT EXECUTE ON FUNCTION dbms_pipe.pack_message(text), dbms_pipe.pack_message(numeric),
  dbms_pipe.send_message(text, integer, integer), dbms_pipe.receive_message(text, integer),
  dbms_pipe.next_item_type(), dbms_pipe.unpack_message_text(), dbms_pipe.unpack_message_number(),
  dbms_pipe.unpack_message_date(), dbms_pipe.unpack_message_timestamp(),
  dbms_pipe.unpack_message_bytea(), dbms_pipe.unpack_message_record(),
  dbms_pipe.reset_buffer(), dbms_pipe.purge(text), dbms_pipe.remove_pipe(text),
  dbms_pipe.__list_pipes()
  TO kav_jobb_eigar;
GRANT SELECT ON dbms_pipe.db_pipes TO kav_jobb_eigar;

CREATE OR REPLACE FUNCTION kav_background.max_pipe_size()
RETURNS integer
LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT 16 $$;

CREATE FUNCTION kav_background.max_pipes_per_user()
RETURNS integer
LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT 2 $$;

CREATE FUNCTION kav_background.max_pairs()
RETURNS integer
LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT 4 $$;

CREATE FUNCTION kav_background.max_text_length()
RETURNS integer
LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT 200 $$;

CREATE FUNCTION kav_background.max_user_bytes()
RETURNS integer
LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT 2048 $$;

CREATE FUNCTION kav_background.pipe_user(p_pipename text)
RETURNS name
LANGUAGE sql STABLE
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT a.usename
  FROM regexp_match(p_pipename, '^kav_job_([0-9]{1,9})_([0-9]{1,20})$') m,
       pg_stat_activity a
  WHERE a.pid = m[1]::integer
    AND floor(extract(epoch FROM a.backend_start) * 1000000)::bigint = m[2]::bigint
    AND a.datname = current_database()
$$;

CREATE FUNCTION kav_background.own_pipe(p_pipename text, p_new boolean, OUT pipe text, OUT fits boolean,
                                         OUT waiting bigint)
LANGUAGE plpgsql STABLE
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_pipes bigint;
BEGIN
  IF NOT pg_has_role(session_user, 'kav_les', 'MEMBER') THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = 'Bare brukere av programmet kan følge jobber.';
  END IF;
  pipe := coalesce(nullif(p_pipename, ''), kav_background.session_pipename());
  IF kav_background.pipe_user(pipe) IS DISTINCT FROM session_user THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = format('Jobbrøret "%s" er ikke ditt, eller jobben er over.', left(pipe, 100));
  END IF;
  SELECT count(*), coalesce(sum(p.size), 0) INTO v_pipes, waiting
  FROM dbms_pipe.db_pipes p
  WHERE kav_background.pipe_user(p.name::text) = session_user;
  fits := NOT p_new
          OR EXISTS (SELECT 1 FROM dbms_pipe.db_pipes p WHERE p.name = pipe)
          OR v_pipes < kav_background.max_pipes_per_user();
END
$$;

CREATE OR REPLACE FUNCTION kav_background.remove_stale_pipes()
RETURNS integer
LANGUAGE plpgsql VOLATILE
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_pipe    record;
  v_removed integer := 0;
BEGIN
  FOR v_pipe IN
    SELECT p.name::text AS name
    FROM dbms_pipe.db_pipes p
         LEFT JOIN LATERAL regexp_match(p.name::text, '^kav_job_([0-9]{1,9})_([0-9]{1,20})$') m ON true
    WHERE m IS NULL
       OR NOT EXISTS (
            SELECT 1 FROM pg_stat_activity a
            WHERE a.pid = m[1]::integer
              AND floor(extract(epoch FROM a.backend_start) * 1000000)::bigint = m[2]::bigint)
  LOOP
    PERFORM dbms_pipe.purge(v_pipe.name);
    PERFORM dbms_pipe.remove_pipe(v_pipe.name);
    v_removed := v_removed + 1;
  END LOOP;
  RETURN v_removed;
END
$$;

CREATE OR REPLACE FUNCTION kav_background.session_pipename()
RETURNS text
LANGUAGE sql STABLE
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT 'kav_job_' || pg_backend_pid() || '_'
         || coalesce((SELECT floor(extract(epoch FROM a.backend_start) * 1000000)::bigint::text
                      FROM pg_stat_activity a
                      WHERE a.pid = pg_backend_pid()), '0')
$$;

CREATE OR REPLACE FUNCTION kav_background.get_pipename()
RETURNS text
LANGUAGE plpgsql VOLATILE
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_pipe text := (kav_background.own_pipe(NULL, false)).pipe;
BEGIN
  PERFORM kav_background.remove_stale_pipes();
  RETURN v_pipe;
END
$$;

CREATE OR REPLACE FUNCTION kav_background.send_pairs(p_kinds integer[], p_values text[], p_pipename text DEFAULT NULL)
RETURNS integer
LANGUAGE plpgsql VOLATILE
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_own    record := kav_background.own_pipe(p_pipename, true);
  v_count  integer := coalesce(cardinality(p_kinds), 0);
  v_status integer;
BEGIN
  IF v_count <> coalesce(cardinality(p_values), 0) THEN
    RAISE EXCEPTION USING
      ERRCODE = 'invalid_parameter_value',
      MESSAGE = format('Ulikt antall typer (%s) og verdier (%s) i fremdriftsmeldingen.', v_count, coalesce(cardinality(p_values), 0));
  END IF;
  IF v_count = 0 THEN
    RETURN 0;
  ELSIF v_count > kav_background.max_pairs() THEN
    RAISE EXCEPTION USING
      ERRCODE = 'invalid_parameter_value',
      MESSAGE = format('En fremdriftsmelding har høyst %s par (var %s).', kav_background.max_pairs(), v_count);
  END IF;
  IF NOT v_own.fits OR v_own.waiting >= kav_background.max_user_bytes() THEN
    RETURN 1;
  END IF;
  PERFORM dbms_pipe.reset_buffer();
  FOR i IN 1 .. v_count LOOP
    IF p_kinds[i] IS NULL THEN
      RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value', MESSAGE = 'Fremdriftsmelding uten type.';
    END IF;
    PERFORM dbms_pipe.pack_message(p_kinds[i]::numeric);
    -- Every pair needs both items: packing NULL would add nothing.
    IF p_kinds[i] = 1 THEN
      PERFORM dbms_pipe.pack_message(coalesce(p_values[i]::numeric, 0));
    ELSE
      PERFORM dbms_pipe.pack_message(left(coalesce(p_values[i], ''), kav_background.max_text_length()));
    END IF;
  END LOOP;
  v_status := dbms_pipe.send_message(v_own.pipe, 0, kav_background.max_pipe_size());
  IF v_status <> 0 THEN
    PERFORM dbms_pipe.reset_buffer();
  END IF;
  RETURN v_status;
END
$$;

CREATE FUNCTION kav_background.receive_message(p_pipename text, p_timeout integer)
RETURNS TABLE (item_type integer, item text)
LANGUAGE plpgsql VOLATILE
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_own record := kav_background.own_pipe(coalesce(nullif(p_pipename, ''), '-'), true);
BEGIN
  IF NOT v_own.fits THEN
    RAISE EXCEPTION USING ERRCODE = 'program_limit_exceeded',
      MESSAGE = format('Du følger allerede %s jobber; framdriften til denne kan ikke vises før en av dem er ferdig.',
                       kav_background.max_pipes_per_user());
  END IF;
  IF dbms_pipe.receive_message(v_own.pipe, least(greatest(coalesce(p_timeout, 0), 0), 60)) <> 0 THEN
    RETURN;
  END IF;
  LOOP
    item_type := dbms_pipe.next_item_type();
    item := CASE item_type
              WHEN 9 THEN dbms_pipe.unpack_message_number()::text
              WHEN 11 THEN dbms_pipe.unpack_message_text()
              WHEN 12 THEN dbms_pipe.unpack_message_date()::text
              WHEN 13 THEN dbms_pipe.unpack_message_timestamp()::text
              WHEN 23 THEN encode(dbms_pipe.unpack_message_bytea(), 'base64')
              WHEN 24 THEN dbms_pipe.unpack_message_record()::text
            END;
    EXIT WHEN item IS NULL AND item_type NOT IN (9, 11, 12, 13, 23, 24);
    RETURN NEXT;
  END LOOP;
  PERFORM dbms_pipe.reset_buffer();
END
$$;

CREATE OR REPLACE FUNCTION kav_background.wake_listener(p_pipename text)
RETURNS integer
LANGUAGE plpgsql VOLATILE
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_own record;
BEGIN
  IF p_pipename IS NULL OR p_pipename = '' THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value', MESSAGE = 'Ingen rør å vekke.';
  END IF;
  v_own := kav_background.own_pipe(p_pipename, true);
  IF NOT v_own.fits THEN
    RETURN 1;
  END IF;
  -- Whatever this session had packed is not sent with it.
  PERFORM dbms_pipe.reset_buffer();
  -- Never waits: a full pipe means the listener has something to read and
  -- comes out of its wait by itself.
  RETURN dbms_pipe.send_message(v_own.pipe, 0, kav_background.max_pipe_size());
END
$$;

ALTER FUNCTION kav_background.max_pipe_size() OWNER TO kav_jobb_eigar;
ALTER FUNCTION kav_background.max_pipes_per_user() OWNER TO kav_jobb_eigar;
ALTER FUNCTION kav_background.max_pairs() OWNER TO kav_jobb_eigar;
ALTER FUNCTION kav_background.max_text_length() OWNER TO kav_jobb_eigar;
ALTER FUNCTION kav_background.max_user_bytes() OWNER TO kav_jobb_eigar;
ALTER FUNCTION kav_background.pipe_user(text) OWNER TO kav_jobb_eigar;
ALTER FUNCTION kav_background.own_pipe(text, boolean) OWNER TO kav_jobb_eigar;
ALTER FUNCTION kav_background.remove_stale_pipes() OWNER TO kav_jobb_eigar;
ALTER FUNCTION kav_background.session_pipename() OWNER TO kav_jobb_eigar;
ALTER FUNCTION kav_background.get_pipename() OWNER TO kav_jobb_eigar;
ALTER FUNCTION kav_background.send_pairs(integer[], text[], text) OWNER TO kav_jobb_eigar;
ALTER FUNCTION kav_background.receive_message(text, integer) OWNER TO kav_jobb_eigar;
ALTER FUNCTION kav_background.wake_listener(text) OWNER TO kav_jobb_eigar;
REVOKE ALL ON FUNCTION kav_background.max_pipes_per_user(), kav_background.max_pairs(),
  kav_background.max_text_length(), kav_background.max_user_bytes(), kav_background.pipe_user(text),
  kav_background.own_pipe(text, boolean), kav_background.receive_message(text, integer)
  FROM PUBLIC;
REVOKE ALL ON FUNCTION kav_background.remove_stale_pipes() FROM PUBLIC, kav_les;
GRANT EXECUTE ON FUNCTION kav_background.receive_message(text, integer) TO kav_les;

COMMENT ON SCHEMA kav_background IS 'Server jobs: get_pipename, send_pairs/send_status/send_progress/send_log, receive_message, demo_job.';

-- What the earlier versions let users leave behind.
DO $$ BEGIN PERFORM kav_background.remove_stale_pipes(); END $$;
