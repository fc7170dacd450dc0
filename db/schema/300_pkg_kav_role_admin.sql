-- Package kav_role_admin: the roles a session works with, and the
-- session_roles view the client asks ("select role from session_roles ...").
-- Granted roles are inherited in PostgreSQL, so a session already has the
-- privileges of every role granted to its user; "enabling" a role needs no
-- statement. These routines answer which roles that is, and check that the
-- user may open what the client is about to open, so that a missing grant
-- shows up as one clear message instead of a failing query later on.
CREATE SCHEMA kav_role_admin;

-- The roles the current user has the privileges of: every group role granted
-- to him, directly or through another role. Login roles are users, not roles,
-- and the server's own pg_* roles are left out. Upper case, as the client
-- compares them with upper(...). A superuser has the privileges of every role
-- and so holds them all. rolname is a name, whose collation is "C", under
-- which upper() leaves æ, ø, å as they are; the client's upper(:role) runs
-- under the database's collation, so the names are folded under that too.
CREATE FUNCTION kav_role_admin.session_roles()
RETURNS SETOF text
LANGUAGE sql STABLE
AS $$
  SELECT upper(r.rolname::text COLLATE "default")
  FROM pg_catalog.pg_roles r
  WHERE NOT r.rolcanlogin
    AND r.rolname !~ '^pg_'
    AND pg_catalog.pg_has_role(current_user, r.oid, 'USAGE')
$$;

CREATE VIEW kav_museum.session_roles AS
SELECT s.role FROM kav_role_admin.session_roles() AS s(role);
COMMENT ON VIEW kav_museum.session_roles IS
  'Roles whose privileges the current user has (inherited), upper case.';
-- Read only, for every session (not only through kav_les).
REVOKE ALL ON kav_museum.session_roles FROM kav_les, kav_skriv;
GRANT SELECT ON kav_museum.session_roles TO PUBLIC;

-- The roles the session has, upper case, joined by ", " (as session_roles
-- lists them); empty text when there are none.
CREATE FUNCTION kav_role_admin.get_enabled_roles()
RETURNS text
LANGUAGE sql STABLE
AS $$
  SELECT coalesce(string_agg(s.role, ', ' ORDER BY s.role), '')
  FROM kav_role_admin.session_roles() AS s(role)
$$;

-- Start-up of the application. Every user of the application holds kav_les
-- (directly or through another group role); without it nothing of the
-- metadata can be read, so say so at once.
CREATE PROCEDURE kav_role_admin.enable_roles_for_meta_appl()
LANGUAGE plpgsql
AS $$
BEGIN
  IF NOT pg_catalog.pg_has_role(current_user, 'kav_les', 'USAGE') THEN
    RAISE EXCEPTION USING
      ERRCODE = 'insufficient_privilege',
      MESSAGE = format('Brukeren %s har ikke tilgang til applikasjonen (mangler rollen KAV_LES).', current_user);
  END IF;
END
$$;

-- Before a meta table is opened. The table is looked up in MA_SKJEMA__TABELL
-- by TABELL_ID; its relation is SKJEMA.NAVN (or NAVN alone when it already
-- carries the schema, or when SKJEMA is empty). When the relation exists and
-- the user may not read it, the user is told which table it is. An unknown id
-- or a relation that does not exist is left to the statement that opens it.
CREATE PROCEDURE kav_role_admin.enable_roles_for_meta_table(p_tabell_id integer)
LANGUAGE plpgsql
AS $$
DECLARE
  v_skjema text;
  v_navn   text;
  v_name   text;
  v_rel    regclass;
BEGIN
  IF p_tabell_id IS NULL OR pg_catalog.to_regclass('kav_metadata.ma_skjema__tabell') IS NULL THEN
    RETURN;
  END IF;
  BEGIN
    EXECUTE 'SELECT skjema::text, navn::text FROM kav_metadata.ma_skjema__tabell WHERE tabell_id = $1'
      INTO v_skjema, v_navn
      USING p_tabell_id;
  EXCEPTION WHEN undefined_column THEN
    RETURN;  -- an older layout of the meta table: nothing to check against
  END;
  v_navn := nullif(btrim(v_navn), '');
  IF v_navn IS NULL THEN
    RETURN;
  END IF;
  v_skjema := nullif(btrim(v_skjema), '');
  v_name := CASE WHEN v_skjema IS NULL OR strpos(v_navn, '.') > 0 THEN v_navn
                 ELSE v_skjema || '.' || v_navn END;
  BEGIN
    v_rel := pg_catalog.to_regclass(v_name);
  EXCEPTION
    WHEN insufficient_privilege THEN
      RAISE EXCEPTION USING
        ERRCODE = 'insufficient_privilege',
        MESSAGE = format('Du har ikke tilgang til tabellen %s.', v_name);
    WHEN OTHERS THEN
      RETURN;  -- not a valid name; opening it will report that
  END;
  IF v_rel IS NOT NULL
     AND NOT (pg_catalog.has_table_privilege(v_rel, 'SELECT')
              AND pg_catalog.has_schema_privilege(
                    (SELECT c.relnamespace FROM pg_catalog.pg_class c WHERE c.oid = v_rel), 'USAGE')) THEN
    RAISE EXCEPTION USING
      ERRCODE = 'insufficient_privilege',
      MESSAGE = format('Du har ikke tilgang til tabellen %s.', v_name);
  END IF;
END
$$;

COMMENT ON SCHEMA kav_role_admin IS 'Roles of the session: session_roles, get_enabled_roles, enable_roles_for_meta_appl, enable_roles_for_meta_table.';

-- Every session asks for its roles, also one that holds none (the view lives
-- in kav_museum, which only kav_les may use).
GRANT USAGE ON SCHEMA kav_role_admin TO PUBLIC;
