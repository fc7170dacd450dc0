-- A demo database's collection generator runs as a role nobody logs on as.
-- It ran with its caller's rights, so the administrators held INSERT on the
-- collection's graph for it, and their plain statements in two sessions at
-- once committed what the routines refuse (a storage ring, a place in two
-- places, one barcode on two items). Now the generator is a definer routine
-- of kav_generator_eigar, which alone inserts what it makes, and the
-- administrators keep no right of their own to write those tables (the
-- generator's text and owner come with db/demo's definitions, which
-- db/upgrade applies to a database that has the generator). A museum's own
-- database has no generator, and this step changes nothing there.

DO $do$
BEGIN
  IF to_regprocedure('kav_museum.generate_collection(integer)') IS NULL THEN
    RETURN;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kav_generator_eigar') THEN
    CREATE ROLE kav_generator_eigar NOLOGIN;
  END IF;
  COMMENT ON ROLE kav_generator_eigar IS
    'Owns the demo collection generator (kav_museum.generate_collection) and inserts what it makes; nobody logs on as it.';
  GRANT kav_les TO kav_generator_eigar;
  SET LOCAL search_path TO kav_museum, public, pg_temp;
  GRANT UPDATE ON SEQUENCE kav_id_seq, relasjon_seq, museumsnr_seq TO kav_generator_eigar;
  GRANT INSERT ON object, hendelser, relasjon, attributter, appelations, appellation, strings,
    time_span, time_primitive, foto, objekt_litteratur, dwh_klassifikasjon_morlend TO kav_generator_eigar;
  GRANT UPDATE (avsluttet) ON hendelser TO kav_generator_eigar;
  GRANT SET ON PARAMETER session_replication_role TO kav_generator_eigar;
  REVOKE UPDATE ON SEQUENCE kav_id_seq, relasjon_seq, museumsnr_seq FROM kav_metadata_admin;
  REVOKE INSERT ON object, hendelser, relasjon, attributter, appelations, appellation, strings,
    time_span, time_primitive, foto, objekt_litteratur, dwh_klassifikasjon_morlend FROM kav_metadata_admin;
END
$do$;
