-- Package Pk_register: the per-user settings register (window layout,
-- navigator groups and the like), so settings follow the user from machine to
-- machine. Values are kept as text per logon user and key; integers as their
-- decimal text, booleans as '1' or '0' (booleans travel as integers).
-- Nothing here commits: writes become permanent with the caller's commit.
-- Row level security keeps each user to his own rows, also for direct access
-- to the table; the routines filter on the user as well, since the table's
-- owner is not bound by the policy.
CREATE SCHEMA pk_register;

CREATE TABLE pk_register.register (
  brukar text        NOT NULL DEFAULT session_user,
  nokkel text        NOT NULL CHECK (nokkel <> ''),
  verdi  text,
  endra  timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (brukar, nokkel)
);
COMMENT ON TABLE pk_register.register IS 'Settings of the client per logon user (brukar) and key (nokkel).';

ALTER TABLE pk_register.register ENABLE ROW LEVEL SECURITY;
CREATE POLICY eigne_innstillingar ON pk_register.register
  USING (brukar = session_user)
  WITH CHECK (brukar = session_user);

-- A key is required (the client sends an empty text as NULL).
CREATE FUNCTION pk_register.checked_key(p_key text)
RETURNS text
LANGUAGE plpgsql IMMUTABLE
AS $$
BEGIN
  IF p_key IS NULL OR p_key = '' THEN
    RAISE EXCEPTION USING
      ERRCODE = 'null_value_not_allowed',
      MESSAGE = 'Registeret krever en nøkkel.';
  END IF;
  RETURN p_key;
END
$$;

-- The stored text of a key; a key that does not exist is an error
-- (ask egenskapExist first when unsure).
CREATE FUNCTION pk_register.stored_value(p_key text)
RETURNS text
LANGUAGE plpgsql STABLE
AS $$
DECLARE
  v_value text;
BEGIN
  SELECT r.verdi INTO v_value
  FROM pk_register.register r
  WHERE r.brukar = session_user AND r.nokkel = pk_register.checked_key(p_key);
  IF NOT FOUND THEN
    RAISE EXCEPTION USING
      ERRCODE = 'no_data_found',
      MESSAGE = format('Nøkkelen "%s" finnes ikke i registeret.', p_key);
  END IF;
  RETURN v_value;
END
$$;

-- 1 when the user has a value under the key, else 0.
CREATE FUNCTION pk_register.egenskapexist(p_key text)
RETURNS integer
LANGUAGE sql STABLE
AS $$
  SELECT CASE WHEN EXISTS (SELECT 1 FROM pk_register.register r
                           WHERE r.brukar = session_user AND r.nokkel = p_key)
              THEN 1 ELSE 0 END
$$;

CREATE FUNCTION pk_register.readasstring(p_key text)
RETURNS text
LANGUAGE sql STABLE
AS $$ SELECT pk_register.stored_value(p_key) $$;

-- A stored text that is not an integer fails with the server's conversion error.
CREATE FUNCTION pk_register.readasinteger(p_key text)
RETURNS integer
LANGUAGE sql STABLE
AS $$ SELECT btrim(pk_register.stored_value(p_key))::integer $$;

-- 1 or 0 (NULL for a NULL value). Besides the '1'/'0' that writeAsBoolean
-- stores, any number (not 0 is true) and PostgreSQL's boolean words are read.
CREATE FUNCTION pk_register.readasboolean(p_key text)
RETURNS integer
LANGUAGE plpgsql STABLE
AS $$
DECLARE
  v_value text := btrim(pk_register.stored_value(p_key));
BEGIN
  IF v_value IS NULL THEN
    RETURN NULL;
  ELSIF v_value ~ '^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)$' THEN
    RETURN CASE WHEN v_value::numeric <> 0 THEN 1 ELSE 0 END;
  ELSE
    RETURN CASE WHEN v_value::boolean THEN 1 ELSE 0 END;
  END IF;
END
$$;

-- The writes run as the register's owner: a user who could insert, update
-- or delete in the table himself could also lock all of it (LOCK TABLE)
-- against every other user's settings.
CREATE FUNCTION pk_register.krev_brukar()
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

CREATE PROCEDURE pk_register.writeasstring(p_key text, p_value text)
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

CREATE PROCEDURE pk_register.writeasinteger(p_key text, p_value integer)
LANGUAGE sql
AS $$ CALL pk_register.writeasstring(p_key, p_value::text) $$;

-- Booleans travel as integers: not 0 is true. NULL stays NULL.
CREATE PROCEDURE pk_register.writeasboolean(p_key text, p_value integer)
LANGUAGE sql
AS $$ CALL pk_register.writeasstring(p_key, CASE WHEN p_value IS NULL THEN NULL WHEN p_value <> 0 THEN '1' ELSE '0' END) $$;

-- Deleting a key that does not exist is not an error.
CREATE PROCEDURE pk_register.deletefromregister(p_key text)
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

COMMENT ON SCHEMA pk_register IS
  'Per-user settings: egenskapExist, ReadAsString, ReadAsInteger, ReadAsBoolean, writeAsString, writeAsInteger, writeAsBoolean, deleteFromRegister.';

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

REVOKE ALL ON ALL ROUTINES IN SCHEMA pk_register FROM PUBLIC;
GRANT USAGE ON SCHEMA pk_register TO kav_les;
GRANT EXECUTE ON ALL ROUTINES IN SCHEMA pk_register TO kav_les;
-- Users read their own rows (the policy) and write through the routines.
GRANT SELECT ON pk_register.register TO kav_les;
