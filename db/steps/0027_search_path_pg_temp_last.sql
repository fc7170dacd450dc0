-- The session's temporary tables come last. A routine whose fixed
-- search_path does not name pg_temp reads the session's temporary tables and
-- views before its own schemas, so a user's temporary table or view named
-- like one it reads stood in for the real one: a rule's check read an empty
-- table and passed, and a trigger that runs as a package's owner ran the
-- user's own function in his view as that owner. Every routine that fixes a
-- search path now puts pg_temp last, and the triggers that had none fix one.

ALTER FUNCTION kav_metadata.kav_db_versjon() SET search_path = kav_metadata, pg_catalog, pg_temp;
ALTER FUNCTION kav_metadata.ma_skjema__tabell_kategori_no_loop()
  SET search_path = kav_metadata, pg_catalog, pg_temp;
ALTER FUNCTION kav_metadata.metadata_problems()
  SET search_path = kav_metadata, kav_museum, public, oracle, pg_temp;
ALTER FUNCTION metoder.merge_entities(text, integer, text, text)
  SET search_path = kav_metadata, public, pg_temp;
ALTER FUNCTION kav_rapport.apply_stylesheet1(text, text) SET search_path = kav_metadata, public, pg_temp;
ALTER FUNCTION kav_rapport.gjenstandsliste(text[]) SET search_path = kav_museum, public, pg_temp;
ALTER FUNCTION kav_rapport.magasinliste(text[]) SET search_path = kav_museum, public, pg_temp;
ALTER FUNCTION kav_rapport.gjenstandskort(text[]) SET search_path = kav_museum, public, pg_temp;
ALTER FUNCTION kav_application_info.get_info(integer, integer, integer) SET search_path = pg_catalog, pg_temp;
ALTER FUNCTION kav_application_info.has_info(integer, integer, integer) SET search_path = pg_catalog, pg_temp;
ALTER FUNCTION kav_museum.object_lock_logg() SET search_path = kav_museum, pg_catalog, pg_temp;
ALTER FUNCTION kav_museum.hendelse_avsluttet_laas() SET search_path = kav_museum, pg_catalog, pg_temp;
ALTER FUNCTION kav_museum.object_erstattet_laas() SET search_path = kav_museum, pg_catalog, pg_temp;
ALTER FUNCTION kav_museum.sted_slettes_ikke() SET search_path = kav_museum, pg_catalog, pg_temp;

-- The registry's triggers read the session's search path until now.
ALTER FUNCTION kav_metadata.app__viewer_id_from_namn() SET search_path = kav_metadata, pg_catalog, pg_temp;
ALTER FUNCTION kav_metadata.app__pakke_id_fra_namn() SET search_path = kav_metadata, pg_catalog, pg_temp;
ALTER FUNCTION kav_metadata.app__binaer_fast() SET search_path = kav_metadata, pg_catalog, pg_temp;
ALTER FUNCTION kav_metadata.app__viewer_pakke_kjend() SET search_path = kav_metadata, pg_catalog, pg_temp;

-- A demo database's collection generator.
DO $$
BEGIN
  IF to_regprocedure('kav_museum.generate_collection(integer)') IS NOT NULL THEN
    ALTER FUNCTION kav_museum.generate_collection(integer) SET search_path = kav_museum, public, pg_temp;
  END IF;
END
$$;
