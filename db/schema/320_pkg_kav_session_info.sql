-- Package kav_session_info: who blocks a session.
-- The session monitor asks, on a connection of its own, for every session it
-- watches. A session is known by its server process id (the client's
-- "session id"), passed as text in the named parameter audsid.
CREATE SCHEMA kav_session_info;

-- The user name of a session that holds a lock the given session waits for;
-- NULL when nothing blocks it, when the session does not exist, or when the
-- text is not a process id. With several blockers the first one the server
-- reports is named.
CREATE FUNCTION kav_session_info.username_of_blocking_session(audsid text)
RETURNS text
LANGUAGE plpgsql VOLATILE
AS $$
DECLARE
  v_text text := btrim(audsid);
  v_pid  integer;
  v_user text;
BEGIN
  IF v_text IS NULL OR v_text !~ '^[0-9]{1,9}$' THEN
    RETURN NULL;
  END IF;
  v_pid := v_text::integer;
  SELECT a.usename::text INTO v_user
  FROM unnest(pg_catalog.pg_blocking_pids(v_pid)) WITH ORDINALITY AS b(pid, n)
  JOIN pg_catalog.pg_stat_activity a ON a.pid = b.pid
  WHERE a.usename IS NOT NULL
  ORDER BY b.n
  LIMIT 1;
  RETURN v_user;
END
$$;

COMMENT ON SCHEMA kav_session_info IS 'Session monitor: username_of_blocking_session(audsid => backend pid as text).';

REVOKE ALL ON ALL ROUTINES IN SCHEMA kav_session_info FROM PUBLIC;
GRANT USAGE ON SCHEMA kav_session_info TO kav_les;
GRANT EXECUTE ON FUNCTION kav_session_info.username_of_blocking_session(text) TO kav_les;
