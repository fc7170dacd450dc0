-- The reference tables the packages read: the lookup lists of the
-- classification tab and the kinds of events, relations, attributes, places
-- and actors. The administrators grow them; rows that relations name are
-- merged by a routine of their own.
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
