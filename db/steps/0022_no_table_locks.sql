-- No writer can lock a shared table. PostgreSQL lets a role with UPDATE,
-- DELETE or TRUNCATE on a whole table (or view, whose tables go with it)
-- take every lock on it, ACCESS EXCLUSIVE included, and hold it for as long
-- as he keeps his transaction open, so that everybody else, readers too,
-- waited. Writers held such rights on the layouts, the reference tables the
-- editor writes, the places, the system cases, the bibliography, the media
-- store and its views, the photo cards and the photo archive. Now they
-- update those column by column (which allows no table lock) and delete
-- through kav_sletting.slett, a definer routine that deletes the rows of a
-- listed relation chosen by a listed set of its columns; the routines that
-- run with the caller's rights and deleted from these tables call it too.

-- ---------------------------------------------------------------------------
-- The delete routine (730).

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
-- The writers' rights: the updates column by column, no deletes.

REVOKE UPDATE, DELETE ON kav_metadata.skjema__felt_oppsett, kav_metadata.skjema__soeke_oppsett,
  kav_metadata.kopi_oppsett__oppsett FROM kav_skriv;
GRANT UPDATE (tabell_id, navn, felt_oppsett_innhold, vis_alle, sortering) ON kav_metadata.skjema__felt_oppsett TO kav_skriv;
GRANT UPDATE (type_id, navn, beskrivelse, soeke_oppsett_innhold) ON kav_metadata.skjema__soeke_oppsett TO kav_skriv;
GRANT UPDATE (type_id, navn, beskrivelse, kopi_oppsett_innhold) ON kav_metadata.kopi_oppsett__oppsett TO kav_skriv;

REVOKE UPDATE, DELETE ON kav_museum.kommentar_tag, kav_museum.objecttyper, kav_museum.folkegrupper FROM kav_skriv;
GRANT UPDATE (kommentar_tag_id, navn, beskrivelse, sorteringsnr) ON kav_museum.kommentar_tag TO kav_skriv;
GRANT UPDATE (objecttypeid, objecttype, beskrivelse) ON kav_museum.objecttyper TO kav_skriv;
GRANT UPDATE (folkegruppeid, folkegruppe, owc, region) ON kav_museum.folkegrupper TO kav_skriv;
REVOKE DELETE ON kav_museum.sted FROM kav_skriv;

REVOKE UPDATE, DELETE ON kav_felles.media_objekt, kav_felles.opptak, kav_felles.analog_foto, kav_felles.person,
  kav_felles.opptak_person, kav_felles.objekt_person, kav_felles.original_kilde FROM kav_skriv;
REVOKE DELETE ON kav_felles.mediagruppe_enhet FROM kav_skriv;
GRANT UPDATE (mediagruppe_enhets_id, id_i_samling, samlings_id, magasinplass_id, format,
  original_kildehenvisning, klausul, produktnr, tilstand, tittel, mediatype) ON kav_felles.media_objekt TO kav_skriv;
GRANT UPDATE (media_objekt_id, opptaksdato, opptaksenhet, enhetsinnstillinger, programvare, innholdstype)
  ON kav_felles.opptak TO kav_skriv;
GRANT UPDATE (er_farge, er_positiv, er_reflekskopi, format, basemateriale, bildeform, lab_opplysninger)
  ON kav_felles.analog_foto TO kav_skriv;
GRANT UPDATE (navn, adresse, museums_id) ON kav_felles.person TO kav_skriv;
GRANT UPDATE (opptaks_id, person_id, personrolle_id, dato, periode, kommentar) ON kav_felles.opptak_person TO kav_skriv;
GRANT UPDATE (media_objekt_id, person_id, personrolle_id, dato, periode, kommentar) ON kav_felles.objekt_person TO kav_skriv;
GRANT UPDATE (tabell_id_beskrivelse, rad_id_beskrivelse, mediagruppe_enhets_id, er_default, kildetype)
  ON kav_felles.original_kilde TO kav_skriv;

REVOKE UPDATE, DELETE ON kav_museum.felles__media_objekt, kav_museum.felles__opptak, kav_museum.felles__analog_foto,
  kav_museum.felles__person, kav_museum.felles__opptak_person, kav_museum.felles__objekt_person FROM kav_skriv;
REVOKE DELETE ON kav_museum.felles__mediagruppe_enhet FROM kav_skriv;
GRANT UPDATE (mediagruppe_enhets_id, id_i_samling, samlings_id, magasinplass_id, format,
  original_kildehenvisning, klausul, produktnr, tilstand, tittel, mediatype) ON kav_museum.felles__media_objekt TO kav_skriv;
GRANT UPDATE (media_objekt_id, opptaksdato, opptaksenhet, enhetsinnstillinger, programvare, innholdstype)
  ON kav_museum.felles__opptak TO kav_skriv;
GRANT UPDATE (er_farge, er_positiv, er_reflekskopi, format, basemateriale, bildeform, lab_opplysninger)
  ON kav_museum.felles__analog_foto TO kav_skriv;
GRANT UPDATE (navn, adresse, museums_id) ON kav_museum.felles__person TO kav_skriv;
GRANT UPDATE (opptaks_id, person_id, personrolle_id, dato, periode, kommentar) ON kav_museum.felles__opptak_person TO kav_skriv;
GRANT UPDATE (media_objekt_id, person_id, personrolle_id, dato, periode, kommentar)
  ON kav_museum.felles__objekt_person TO kav_skriv;

REVOKE UPDATE, DELETE ON kav_kvimfotoadm.fotoark FROM kav_skriv;
GRANT UPDATE (annen_arkivident, filnavn, motiv, fotograf, datering, merknad, siste_mediafil_id,
  registrert_av, registrert_dato) ON kav_kvimfotoadm.fotoark TO kav_skriv;

REVOKE UPDATE, DELETE ON kav_system.systemsak, kav_museum.systemsak FROM kav_skriv;
GRANT UPDATE (objekter, beskrivelse, forslag, losning, prioritering, status, innmeldtdato,
  losningsdato, statusdato, kategori, ansvarlig, variant_av, kommentar_bruker, kommentar_bruker_dato,
  kommentar_faglig, kommentar_faglig_dato, kommentar_utvikler, kommentar_utvikler_dato)
  ON kav_system.systemsak TO kav_skriv;
GRANT UPDATE (gjenstander, beskrivelse, forslag, losning, prioritering, status, innmeldtdato,
  losningsdato, statusdato, kategori, ansvarlig, variant_av, tosmerkommentar, tosmerkommentardato,
  doksekkommentar, doksekkommentardato, quelbokommentar, quelbokommentardato)
  ON kav_museum.systemsak TO kav_skriv;

REVOKE DELETE ON kav_museum.bibl_litt, kav_museum.v_bibliografi, kav_museum.bibl_litt_felt,
  kav_museum.v_bibl_litt_felt, kav_museum.v_bibl_litt_felt_kp, kav_museum.bibl_litt_delfelt,
  kav_museum.v_bibl_litt_delfelt FROM kav_skriv;

DO $fotokort$
DECLARE
  s text;
BEGIN
  FOREACH s IN ARRAY ARRAY['kav_hvelfotoadm', 'kav_kunstsamling_nerb'] LOOP
    EXECUTE format($sql$
      REVOKE UPDATE, DELETE ON %1$I.foto_kort, %1$I.foto_klassifikasjon, %1$I.person,
        %1$I.sted, %1$I.klassifikasjon_person_rolle, %1$I.klassifikasjon_sjanger,
        %1$I.klassifikasjon_tema, %1$I.klassifikasjon_sted FROM kav_skriv;
      GRANT UPDATE (tittel, tilvekstnr, samling, annen_arkivident, registrert, registrert_dato,
        registrert_av, opprettet_dato, opprettet_av, siste_klassifikasjon, mediagruppe_enhets_id,
        siste_mediafil_id) ON %1$I.foto_kort TO kav_skriv;
      GRANT UPDATE (foto_kort_id, motivbeskrivelse, annen_informasjon, datering_dato, datering_fra,
        datering_til, datering_komm, stedkommentar) ON %1$I.foto_klassifikasjon TO kav_skriv;
      GRANT UPDATE (navn, adresse) ON %1$I.person TO kav_skriv;
      GRANT UPDATE (nasjon, fylke, kommune, adresse, lokalitet, omraade) ON %1$I.sted TO kav_skriv;
      GRANT UPDATE (klassifikasjons_id, person_id, personrolle_id)
        ON %1$I.klassifikasjon_person_rolle TO kav_skriv;
      GRANT UPDATE (klassifikasjons_id, sjanger_id) ON %1$I.klassifikasjon_sjanger TO kav_skriv;
      GRANT UPDATE (klassifikasjons_id, tema_id) ON %1$I.klassifikasjon_tema TO kav_skriv;
      GRANT UPDATE (klassifikasjons_id, sted_id) ON %1$I.klassifikasjon_sted TO kav_skriv;

      CREATE OR REPLACE PROCEDURE %1$I.foto_kort_pakke__fjern_kort(v_foto_kort_id numeric)
      LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $body$
      BEGIN
        PERFORM kav_sletting.slett('kav_felles.original_kilde',
          'tabell_id_beskrivelse', (SELECT t.tabell_id FROM kav_metadata.skjema__tabell t
                                     WHERE upper(t.skjema) = upper(%5$L)
                                       AND upper(t.navn) = 'FOTO_KORT')::text,
          'rad_id_beskrivelse', v_foto_kort_id::text);
        UPDATE %1$I.foto_kort SET siste_klassifikasjon = NULL WHERE foto_kort_id = v_foto_kort_id;
        IF kav_sletting.slett(%7$L, 'foto_kort_id', v_foto_kort_id::text) = 0 THEN
          RAISE EXCEPTION USING ERRCODE = 'no_data_found',
            MESSAGE = format('Fant ikke fotokort %%s.', v_foto_kort_id);
        END IF;
      END
      $body$;
    $sql$, s, NULL, NULL, NULL, s, NULL, s || '.foto_kort');
  END LOOP;
END
$fotokort$;

-- ---------------------------------------------------------------------------
-- The routines with the caller's rights that deleted from these tables.

SET search_path TO media_file_utilities, pg_catalog;

CREATE OR REPLACE PROCEDURE fjern_mediagruppe_fra_eobjekt(v_mediagruppe_enhets_id numeric, v_tabell_id numeric, rad_id numeric)
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM media_file_utilities.krev_rad(v_tabell_id::integer, rad_id::bigint, false);
  PERFORM kav_sletting.slett('kav_felles.original_kilde', 'mediagruppe_enhets_id', v_mediagruppe_enhets_id::text,
                             'tabell_id_beskrivelse', v_tabell_id::text, 'rad_id_beskrivelse', rad_id::text);
END
$$;

CREATE OR REPLACE PROCEDURE slett_mediagruppe(v_mediagruppe_enhets_id numeric, v_tabell_id numeric, rad_id numeric)
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM media_file_utilities.krev_gruppe(v_mediagruppe_enhets_id::bigint);
  PERFORM media_file_utilities.krev_rad(v_tabell_id::integer, rad_id::bigint, false);
  PERFORM kav_sletting.slett('kav_felles.mediagruppe_enhet', 'mediagruppe_enhets_id',
                             v_mediagruppe_enhets_id::text);
  IF EXISTS (SELECT 1 FROM kav_metadata.skjema__tabell t
              WHERE t.tabell_id = v_tabell_id AND upper(t.skjema) = 'KAV_MUSEUM'
                AND upper(t.navn) IN ('OBJECT', 'VIEW_MORLEND_MAGASINREVISJON')) THEN
    PERFORM media_file_utilities.dwh_standardfoto(rad_id::bigint, v_mediagruppe_enhets_id::bigint);
  END IF;
END
$$;

SET search_path TO kav_kvimfotoadm, pg_catalog;

CREATE OR REPLACE PROCEDURE fotoark_pakke__fjern_arkivkort(v_fotoark_id numeric)
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM kav_sletting.slett('kav_felles.original_kilde',
    'tabell_id_beskrivelse', (SELECT t.tabell_id FROM kav_metadata.skjema__tabell t
                               WHERE upper(t.skjema) = 'KAV_KVIMFOTOADM' AND upper(t.navn) = 'FOTOARK')::text,
    'rad_id_beskrivelse', v_fotoark_id::text);
  IF kav_sletting.slett('kav_kvimfotoadm.fotoark', 'fotoark_id', v_fotoark_id::text) = 0 THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found', MESSAGE = format('Fant ikke fotokort %s.', v_fotoark_id);
  END IF;
END
$$;

CREATE OR REPLACE FUNCTION metoder.merge_entities(p_schema text, p_tabell_id integer, p_ids text, p_target text)
RETURNS void
LANGUAGE plpgsql
SET search_path = kav_metadata, public
AS $fn$
DECLARE
  t          record;
  v_schema   text;
  v_table    text;
  v_rel      regclass;
  v_pk       text;
  v_ids      text[];
  fk         record;
  v_refcol   text;
  v_fkcol    text;
  n          bigint;
BEGIN
  SELECT tabell_id, navn, skjema, primaer_nokkel_felt INTO t FROM skjema__tabell WHERE tabell_id = p_tabell_id;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Fant ingen metatabell med id %', p_tabell_id USING ERRCODE = 'P0002';
  END IF;
  -- NAVN may carry the schema in front; SKJEMA wins when both are there.
  v_table := lower(CASE WHEN position('.' IN t.navn) > 0 THEN substr(t.navn, position('.' IN t.navn) + 1) ELSE t.navn END);
  v_schema := lower(coalesce(nullif(t.skjema, ''), CASE WHEN position('.' IN t.navn) > 0 THEN split_part(t.navn, '.', 1) END));
  IF v_schema IS NULL OR lower(coalesce(p_schema, '')) <> v_schema THEN
    RAISE EXCEPTION 'Tabell % ligger i skjema %, ikke i %', t.navn, coalesce(v_schema, '(ukjent)'), coalesce(p_schema, '(tomt)')
      USING ERRCODE = '22023';
  END IF;
  v_rel := to_regclass(quote_ident(v_schema) || '.' || quote_ident(v_table));
  IF v_rel IS NULL THEN
    RAISE EXCEPTION 'Tabellen %.% finnes ikke', v_schema, v_table USING ERRCODE = '42P01';
  END IF;
  v_pk := lower(t.primaer_nokkel_felt);
  IF coalesce(v_pk, '') = '' OR position(',' IN v_pk) > 0 THEN
    RAISE EXCEPTION 'Tabell % har ikke en primærnøkkel av ett felt', t.navn USING ERRCODE = '22023';
  END IF;
  IF coalesce(p_target, '') = '' THEN
    RAISE EXCEPTION 'Mangler raden det skal slås sammen til' USING ERRCODE = '22023';
  END IF;

  -- The ids come joined as a#b#c#; the target itself is never merged away.
  SELECT coalesce(array_agg(DISTINCT x), '{}') INTO v_ids
  FROM unnest(string_to_array(coalesce(p_ids, ''), '#')) AS x
  WHERE x <> '' AND x <> p_target;
  IF cardinality(v_ids) = 0 THEN
    RETURN;
  END IF;

  EXECUTE format('SELECT count(*) FROM %s WHERE %I::text = $1', v_rel, v_pk) INTO n USING p_target;
  IF n = 0 THEN
    RAISE EXCEPTION 'Fant ikke raden % i %', p_target, t.navn USING ERRCODE = 'P0002';
  END IF;

  -- Every single-column foreign key of the database that refers to the
  -- table, by its key or by another unique column (a name, for instance).
  FOR fk IN
    SELECT c.conrelid::regclass AS referring, c.conkey, c.confkey, c.conname
    FROM pg_constraint c
    WHERE c.contype = 'f' AND c.confrelid = v_rel
  LOOP
    IF cardinality(fk.conkey) <> 1 THEN
      RAISE EXCEPTION 'Fremmednøkkelen % har flere kolonner; sammenslåing støttes ikke', fk.conname
        USING ERRCODE = '0A000';
    END IF;
    SELECT attname INTO v_fkcol FROM pg_attribute WHERE attrelid = fk.referring AND attnum = fk.conkey[1];
    SELECT attname INTO v_refcol FROM pg_attribute WHERE attrelid = v_rel AND attnum = fk.confkey[1];
    EXECUTE format('UPDATE %s r SET %I = (SELECT s.%I FROM %s s WHERE s.%I::text = $1) '
                   'WHERE r.%I IN (SELECT s.%I FROM %s s WHERE s.%I::text = ANY ($2))',
                   fk.referring, v_fkcol, v_refcol, v_rel, v_pk, v_fkcol, v_refcol, v_rel, v_pk)
      USING p_target, v_ids;
  END LOOP;

  -- A writer deletes from the reference tables every user shares through
  -- the server's delete routine (he holds no DELETE right on them, which
  -- would let him lock the table against everybody).
  IF has_table_privilege(v_rel, 'DELETE') THEN
    EXECUTE format('DELETE FROM %s WHERE %I::text = ANY ($1)', v_rel, v_pk) USING v_ids;
  ELSE
    PERFORM kav_sletting.slett(v_rel, v_pk, x) FROM unnest(v_ids) x;
  END IF;
END
$fn$;

RESET search_path;
