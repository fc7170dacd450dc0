-- The reference tables the packages read grow, and their rows that relations
-- name can be merged. No client user could add to the lookup lists of the
-- classification tab (object terms and types, condition texts, treatments,
-- OCM codes, material triples) or to the kinds of events, relations,
-- attributes, places and actors: now the administrators insert and correct
-- the texts column by column, while the names the packages go by stay as
-- made. Merging ethnic groups or material triples in the reference-table
-- editor was refused for everybody (no foreign key names them; relations
-- do): merge_entities now hands such rows to a definer routine that moves
-- their relations to the kept row and deletes the others, and a closed
-- revision's material may be replaced in place by the row it was merged
-- into.
SET search_path TO kav_museum, public;

-- The administrators (kav_metadata_admin) add object terms and types,
-- condition texts, treatments, OCM codes and material triples (typer,
-- materialer) and new kinds, and correct the texts shown for them, in the
-- reference-table editor. What the packages and the foreign keys go by stays
-- as it was made: the names (hendelsetype, typerelasjon, attributtnavn,
-- stedstype, actortype), the list a value belongs to (avtype), a kind of
-- place's level and storage flag, and whether an attribute kind takes several
-- values. They delete nothing here: a row once used is named by objects'
-- history. Column rights, as everywhere (730): no table lock.
GRANT INSERT ON typer, materialer, attributttyper, hendelsetyper, relasjonstyper, stedstyper,
  actortyper TO kav_metadata_admin;
GRANT UPDATE (typeverdi, skjule) ON typer TO kav_metadata_admin;
GRANT UPDATE (materiale, materialtype, materialelement, skjule) ON materialer TO kav_metadata_admin;
GRANT UPDATE (display_navn, sorteringsnr, beskrivelse) ON attributttyper TO kav_metadata_admin;
GRANT UPDATE (display_navn, beskrivelse) ON hendelsetyper TO kav_metadata_admin;
GRANT UPDATE (fra_beskrivelse, til_beskrivelse, beskrivelse) ON relasjonstyper TO kav_metadata_admin;
GRANT UPDATE (display_navn) ON stedstyper TO kav_metadata_admin;
GRANT UPDATE (beskrivelse) ON actortyper TO kav_metadata_admin;
GRANT USAGE ON SEQUENCE kav_id_seq TO kav_metadata_admin;

-- A material triple is a typed value ('materiale_trippel') with its three
-- parts: a triple added without its value's id gets a new value, and the
-- value's text follows the parts, as the lookups show it.
CREATE FUNCTION materiale_trippel_verdi() RETURNS trigger
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $fn$
DECLARE
  v_tekst text := concat_ws(', ', NEW.materiale, NEW.materialtype, NEW.materialelement);
BEGIN
  IF TG_OP = 'INSERT' AND NEW.matrid IS NULL THEN
    INSERT INTO typer (avtype, typeverdi) VALUES ('materiale_trippel', v_tekst)
    RETURNING typeid INTO NEW.matrid;
  ELSIF TG_OP = 'UPDATE' THEN
    UPDATE typer SET typeverdi = v_tekst
     WHERE typeid = NEW.matrid AND typeverdi IS DISTINCT FROM v_tekst;
  END IF;
  RETURN NEW;
END
$fn$;
REVOKE ALL ON FUNCTION materiale_trippel_verdi() FROM PUBLIC;
CREATE TRIGGER materiale_trippel_verdi
  BEFORE INSERT OR UPDATE OF materiale, materialtype, materialelement ON materialer
  FOR EACH ROW EXECUTE FUNCTION materiale_trippel_verdi();

-- Merging rows that relations name. Ethnic groups, material triples and the
-- typed values are named by relasjon (fra_id or til_id), with no foreign key
-- to move, so metoder.merge_entities hands them to slaa_sammen_relaterte:
-- every relation of a merged row is moved to the kept row (one the kept row
-- already has the same way goes instead), then the merged rows are deleted,
-- in one statement, so no relation names a row that is gone. It runs as
-- kav_referanse_eigar, a role nobody logs on as, for a caller who may edit
-- the table's rows (the writers the ethnic groups, the administrators the
-- lookup lists); the rows are locked, kept row first, so two merges of one
-- row take turns.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kav_referanse_eigar') THEN
    CREATE ROLE kav_referanse_eigar NOLOGIN;
  END IF;
END
$$;
COMMENT ON ROLE kav_referanse_eigar IS
  'Merges rows of reference tables that relations name, through metoder.slaa_sammen_relaterte alone; nobody logs on as it.';
GRANT kav_les TO kav_referanse_eigar;
GRANT UPDATE (fra_id, til_id) ON relasjon TO kav_referanse_eigar;
GRANT DELETE ON relasjon, folkegrupper, typer TO kav_referanse_eigar;
-- The rows are locked (FOR UPDATE and FOR KEY SHARE take a column's update
-- right); the routine updates none of these keys.
GRANT UPDATE (folkegruppeid) ON folkegrupper TO kav_referanse_eigar;
GRANT UPDATE (matrid) ON materialer TO kav_referanse_eigar;
GRANT UPDATE (typeid) ON typer TO kav_referanse_eigar;

CREATE FUNCTION metoder.slaa_sammen_relaterte(p_tabell regclass, p_ids bigint[], p_target bigint)
RETURNS void
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_catalog, pg_temp
AS $fn$
DECLARE
  v_pk name;
  v_ids bigint[];
  v_flytta bigint[];
  v_funnen bigint;
BEGIN
  -- The caller first: he edits the table's rows, as the editor does.
  IF p_tabell IS NULL OR NOT has_any_column_privilege(session_user, p_tabell, 'UPDATE') THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = format('Du har ikke rett til å slå sammen rader i %s.', coalesce(p_tabell::text, '(ingen tabell)'));
  END IF;
  v_pk := CASE p_tabell WHEN 'folkegrupper'::regclass THEN 'folkegruppeid'
                        WHEN 'materialer'::regclass THEN 'matrid'
                        WHEN 'typer'::regclass THEN 'typeid' END;
  IF v_pk IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value',
      MESSAGE = format('Radene i %s blir ikke slått sammen ved relasjonene sine.', p_tabell);
  END IF;
  EXECUTE format('SELECT %1$I FROM %2$s WHERE %1$I = $1 FOR KEY SHARE', v_pk, p_tabell)
    INTO v_funnen USING p_target;
  IF v_funnen IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found',
      MESSAGE = format('Fant ikke raden %s i %s.', coalesce(p_target::text, '(ingen)'), p_tabell);
  END IF;
  -- Only rows of the table: an id of anything else is left alone.
  EXECUTE format('SELECT array_agg(%1$I) FROM (SELECT %1$I FROM %2$s WHERE %1$I = ANY ($1) AND %1$I <> $2 '
                 'ORDER BY %1$I FOR UPDATE) s', v_pk, p_tabell)
    INTO v_ids USING p_ids, p_target;
  IF v_ids IS NULL THEN
    RETURN;
  END IF;
  WITH flytta AS (
    UPDATE relasjon
       SET fra_id = CASE WHEN fra_id = ANY (v_ids) THEN p_target ELSE fra_id END,
           til_id = CASE WHEN til_id = ANY (v_ids) THEN p_target ELSE til_id END
     WHERE fra_id = ANY (v_ids) OR til_id = ANY (v_ids)
    RETURNING relasjontypeid)
  SELECT array_agg(relasjontypeid) INTO v_flytta FROM flytta;
  DELETE FROM relasjon r
   WHERE r.relasjontypeid = ANY (coalesce(v_flytta, '{}'))
     AND EXISTS (SELECT 1 FROM relasjon k
                  WHERE k.fra_id = r.fra_id AND k.til_id = r.til_id AND k.typerelasjon = r.typerelasjon
                    AND (NOT k.relasjontypeid = ANY (v_flytta) OR k.relasjontypeid < r.relasjontypeid));
  -- A material triple goes with its value (materialer follows typer).
  IF p_tabell = 'folkegrupper'::regclass THEN
    DELETE FROM folkegrupper WHERE folkegruppeid = ANY (v_ids);
  ELSE
    DELETE FROM typer WHERE typeid = ANY (v_ids);
  END IF;
END
$fn$;
ALTER FUNCTION metoder.slaa_sammen_relaterte(regclass, bigint[], bigint) OWNER TO kav_referanse_eigar;
REVOKE ALL ON FUNCTION metoder.slaa_sammen_relaterte(regclass, bigint[], bigint) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION metoder.slaa_sammen_relaterte(regclass, bigint[], bigint) TO kav_les;
COMMENT ON FUNCTION metoder.slaa_sammen_relaterte(regclass, bigint[], bigint) IS
  'Merges rows p_ids of an ethnic-group, material or typed-value table into p_target: their relations are moved to it, then they are deleted.';

-- ---------------------------------------------------------------------------
-- The merge of meta-table rows hands those rows on (400).

CREATE OR REPLACE FUNCTION metoder.merge_entities(p_schema text, p_tabell_id integer, p_ids text, p_target text)
RETURNS void
LANGUAGE plpgsql
SET search_path = kav_metadata, public, pg_temp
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
  -- Rows that relations name, not foreign keys, are merged by their own
  -- routine, which moves the relations (735).
  IF v_rel IN ('kav_museum.folkegrupper'::regclass, 'kav_museum.materialer'::regclass,
               'kav_museum.typer'::regclass) THEN
    PERFORM metoder.slaa_sammen_relaterte(v_rel, v_ids::bigint[], p_target::bigint);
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

-- ---------------------------------------------------------------------------
-- A closed revision's content (720).

SET search_path TO kav_museum, public;
CREATE OR REPLACE FUNCTION hendelse_rad_laas() RETURNS trigger
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $fn$
DECLARE
  v_rad record;
  v_hid bigint;
BEGIN
  -- A revision's material replaced in place by the row it was merged into
  -- (metoder.slaa_sammen_relaterte): the revision names the same material.
  -- (Nested: OLD and NEW have these fields only for an update of relasjon.)
  IF TG_OP = 'UPDATE' AND TG_TABLE_NAME = 'relasjon' THEN
    IF OLD.typerelasjon = 'har materiale' AND NEW.typerelasjon = 'har materiale'
       AND NEW.til_id = OLD.til_id
       AND EXISTS (SELECT 1 FROM materialer m WHERE m.matrid = NEW.fra_id) THEN
      RETURN NULL;
    END IF;
  END IF;
  FOREACH v_rad IN ARRAY CASE TG_OP WHEN 'INSERT' THEN ARRAY[NEW]
                                    WHEN 'DELETE' THEN ARRAY[OLD]
                                    ELSE ARRAY[OLD, NEW] END LOOP
    CASE TG_TABLE_NAME
      WHEN 'relasjon' THEN
        IF v_rad.typerelasjon IN ('har attributt', 'has_note', 'har tidsrom') THEN
          PERFORM kav_museum_package.krev_endringsbar_hendelse(v_rad.fra_id);
        ELSIF v_rad.typerelasjon IN ('har materiale', 'ble klassifisert av') THEN
          PERFORM kav_museum_package.krev_endringsbar_hendelse(v_rad.til_id);
        ELSIF v_rad.typerelasjon = 'har tidspunkt' THEN
          PERFORM kav_museum_package.krev_endringsbar_hendelse(
                    nullif(kav_museum_package.hendelse_for_tid(v_rad.fra_id), 0));
        END IF;
      WHEN 'attributter' THEN
        FOR v_hid IN SELECT r.fra_id FROM relasjon r
                      WHERE r.til_id = v_rad.attributtid AND r.typerelasjon = 'har attributt' LOOP
          PERFORM kav_museum_package.krev_endringsbar_hendelse(v_hid);
        END LOOP;
      WHEN 'time_span' THEN
        PERFORM kav_museum_package.krev_endringsbar_hendelse(
                  nullif(kav_museum_package.hendelse_for_tid(v_rad.timespanid), 0));
      WHEN 'time_primitive' THEN
        PERFORM kav_museum_package.krev_endringsbar_hendelse(
                  nullif(kav_museum_package.hendelse_for_tid(v_rad.tp_id), 0));
    END CASE;
  END LOOP;
  RETURN NULL;
END
$fn$;
