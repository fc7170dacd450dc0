-- The collection's rules whatever the session does: a write to the
-- collection is refused outside READ COMMITTED (its checks would read an old
-- snapshot); an ended object's events, notes and photo links are held by the
-- data as the routines hold them; a relation names rows that exist (made or
-- changed: the rows it names are locked and must be there; a named row is
-- not deleted nor given another key), and the invariant check names every
-- relation that already names nothing. Such relations are kept as they are:
-- the step counts them (a notice), and kontroller() lists them for the
-- administrator to repair. The number check at the commit skips a link that
-- does not give the object its current number (a merge's history).
SET search_path TO kav_museum, public;

-- ---------------------------------------------------------------------------
-- One isolation level for every write to the collection.
--
-- The rules that are no constraint of the engine (one current object per
-- museum number, a storage tree without rings, no work on an ended object or
-- a closed revision, relations that name rows) are checked by the routines
-- and triggers after they have locked what the rule depends on, and then
-- read with the statement's own snapshot. That holds at READ COMMITTED, the
-- default and the client's level: a check that waited for another user's
-- lock sees what he committed. At REPEATABLE READ and SERIALIZABLE a
-- statement reads the snapshot its transaction took at its first statement,
-- so a check would pass on what another user has since changed (a number he
-- gave, a box he moved, an object he merged away). A write to the collection
-- in such a transaction is therefore refused at its first statement, before
-- any row is touched; reading stays open at every level. The level is read
-- by the trigger's condition, so a statement at READ COMMITTED calls no
-- function.
CREATE FUNCTION skriv_read_committed() RETURNS trigger
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $fn$
BEGIN
  RAISE EXCEPTION USING ERRCODE = 'raise_exception',
    MESSAGE = 'ORA-20004: Samlingen kan bare endres i en transaksjon med isolasjonsnivået READ COMMITTED. Avslutt transaksjonen og gjør endringen uten å velge et annet isolasjonsnivå.';
END
$fn$;
REVOKE ALL ON FUNCTION skriv_read_committed() FROM PUBLIC;
ALTER FUNCTION skriv_read_committed() OWNER TO kav_museum_eigar;

DO $$
DECLARE
  t regclass;
BEGIN
  FOREACH t IN ARRAY ARRAY['object', 'hendelser', 'relasjon', 'attributter', 'appelations', 'appellation',
                           'strings', 'time_span', 'time_primitive', 'person', 'sted', 'typer', 'materialer',
                           'folkegrupper', 'dwh_klassifikasjon_morlend', 'museumsnr_tildeling',
                           'kav_felles.original_kilde']::regclass[] LOOP
    EXECUTE format('CREATE TRIGGER skriv_read_committed BEFORE INSERT OR UPDATE OR DELETE ON %s '
                   'FOR EACH STATEMENT WHEN (pg_catalog.current_setting(''transaction_isolation'') '
                   '<> ''read committed'') EXECUTE FUNCTION kav_museum.skriv_read_committed()', t);
  END LOOP;
END
$$;

-- ---------------------------------------------------------------------------
-- An ended object through a writer's own statements: the closing flag of its
-- events, the text of their notes and its photo links. The routines refuse
-- these with the same texts (krev_gjeldende, media_file_utilities.krev_rad);
-- an event the new object shares and has none of its own kind of is as much
-- the new object's and still may change. Run as the package's owner, whose
-- helpers these are.
CREATE FUNCTION gjeldende_hendelse_laas() RETURNS trigger
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $fn$
DECLARE
  v_hid bigint;
BEGIN
  IF TG_TABLE_NAME = 'hendelser' THEN
    PERFORM kav_museum_package.krev_gjeldende(OLD.hid);
  ELSE
    FOR v_hid IN SELECT r.fra_id FROM relasjon r
                  WHERE r.til_id = OLD.id AND r.typerelasjon = 'has_note' LOOP
      PERFORM kav_museum_package.krev_gjeldende(v_hid);
    END LOOP;
  END IF;
  RETURN NEW;
END
$fn$;
REVOKE ALL ON FUNCTION gjeldende_hendelse_laas() FROM PUBLIC;
ALTER FUNCTION gjeldende_hendelse_laas() OWNER TO kav_museum_eigar;

CREATE TRIGGER gjeldende_hendelse_laas
  BEFORE UPDATE ON hendelser
  FOR EACH ROW WHEN (OLD.* IS DISTINCT FROM NEW.*)
  EXECUTE FUNCTION gjeldende_hendelse_laas();
CREATE TRIGGER gjeldende_hendelse_laas
  BEFORE UPDATE ON strings
  FOR EACH ROW WHEN (OLD.* IS DISTINCT FROM NEW.*)
  EXECUTE FUNCTION gjeldende_hendelse_laas();

-- A photo link of an ended object is neither made, moved nor removed: the
-- object tables are those whose key is an object's (the revision view and
-- the object table).
CREATE FUNCTION gjeldende_foto_laas() RETURNS trigger
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $fn$
DECLARE
  v_rad record;
  v_melding text;
BEGIN
  FOREACH v_rad IN ARRAY CASE TG_OP WHEN 'INSERT' THEN ARRAY[NEW]
                                    WHEN 'DELETE' THEN ARRAY[OLD]
                                    ELSE ARRAY[OLD, NEW] END LOOP
    CONTINUE WHEN NOT kav_museum_package.er_erstattet(v_rad.rad_id_beskrivelse)
               OR NOT EXISTS (SELECT 1 FROM kav_metadata.skjema__tabell t
                               WHERE t.tabell_id = v_rad.tabell_id_beskrivelse
                                 AND lower(coalesce(nullif(t.skjema, ''), 'kav_museum')) = 'kav_museum'
                                 AND lower(t.primaer_nokkel_felt) = 'objectid'
                                 AND lower(t.navn) IN ('object', 'view_morlend_magasinrevisjon'));
    SELECT g.melding INTO v_melding FROM erstattet_gjenstand g WHERE g.objectid = v_rad.rad_id_beskrivelse;
    RAISE EXCEPTION USING ERRCODE = 'raise_exception', MESSAGE = 'ORA-20004: ' || coalesce(v_melding, format(
      'Gjenstanden %s er slått sammen eller delt, og kan ikke endres.', v_rad.rad_id_beskrivelse));
  END LOOP;
  RETURN NULL;
END
$fn$;
REVOKE ALL ON FUNCTION gjeldende_foto_laas() FROM PUBLIC;
ALTER FUNCTION gjeldende_foto_laas() OWNER TO kav_museum_eigar;

CREATE TRIGGER gjeldende_foto_laas
  AFTER INSERT OR UPDATE OR DELETE ON kav_felles.original_kilde
  FOR EACH ROW EXECUTE FUNCTION kav_museum.gjeldende_foto_laas();

-- ---------------------------------------------------------------------------
-- A relation names rows that exist. RELASJON links rows of many tables by
-- the one id sequence, so no foreign key of the engine can name the table
-- (an event's owner is an object or a place, say). What each kind of
-- relation names at either end is below; a kind a museum adds names a row of
-- any of the tables. A relation made or changed locks the rows it names
-- (FOR KEY SHARE), so a delete of one waits for it and then sees it; a named
-- row is never deleted and its key never changes (refused, with what names
-- it). Rows that named nothing before the rule are reported by
-- kav_invarianter.kontroller() (relasjon_uten_rad) and kept.

-- The tables whose rows the end (fra or til) of a relation of the kind names
-- (null: any). It reads no relation, and without a search path of its own
-- the planner takes it into the invariant check's query.
CREATE FUNCTION kav_museum_package.relasjon_tabeller(p_type text, p_ende text)
RETURNS text[]
LANGUAGE sql
IMMUTABLE
AS $$
  SELECT CASE WHEN p_ende = 'fra' THEN
    CASE
      WHEN p_type = 'har hendelse' THEN ARRAY['object', 'sted']
      WHEN p_type IN ('har attributt', 'har museumsnummer', 'har strekkodeid', 'har tidsrom', 'has_note')
        THEN ARRAY['hendelser']
      WHEN p_type IN ('har materiale', 'har ocmtekst') THEN ARRAY['typer']
      WHEN p_type = 'har tidspunkt' THEN ARRAY['time_span']
      WHEN p_type = 'ble klassifisert av' THEN ARRAY['person']
      WHEN p_type IN ('til_sted', 'del av', 'brukssted', 'feil sted', 'strekkode sted') THEN ARRAY['sted']
      WHEN p_type IN ('brukt av folkegruppe', 'feil folkegruppe', 'strekkode folk') THEN ARRAY['folkegrupper']
      WHEN p_type = 'erstattet av' THEN ARRAY['object']
    END
  ELSE
    CASE
      WHEN p_type IN ('har hendelse', 'har materiale', 'ble klassifisert av', 'til_sted', 'brukssted',
                      'brukt av folkegruppe', 'feil sted', 'strekkode sted', 'feil folkegruppe',
                      'strekkode folk') THEN ARRAY['hendelser']
      WHEN p_type = 'har attributt' THEN ARRAY['attributter']
      WHEN p_type = 'har museumsnummer' THEN ARRAY['appelations']
      WHEN p_type IN ('har strekkodeid', 'har ocmtekst') THEN ARRAY['appellation']
      WHEN p_type = 'har tidsrom' THEN ARRAY['time_span']
      WHEN p_type = 'har tidspunkt' THEN ARRAY['time_primitive']
      WHEN p_type = 'has_note' THEN ARRAY['strings']
      WHEN p_type = 'del av' THEN ARRAY['sted']
      WHEN p_type = 'erstattet av' THEN ARRAY['object']
    END
  END
$$;

-- Whether a row of one of the tables has the id; the row found is locked
-- FOR KEY SHARE until the transaction ends (no tables: any of them).
CREATE FUNCTION kav_museum_package.laas_navngitt_rad(p_id bigint, p_tabeller text[])
RETURNS boolean
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_tabell text;
BEGIN
  FOREACH v_tabell IN ARRAY coalesce(p_tabeller, ARRAY['object', 'hendelser', 'attributter', 'appelations',
                                     'appellation', 'strings', 'time_span', 'time_primitive', 'person',
                                     'sted', 'typer', 'folkegrupper']) LOOP
    CASE v_tabell
      WHEN 'object' THEN PERFORM 1 FROM object WHERE objectid = p_id FOR KEY SHARE;
      WHEN 'hendelser' THEN PERFORM 1 FROM hendelser WHERE hid = p_id FOR KEY SHARE;
      WHEN 'attributter' THEN PERFORM 1 FROM attributter WHERE attributtid = p_id FOR KEY SHARE;
      WHEN 'appelations' THEN PERFORM 1 FROM appelations WHERE appid = p_id FOR KEY SHARE;
      WHEN 'appellation' THEN PERFORM 1 FROM appellation WHERE appid = p_id FOR KEY SHARE;
      WHEN 'strings' THEN PERFORM 1 FROM strings WHERE id = p_id FOR KEY SHARE;
      WHEN 'time_span' THEN PERFORM 1 FROM time_span WHERE timespanid = p_id FOR KEY SHARE;
      WHEN 'time_primitive' THEN PERFORM 1 FROM time_primitive WHERE tp_id = p_id FOR KEY SHARE;
      WHEN 'person' THEN PERFORM 1 FROM person WHERE objectid = p_id FOR KEY SHARE;
      WHEN 'sted' THEN PERFORM 1 FROM sted WHERE stedid = p_id FOR KEY SHARE;
      WHEN 'typer' THEN PERFORM 1 FROM typer WHERE typeid = p_id FOR KEY SHARE;
      WHEN 'folkegrupper' THEN PERFORM 1 FROM folkegrupper WHERE folkegruppeid = p_id FOR KEY SHARE;
    END CASE;
    IF FOUND THEN
      RETURN true;
    END IF;
  END LOOP;
  RETURN false;
END
$$;
ALTER FUNCTION kav_museum_package.relasjon_tabeller(text, text) OWNER TO kav_museum_eigar;
ALTER FUNCTION kav_museum_package.laas_navngitt_rad(bigint, text[]) OWNER TO kav_museum_eigar;
REVOKE ALL ON FUNCTION kav_museum_package.relasjon_tabeller(text, text),
  kav_museum_package.laas_navngitt_rad(bigint, text[]) FROM PUBLIC;

-- The kinds the routines make most are looked up here at once, one key
-- each; any other kind goes through relasjon_tabeller.
CREATE FUNCTION relasjon_navngir_rader() RETURNS trigger
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $fn$
DECLARE
  v_finnes boolean;
BEGIN
  CASE NEW.typerelasjon
    WHEN 'har attributt' THEN
      v_finnes := EXISTS (SELECT 1 FROM hendelser WHERE hid = NEW.fra_id FOR KEY SHARE)
              AND EXISTS (SELECT 1 FROM attributter WHERE attributtid = NEW.til_id FOR KEY SHARE);
    WHEN 'har hendelse' THEN
      v_finnes := (EXISTS (SELECT 1 FROM object WHERE objectid = NEW.fra_id FOR KEY SHARE)
                   OR EXISTS (SELECT 1 FROM sted WHERE stedid = NEW.fra_id FOR KEY SHARE))
              AND EXISTS (SELECT 1 FROM hendelser WHERE hid = NEW.til_id FOR KEY SHARE);
    WHEN 'har materiale' THEN
      v_finnes := EXISTS (SELECT 1 FROM typer WHERE typeid = NEW.fra_id FOR KEY SHARE)
              AND EXISTS (SELECT 1 FROM hendelser WHERE hid = NEW.til_id FOR KEY SHARE);
    ELSE
      v_finnes := kav_museum_package.laas_navngitt_rad(NEW.fra_id,
                    kav_museum_package.relasjon_tabeller(NEW.typerelasjon, 'fra'))
              AND kav_museum_package.laas_navngitt_rad(NEW.til_id,
                    kav_museum_package.relasjon_tabeller(NEW.typerelasjon, 'til'));
  END CASE;
  IF NOT v_finnes THEN
    RAISE EXCEPTION USING ERRCODE = 'foreign_key_violation',
      MESSAGE = format('ORA-20004: Relasjonen «%s» fra %s til %s viser til en rad som ikke finnes.',
                       NEW.typerelasjon, NEW.fra_id, NEW.til_id);
  END IF;
  RETURN NULL;
END
$fn$;
REVOKE ALL ON FUNCTION relasjon_navngir_rader() FROM PUBLIC;
ALTER FUNCTION relasjon_navngir_rader() OWNER TO kav_museum_eigar;

CREATE TRIGGER relasjon_navngir_rader
  AFTER INSERT OR UPDATE OF fra_id, til_id, typerelasjon ON relasjon
  FOR EACH ROW EXECUTE FUNCTION relasjon_navngir_rader();

-- A row a relation names is neither deleted nor given another key. The
-- trigger runs once the row is locked for the delete or update, so a
-- relation another user made meanwhile is seen once he has committed; its
-- name puts it after a table's own refusals (triggers run in name order:
-- a storage place is refused as such, sted_slettes_ikke).
-- TG_ARGV[0]: the key column.
CREATE FUNCTION navngitt_rad_blir() RETURNS trigger
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $fn$
DECLARE
  v_rad jsonb := to_jsonb(OLD);
  v_id bigint := (to_jsonb(OLD) ->> TG_ARGV[0])::bigint;
  v_antall bigint;
  v_typer text;
  v_navn text;
  v_den text := 'den';
BEGIN
  SELECT count(*), string_agg(DISTINCT r.typerelasjon, ', ') INTO v_antall, v_typer
    FROM relasjon r WHERE r.fra_id = v_id OR r.til_id = v_id;
  IF v_antall = 0 THEN
    RETURN CASE TG_OP WHEN 'DELETE' THEN OLD ELSE NEW END;
  END IF;
  v_navn := CASE TG_TABLE_NAME
              WHEN 'sted' THEN format('Stedet «%s»', v_rad ->> 'stedtekst')
              WHEN 'folkegrupper' THEN format('Folkegruppen «%s»', v_rad ->> 'folkegruppe')
              WHEN 'person' THEN format('Personen «%s»', v_rad ->> 'navn')
              WHEN 'object' THEN format('Gjenstanden med id %s', v_id)
              WHEN 'hendelser' THEN format('Hendelsen med id %s', v_id)
              ELSE format('Raden med id %s i %s', v_id, TG_TABLE_NAME)
            END;
  IF TG_TABLE_NAME = 'sted' THEN
    v_den := 'det';
  END IF;
  RAISE EXCEPTION USING ERRCODE = 'foreign_key_violation',
    MESSAGE = format('ORA-20004: %s kan ikke %s, for %s %s viser til %s (%s).', v_navn,
                     CASE TG_OP WHEN 'DELETE' THEN 'slettes' ELSE 'få ny nøkkel' END,
                     v_antall, CASE WHEN v_antall = 1 THEN 'relasjon' ELSE 'relasjoner' END, v_den, v_typer);
END
$fn$;
REVOKE ALL ON FUNCTION navngitt_rad_blir() FROM PUBLIC;
ALTER FUNCTION navngitt_rad_blir() OWNER TO kav_museum_eigar;

DO $$
DECLARE
  t record;
BEGIN
  FOR t IN SELECT * FROM (VALUES ('object', 'objectid'), ('hendelser', 'hid'), ('attributter', 'attributtid'),
                                 ('appelations', 'appid'), ('appellation', 'appid'), ('strings', 'id'),
                                 ('time_span', 'timespanid'), ('time_primitive', 'tp_id'),
                                 ('person', 'objectid'), ('sted', 'stedid'), ('typer', 'typeid'),
                                 ('folkegrupper', 'folkegruppeid')) v (tabell, nokkel) LOOP
    EXECUTE format('CREATE TRIGGER vist_til_rad_slettes BEFORE DELETE ON kav_museum.%I '
                   'FOR EACH ROW EXECUTE FUNCTION kav_museum.navngitt_rad_blir(%L)', t.tabell, t.nokkel);
    EXECUTE format('CREATE TRIGGER vist_til_rad_ny_nokkel BEFORE UPDATE OF %I ON kav_museum.%I '
                   'FOR EACH ROW WHEN (OLD.%I IS DISTINCT FROM NEW.%I) '
                   'EXECUTE FUNCTION kav_museum.navngitt_rad_blir(%L)',
                   t.nokkel, t.tabell, t.nokkel, t.nokkel, t.nokkel);
  END LOOP;
END
$$;

-- The owner locks the rows a relation names (FOR KEY SHARE, which takes an
-- update right on the table); it updates no key.
GRANT UPDATE (appid) ON appelations TO kav_museum_eigar;
GRANT UPDATE (typeid) ON typer TO kav_museum_eigar;
GRANT UPDATE (folkegruppeid) ON folkegrupper TO kav_museum_eigar;

-- The invariant check: relations that name nothing.
-- relasjon_uten_rad: one row per relation an end of which names no row, by
-- the relation's id.
CREATE FUNCTION kav_invarianter.relasjon_uten_rad()
RETURNS TABLE (id bigint, detalj text)
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  WITH rad AS (
    SELECT objectid AS id, 'object' AS tabell FROM object
    UNION ALL SELECT hid, 'hendelser' FROM hendelser
    UNION ALL SELECT attributtid, 'attributter' FROM attributter
    UNION ALL SELECT appid, 'appelations' FROM appelations
    UNION ALL SELECT appid, 'appellation' FROM appellation
    UNION ALL SELECT id, 'strings' FROM strings
    UNION ALL SELECT timespanid, 'time_span' FROM time_span
    UNION ALL SELECT tp_id, 'time_primitive' FROM time_primitive
    UNION ALL SELECT objectid, 'person' FROM person
    UNION ALL SELECT stedid, 'sted' FROM sted
    UNION ALL SELECT typeid, 'typer' FROM typer
    UNION ALL SELECT folkegruppeid, 'folkegrupper' FROM folkegrupper
  )
  SELECT e.relasjontypeid,
         format('Relasjonen «%s» fra %s til %s viser til %s, som ikke finnes.', e.typerelasjon, e.fra_id, e.til_id,
                string_agg(e.id::text, ' og ' ORDER BY e.ende))
    FROM (SELECT r.*, v.ende, v.id
            FROM relasjon r CROSS JOIN LATERAL (VALUES ('fra', r.fra_id), ('til', r.til_id)) v (ende, id)) e
   WHERE NOT EXISTS (SELECT 1 FROM rad x
                      WHERE x.id = e.id
                        AND x.tabell = ANY (coalesce(kav_museum_package.relasjon_tabeller(e.typerelasjon, e.ende),
                                                     ARRAY[x.tabell])))
   GROUP BY e.relasjontypeid, e.typerelasjon, e.fra_id, e.til_id
$$;

CREATE OR REPLACE FUNCTION kav_invarianter.kontroller()
RETURNS TABLE (invariant text, id bigint, detalj text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  IF NOT pg_has_role(session_user, 'kav_metadata_admin', 'MEMBER') THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = 'Bare administratorer kan kontrollere reglene for samlingens data.';
  END IF;
  RETURN QUERY
    SELECT b.invariant, b.id, b.detalj FROM (
      SELECT 'museumsnr_finnes' AS invariant, x.id, x.detalj FROM kav_invarianter.museumsnr_finnes() x
      UNION ALL
      SELECT 'dwh_lik_graf', x.id, x.detalj FROM kav_invarianter.dwh_lik_graf() x
      UNION ALL
      SELECT 'avsluttet_i_dwh', x.id, x.detalj FROM kav_invarianter.avsluttet_i_dwh() x
      UNION ALL
      SELECT 'erstattet_av_gjenstand', x.id, x.detalj FROM kav_invarianter.erstattet_av_gjenstand() x
      UNION ALL
      SELECT 'strekkode_en_ting', x.id, x.detalj FROM kav_invarianter.strekkode_en_ting() x
      UNION ALL
      SELECT 'museumsnr_unikt', x.id, x.detalj FROM kav_invarianter.museumsnr_unikt() x
      UNION ALL
      SELECT 'sted_i_seg_selv', x.id, x.detalj FROM kav_invarianter.sted_i_seg_selv() x
      UNION ALL
      SELECT 'sted_en_forelder', x.id, x.detalj FROM kav_invarianter.sted_en_forelder() x
      UNION ALL
      SELECT 'relasjon_uten_rad', x.id, x.detalj FROM kav_invarianter.relasjon_uten_rad() x
      UNION ALL
      SELECT 'forberedt_transaksjon', x.id, x.detalj FROM kav_invarianter.forberedt_transaksjon() x
    ) b
    ORDER BY 1, 2, 3;
END
$$;

ALTER FUNCTION kav_invarianter.relasjon_uten_rad() OWNER TO kav_museum_eigar;
REVOKE ALL ON FUNCTION kav_invarianter.relasjon_uten_rad() FROM PUBLIC;

-- The number check.
-- A museum number with its sub-number belongs to one current object,
-- compared by their keys (museumsnr_nokkel), whatever path gives it: a
-- number linked to an object's identifier assignment, an assignment linked
-- to an object, a number changed, an ended object brought back. Checked at
-- the commit, when a merge or split has ended its sources (a new object may
-- take a source's number). Each key is locked as the routines lock it
-- (museumsnr_tildeling, rows only the package's owner can lock), so of two
-- sessions that give one number the second sees the first's once it has
-- committed, and is refused. Only what is written is checked: look-alike
-- numbers a database held before the rule stand until they are edited (the
-- upgrade names them, as the invariant check does).
CREATE OR REPLACE FUNCTION museumsnr_unik() RETURNS trigger
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
SET lock_timeout = '2s'
AS $fn$
DECLARE
  v_objekter bigint[];
  v_oid bigint;
  n record;
  v_eier bigint;
BEGIN
  IF TG_TABLE_NAME = 'appelations' THEN
    SELECT array_agg(o.fra_id) INTO v_objekter
      FROM relasjon rm JOIN relasjon o ON o.til_id = rm.fra_id AND o.typerelasjon = 'har hendelse'
     WHERE rm.til_id = NEW.appid AND rm.typerelasjon = 'har museumsnummer';
  ELSIF TG_OP = 'DELETE' THEN
    IF OLD.typerelasjon = 'erstattet av' THEN
      v_objekter := ARRAY[OLD.fra_id];
    ELSIF OLD.typerelasjon = 'har museumsnummer' THEN
      SELECT array_agg(o.fra_id) INTO v_objekter FROM relasjon o
       WHERE o.til_id = OLD.fra_id AND o.typerelasjon = 'har hendelse';
    END IF;
  ELSIF NEW.typerelasjon = 'har hendelse' THEN
    -- Only an assignment that holds numbers gives the object one, and a new
    -- link only when it is the object's current one: a merge links the
    -- sources' older assignments to the new object as its history. What
    -- makes another assignment current fires this trigger itself.
    IF TG_OP = 'INSERT' THEN
      IF NEW.til_id = kav_museum_package.dwh_finnhendelse_for_objekt(NEW.fra_id, 'IDENTIFIERASSIGNMENT') THEN
        v_objekter := ARRAY[NEW.fra_id];
      END IF;
    ELSIF EXISTS (SELECT 1 FROM relasjon WHERE fra_id = NEW.til_id AND typerelasjon = 'har museumsnummer') THEN
      v_objekter := ARRAY[NEW.fra_id];
    END IF;
  ELSIF NEW.typerelasjon = 'har museumsnummer' THEN
    SELECT array_agg(o.fra_id) INTO v_objekter FROM relasjon o
     WHERE o.til_id = NEW.fra_id AND o.typerelasjon = 'har hendelse'
       AND (TG_OP <> 'INSERT'
            OR NEW.fra_id = kav_museum_package.dwh_finnhendelse_for_objekt(o.fra_id, 'IDENTIFIERASSIGNMENT'));
  END IF;
  IF TG_OP = 'UPDATE' AND TG_TABLE_NAME = 'relasjon' THEN
    -- A relation changed in place: whatever its old row gave up counts too.
    v_objekter := v_objekter || ARRAY[OLD.fra_id, NEW.fra_id];
  END IF;
  FOREACH v_oid IN ARRAY coalesce(v_objekter, '{}') LOOP
    CONTINUE WHEN NOT EXISTS (SELECT 1 FROM object WHERE objectid = v_oid)
               OR kav_museum_package.er_erstattet(v_oid);
    FOR n IN SELECT DISTINCT kav_museum_package.museumsnr_nokkel(a.museumsnr) AS nr,
                    kav_museum_package.museumsnr_nokkel(a.unr) AS unr,
                    a.museumsnr || coalesce('/' || nullif(a.unr, ''), '') AS tekst
               FROM relasjon rm JOIN appelations a ON a.appid = rm.til_id
              WHERE rm.fra_id = kav_museum_package.dwh_finnhendelse_for_objekt(v_oid, 'IDENTIFIERASSIGNMENT')
                AND rm.typerelasjon = 'har museumsnummer'
              ORDER BY 1, 2 LOOP
      BEGIN
        INSERT INTO museumsnr_tildeling (museumsnr, unr) VALUES (n.nr, n.unr) ON CONFLICT DO NOTHING;
        PERFORM 1 FROM museumsnr_tildeling t WHERE t.museumsnr = n.nr AND t.unr = n.unr FOR UPDATE;
      EXCEPTION WHEN lock_not_available THEN
        RAISE EXCEPTION USING ERRCODE = 'raise_exception', MESSAGE = format(
          'ORA-20004: En annen bruker holder på å gi museumsnummeret %s til en gjenstand (ulagrede endringer). Prøv igjen når endringene er lagret eller angret.',
          n.tekst);
      END;
      SELECT min(o.fra_id) INTO v_eier
        FROM appelations a
        JOIN relasjon rm ON rm.til_id = a.appid AND rm.typerelasjon = 'har museumsnummer'
        JOIN relasjon o ON o.til_id = rm.fra_id AND o.typerelasjon = 'har hendelse'
       WHERE kav_museum_package.museumsnr_nokkel(a.museumsnr) = n.nr
         AND kav_museum_package.museumsnr_nokkel(a.unr) = n.unr AND o.fra_id <> v_oid
         AND EXISTS (SELECT 1 FROM object x WHERE x.objectid = o.fra_id)
         AND NOT kav_museum_package.er_erstattet(o.fra_id)
         AND rm.fra_id = kav_museum_package.dwh_finnhendelse_for_objekt(o.fra_id, 'IDENTIFIERASSIGNMENT');
      IF v_eier IS NOT NULL THEN
        RAISE EXCEPTION USING ERRCODE = 'raise_exception', MESSAGE = format(
          'ORA-20004: Museumsnummeret %s tilhører allerede gjenstanden med id %s%s.', n.tekst, v_eier,
          coalesce(' (' || (SELECT d.gjenstandsterm FROM dwh_klassifikasjon_morlend d
                             WHERE d.objectid = v_eier) || ')', ''));
      END IF;
    END LOOP;
  END LOOP;
  RETURN NULL;
END
$fn$;

DO $$
DECLARE
  n bigint;
BEGIN
  SELECT count(*) INTO n FROM kav_invarianter.relasjon_uten_rad();
  IF n > 0 THEN
    RAISE NOTICE '% relasjoner viser til rader som ikke finnes; de er beholdt, og kav_invarianter.kontroller() nevner dem (relasjon_uten_rad).', n;
  END IF;
END
$$;
