-- Package kav_background: progress of server jobs.
-- A job runs on a session of its own; the client asks that session for
-- get_pipename and listens on that pipe (orafce's dbms_pipe) on another
-- connection while the job runs. Each message is a sequence of (kind, value)
-- item pairs:
--   kind 0  text            status line
--   kind 1  number 0..100   percentage done
--   kind 2  text            one more log line
-- Pipes are not transactional: a message is readable as soon as it is sent,
-- while the job's own transaction is still open.
--
-- A job's pipe is its user's own. orafce opens every pipe of the cluster to
-- every role that may call dbms_pipe, so no role of the program may: the
-- functions, and the view that lists the pipes, are revoked from PUBLIC, and
-- only this package's routines use them, as kav_jobb_eigar, which nobody logs
-- on as. A pipe is named after the session that runs the job (its process id
-- and start time, kav_job_<pid>_<start>), and the routines read, write or
-- wake a pipe only for a caller whose own session that is, while it lasts.
-- The name is thus no secret: what it names is open to its user alone.
--
-- orafce keeps every pipe of the cluster in a small piece of shared memory
-- (a few dozen pipes, some KB of messages). So progress is best effort: a
-- message that does not fit is dropped rather than holding up the job, what
-- one user may leave waiting is bounded (the max_ functions below), and when
-- a job session asks for its pipe name every pipe is removed that belongs to
-- a session that has ended or was not made by this package.
CREATE SCHEMA kav_background;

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

-- The bounds of what one user puts into the pipes' memory, which all the
-- server's sessions share and which holds some 8 KB of messages in all:
-- most messages waiting in one pipe (orafce counts a pipe's limit in
-- messages), most pipes one user has at a time (a client runs a job or two
-- at once), most pairs in one message, the length a text is cut to, and the
-- bytes all of one user's pipes may hold before his progress is dropped.
CREATE FUNCTION kav_background.max_pipe_size()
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

-- The user of the session a job pipe's name names, when it still runs on
-- this database. NULL for a name of another form, and for a session that
-- has ended or is on another database.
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

-- The caller's own pipe p_pipename (NULL or '' for this session's), or
-- 42501: a pipe of another user's session, of a session that has ended, or
-- of a name this package does not make. With p_new, a pipe that does not
-- exist yet must fit under the caller's count of pipes; answers false when
-- it does not. Answers too the bytes waiting in all the caller's pipes.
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

-- Removes every pipe that is not the pipe of a job session still running
-- (on any database of the server, since the pipes are the server's): those
-- of ended sessions (unread progress, or the empty pipe a listener's
-- last wait leaves behind) and those of any other name, which only earlier
-- versions let users make. Answers the number of pipes removed.
CREATE FUNCTION kav_background.remove_stale_pipes()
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

-- The name of this session's progress pipe: the server process id and its
-- start time, so no two sessions of the cluster share one (also when a
-- process id comes back). The same all through the session.
CREATE FUNCTION kav_background.session_pipename()
RETURNS text
LANGUAGE sql STABLE
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT 'kav_job_' || pg_backend_pid() || '_'
         || coalesce((SELECT floor(extract(epoch FROM a.backend_start) * 1000000)::bigint::text
                      FROM pg_stat_activity a
                      WHERE a.pid = pg_backend_pid()), '0')
$$;

-- Asked once by the client on a new job session ("select
-- kav_background.get_pipename from dual"); tidies up after ended sessions.
CREATE FUNCTION kav_background.get_pipename()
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

-- Sends one message of (kind, value) pairs to the pipe (this session's pipe
-- when none is named; only a pipe of the caller's own sessions). A kind 1
-- value must be a number. Answers 0 when the message was sent, 1 when it was
-- dropped because the pipe is full or the caller has too many pipes.
CREATE FUNCTION kav_background.send_pairs(p_kinds integer[], p_values text[], p_pipename text DEFAULT NULL)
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

-- Waits up to p_timeout seconds for the next message on a pipe of the
-- caller's own sessions and answers its items in order, each as its orafce
-- type (9 number, 11 text, 12 date, 13 timestamp, 23 bytea in base64, 24
-- record) and its text. No rows when nothing came, or an empty message (a
-- wake) did.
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

CREATE FUNCTION kav_background.send_status(p_text text, p_pipename text DEFAULT NULL)
RETURNS integer
LANGUAGE sql VOLATILE
AS $$ SELECT kav_background.send_pairs(ARRAY[0], ARRAY[p_text], p_pipename) $$;

CREATE FUNCTION kav_background.send_progress(p_percent numeric, p_pipename text DEFAULT NULL)
RETURNS integer
LANGUAGE sql VOLATILE
AS $$ SELECT kav_background.send_pairs(ARRAY[1], ARRAY[p_percent::text], p_pipename) $$;

CREATE FUNCTION kav_background.send_log(p_line text, p_pipename text DEFAULT NULL)
RETURNS integer
LANGUAGE sql VOLATILE
AS $$ SELECT kav_background.send_pairs(ARRAY[2], ARRAY[p_line], p_pipename) $$;

-- A demonstration job: p_steps steps of p_pause_ms milliseconds, each
-- recorded in demojobb_steg and reported on the pipe. It never commits, so a
-- job that is stopped (its statement cancelled) leaves nothing behind.
-- Writers insert into the table themselves, so one may put in a step of a
-- job still to come and leave it unsaved: the job then waits at most two
-- seconds for that step (his insert may be about to be saved) and stops
-- there with a text that says so (lock_timeout; an insert's wait for a key
-- is one NOWAIT cannot reach) instead of waiting for him.
CREATE SEQUENCE kav_background.demojobb_seq;

CREATE TABLE kav_background.demojobb_steg (
  jobb_id   bigint      NOT NULL,
  steg      integer     NOT NULL,
  utfort_av text        NOT NULL DEFAULT session_user,
  utfort    timestamptz NOT NULL DEFAULT clock_timestamp(),
  PRIMARY KEY (jobb_id, steg)
);

CREATE PROCEDURE kav_background.demo_job(
  p_steps     integer,
  p_pipename  text    DEFAULT NULL,
  p_pause_ms  integer DEFAULT 200,
  INOUT p_jobb_id bigint DEFAULT NULL)
LANGUAGE plpgsql
SET lock_timeout = '2s'
AS $$
DECLARE
  v_pipe text := coalesce(nullif(p_pipename, ''), kav_background.session_pipename());
BEGIN
  IF p_steps IS NULL OR p_steps < 1 OR p_steps > 10000 THEN
    RAISE EXCEPTION USING
      ERRCODE = 'invalid_parameter_value',
      MESSAGE = format('Antall steg må være mellom 1 og 10000 (var %s).', coalesce(p_steps::text, 'tomt'));
  END IF;
  IF p_pause_ms IS NULL OR p_pause_ms < 0 OR p_pause_ms > 60000 THEN
    RAISE EXCEPTION USING
      ERRCODE = 'invalid_parameter_value',
      MESSAGE = format('Pausen må være mellom 0 og 60000 ms (var %s).', coalesce(p_pause_ms::text, 'tom'));
  END IF;
  p_jobb_id := nextval('kav_background.demojobb_seq');
  PERFORM kav_background.send_pairs(ARRAY[0, 1], ARRAY['Starter', '0'], v_pipe);
  FOR i IN 1 .. p_steps LOOP
    PERFORM pg_catalog.pg_sleep(p_pause_ms / 1000.0);
    BEGIN
      INSERT INTO kav_background.demojobb_steg (jobb_id, steg) VALUES (p_jobb_id, i);
    EXCEPTION WHEN lock_not_available THEN
      RAISE EXCEPTION USING ERRCODE = 'lock_not_available', MESSAGE = format(
        'Demojobben %s er stanset ved steg %s: en annen bruker har lagt inn det steget uten å lagre. '
        'Prøv igjen.', p_jobb_id, i);
    END;
    PERFORM kav_background.send_pairs(
      ARRAY[0, 1, 2],
      ARRAY[format('Steg %s av %s', i, p_steps),
            trunc(100.0 * i / p_steps)::text,
            format('Steg %s ferdig', i)],
      v_pipe);
  END LOOP;
  PERFORM kav_background.send_status('Ferdig', v_pipe);
END
$$;

COMMENT ON SCHEMA kav_background IS 'Server jobs: get_pipename, send_pairs/send_status/send_progress/send_log, receive_message, demo_job.';

REVOKE ALL ON ALL ROUTINES IN SCHEMA kav_background FROM PUBLIC;
GRANT USAGE ON SCHEMA kav_background TO kav_les;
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
GRANT EXECUTE ON FUNCTION
  kav_background.max_pipe_size(),
  kav_background.session_pipename(),
  kav_background.get_pipename(),
  kav_background.send_pairs(integer[], text[], text),
  kav_background.receive_message(text, integer),
  kav_background.send_status(text, text),
  kav_background.send_progress(numeric, text),
  kav_background.send_log(text, text)
  TO kav_les;
-- The demonstration job writes, so it is for users who may write.
GRANT EXECUTE ON PROCEDURE kav_background.demo_job(integer, text, integer, bigint) TO kav_skriv;
GRANT SELECT, INSERT ON kav_background.demojobb_steg TO kav_skriv;
GRANT SELECT ON kav_background.demojobb_steg TO kav_les;
GRANT USAGE ON SEQUENCE kav_background.demojobb_seq TO kav_skriv;
