-- The demo logins. Their passwords are set by whoever runs the cluster
-- (scripts/devdb writes them to the cluster's private password file).
--   kav_admin   administers metadata and content
--   kav_bruker  an ordinary museum user: reads and edits the collection
--   kav_lesar   reads only
-- The roles the packages make later are given to them at the end of the demo
-- (990_demo_login_roles.sql).
DO $$
DECLARE r text;
BEGIN
  FOREACH r IN ARRAY ARRAY['kav_admin', 'kav_bruker', 'kav_lesar'] LOOP
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = r) THEN
      EXECUTE format('CREATE ROLE %I LOGIN', r);
    END IF;
  END LOOP;
END
$$;
GRANT kav_les TO kav_lesar, kav_bruker, kav_admin;
GRANT kav_skriv TO kav_bruker, kav_admin;
GRANT kav_metadata_admin TO kav_admin;
