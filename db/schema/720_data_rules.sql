-- The collection's rules held by the data itself, whatever path writes it: a
-- routine, a window's dataset or a plain statement. The routines keep their
-- own checks (they lock the object first and give the texts the windows
-- show); the triggers below give the same texts and hold the rules for every
-- other path, the routines' owner included. They read with plain snapshots
-- and take no lock of their own, so a writer's statement that fires them
-- holds nothing another user waits for; what a writer may write at all is
-- held by the grants. The checks of the graph run as the museum package's
-- owner (their helpers are the package's, granted to nobody), whoever's
-- statement fires them: a trigger refuses or passes, and gives its caller
-- nothing else.
SET search_path TO kav_museum, public;

-- ---------------------------------------------------------------------------
-- A closed revision and the work of an ended object.

-- Refuses a change to what hangs on the event P_HID when that is a closed
-- storage revision, or the history of an object a merge or split has ended
-- (krev_gjeldende: an event the new object shares and has none of its own
-- kind of passes).
CREATE FUNCTION kav_museum_package.krev_endringsbar_hendelse(p_hid bigint)
RETURNS void
LANGUAGE plpgsql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  IF p_hid IS NULL OR NOT EXISTS (SELECT 1 FROM hendelser WHERE hid = p_hid) THEN
    RETURN;
  END IF;
  IF EXISTS (SELECT 1 FROM hendelser WHERE hid = p_hid AND avsluttet = '1'
                                       AND hendelsetype = 'KLASSIFIKASJON') THEN
    PERFORM kav_museum_package.feil('Revisjonen er avsluttet. Ingen endringer kan gjøres');
  END IF;
  PERFORM kav_museum_package.krev_gjeldende(p_hid);
END
$$;
ALTER FUNCTION kav_museum_package.krev_endringsbar_hendelse(bigint) OWNER TO kav_museum_eigar;
REVOKE ALL ON FUNCTION kav_museum_package.krev_endringsbar_hendelse(bigint) FROM PUBLIC;

-- A revision's content: its attributes ('har attributt'), materials ('har
-- materiale'), notes ('has_note'), reviser ('ble klassifisert av') and dates
-- ('har tidsrom' to its span, 'har tidspunkt' from the span to a date). An
-- item's link to its event, a label, an ended object's successors, the
-- storage tree and the place links of an event are no revision's content:
-- a merge links the sources' events to the new object, and a label may be
-- printed on any event.
CREATE FUNCTION hendelse_rad_laas() RETURNS trigger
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
REVOKE ALL ON FUNCTION hendelse_rad_laas() FROM PUBLIC;
ALTER FUNCTION hendelse_rad_laas() OWNER TO kav_museum_eigar;

-- New attribute, span and date rows hang on nothing until a relation links
-- them, so only the relation is checked when it is made.
CREATE TRIGGER hendelse_rad_laas
  AFTER INSERT OR UPDATE OR DELETE ON relasjon
  FOR EACH ROW EXECUTE FUNCTION hendelse_rad_laas();
CREATE TRIGGER hendelse_rad_laas
  AFTER UPDATE OR DELETE ON attributter
  FOR EACH ROW EXECUTE FUNCTION hendelse_rad_laas();
CREATE TRIGGER hendelse_rad_laas
  AFTER UPDATE OR DELETE ON time_span
  FOR EACH ROW EXECUTE FUNCTION hendelse_rad_laas();
CREATE TRIGGER hendelse_rad_laas
  AFTER UPDATE OR DELETE ON time_primitive
  FOR EACH ROW EXECUTE FUNCTION hendelse_rad_laas();

-- ---------------------------------------------------------------------------
-- The storage tree: a place lies in one place at most, and never inside
-- itself. A move (strekkoder.flyttobject) removes the old 'del av' before it
-- makes the new one, with the texts it gives itself.
CREATE FUNCTION sted_i_treet() RETURNS trigger
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $fn$
BEGIN
  IF NEW.fra_id = NEW.til_id THEN
    RAISE EXCEPTION USING ERRCODE = 'raise_exception',
      MESSAGE = 'ORA-20004: Et sted kan ikke flyttes inn i seg selv.';
  END IF;
  IF (SELECT count(*) FROM relasjon WHERE fra_id = NEW.fra_id AND typerelasjon = 'del av') > 1 THEN
    RAISE EXCEPTION USING ERRCODE = 'raise_exception',
      MESSAGE = format('ORA-20004: Stedet %s ligger allerede i et annet sted, og et sted kan bare ligge i ett.',
                       coalesce((SELECT quote_literal(stedtekst) FROM sted WHERE stedid = NEW.fra_id),
                                NEW.fra_id::text));
  END IF;
  IF EXISTS (SELECT 1 FROM kav_museum_package.sti_opp(NEW.til_id) s WHERE s.stedid = NEW.fra_id) THEN
    RAISE EXCEPTION USING ERRCODE = 'raise_exception',
      MESSAGE = 'ORA-20004: Et sted kan ikke flyttes inn i et sted som ligger i det selv.';
  END IF;
  RETURN NULL;
END
$fn$;
REVOKE ALL ON FUNCTION sted_i_treet() FROM PUBLIC;
ALTER FUNCTION sted_i_treet() OWNER TO kav_museum_eigar;

CREATE TRIGGER sted_i_treet
  AFTER INSERT OR UPDATE ON relasjon
  FOR EACH ROW WHEN (NEW.typerelasjon = 'del av')
  EXECUTE FUNCTION sted_i_treet();

-- A storage place is never deleted: its barcode, moves and the objects'
-- history name it. Refused before the row is touched, and the refusal ends
-- the statement, so a writer's DELETE holds no place's row.
CREATE FUNCTION sted_slettes_ikke() RETURNS trigger
LANGUAGE plpgsql
SET search_path = kav_museum, pg_catalog, pg_temp
AS $fn$
BEGIN
  IF EXISTS (SELECT 1 FROM stedstyper t WHERE t.stedstype = OLD.stedstype AND t.er_magasin = '1') THEN
    RAISE EXCEPTION USING ERRCODE = 'raise_exception',
      MESSAGE = format('ORA-20004: Magasinstedet %s kan ikke slettes.', quote_literal(OLD.stedtekst));
  END IF;
  RETURN OLD;
END
$fn$;
REVOKE ALL ON FUNCTION sted_slettes_ikke() FROM PUBLIC;

CREATE TRIGGER sted_slettes_ikke
  BEFORE DELETE ON sted
  FOR EACH ROW EXECUTE FUNCTION sted_slettes_ikke();

-- ---------------------------------------------------------------------------
-- A barcode names one item, compared as a scanner reads it
-- (kav_museum_package.strekkode_nokkel). The codes are the items' own ids, so
-- two items never make the same one by the routines; the trigger holds the
-- rule for an event shared by two items and for a code written by hand.
CREATE INDEX appellation_strekkode_nokkel ON appellation (kav_museum_package.strekkode_nokkel(app_verdi))
  WHERE app_type = 'strekkode';

CREATE FUNCTION strekkode_en_ting() RETURNS trigger
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $fn$
DECLARE
  v_kode text;
  v_ting bigint[];
  v_koder text[];
BEGIN
  -- The codes the new row gives an item: the code itself, or those of the
  -- event the relation links.
  IF TG_TABLE_NAME = 'appellation' THEN
    v_koder := ARRAY[kav_museum_package.strekkode_nokkel(NEW.app_verdi)];
  ELSE
    SELECT array_agg(DISTINCT kav_museum_package.strekkode_nokkel(a.app_verdi)) INTO v_koder
      FROM relasjon r JOIN appellation a ON a.appid = r.til_id AND a.app_type = 'strekkode'
     WHERE r.typerelasjon = 'har strekkodeid'
       AND r.fra_id = CASE NEW.typerelasjon WHEN 'har hendelse' THEN NEW.til_id ELSE NEW.fra_id END;
  END IF;
  FOREACH v_kode IN ARRAY coalesce(v_koder, '{}')
  LOOP
    SELECT array_agg(DISTINCT t.fra_id ORDER BY t.fra_id) INTO v_ting
      FROM appellation a
      JOIN relasjon r ON r.til_id = a.appid AND r.typerelasjon = 'har strekkodeid'
      JOIN relasjon t ON t.til_id = r.fra_id AND t.typerelasjon = 'har hendelse'
     WHERE a.app_type = 'strekkode' AND kav_museum_package.strekkode_nokkel(a.app_verdi) = v_kode;
    IF cardinality(v_ting) > 1 THEN
      RAISE EXCEPTION USING ERRCODE = 'raise_exception',
        MESSAGE = format('ORA-20004: Strekkoden %s hører til både %s, og en strekkode skal bare høre til én ting.',
                         quote_literal(v_kode),
                         (SELECT string_agg(CASE WHEN s.stedid IS NOT NULL THEN format('stedet «%s»', s.stedtekst)
                                                 ELSE 'gjenstanden ' || kav_museum_package.objektnavn(i) END,
                                            ' og ' ORDER BY i)
                            FROM unnest(v_ting) i LEFT JOIN sted s ON s.stedid = i));
    END IF;
  END LOOP;
  RETURN NULL;
END
$fn$;
REVOKE ALL ON FUNCTION strekkode_en_ting() FROM PUBLIC;
ALTER FUNCTION strekkode_en_ting() OWNER TO kav_museum_eigar;

CREATE TRIGGER strekkode_en_ting
  AFTER INSERT OR UPDATE ON relasjon
  FOR EACH ROW WHEN (NEW.typerelasjon IN ('har strekkodeid', 'har hendelse'))
  EXECUTE FUNCTION strekkode_en_ting();
CREATE TRIGGER strekkode_en_ting
  AFTER INSERT OR UPDATE OF app_verdi, app_type ON appellation
  FOR EACH ROW WHEN (NEW.app_type = 'strekkode')
  EXECUTE FUNCTION strekkode_en_ting();

-- ---------------------------------------------------------------------------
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
CREATE FUNCTION museumsnr_unik() RETURNS trigger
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
    -- (An event that holds no number is none: the lookup of the current
    -- assignment is left out for the object's other events.)
    IF TG_OP = 'INSERT' THEN
      IF EXISTS (SELECT 1 FROM relasjon WHERE fra_id = NEW.til_id AND typerelasjon = 'har museumsnummer') THEN
        IF NEW.til_id = kav_museum_package.dwh_finnhendelse_for_objekt(NEW.fra_id, 'IDENTIFIERASSIGNMENT') THEN
          v_objekter := ARRAY[NEW.fra_id];
        END IF;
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
REVOKE ALL ON FUNCTION museumsnr_unik() FROM PUBLIC;
ALTER FUNCTION museumsnr_unik() OWNER TO kav_museum_eigar;

CREATE CONSTRAINT TRIGGER museumsnr_unik_ny
  AFTER INSERT ON relasjon
  DEFERRABLE INITIALLY DEFERRED
  FOR EACH ROW WHEN (NEW.typerelasjon IN ('har museumsnummer', 'har hendelse'))
  EXECUTE FUNCTION museumsnr_unik();
CREATE CONSTRAINT TRIGGER museumsnr_unik_endret
  AFTER UPDATE ON relasjon
  DEFERRABLE INITIALLY DEFERRED
  FOR EACH ROW WHEN (OLD.* IS DISTINCT FROM NEW.*)
  EXECUTE FUNCTION museumsnr_unik();
CREATE CONSTRAINT TRIGGER museumsnr_unik_fjernet
  AFTER DELETE ON relasjon
  DEFERRABLE INITIALLY DEFERRED
  FOR EACH ROW WHEN (OLD.typerelasjon IN ('har museumsnummer', 'erstattet av'))
  EXECUTE FUNCTION museumsnr_unik();
CREATE CONSTRAINT TRIGGER museumsnr_unik
  AFTER UPDATE OF museumsnr, unr ON appelations
  DEFERRABLE INITIALLY DEFERRED
  FOR EACH ROW EXECUTE FUNCTION museumsnr_unik();
