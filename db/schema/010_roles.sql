-- The application's group roles. Roles belong to the whole cluster, so they
-- are made only when missing. Rights go to these groups, never to a login by
-- name; a user logs on with a role of his own that is a member of them.
--   kav_les             reads the collection and the metadata
--   kav_skriv           edits the collection
--   kav_metadata_admin  the administrators: metadata, users, the viewer
--                       registry, program versions
DO $$
DECLARE r text;
BEGIN
  FOREACH r IN ARRAY ARRAY['kav_les', 'kav_skriv', 'kav_metadata_admin'] LOOP
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = r) THEN
      EXECUTE format('CREATE ROLE %I NOLOGIN', r);
    END IF;
  END LOOP;
END
$$;
