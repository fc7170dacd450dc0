-- Waking a progress listener that is to stop. Its wait on the pipe
-- (orafce's receive_message) looks for a cancel only about once a second,
-- but sees a message at once. So the client stops a listener by sending an
-- empty message on its pipe from a second session: a message with no items
-- carries nothing, and the listener never hands one on. Progress messages
-- (send_pairs) always hold at least one pair, so the two never mix.
--
-- Like every use of the pipes, only on a pipe of the caller's own sessions.
CREATE FUNCTION kav_background.wake_listener(p_pipename text)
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

COMMENT ON FUNCTION kav_background.wake_listener(text) IS
  'Sends an empty message on the pipe, so that a listener waiting on it stops at once.';

ALTER FUNCTION kav_background.wake_listener(text) OWNER TO kav_jobb_eigar;
REVOKE ALL ON FUNCTION kav_background.wake_listener(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION kav_background.wake_listener(text) TO kav_les;
