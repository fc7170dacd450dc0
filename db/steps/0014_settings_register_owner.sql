-- The settings register belongs to kav_register_eigar, and users write
-- their settings only through its routines: with INSERT, UPDATE and DELETE
-- on the table a user (a reader too) could lock all of it (LOCK TABLE) so
-- that every other user's settings waited.

-- The writes run as the register's owner: a user who could insert, update
-- or delete in the table himself could also lock all of it (LOCK TABLE)
-- against every other user's settings.
CREATE OR REPLACE FUNCTION pk_register.krev_brukar()
RETURNS void
LANGUAGE plpgsql STABLE
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  IF NOT pg_has_role(session_user, 'kav_les', 'MEMBER') THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = 'Bare brukere av programmet har innstillinger i registeret.';
  END IF;
END
$$;

CREATE OR REPLACE PROCEDURE pk_register.writeasstring(p_key text, p_value text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  PERFORM pk_register.krev_brukar();
  INSERT INTO pk_register.register AS r (brukar, nokkel, verdi)
  VALUES (session_user, pk_register.checked_key(p_key), p_value)
  ON CONFLICT (brukar, nokkel) DO UPDATE SET verdi = excluded.verdi, endra = now();
END
$$;

CREATE OR REPLACE PROCEDURE pk_register.deletefromregister(p_key text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  PERFORM pk_register.krev_brukar();
  DELETE FROM pk_register.register r
  WHERE r.brukar = session_user AND r.nokkel = pk_register.checked_key(p_key);
END
$$;

DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kav_register_eigar') THEN
    CREATE ROLE kav_register_eigar NOLOGIN;
  END IF;
END
$$;
COMMENT ON ROLE kav_register_eigar IS
  'Owns the settings register (pk_register) and its routines; nobody logs on as it.';
GRANT USAGE ON SCHEMA pk_register TO kav_register_eigar;
ALTER TABLE pk_register.register OWNER TO kav_register_eigar;
DO $$
DECLARE r record;
BEGIN
  FOR r IN SELECT p.proname, pg_get_function_identity_arguments(p.oid) AS args
           FROM pg_proc p WHERE p.pronamespace = 'pk_register'::regnamespace LOOP
    EXECUTE format('ALTER ROUTINE pk_register.%I(%s) OWNER TO kav_register_eigar', r.proname, r.args);
  END LOOP;
END
$$;

REVOKE ALL ON FUNCTION pk_register.krev_brukar() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION pk_register.krev_brukar() TO kav_les;
REVOKE INSERT, UPDATE, DELETE ON pk_register.register FROM kav_les;
