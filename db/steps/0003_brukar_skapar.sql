-- No login role may create roles: one that may can grant itself any role but
-- the superuser's (the server's programs and files among them). Users are
-- made by kav_brukar_admin.ny_brukar as kav_brukar_skapar, a role nobody
-- logs on as, which gives only the application's own roles.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kav_brukar_skapar') THEN
    CREATE ROLE kav_brukar_skapar NOLOGIN CREATEROLE;
  END IF;
END
$$;
COMMENT ON ROLE kav_brukar_skapar IS
  'Makes the users'' login roles, through kav_brukar_admin.ny_brukar alone; nobody logs on as it.';

GRANT USAGE ON SCHEMA kav_brukar_admin TO kav_brukar_skapar;
GRANT SELECT ON kav_brukar_admin.roller TO kav_brukar_skapar;
GRANT EXECUTE ON FUNCTION kav_brukar_admin.brukar_registrer(text, text, integer[]),
  kav_brukar_admin.krev_administrator(text) TO kav_brukar_skapar;

ALTER PROCEDURE kav_brukar_admin.ny_brukar(text, text, text, text[], integer[])
  SECURITY DEFINER SET search_path = pg_catalog, pg_temp;
ALTER PROCEDURE kav_brukar_admin.ny_brukar(text, text, text, text[], integer[]) OWNER TO kav_brukar_skapar;

-- The demo's administrator made users with his own CREATEROLE; nobody needs it now.
DO $$
DECLARE
  r text;
BEGIN
  IF to_regrole('kav_admin') IS NOT NULL THEN
    ALTER ROLE kav_admin NOCREATEROLE;
  END IF;
  -- Other administrators given CREATEROLE by hand for the same purpose are the
  -- database administrator's to change: roles belong to the whole server.
  FOR r IN SELECT rolname FROM pg_roles
            WHERE rolcanlogin AND rolcreaterole AND NOT rolsuper
              AND pg_has_role(oid, 'kav_metadata_admin', 'MEMBER') LOOP
    RAISE WARNING 'the administrator % may still create roles (CREATEROLE); users are made through the program now: ALTER ROLE % NOCREATEROLE', r, r;
  END LOOP;
END
$$;
