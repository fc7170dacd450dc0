-- The version record: the table of applied steps, with the first release as
-- step 1.
CREATE TABLE kav_metadata.kav_db_steg (
  steg integer PRIMARY KEY CHECK (steg > 0),
  namn text NOT NULL,
  utfort timestamptz NOT NULL DEFAULT now(),
  utfort_av name NOT NULL DEFAULT session_user,
  maate text NOT NULL CHECK (maate IN ('installert', 'oppgradert'))
);
COMMENT ON TABLE kav_metadata.kav_db_steg IS
  'Upgrade steps applied to this database (db/install, db/upgrade); the highest is its version';
REVOKE INSERT, UPDATE, DELETE ON kav_metadata.kav_db_steg FROM kav_metadata_admin;

-- The files of db/seed applied to this database, so that applying them again
-- (db/install, db/upgrade) adds no row twice.
CREATE TABLE kav_metadata.kav_db_grunndata (
  fil text PRIMARY KEY,
  utfort timestamptz NOT NULL DEFAULT now()
);
COMMENT ON TABLE kav_metadata.kav_db_grunndata IS
  'Files of db/seed (the application''s own rows) applied to this database';
REVOKE INSERT, UPDATE, DELETE ON kav_metadata.kav_db_grunndata FROM kav_metadata_admin;
-- The first release loaded every one of them.
INSERT INTO kav_metadata.kav_db_grunndata (fil) VALUES
  ('200_museum_reference_types.sql'), ('250_meta_rows.sql'), ('420_report_rows.sql'), ('450_tree_rows.sql'),
  ('490_liste_query.sql'), ('505_app_viewer_rows.sql'), ('572_systemsak_meta.sql'), ('622_translation_meta.sql'),
  ('651_own_viewer_layouts.sql');

CREATE FUNCTION kav_metadata.kav_db_versjon() RETURNS integer
LANGUAGE sql STABLE
SET search_path = kav_metadata, pg_catalog
AS $$ SELECT coalesce(max(steg), 0) FROM kav_metadata.kav_db_steg $$;

INSERT INTO kav_metadata.kav_db_steg (steg, namn, maate) VALUES (1, 'utgave_1', 'installert');

-- Rights go to group roles, never to a login by name: what the first release
-- granted the demo login kav_admin itself (the viewer registry, the program
-- versions, the large-object functions they use, the collection generator)
-- goes to the administrators, kav_metadata_admin, of which kav_admin is one.
DO $$
DECLARE r record;
BEGIN
  IF to_regrole('kav_admin') IS NULL THEN
    RETURN;
  END IF;
  FOR r IN
    SELECT CASE c.relkind WHEN 'S' THEN 'SEQUENCE' ELSE 'TABLE' END AS kind, c.oid::regclass::text AS obj,
           a.privilege_type
      FROM pg_class c CROSS JOIN LATERAL aclexplode(c.relacl) a
     WHERE a.grantee = 'kav_admin'::regrole
    UNION ALL
    SELECT 'ROUTINE', p.oid::regprocedure::text, a.privilege_type
      FROM pg_proc p CROSS JOIN LATERAL aclexplode(p.proacl) a
     WHERE a.grantee = 'kav_admin'::regrole
  LOOP
    EXECUTE format('GRANT %s ON %s %s TO kav_metadata_admin', r.privilege_type, r.kind, r.obj);
    EXECUTE format('REVOKE %s ON %s %s FROM kav_admin', r.privilege_type, r.kind, r.obj);
  END LOOP;
END
$$;
-- The administrators have the administration menu.
GRANT developer, kavr_lokaladm TO kav_metadata_admin;
