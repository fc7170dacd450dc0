-- Who sees which version of the program's files. A version whose
-- "ktrl#les_rolle" names a role is there only for the users who hold that
-- role (as session_roles counts them: granted directly or through another
-- role, any case); one without a role is there for every reader. Those who
-- may store versions (INSERT on the version tables) see them all, since they
-- maintain them. So a version can be given to a few users first: the
-- newest version a user gets is the newest he may see.
--
-- The server holds this, not the client: row-level security on the two
-- version tables, views that read with the caller's rights, and the grant on
-- each version's binary, which follows its row's role (a reader who is not
-- shown a row cannot read its large object by guessing the oid either).
SET search_path TO kav_metadata;

-- Whether the caller may see a version with this role. Plain SQL with
-- qualified names, so the planner inlines it into the policies.
CREATE FUNCTION app__versjon_lesbar(p_rolle text)
RETURNS boolean
LANGUAGE sql STABLE
AS $$
  SELECT coalesce(btrim(p_rolle), '') = ''
      OR EXISTS (SELECT 1 FROM pg_catalog.pg_roles r
                 WHERE upper(r.rolname::text COLLATE "default") = upper(btrim(p_rolle))
                   AND pg_catalog.pg_has_role(current_user, r.oid, 'USAGE'))
      OR pg_catalog.has_table_privilege(current_user, 'kav_metadata.app__app_versjonar', 'INSERT')
      OR pg_catalog.has_table_privilege(current_user, 'kav_metadata.app__pakke_versjonar', 'INSERT')
$$;
ALTER FUNCTION app__versjon_lesbar(text) OWNER TO kav_versjon_eigar;
REVOKE ALL ON FUNCTION app__versjon_lesbar(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION app__versjon_lesbar(text) TO kav_les;

ALTER TABLE app__app_versjonar ENABLE ROW LEVEL SECURITY;
ALTER TABLE app__pakke_versjonar ENABLE ROW LEVEL SECURITY;
CREATE POLICY lesbare_versjonar ON app__app_versjonar FOR SELECT
  USING (kav_metadata.app__versjon_lesbar("ktrl#les_rolle"));
CREATE POLICY lesbare_versjonar ON app__pakke_versjonar FOR SELECT
  USING (kav_metadata.app__versjon_lesbar("ktrl#les_rolle"));
-- Who may write versions is the tables' grants; the policies add nothing to it.
CREATE POLICY skriv_versjonar ON app__app_versjonar FOR INSERT WITH CHECK (true);
CREATE POLICY endre_versjonar ON app__app_versjonar FOR UPDATE USING (true) WITH CHECK (true);
CREATE POLICY slett_versjonar ON app__app_versjonar FOR DELETE USING (true);
CREATE POLICY skriv_versjonar ON app__pakke_versjonar FOR INSERT WITH CHECK (true);
CREATE POLICY endre_versjonar ON app__pakke_versjonar FOR UPDATE USING (true) WITH CHECK (true);
CREATE POLICY slett_versjonar ON app__pakke_versjonar FOR DELETE USING (true);

-- The views read the tables as their caller (their owner would see every row).
ALTER VIEW app__app_versjon_alle SET (security_invoker = true);
ALTER VIEW app__pakke_versjon_alle SET (security_invoker = true);
ALTER VIEW app__app_versjon SET (security_invoker = true);
ALTER VIEW app__pakke_versjon SET (security_invoker = true);

-- The binary of a version is read by those who see its row: by every reader
-- without a role, else by the role, and always by those who write versions.
-- Runs as the owner of the binaries whenever a row gets its binary or its
-- role changes; every earlier grant on the object goes first.
CREATE FUNCTION app__binaer_tilgang() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  obj oid := (to_jsonb(NEW) ->> TG_ARGV[0])::oid;
  v_rolle name;
  v_mottakar name;
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_largeobject_metadata m
                 WHERE m.oid = obj AND m.lomowner = current_user::regrole) THEN
    RETURN NEW;
  END IF;
  FOR v_mottakar IN
    SELECT DISTINCT r.rolname
      FROM pg_largeobject_metadata m, aclexplode(m.lomacl) a, pg_roles r
     WHERE m.oid = obj AND r.oid = a.grantee AND a.grantee <> m.lomowner
  LOOP
    EXECUTE format('REVOKE ALL ON LARGE OBJECT %s FROM %I', obj, v_mottakar);
  END LOOP;
  IF coalesce(btrim(NEW."ktrl#les_rolle"), '') = '' THEN
    EXECUTE format('GRANT SELECT ON LARGE OBJECT %s TO kav_les', obj);
  ELSE
    SELECT r.rolname INTO v_rolle FROM pg_roles r
     WHERE upper(r.rolname::text COLLATE "default") = upper(btrim(NEW."ktrl#les_rolle"))
     ORDER BY r.rolname LIMIT 1;
    IF v_rolle IS NOT NULL THEN
      EXECUTE format('GRANT SELECT ON LARGE OBJECT %s TO %I', obj, v_rolle);
    END IF;
  END IF;
  -- Those who write versions read every binary, as they see every row.
  FOR v_mottakar IN
    SELECT DISTINCT r.rolname
      FROM pg_class c, aclexplode(c.relacl) a, pg_roles r
     WHERE c.oid IN ('kav_metadata.app__app_versjonar'::regclass, 'kav_metadata.app__pakke_versjonar'::regclass)
       AND a.privilege_type = 'INSERT' AND r.oid = a.grantee AND r.oid <> c.relowner
  LOOP
    EXECUTE format('GRANT SELECT ON LARGE OBJECT %s TO %I', obj, v_mottakar);
  END LOOP;
  RETURN NEW;
END
$$;
ALTER FUNCTION app__binaer_tilgang() OWNER TO kav_versjon_eigar;
REVOKE ALL ON FUNCTION app__binaer_tilgang() FROM PUBLIC;

-- After the insert trigger has made the binary the owner's.
CREATE TRIGGER app__app_versjonar_tilgang AFTER INSERT OR UPDATE OF "ktrl#les_rolle" ON app__app_versjonar
  FOR EACH ROW EXECUTE FUNCTION app__binaer_tilgang('binkode');
CREATE TRIGGER app__pakke_versjonar_tilgang AFTER INSERT OR UPDATE OF "ktrl#les_rolle" ON app__pakke_versjonar
  FOR EACH ROW EXECUTE FUNCTION app__binaer_tilgang('bpl');

-- The versions already stored get the grants their roles give.
UPDATE app__app_versjonar SET "ktrl#les_rolle" = "ktrl#les_rolle";
UPDATE app__pakke_versjonar SET "ktrl#les_rolle" = "ktrl#les_rolle";

RESET search_path;
