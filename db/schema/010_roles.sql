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

-- Temporary tables only for the program's users: the HTML object view's
-- routines keep the page and the picture they serve in one, with the
-- caller's rights, so kav_les needs TEMP; other roles of the server (PUBLIC)
-- do not get it. A temporary table is not a temporary file, so
-- temp_file_limit does not bound it (see docs/operations.md).
DO $$
BEGIN
  EXECUTE format('REVOKE TEMPORARY ON DATABASE %I FROM PUBLIC', current_database());
  EXECUTE format('GRANT TEMPORARY ON DATABASE %I TO kav_les', current_database());
END
$$;
