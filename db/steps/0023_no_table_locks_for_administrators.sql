-- No administrator can lock a meta table. The administrators
-- (kav_metadata_admin) held UPDATE and DELETE on the whole of the metadata,
-- the version and viewer registry, the reports, the trees, the copy set-ups
-- and the layouts (kav_metadata's default privileges gave them to every new
-- table), which let any of them lock such a table in any mode and so stop
-- every client's start, which reads them. Now they update column by column
-- and delete through kav_sletting.slett, as the writers do, and a new table
-- of kav_metadata brings them INSERT only.

-- Every table-wide UPDATE and DELETE of theirs in kav_metadata goes (with it
-- any column right on those relations).
DO $$
DECLARE
  r record;
BEGIN
  FOR r IN
    SELECT DISTINCT c.oid::regclass AS rel
      FROM pg_class c
      JOIN pg_namespace n ON n.oid = c.relnamespace,
           aclexplode(c.relacl) x
     WHERE n.nspname = 'kav_metadata'
       AND x.grantee = 'kav_metadata_admin'::regrole
       AND x.privilege_type IN ('UPDATE', 'DELETE', 'TRUNCATE')
  LOOP
    EXECUTE format('REVOKE UPDATE, DELETE, TRUNCATE ON %s FROM kav_metadata_admin', r.rel);
  END LOOP;
END
$$;
ALTER DEFAULT PRIVILEGES IN SCHEMA kav_metadata REVOKE UPDATE, DELETE ON TABLES FROM kav_metadata_admin;

-- What they update and delete (730).
-- For each table they write: UPDATE on every column but a key the server
-- numbers (keys of names, ids and links are typed in the windows, and the
-- viewer registry moves a table's viewer by its key), and the delete of a row
-- by its key, as the dataset deletes it.
DO $$
DECLARE
  r record;
BEGIN
  FOR r IN
    SELECT c.oid, n.nspname, c.relname,
           string_agg(format('%I', a.attname), ', ' ORDER BY a.attnum)
             FILTER (WHERE NOT (a.attnum = ANY (i.indkey) AND (a.atthasdef OR a.attidentity <> '')))
             AS kolonnar,
           array_agg(a.attname ORDER BY a.attname) FILTER (WHERE a.attnum = ANY (i.indkey)) AS nokkel
      FROM pg_class c
      JOIN pg_namespace n ON n.oid = c.relnamespace
      JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary
      JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
     WHERE n.nspname = 'kav_metadata'
       AND c.relname = ANY (ARRAY[
         'app__applikasjon', 'app__app_versjonar', 'app__pakke', 'app__pakke_versjonar',
         'app__app_pakke_ver_kpl', 'app__pakke_versjonar_kopling',
         'app__viewer', 'app__viewer_tabell', 'app__viewer_pakke',
         'kav__image', 'kav__image_format',
         'kopi_oppsett__oppsett', 'kopi_oppsett__tabell_for_type', 'kopi_oppsett__type',
         'ma_applikasjon', 'ma_skjema__tabell_for_appl', 'ma_skjema__tabell_kategori',
         'rapport__format', 'rapport__rapport', 'rapport__rapport_med_format',
         'rapport__rapport_objekttype', 'rapport__stylesheet',
         'skjema__bilde_felt', 'skjema__felt', 'skjema__felt_oppsett', 'skjema__fremmed_nokkel',
         'skjema__operasjon', 'skjema__soeke_oppsett', 'skjema__tabell',
         'tre__barn_for_nodetype', 'tre__nodetype']::name[])
     GROUP BY c.oid, n.nspname, c.relname
  LOOP
    EXECUTE format('GRANT UPDATE (%s) ON %I.%I TO kav_metadata_admin', r.kolonnar, r.nspname, r.relname);
    INSERT INTO kav_sletting.sletting (skjema, relasjon, kolonnar, rolle)
    VALUES (r.nspname, r.relname, r.nokkel, 'kav_metadata_admin')
    ON CONFLICT DO NOTHING;
  END LOOP;
END
$$;
-- A table's default layouts, set through the metadata view
-- (TKavMetaData_Table::setDefaultID). The version views are only read.
GRANT UPDATE (default_felt_oppsett_id, default_soeke_oppsett_id)
  ON kav_metadata.ma_skjema__tabell TO kav_metadata_admin;

-- The version and viewer registry's own deletes (KavVersionTableWrites): a
-- version with its links, a package with its versions, links and the viewers
-- only it holds, a viewer with its tables and packages.
INSERT INTO kav_sletting.sletting (skjema, relasjon, kolonnar, rolle)
SELECT 'kav_metadata', v.relasjon, v.kolonnar, 'kav_metadata_admin'
  FROM (VALUES
  ('app__app_pakke_ver_kpl', '{app_id,app_versjon}'::name[]),
  ('app__app_pakke_ver_kpl', '{pakke_id,pakke_versjon}'),
  ('app__app_pakke_ver_kpl', '{pakke_id}'),
  ('app__app_versjonar', '{app_id,versjon}'),
  ('app__pakke_versjonar_kopling', '{pakke_id,versjon}'),
  ('app__pakke_versjonar_kopling', '{basis_pakke_id,basis_versjon}'),
  ('app__pakke_versjonar_kopling', '{pakke_id}'),
  ('app__pakke_versjonar_kopling', '{basis_pakke_id}'),
  ('app__pakke_versjonar', '{pakke_id,versjon}'),
  ('app__pakke_versjonar', '{pakke_id}'),
  ('app__viewer_tabell', '{viewer_id}'),
  ('app__viewer_pakke', '{pakke_id}'),
  ('app__viewer_pakke', '{viewer_id}')
  ) v(relasjon, kolonnar)
ON CONFLICT DO NOTHING;
GRANT USAGE ON SCHEMA kav_sletting TO kav_metadata_admin;
GRANT EXECUTE ON FUNCTION kav_sletting.slett(regclass, text[]) TO kav_metadata_admin;

DO $$
DECLARE
  r record;
BEGIN
  FOR r IN SELECT DISTINCT s.skjema, s.relasjon FROM kav_sletting.sletting s LOOP
    EXECUTE format('GRANT DELETE ON %I.%I TO kav_sletting_eigar', r.skjema, r.relasjon);
  END LOOP;
END
$$;

-- A version whose reading role the routine's owner does not hold would be
-- hidden from its delete; it deletes only what a caller who sees every
-- version chose.
CREATE POLICY slettar_ser_versjonar ON kav_metadata.app__app_versjonar FOR SELECT
  TO kav_sletting_eigar USING (true);
CREATE POLICY slettar_ser_versjonar ON kav_metadata.app__pakke_versjonar FOR SELECT
  TO kav_sletting_eigar USING (true);
