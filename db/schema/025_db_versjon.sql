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

-- The file of each step, by name and checksum: db/upgrade applies the steps
-- a database lacks by name, and refuses a database whose record names a step
-- this release does not have, or one applied from another text.
CREATE TABLE kav_metadata.kav_db_stegfil (
  steg integer PRIMARY KEY REFERENCES kav_metadata.kav_db_steg ON DELETE CASCADE,
  fil text NOT NULL UNIQUE CHECK (fil ~ '^[0-9]{4}_[a-z0-9_]+\.sql$'),
  sha256 text NOT NULL CHECK (sha256 ~ '^[0-9a-f]{64}$')
);
COMMENT ON TABLE kav_metadata.kav_db_stegfil IS
  'The file of each upgrade step applied to this database (db/steps), with its SHA-256';
REVOKE INSERT, UPDATE, DELETE ON kav_metadata.kav_db_stegfil FROM kav_metadata_admin;

-- The checksum of the routines, views and triggers of db/schema last applied
-- (db/definitions), so that db/upgrade applies them again when they changed.
CREATE TABLE kav_metadata.kav_db_definisjonar (
  id boolean PRIMARY KEY DEFAULT true CHECK (id),
  sha256 text NOT NULL,
  utfort timestamptz NOT NULL DEFAULT now()
);
COMMENT ON TABLE kav_metadata.kav_db_definisjonar IS
  'Checksum of the routines, views and triggers of db/schema last applied to this database';
REVOKE INSERT, UPDATE, DELETE ON kav_metadata.kav_db_definisjonar FROM kav_metadata_admin;

-- What the database was made of when db/install or db/upgrade left it, one
-- row an object (db/catalogue.sql): db/check compares the database with it.
CREATE TABLE kav_metadata.kav_db_katalog (
  kind text NOT NULL,
  name text NOT NULL,
  md5 text NOT NULL,
  PRIMARY KEY (kind, name)
);
COMMENT ON TABLE kav_metadata.kav_db_katalog IS
  'The objects, rights and role attributes db/install or db/upgrade left, by md5 of each definition';
REVOKE INSERT, UPDATE, DELETE ON kav_metadata.kav_db_katalog FROM kav_metadata_admin;

CREATE FUNCTION kav_metadata.kav_db_versjon() RETURNS integer
LANGUAGE sql STABLE
SET search_path = kav_metadata, pg_catalog, pg_temp
AS $$ SELECT coalesce(max(steg), 0) FROM kav_metadata.kav_db_steg $$;
