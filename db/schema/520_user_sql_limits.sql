-- What SQL that users write may do on the server.
--
-- Large objects: PostgreSQL lets its large-object functions create, write
-- and unlink objects inside a transaction begun READ ONLY, which is what
-- keeps the SQL window and a list's own SQL from writing. So only the roles
-- that need them may call them: those that store the program's binaries in
-- the version tables, and the owners of definer routines that write large
-- objects. Reading (lo_open, loread, lo_get, lo_lseek, lo_tell, lo_close)
-- stays open to all; lo_import and lo_export read and write the server's
-- files and stay with the superuser.
--
-- A list's own SQL (a list whose query is not a saved search) runs in the
-- session of whoever opens the list, with his rights, and a read-only
-- transaction does not stop it from sending what it reads elsewhere (a pipe,
-- a session setting others see, a lock others watch). So, as with the SQL
-- of the metadata, only administrators (members of kav_metadata_admin) may
-- store it; a saved search (query XML) is made into SQL by the client from
-- the metadata and may be stored by anyone who may write the list.

REVOKE EXECUTE ON FUNCTION
  pg_catalog.lo_create(oid),
  pg_catalog.lo_creat(integer),
  pg_catalog.lo_from_bytea(oid, bytea),
  pg_catalog.lo_put(oid, bigint, bytea),
  pg_catalog.lowrite(integer, bytea),
  pg_catalog.lo_truncate(integer, integer),
  pg_catalog.lo_truncate64(integer, bigint),
  pg_catalog.lo_unlink(oid),
  pg_catalog.lo_import(text),
  pg_catalog.lo_import(text, oid),
  pg_catalog.lo_export(oid, text)
FROM PUBLIC;

-- Who gets them is read from the database as loaded so far, so that it
-- follows the rights of the version tables wherever they are granted: every
-- role that may insert versions uploads their binaries, and every definer
-- routine that writes large objects (a version's binary goes with its row)
-- runs as an owner that needs them. Superusers need nothing. (Granted to the
-- roles themselves: a group role of its own would show among the roles the
-- client reads for the user.)
DO $$
DECLARE
  r name;
BEGIN
  FOR r IN
    SELECT o.rolname
      FROM pg_class c, aclexplode(c.relacl) a, pg_roles o
     WHERE c.oid IN ('kav_metadata.app__app_versjonar'::regclass,
                     'kav_metadata.app__pakke_versjonar'::regclass)
       AND a.privilege_type = 'INSERT' AND a.grantee <> 0
       AND o.oid = a.grantee AND NOT o.rolsuper
    UNION
    SELECT o.rolname
      FROM pg_proc p, pg_roles o
     WHERE p.prosecdef AND o.oid = p.proowner AND NOT o.rolsuper
       AND p.prosrc ~ '\m(lo_create|lo_creat|lo_from_bytea|lo_put|lowrite|lo_truncate|lo_truncate64|lo_unlink)\M'
  LOOP
    EXECUTE format('GRANT EXECUTE ON FUNCTION pg_catalog.lo_create(oid), pg_catalog.lo_creat(integer), '
                   'pg_catalog.lo_from_bytea(oid, bytea), pg_catalog.lo_put(oid, bigint, bytea), '
                   'pg_catalog.lowrite(integer, bytea), pg_catalog.lo_truncate(integer, integer), '
                   'pg_catalog.lo_truncate64(integer, bigint), pg_catalog.lo_unlink(oid) TO %I', r);
  END LOOP;
END
$$;

-- ---------------------------------------------------------------------------
-- The SQL of a list.

SET search_path TO kav_museum, public;

-- Only administrators store a list's own SQL. The query is the list's own
-- SQL unless it is empty or a saved search, which begins with "<Query>"
-- (after blanks, in any case) as the client reads it. Only ASCII blanks and
-- letters are taken here, all of which the client reads alike, so that nothing
-- the client runs as SQL passes here for a saved search.
CREATE FUNCTION lister__sporring_vakt() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF coalesce(NEW.sporring, '') = ''
     OR ltrim(NEW.sporring, E' \t\n\r\f' || chr(11)) ~ '^<[Qq][Uu][Ee][Rr][Yy]>'
     OR (TG_OP = 'UPDATE' AND NEW.sporring IS NOT DISTINCT FROM OLD.sporring)
     OR pg_has_role(session_user, 'kav_metadata_admin', 'MEMBER') THEN
    RETURN NEW;
  END IF;
  RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
    MESSAGE = 'Bare administratorer kan lagre SQL i en liste. Lagre et søk i lista i stedet.';
END
$$;
REVOKE ALL ON FUNCTION lister__sporring_vakt() FROM PUBLIC;

CREATE TRIGGER lister__sporring_vakt BEFORE INSERT OR UPDATE OF sporring ON lister__liste
  FOR EACH ROW EXECUTE FUNCTION lister__sporring_vakt();
