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
-- orafce keeps every pipe of the cluster in a small piece of shared memory
-- (a few dozen pipes, some tens of KB). So progress is best effort: a message
-- that does not fit is dropped rather than holding up the job, each pipe is
-- capped, and pipes left behind by sessions that have ended are removed when
-- a new job session asks for its pipe name.
CREATE SCHEMA kav_background;

-- Largest number of bytes waiting in one job pipe.
CREATE FUNCTION kav_background.max_pipe_size()
RETURNS integer
LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$ SELECT 4096 $$;

-- Removes the pipes of job sessions that have ended (unread progress, or the
-- empty pipe a listener's last wait leaves behind). A pipe whose process id is
-- still in use counts as alive; the start time is compared where the caller
-- may see it. Answers the number of pipes removed.
CREATE FUNCTION kav_background.remove_stale_pipes()
RETURNS integer
LANGUAGE plpgsql VOLATILE
AS $$
DECLARE
  v_pipe    record;
  v_removed integer := 0;
BEGIN
  FOR v_pipe IN
    SELECT p.name::text AS name
    FROM dbms_pipe.db_pipes p,
         LATERAL regexp_match(p.name::text, '^kav_job_([0-9]{1,9})_([0-9]{1,20})$') m
    WHERE m IS NOT NULL
      AND NOT EXISTS (
        SELECT 1 FROM pg_catalog.pg_stat_activity a
        WHERE a.pid = m[1]::integer
          AND (a.backend_start IS NULL
               OR floor(extract(epoch FROM a.backend_start) * 1000000)::bigint = m[2]::bigint))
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
AS $$
  SELECT 'kav_job_' || pg_catalog.pg_backend_pid() || '_'
         || coalesce((SELECT floor(extract(epoch FROM a.backend_start) * 1000000)::bigint::text
                      FROM pg_catalog.pg_stat_activity a
                      WHERE a.pid = pg_catalog.pg_backend_pid()), '0')
$$;

-- Asked once by the client on a new job session ("select
-- kav_background.get_pipename from dual"); tidies up after ended sessions.
CREATE FUNCTION kav_background.get_pipename()
RETURNS text
LANGUAGE plpgsql VOLATILE
AS $$
BEGIN
  PERFORM kav_background.remove_stale_pipes();
  RETURN kav_background.session_pipename();
END
$$;

-- Sends one message of (kind, value) pairs to the pipe (this session's pipe
-- when none is named). A kind 1 value must be a number. Answers 0 when the
-- message was sent, 1 when it was dropped because the pipe is full.
CREATE FUNCTION kav_background.send_pairs(p_kinds integer[], p_values text[], p_pipename text DEFAULT NULL)
RETURNS integer
LANGUAGE plpgsql VOLATILE
AS $$
DECLARE
  v_pipe   text := coalesce(nullif(p_pipename, ''), kav_background.session_pipename());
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
      PERFORM dbms_pipe.pack_message(coalesce(p_values[i], ''));
    END IF;
  END LOOP;
  v_status := dbms_pipe.send_message(v_pipe, 0, kav_background.max_pipe_size());
  IF v_status <> 0 THEN
    PERFORM dbms_pipe.reset_buffer();
  END IF;
  RETURN v_status;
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
    INSERT INTO kav_background.demojobb_steg (jobb_id, steg) VALUES (p_jobb_id, i);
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

COMMENT ON SCHEMA kav_background IS 'Server jobs: get_pipename, send_pairs/send_status/send_progress/send_log, demo_job.';

REVOKE ALL ON ALL ROUTINES IN SCHEMA kav_background FROM PUBLIC;
GRANT USAGE ON SCHEMA kav_background TO kav_les;
GRANT EXECUTE ON FUNCTION
  kav_background.max_pipe_size(),
  kav_background.remove_stale_pipes(),
  kav_background.session_pipename(),
  kav_background.get_pipename(),
  kav_background.send_pairs(integer[], text[], text),
  kav_background.send_status(text, text),
  kav_background.send_progress(numeric, text),
  kav_background.send_log(text, text)
  TO kav_les;
-- The demonstration job writes, so it is for users who may write.
GRANT EXECUTE ON PROCEDURE kav_background.demo_job(integer, text, integer, bigint) TO kav_skriv;
GRANT SELECT, INSERT ON kav_background.demojobb_steg TO kav_skriv;
GRANT SELECT ON kav_background.demojobb_steg TO kav_les;
GRANT USAGE ON SEQUENCE kav_background.demojobb_seq TO kav_skriv;
