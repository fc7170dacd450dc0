-- The schemas. kav_metadata holds the meta tables and the metadata packages,
-- kav_museum the collection. A server package P is a schema named P holding
-- one function or procedure per routine.
CREATE SCHEMA kav_metadata;
CREATE SCHEMA kav_museum;

GRANT USAGE ON SCHEMA kav_metadata, kav_museum TO kav_les;
ALTER DEFAULT PRIVILEGES IN SCHEMA kav_metadata GRANT SELECT ON TABLES TO kav_les;
ALTER DEFAULT PRIVILEGES IN SCHEMA kav_museum GRANT SELECT ON TABLES TO kav_les;
-- Writers have no right on a table of the collection by default: each
-- table's file grants kav_skriv (or kavr_morlend_rediger) what the windows
-- write to it directly, table by table and column by column, and the rest
-- (the event graph's structure, the numbers, the warehouse rows) changes only
-- through the packages' routines. tests/db lists every table a writer may
-- change, so a new table cannot arrive writable by accident.
ALTER DEFAULT PRIVILEGES IN SCHEMA kav_museum GRANT USAGE, SELECT ON SEQUENCES TO kav_skriv;
-- The administrators insert into a new meta table; what they update and
-- delete is granted column by column and listed for kav_sletting.slett
-- (730), as a right to update or delete a whole table would let them lock it.
ALTER DEFAULT PRIVILEGES IN SCHEMA kav_metadata GRANT INSERT ON TABLES TO kav_metadata_admin;
ALTER DEFAULT PRIVILEGES IN SCHEMA kav_metadata GRANT USAGE, SELECT ON SEQUENCES TO kav_metadata_admin;
GRANT USAGE ON SCHEMA oracle TO kav_les;

-- The search path: the collection, the metadata, then orafce's Oracle
-- functions. The client sets it again per session (a rollback does not undo it).
ALTER DATABASE :"dbname" SET search_path TO kav_museum, kav_metadata, "$user", public, oracle;
