-- The database's version: the upgrade steps applied to it, one row a step.
-- Step 1 is the first release; db/install records every step of the release
-- it installs, db/upgrade each step it applies, and the client compares
-- kav_db_versjon() with the version it was built for at logon.
CREATE TABLE kav_metadata.kav_db_steg (
  steg integer PRIMARY KEY CHECK (steg > 0),
  namn text NOT NULL,
  utfort timestamptz NOT NULL DEFAULT now(),
  utfort_av name NOT NULL DEFAULT session_user,
  maate text NOT NULL CHECK (maate IN ('installert', 'oppgradert'))
);
COMMENT ON TABLE kav_metadata.kav_db_steg IS
  'Upgrade steps applied to this database (db/install, db/upgrade); the highest is its version';
-- Everyone reads it; only db/install and db/upgrade (the owner) write it.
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

CREATE FUNCTION kav_metadata.kav_db_versjon() RETURNS integer
LANGUAGE sql STABLE
SET search_path = kav_metadata, pg_catalog, pg_temp
AS $$ SELECT coalesce(max(steg), 0) FROM kav_metadata.kav_db_steg $$;
