-- Package kav_sletting: the deletes the windows make in tables every user
-- shares, for roles that hold no DELETE right on them.
--
-- A right to delete (or update) a whole table lets its holder lock the whole
-- table in any mode (LOCK TABLE ... IN ACCESS EXCLUSIVE MODE), and a view's
-- with it the tables below it, for as long as he keeps his transaction
-- open: everybody else, readers too, would wait. So writers update the
-- columns the windows write (column rights, which allow no table lock) and
-- delete through slett, which deletes the rows of one listed relation that
-- match the values given for one listed set of its columns (its key, as the
-- dataset deletes a row, or a column set a window deletes by), and answers
-- how many it deleted. It runs as kav_sletting_eigar, a role nobody logs on
-- as, which holds DELETE on the listed relations only.
--
-- The delete is the caller's in every other way: triggers and checks know
-- him as session_user, a row another table still points at is refused with
-- the same error (23503) as his own delete would be, and a row someone else
-- has deleted answers 0, which the caller reports as before.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kav_sletting_eigar') THEN
    CREATE ROLE kav_sletting_eigar NOLOGIN;
  END IF;
END
$$;
COMMENT ON ROLE kav_sletting_eigar IS
  'Deletes the rows the windows delete from shared tables, through kav_sletting.slett alone; nobody logs on as it.';
GRANT kav_les TO kav_sletting_eigar;

CREATE SCHEMA kav_sletting AUTHORIZATION kav_sletting_eigar;
GRANT USAGE ON SCHEMA kav_sletting TO kav_skriv;

-- Which role may delete from which relation by which columns (kolonnar in
-- name order).
CREATE TABLE kav_sletting.sletting (
  skjema   name NOT NULL,
  relasjon name NOT NULL,
  kolonnar name[] NOT NULL CHECK (cardinality(kolonnar) > 0),
  rolle    name NOT NULL,
  PRIMARY KEY (skjema, relasjon, kolonnar, rolle)
);
ALTER TABLE kav_sletting.sletting OWNER TO kav_sletting_eigar;
REVOKE ALL ON kav_sletting.sletting FROM PUBLIC;
COMMENT ON TABLE kav_sletting.sletting IS
  'The deletes kav_sletting.slett makes: a relation, the columns its rows are chosen by, the role allowed.';

INSERT INTO kav_sletting.sletting (skjema, relasjon, kolonnar, rolle)
SELECT v.skjema, v.relasjon, v.kolonnar, 'kav_skriv'
  FROM (VALUES
  -- the users' layouts and copy set-ups
  ('kav_metadata', 'skjema__felt_oppsett', '{felt_oppsett_id}'::name[]),
  ('kav_metadata', 'skjema__soeke_oppsett', '{soeke_oppsett_id}'),
  ('kav_metadata', 'kopi_oppsett__oppsett', '{kopi_oppsett_id}'),
  -- the reference-table editor, the places, the system cases
  ('kav_museum', 'kommentar_tag', '{kommentar_tag_id}'),
  ('kav_museum', 'objecttyper', '{objecttypeid}'),
  ('kav_museum', 'sted', '{stedid}'),
  ('kav_museum', 'systemsak', '{saksnr}'),
  ('kav_system', 'systemsak', '{saksnr}'),
  -- the bibliography viewer: a record, a field, a subfield; a record's
  -- fields and subfields with it
  ('kav_museum', 'bibl_litt', '{bibl_id}'),
  ('kav_museum', 'bibl_litt_felt', '{bibl_felt_id}'),
  ('kav_museum', 'bibl_litt_delfelt', '{bibl_delfelt_id}'),
  ('kav_museum', 'v_bibliografi', '{rowid}'),
  ('kav_museum', 'v_bibliografi', '{bibl_id}'),
  ('kav_museum', 'v_bibl_litt_felt', '{rowid}'),
  ('kav_museum', 'v_bibl_litt_felt', '{bibl_id}'),
  ('kav_museum', 'v_bibl_litt_felt_kp', '{rowid}'),
  ('kav_museum', 'v_bibl_litt_delfelt', '{rowid}'),
  ('kav_museum', 'v_bibl_litt_delfelt', '{bibl_id}'),
  -- the media-group frame, through its views (the persons are only added)
  ('kav_museum', 'felles__mediagruppe_enhet', '{rowid}'),
  ('kav_museum', 'felles__media_objekt', '{rowid}'),
  ('kav_museum', 'felles__opptak', '{rowid}'),
  ('kav_museum', 'felles__analog_foto', '{rowid}'),
  ('kav_museum', 'felles__opptak_person', '{rowid}'),
  ('kav_museum', 'felles__objekt_person', '{rowid}'),
  -- the media store: the frame, and the link routines (with the caller's
  -- rights): a photo unlinked from a row, all of a card's links
  ('kav_felles', 'mediagruppe_enhet', '{mediagruppe_enhets_id}'),
  ('kav_felles', 'media_objekt', '{media_objekt_id}'),
  ('kav_felles', 'opptak', '{opptaks_id}'),
  ('kav_felles', 'analog_foto', '{analog_foto_id}'),
  ('kav_felles', 'opptak_person', '{rowid}'),
  ('kav_felles', 'objekt_person', '{rowid}'),
  ('kav_felles', 'original_kilde', '{rowid}'),
  ('kav_felles', 'original_kilde', '{mediagruppe_enhets_id,rad_id_beskrivelse,tabell_id_beskrivelse}'),
  ('kav_felles', 'original_kilde', '{rad_id_beskrivelse,tabell_id_beskrivelse}'),
  -- the photo cards and the photo archive
  ('kav_kvimfotoadm', 'fotoark', '{fotoark_id}'),
  ('kav_hvelfotoadm', 'foto_kort', '{foto_kort_id}'),
  ('kav_hvelfotoadm', 'foto_klassifikasjon', '{klassifikasjons_id}'),
  ('kav_hvelfotoadm', 'klassifikasjon_person_rolle', '{id}'),
  ('kav_hvelfotoadm', 'klassifikasjon_sjanger', '{id}'),
  ('kav_hvelfotoadm', 'klassifikasjon_sted', '{id}'),
  ('kav_hvelfotoadm', 'klassifikasjon_tema', '{id}'),
  ('kav_hvelfotoadm', 'person', '{person_id}'),
  ('kav_hvelfotoadm', 'sted', '{sted_id}'),
  ('kav_kunstsamling_nerb', 'foto_kort', '{foto_kort_id}'),
  ('kav_kunstsamling_nerb', 'foto_klassifikasjon', '{klassifikasjons_id}'),
  ('kav_kunstsamling_nerb', 'klassifikasjon_person_rolle', '{id}'),
  ('kav_kunstsamling_nerb', 'klassifikasjon_sjanger', '{id}'),
  ('kav_kunstsamling_nerb', 'klassifikasjon_sted', '{id}'),
  ('kav_kunstsamling_nerb', 'klassifikasjon_tema', '{id}'),
  ('kav_kunstsamling_nerb', 'person', '{person_id}'),
  ('kav_kunstsamling_nerb', 'sted', '{sted_id}')
  ) v(skjema, relasjon, kolonnar);

-- The owner deletes from the listed relations, and from nothing else.
DO $$
DECLARE
  r record;
BEGIN
  FOR r IN SELECT DISTINCT s.skjema, s.relasjon FROM kav_sletting.sletting s LOOP
    EXECUTE format('GRANT DELETE ON %I.%I TO kav_sletting_eigar', r.skjema, r.relasjon);
  END LOOP;
END
$$;

-- Deletes from P_RELASJON the rows whose columns hold the values given in
-- pairs (column, value, column, value, ...), the columns being a set listed
-- for the relation and a role the caller is a member of; answers how many
-- rows went. Each value is taken as its column's type.
CREATE FUNCTION kav_sletting.slett(p_relasjon regclass, VARIADIC p_nokkel text[])
RETURNS integer
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_skjema name;
  v_namn name;
  v_kolonnar name[];
  v_verdiar text[];
  v_vilkar text[] := '{}';
  v_type text;
  v_tal integer;
BEGIN
  IF p_relasjon IS NULL OR coalesce(cardinality(p_nokkel), 0) = 0 OR cardinality(p_nokkel) % 2 <> 0 THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value',
      MESSAGE = 'Slettingen trenger tabellen og kolonnene med verdiene sine.';
  END IF;
  SELECT array_agg(p_nokkel[2 * i - 1]::name ORDER BY i), array_agg(p_nokkel[2 * i] ORDER BY i)
    INTO v_kolonnar, v_verdiar
    FROM generate_series(1, cardinality(p_nokkel) / 2) i;
  SELECT n.nspname, c.relname INTO v_skjema, v_namn
    FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
   WHERE c.oid = p_relasjon;
  -- The caller first: a listed delete of a role of his, or nothing.
  IF NOT EXISTS (SELECT 1 FROM kav_sletting.sletting s
                  WHERE s.skjema = v_skjema AND s.relasjon = v_namn
                    AND s.kolonnar = (SELECT array_agg(k ORDER BY k) FROM unnest(v_kolonnar) k)
                    AND pg_has_role(session_user, s.rolle, 'MEMBER')) THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = format('Du har ikke rett til å slette rader i %s.', p_relasjon);
  END IF;
  FOR i IN 1 .. cardinality(v_kolonnar) LOOP
    SELECT format_type(a.atttypid, NULL) INTO v_type
      FROM pg_attribute a
     WHERE a.attrelid = p_relasjon AND a.attname = v_kolonnar[i] AND a.attnum > 0 AND NOT a.attisdropped;
    IF v_type IS NULL THEN
      RAISE EXCEPTION USING ERRCODE = 'undefined_column',
        MESSAGE = format('Tabellen %s har ingen kolonne %s.', p_relasjon, v_kolonnar[i]);
    END IF;
    v_vilkar := v_vilkar || format('%I = CAST($1[%s] AS %s)', v_kolonnar[i], i, v_type);
    v_type := NULL;
  END LOOP;
  EXECUTE format('DELETE FROM %I.%I WHERE %s', v_skjema, v_namn, array_to_string(v_vilkar, ' AND '))
    USING v_verdiar;
  GET DIAGNOSTICS v_tal = ROW_COUNT;
  RETURN v_tal;
END
$$;
ALTER FUNCTION kav_sletting.slett(regclass, text[]) OWNER TO kav_sletting_eigar;
REVOKE ALL ON FUNCTION kav_sletting.slett(regclass, text[]) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION kav_sletting.slett(regclass, text[]) TO kav_skriv;

-- ---------------------------------------------------------------------------
-- The administrators (kav_metadata_admin) likewise. They write the metadata,
-- the version and viewer registry, the reports, the trees, the copy set-ups
-- and the layouts every user shares, and every client's start reads those
-- tables, so a table lock of theirs would stop every user from starting. They
-- insert as before (kav_metadata's default privileges give a new table INSERT
-- only), update column by column and delete through slett.
--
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
