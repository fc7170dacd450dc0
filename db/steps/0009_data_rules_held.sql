-- The collection's rules held by the data, whatever path writes (schema 595,
-- 600, 710 and 720): a closed revision's attributes, materials, notes,
-- reviser and dates, and the work of an object a merge or split has ended,
-- refuse every path's change, the routines' owner included; an ended
-- object's whole row is held, also the type of one that was the only one of
-- its type; a place lies in one place and never inside itself; a storage
-- place is never deleted (a writer's DELETE of one no longer holds its row);
-- a barcode names one item. Only new writes are checked: what a database
-- holds already stands, and the invariant check names it.
SET search_path TO kav_museum, public;

-- Closing sets the end date before the flag, so that the closed revision's
-- dates are never changed.
CREATE OR REPLACE PROCEDURE kav_museum_package.avslutthendelseornot(i_hid bigint, i_avslutt boolean)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_oid bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  IF i_avslutt IS NULL THEN
    PERFORM kav_museum_package.feil('Det er ikke sagt om revisjonen skal avsluttes.');
  END IF;
  v_oid := kav_museum_package.eier_av_hendelse(i_hid);
  IF v_oid IS NULL OR NOT EXISTS (SELECT 1 FROM hendelser
                                   WHERE hid = i_hid AND hendelsetype = 'KLASSIFIKASJON') THEN
    PERFORM kav_museum_package.feil(format('Hendelsen %s er ingen magasinrevisjon av en gjenstand.',
                                           coalesce(i_hid::text, '(tom)')));
  END IF;
  PERFORM kav_museum_package.laas_objekter_nowait(ARRAY[v_oid]);
  PERFORM kav_museum_package.krev_gjeldende(i_hid);
  -- A closed revision's dates do not change (hendelse_rad_laas): the end
  -- date is set before the flag, and cleared after it is opened.
  IF NOT i_avslutt THEN
    UPDATE hendelser SET avsluttet = '0' WHERE hid = i_hid;
  END IF;
  UPDATE time_span t SET sluttdato = CASE WHEN i_avslutt THEN localtimestamp(0) END
    FROM relasjon r
   WHERE r.fra_id = i_hid AND r.typerelasjon = 'har tidsrom' AND t.timespanid = r.til_id;
  IF i_avslutt THEN
    UPDATE hendelser SET avsluttet = '1' WHERE hid = i_hid;
  END IF;
  PERFORM kav_museum_package.dwh_rekn(v_oid);
END
$$;

-- The ended object's row.
DROP TRIGGER object_erstattet_laas ON object;
-- An object a merge or split has ended is kept as it was, whatever path
-- writes: its lock flag, type, remark and dates are refused with the text
-- the routines give for an ended object (no routine changes an ended
-- object's row). What legitimately moves an ended object is a merge of two
-- object types in the reference-table editor (metoder.merge_entities, with
-- a writer's own rights): every object of the merged-away type moves, in one
-- statement, and the type is deleted after it. So a change of the type alone
-- is refused at the end of the statement when other objects keep the old
-- type, and otherwise at the commit unless the old type is gone by then:
-- the ended object that was the only one of its type is held too.
CREATE OR REPLACE FUNCTION object_erstattet_laas() RETURNS trigger
LANGUAGE plpgsql
SET search_path = kav_museum, pg_catalog
AS $fn$
DECLARE
  v_melding text;
BEGIN
  IF NOT EXISTS (SELECT 1 FROM relasjon WHERE fra_id = OLD.objectid AND typerelasjon = 'erstattet av') THEN
    RETURN NULL;
  END IF;
  IF TG_NAME = 'object_erstattet_type' THEN
    IF NOT EXISTS (SELECT 1 FROM objecttyper WHERE objecttypeid = OLD.objecttypeid) THEN
      RETURN NULL;
    END IF;
  ELSIF to_jsonb(OLD) - 'objecttypeid' - 'logg#bruker' - 'logg#dato'
          = to_jsonb(NEW) - 'objecttypeid' - 'logg#bruker' - 'logg#dato'
        AND (OLD.objecttypeid = NEW.objecttypeid
             OR NOT EXISTS (SELECT 1 FROM object WHERE objecttypeid = OLD.objecttypeid)) THEN
    RETURN NULL;
  END IF;
  SELECT g.melding INTO v_melding FROM erstattet_gjenstand g WHERE g.objectid = OLD.objectid;
  RAISE EXCEPTION USING ERRCODE = 'raise_exception',
    MESSAGE = 'ORA-20004: ' || coalesce(v_melding, format(
      'Gjenstanden %s er slått sammen eller delt, og kan ikke endres.', OLD.objectid));
END
$fn$;
REVOKE ALL ON FUNCTION object_erstattet_laas() FROM PUBLIC;

CREATE CONSTRAINT TRIGGER object_erstattet_laas
  AFTER UPDATE ON object
  FOR EACH ROW
  WHEN (OLD.* IS DISTINCT FROM NEW.*)
  EXECUTE FUNCTION object_erstattet_laas();

CREATE CONSTRAINT TRIGGER object_erstattet_type
  AFTER UPDATE OF objecttypeid ON object
  DEFERRABLE INITIALLY DEFERRED
  FOR EACH ROW
  WHEN (OLD.objecttypeid IS DISTINCT FROM NEW.objecttypeid)
  EXECUTE FUNCTION object_erstattet_laas();

-- A barcode as a scanner reads it: upper-cased, without blanks and the
-- characters that print as nothing (no-break, zero-width, ideographic space,
-- TAB, line feed, soft hyphen ...). Two codes with the same key name one item
-- (db/720); the key is computed for every code anyone who may write codes
-- writes, the collection generator's administrators too.
CREATE FUNCTION kav_museum_package.strekkode_nokkel(p_kode text)
RETURNS text
LANGUAGE sql
IMMUTABLE
PARALLEL SAFE
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT upper(regexp_replace(p_kode,
    '[\u0009-\u000d\u0020\u0085\u00a0\u00ad\u1680\u180e\u2000-\u200f\u2028-\u202f\u205f-\u2064\u3000\ufeff]',
    '', 'g'))
$$;

ALTER FUNCTION kav_museum_package.strekkode_nokkel(text) OWNER TO kav_museum_eigar;
REVOKE ALL ON FUNCTION kav_museum_package.strekkode_nokkel(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION kav_museum_package.strekkode_nokkel(text) TO kav_les;

CREATE OR REPLACE FUNCTION kav_invarianter.strekkode_som_lest(p_kode text)
RETURNS text
LANGUAGE sql
IMMUTABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT kav_museum_package.strekkode_nokkel(p_kode)
$$;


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
SET search_path = kav_museum, pg_catalog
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

-- A demo database's collection generator makes its events after the
-- relations that hang on them, which the rules above refuse on a closed
-- revision.
DO $do$
BEGIN
  IF to_regprocedure('kav_museum.generate_collection(integer)') IS NOT NULL THEN
    EXECUTE $gen$
CREATE OR REPLACE FUNCTION generate_collection(n integer DEFAULT 1000000) RETURNS integer
LANGUAGE plpgsql
SET search_path = kav_museum, public
AS $fn$
DECLARE
  k CONSTANT integer := 24;        -- ids reserved per object (slots below)
  kr CONSTANT integer := 27;       -- relation ids reserved per object
  idbase bigint;
  relbase bigint;
  mnrbase bigint;
  n_box integer; n_shelf integer; n_rev integer; n_geo integer; n_foto integer; n_bibl integer;
  t_main bigint; t_dep bigint; t_lan bigint;
  box_ids bigint[]; shelf_ids bigint[]; rev_ids bigint[]; geo_ids bigint[]; foto_ids bigint[]; bibl_ids bigint[];
  bilder bytea[];
  n_term integer;
  fast boolean;
  old_role text := current_setting('session_replication_role');
  bad text;
BEGIN
  IF n IS NULL OR n < 0 THEN
    RAISE EXCEPTION 'generate_collection: n must be 0 or more (got %)', n;
  END IF;
  IF n = 0 THEN
    RETURN 0;
  END IF;

  -- What the collection is built from: storage places, staff, places of use,
  -- photographers, literature and the object kinds (see the demo data).
  SELECT array_agg(stedid ORDER BY stedid) INTO box_ids FROM sted WHERE stedstype = 'BOKS';
  SELECT array_agg(stedid ORDER BY stedid) INTO shelf_ids FROM sted WHERE stedstype = 'HYLLE';
  SELECT array_agg(objectid ORDER BY objectid) INTO rev_ids FROM person
   WHERE yrke IN ('Konservator', 'Magasinforvalter', 'Registrator', 'Museumstekniker');
  SELECT array_agg(stedid ORDER BY stedid) INTO geo_ids FROM sted WHERE stedstype = 'LOKALITET';
  SELECT array_agg(objectid ORDER BY objectid) INTO foto_ids FROM person WHERE yrke = 'Fotograf';
  SELECT array_agg(bibl_id ORDER BY bibl_id) INTO bibl_ids FROM bibl_litt;
  SELECT objecttypeid INTO t_main FROM objecttyper WHERE objecttype = 'morlendgjenstand';
  SELECT objecttypeid INTO t_dep FROM objecttyper WHERE objecttype = 'depositumgjenstand';
  SELECT objecttypeid INTO t_lan FROM objecttyper WHERE objecttype = 'innlånt gjenstand';
  n_box := coalesce(array_length(box_ids, 1), 0);
  n_shelf := coalesce(array_length(shelf_ids, 1), 0);
  n_rev := coalesce(array_length(rev_ids, 1), 0);
  n_geo := coalesce(array_length(geo_ids, 1), 0);
  n_foto := coalesce(array_length(foto_ids, 1), 0);
  n_bibl := coalesce(array_length(bibl_ids, 1), 0);
  IF n_box = 0 OR n_shelf = 0 OR n_rev = 0 OR n_geo = 0 OR n_foto = 0 OR t_main IS NULL
     OR t_dep IS NULL OR t_lan IS NULL
     OR NOT EXISTS (SELECT 1 FROM materialer) THEN
    RAISE EXCEPTION 'generate_collection: the reference data is missing (storage boxes and shelves, staff, places of use, photographers, materials, object kinds)';
  END IF;
  bilder := ARRAY[
    decode('iVBORw0KGgoAAAANSUhEUgAAAEAAAAAwCAYAAAChS3wfAAAAtElEQVR42u3XuxGAIBBFUcuhCIqwHGPLsSZjizDRMWHU8QfuMCx7g0d+TwI0zrnF8prt6IbJ5AAAAAAAANAMMI9tmCmAffh5VQM8hadAAKAJICb+KwIAAAAAAABcg8peglLxPIX5DPEdzgPgey8yFQBSsblQRAByR0tiJAOUEv0XIwqg9OgUjFcArdFfMW4Bagu/gzgA1B59tQBgMR4AAAAAAAAAAAAAAAAAAAAAAAAwDmB5K+6tVWbpdq43AAAAAElFTkSuQmCC', 'base64'),
    decode('iVBORw0KGgoAAAANSUhEUgAAAEAAAAAwCAYAAAChS3wfAAAAtElEQVR42u3XuxGAIBBFUcshthyLMLYcy7ESYzvAMWHU8QfuMCx7g0d+TwI0zjlvec12zGNvcgAAAAAAAGgG8MsUZgpgH35e1QBP4SkQAGgCiIn/igAAAAAAAADXoLKXoFQ8T2E+Q3yH8wAMXSsyFQBSsblQRAByR0tiJAOUEv0XIwqg9OgUjFcArdFfMW4Bagu/gzgA1B59tQBgMR4AAAAAAAAAAAAAAAAAAAAAAAAwDmB5K+5nc5jJd1ftAAAAAElFTkSuQmCC', 'base64'),
    decode('iVBORw0KGgoAAAANSUhEUgAAAEAAAAAwCAYAAAChS3wfAAAAsElEQVR42u3XsQ2AIBBGYSexZghrawdzTtbQ2BA1ooAXwnGv+Onf1wCDc26zvOE45mU1OQAAAAAAADQDeO/DTAGcw+/rGuAtvAQCAE0AOfGpCAAAAAAAAHANKnsJSsXzFOYzxHe4DsA4OZGpAJCKrYUiAlA7WhKjGKCV6L8YWQCtR5dgfAJojU7FiAL0Fh6DuAD0Hv20AGAxHgAAAAAAAAAAAAAAAAAAAAAAADAOYHk7KsFx0zZmqcIAAAAASUVORK5CYII=', 'base64'),
    decode('iVBORw0KGgoAAAANSUhEUgAAAEAAAAAwCAYAAAChS3wfAAAApUlEQVR42u3XQQ6AIAxEUY7DiXsm1l5I48ZoIiq1IdD+JsN+3oY25ZzXyEn7U8oSMgAAAAAAAMwMcJ5QAE/jGqBlAPAGoBkAAAAAAAD4Bp1tglblWYU5hjiH+wCIiEmmALAq2wvFBKB3aUsMNcAopf9iNAGMXlqD8Qowa+mvGFUAb8VrEBcA76XvcgBELA8AAAAAAAAAAAAAAAAAAAAAAAAEB4icDcRv2ZoNMf9FAAAAAElFTkSuQmCC', 'base64')];

  -- Every value below comes from the reference tables read above, so a
  -- superuser skips the per-row foreign-key triggers (a third of the time for
  -- large runs) and the references are verified once for the whole run at
  -- the end instead.
  fast := current_setting('is_superuser') = 'on';
  IF fast THEN
    PERFORM set_config('session_replication_role', 'replica', true);
  END IF;

  -- Reserve the ids of this run. Object i owns the ids oid .. oid + k - 1,
  -- oid = idbase + (i - 1) * k: +0 the object, +1 its identifier event,
  -- +2 its storage revision, +3 an earlier move, +4 the latest move (a later
  -- event always has the higher id), +5 its use, +6 the museum number,
  -- +7 the barcode, +8/+9 the revision's time span and date, +10 the comment,
  -- +11 the photo, +12 the literature link, +13 .. +22 the attributes.
  idbase := nextval('kav_id_seq');
  PERFORM setval('kav_id_seq', idbase + n::bigint * k);
  relbase := nextval('relasjon_seq');
  PERFORM setval('relasjon_seq', relbase + n::bigint * kr);
  mnrbase := nextval('museumsnr_seq');
  PERFORM setval('museumsnr_seq', mnrbase + n);

  -- Object terms with their kind, OCM code, usual length (cm) and materials.
  CREATE TEMP TABLE gen_term ON COMMIT DROP AS
  SELECT row_number() OVER () AS idx, t.*
  FROM (VALUES
    ('kniv', 'Redskap', '412', 22, 'jern|metall|blad', 'tre|løvtre|skaft'),
    ('skje', 'Husgeråd', '254', 18, 'tre|løvtre|hele', 'horn|dyremateriale|skaft'),
    ('øse', 'Husgeråd', '252', 35, 'kalebass|plantemateriale|hele', 'tre|løvtre|skaft'),
    ('skål', 'Husgeråd', '254', 16, 'tre|løvtre|hele', NULL),
    ('krukke', 'Husgeråd', '252', 30, 'leire|keramikk|hele', NULL),
    ('kurv', 'Beholder', '287', 40, 'siv|plantefiber|hele', 'rotting|plantefiber|hele'),
    ('matte', 'Møbel', '353', 150, 'siv|plantefiber|hele', NULL),
    ('krakk', 'Møbel', '353', 35, 'tre|løvtre|hele', NULL),
    ('hodestøtte', 'Møbel', '353', 18, 'tre|løvtre|hele', 'pigment|fargestoff|dekor'),
    ('maske', 'Rituell gjenstand', '778', 30, 'tre|løvtre|hele', 'pigment|fargestoff|dekor'),
    ('figur', 'Rituell gjenstand', '778', 25, 'tre|løvtre|hele', NULL),
    ('amulett', 'Rituell gjenstand', '778', 6, 'bein|dyremateriale|hele', 'skjell|dyremateriale|pynt'),
    ('tromme', 'Musikkinstrument', '533', 45, 'tre|løvtre|hele', 'skinn|dyremateriale|hele'),
    ('fløyte', 'Musikkinstrument', '533', 30, 'bambus|plantemateriale|hele', NULL),
    ('rangle', 'Musikkinstrument', '533', 20, 'kalebass|plantemateriale|hele', 'fjær|dyremateriale|pynt'),
    ('munnharpe', 'Musikkinstrument', '533', 8, 'jern|metall|hele', NULL),
    ('spyd', 'Våpen', '411', 180, 'jern|metall|blad', 'tre|løvtre|skaft'),
    ('bue', 'Våpen', '411', 140, 'tre|løvtre|hele', 'lær|skinn|reim'),
    ('pil', 'Våpen', '411', 80, 'tre|løvtre|skaft', 'fjær|dyremateriale|pynt'),
    ('skjold', 'Våpen', '411', 90, 'skinn|dyremateriale|hele', 'tre|løvtre|ramme'),
    ('sverd', 'Våpen', '411', 85, 'jern|metall|blad', 'messing|metall|beslag'),
    ('klubbe', 'Våpen', '411', 60, 'tre|løvtre|hele', NULL),
    ('øks', 'Redskap', '412', 55, 'jern|metall|blad', 'tre|løvtre|skaft'),
    ('hakke', 'Redskap', '241', 70, 'jern|metall|blad', 'tre|løvtre|skaft'),
    ('fiskekrok', 'Fiskeredskap', '226', 5, 'bein|dyremateriale|hele', NULL),
    ('harpun', 'Fiskeredskap', '226', 120, 'bein|dyremateriale|hele', 'tre|løvtre|skaft'),
    ('garnsøkke', 'Fiskeredskap', '226', 8, 'stein|mineral|hele', NULL),
    ('padleåre', 'Transport', '492', 150, 'tre|løvtre|hele', NULL),
    ('båtmodell', 'Transport', '492', 60, 'tre|løvtre|hele', 'bomull|plantefiber|hele'),
    ('seletøy', 'Transport', '482', 120, 'lær|skinn|reim', 'messing|metall|beslag'),
    ('kjole', 'Klesplagg', '291', 110, 'bomull|plantefiber|hele', 'glassperler|glass|pynt'),
    ('skjorte', 'Klesplagg', '291', 75, 'bomull|plantefiber|hele', NULL),
    ('kappe', 'Klesplagg', '291', 120, 'ull|dyrefiber|hele', NULL),
    ('lue', 'Klesplagg', '291', 25, 'ull|dyrefiber|hele', 'glassperler|glass|pynt'),
    ('vott', 'Klesplagg', '291', 28, 'ull|dyrefiber|hele', NULL),
    ('belte', 'Klesplagg', '291', 90, 'lær|skinn|reim', 'sølv|metall|hele'),
    ('sandal', 'Fottøy', '292', 26, 'lær|skinn|reim', NULL),
    ('mokkasin', 'Fottøy', '292', 25, 'skinn|dyremateriale|hele', 'glassperler|glass|pynt'),
    ('halskjede', 'Smykke', '301', 45, 'glassperler|glass|pynt', 'skjell|dyremateriale|pynt'),
    ('armring', 'Smykke', '301', 8, 'sølv|metall|hele', NULL),
    ('øredobb', 'Smykke', '301', 4, 'gull|metall|pynt', NULL),
    ('hårnål', 'Smykke', '301', 15, 'bein|dyremateriale|hele', NULL),
    ('kam', 'Toalettartikkel', '302', 12, 'bein|dyremateriale|hele', NULL),
    ('speil', 'Toalettartikkel', '302', 20, 'kobber|metall|hele', 'tre|løvtre|ramme'),
    ('vifte', 'Toalettartikkel', '302', 35, 'fjær|dyremateriale|pynt', 'bambus|plantemateriale|hele'),
    ('pipe', 'Nytelsesmiddel', '276', 30, 'tre|løvtre|hele', 'leire|keramikk|hele'),
    ('tobakkspung', 'Nytelsesmiddel', '276', 15, 'skinn|dyremateriale|hele', NULL),
    ('lampe', 'Husgeråd', '342', 20, 'leire|keramikk|hele', NULL),
    ('gryte', 'Husgeråd', '252', 28, 'kobber|metall|hele', NULL),
    ('dukke', 'Leketøy', '524', 30, 'tre|løvtre|hele', 'bomull|plantefiber|hele'),
    ('terning', 'Leketøy', '524', 2, 'bein|dyremateriale|hele', NULL),
    ('spillebrett', 'Leketøy', '524', 40, 'tre|løvtre|hele', NULL),
    ('snurrebass', 'Leketøy', '524', 6, 'tre|bartre|hele', NULL),
    ('bok', 'Skrift', '212', 25, 'papir|plantefiber|hele', 'lær|skinn|reim'),
    ('manuskript', 'Skrift', '212', 30, 'papir|plantefiber|hele', NULL),
    ('stempel', 'Skrift', '212', 8, 'stein|mineral|hele', NULL),
    ('mynt', 'Betalingsmiddel', '436', 3, 'sølv|metall|hele', NULL),
    ('vevd teppe', 'Tekstil', '286', 180, 'ull|dyrefiber|hele', 'pigment|fargestoff|dekor'),
    ('veske', 'Beholder', '287', 30, 'skinn|dyremateriale|hele', NULL),
    ('eske', 'Beholder', '287', 20, 'never|bark|hele', NULL),
    ('lakkskrin', 'Beholder', '287', 25, 'tre|løvtre|hele', 'lakk|overflatebehandling|overflate'),
    ('rullebilde', 'Kunst', '532', 120, 'silke|dyrefiber|hele', 'pigment|fargestoff|dekor'),
    ('bordlampe', 'Husgeråd', '342', 45, 'messing|metall|beslag', 'papir|plantefiber|hele'),
    ('sleiv', 'Husgeråd', '252', 40, 'tre|bartre|hele', NULL)
  ) AS t(term, gtype, ocm, lengde, mat1, mat2);
  SELECT count(*) INTO n_term FROM gen_term;
  CREATE TEMP TABLE gen_mat ON COMMIT DROP AS
  SELECT m.materiale || '|' || m.materialtype || '|' || m.materialelement AS nokkel, m.matrid,
         m.materiale || ', ' || m.materialtype || ', ' || m.materialelement AS tekst
  FROM materialer m;
  CREATE TEMP TABLE gen_sti ON COMMIT DROP AS SELECT * FROM v_magasin_sti;
  CREATE TEMP TABLE gen_geo ON COMMIT DROP AS
  SELECT g.idx, g.stedid, (SELECT f.folkegruppeid FROM folkegrupper f WHERE f.owc = s.owc
                           ORDER BY f.folkegruppeid LIMIT 1) AS folkegruppeid
  FROM unnest(geo_ids) WITH ORDINALITY AS g(stedid, idx) JOIN sted s ON s.stedid = g.stedid;

  -- One row per new object with every choice made for it.
  CREATE TEMP TABLE gen ON COMMIT DROP AS
  WITH base AS (
    SELECT i, idbase + (i - 1) * k AS oid, relbase + (i - 1) * kr AS rid,
           -- Five museum numbers per eight objects: (i * 5) / 8 repeats some
           -- numbers, whose objects get the sub-numbers 1, 2.
           mnrbase + (i * 5) / 8 AS mnr,
           CASE WHEN i < n AND ((i + 1) * 5) / 8 = (i * 5) / 8 THEN '1'
                WHEN i > 1 AND ((i - 1) * 5) / 8 = (i * 5) / 8 THEN '2' END AS unr,
           gen_hash(idbase + i, 1) AS h1, gen_hash(idbase + i, 2) AS h2, gen_hash(idbase + i, 3) AS h3,
           gen_hash(idbase + i, 4) AS h4, gen_hash(idbase + i, 5) AS h5, gen_hash(idbase + i, 6) AS h6,
           gen_hash(idbase + i, 7) AS h7, gen_hash(idbase + i, 8) AS h8, gen_hash(idbase + i, 9) AS h9,
           gen_hash(idbase + i, 10) AS h10, gen_hash(idbase + i, 11) AS h11, gen_hash(idbase + i, 12) AS h12,
           gen_hash(idbase + i, 13) AS h13, gen_hash(idbase + i, 14) AS h14
    FROM generate_series(1, n) AS i
  ), valg AS (
    SELECT b.*,
           t.term, t.lengde AS typisk_lengde,
           CASE WHEN b.h2 % 10 < 9 THEN t.gtype END AS gtype,
           CASE WHEN b.h2 % 5 > 0 THEN t.ocm END AS ocm,
           m1.matrid AS mat1, m1.tekst AS mat1_tekst,
           CASE WHEN b.h3 % 3 > 0 THEN m2.matrid END AS mat2,
           CASE WHEN b.h3 % 3 > 0 THEN m2.tekst END AS mat2_tekst,
           CASE WHEN b.h4 % 100 < 90 THEN t_main WHEN b.h4 % 100 < 96 THEN t_dep ELSE t_lan END AS objecttypeid,
           date '1885-01-01' + (b.h5 % 47000) AS registrert_dato,
           date '2004-01-01' + (b.h6 % 7300) AS revisjonsdato,
           (ARRAY['0', '1', '1', '1', '1', '1', '2', '2', '2', '3'])[1 + b.h7 % 10] AS tilstandskode,
           CASE WHEN b.h8 % 100 < 85 THEN box_ids[1 + b.h9 % n_box] ELSE shelf_ids[1 + b.h9 % n_shelf] END AS stedid,
           CASE WHEN b.h10 % 10 = 0 THEN box_ids[1 + b.h11 % n_box] END AS forrige_stedid,
           rev_ids[1 + b.h12 % n_rev] AS revisor,
           CASE WHEN b.h13 % 10 < 4 THEN 1 + b.h14 % n_geo END AS geo_idx
    FROM base b
    JOIN gen_term t ON t.idx = 1 + b.h1 % n_term
    LEFT JOIN gen_mat m1 ON m1.nokkel = t.mat1
    LEFT JOIN gen_mat m2 ON m2.nokkel = t.mat2
  )
  SELECT v.*,
         'MO-' || v.mnr AS museumsnr,
         round(v.typisk_lengde * (60 + v.h4 % 81) / 100.0, 1) AS lengde,
         CASE WHEN v.h5 % 10 > 0 THEN round(v.typisk_lengde * (12 + v.h6 % 40) / 100.0, 1) END AS bredde,
         CASE WHEN v.h7 % 10 > 2 THEN round(v.typisk_lengde * (5 + v.h8 % 30) / 100.0, 1) END AS hoyde,
         CASE WHEN v.tilstandskode IN ('2', '3') THEN (ARRAY[
           'Små riper på overflaten', 'Sprekk langs fibrene', 'Mangler en del', 'Falmet farge',
           'Løse tråder i kanten', 'Korrosjon på metalldelene', 'Spor etter insektangrep',
           'Flassende maling', 'Brudd, limt tidligere', 'Skjør og tørr'])[1 + v.h9 % 10] END AS tilstandsbeskrivelse,
         CASE WHEN v.h10 % 100 < 15 THEN (ARRAY[
           'Rengjort med myk børste', 'Frosset mot insekter', 'Limt av konservator',
           'Stabilisert med japanpapir', 'Avsaltet', 'Overflaten konsolidert'])[1 + v.h11 % 6] END AS behandling,
         CASE WHEN v.h12 % 10 = 0 THEN 'Samlet lengde ' || round(v.typisk_lengde * 1.1, 0) || ' cm' END AS maal,
         CASE WHEN v.revisjonsdato < date '2021-01-01' AND v.h13 % 5 > 0 THEN '1' ELSE '0' END AS avsluttet,
         CASE WHEN v.h14 % 5 = 0 THEN (ARRAY[
           'Kontrollert mot tilvekstprotokollen.', 'Ompakket i syrefri eske.',
           'Museumsnummeret er skrevet på en lapp i esken.', 'Fotografert ved revisjonen.',
           'Bør vurderes av konservator.', 'Etikett løs, festet på nytt.',
           'Stod på feil hylle, flyttet.', 'Delene ligger i samme eske.'])[1 + v.h1 % 8] END AS kommentar,
         v.h3 % 100 < 30 AS har_strekkode,
         v.h5 % 100 < 12 AS har_foto,
         n_bibl > 0 AND v.h6 % 100 < 5 AS har_litteratur
  FROM valg v;

  INSERT INTO object (objectid, objecttypeid, registrert_dato)
  SELECT oid, objecttypeid, registrert_dato FROM gen ORDER BY i;

  INSERT INTO appelations (appid, museumsnr, unr)
  SELECT oid + 6, museumsnr, unr FROM gen ORDER BY i;
  INSERT INTO appellation (appid, app_verdi, app_type)
  SELECT oid + 7, 'KAV-' || lpad(oid::text, 10, '0'), 'strekkode' FROM gen WHERE har_strekkode ORDER BY i;

  INSERT INTO time_span (timespanid, beskrivelse)
  SELECT oid + 8, 'Revisjonsdato' FROM gen ORDER BY i;
  INSERT INTO time_primitive (tp_id, typedato, date_start, string_start)
  SELECT oid + 9, 'startdato', revisjonsdato, to_char(revisjonsdato, 'DD.MM.YYYY') FROM gen ORDER BY i;
  INSERT INTO strings (id, stringverdi, stringtype)
  SELECT oid + 10, kommentar, 'hend_kommentar' FROM gen WHERE kommentar IS NOT NULL ORDER BY i;

  INSERT INTO attributter (attributtid, attributtnavn, attributtverdi)
  SELECT g.oid + a.slot, a.navn, a.verdi
  FROM gen g CROSS JOIN LATERAL (VALUES
    (13, 'gjenstandsterm', g.term),
    (14, 'gjenstandstype', g.gtype),
    (15, 'tilstandskode', g.tilstandskode),
    (16, 'lengde', g.lengde::text),
    (17, 'bredde', g.bredde::text),
    (18, 'høyde', g.hoyde::text),
    (19, 'ocmkode', g.ocm),
    (20, 'tilstandsbeskrivelse', g.tilstandsbeskrivelse),
    (21, 'behandling', g.behandling),
    (22, 'maal', g.maal)
  ) AS a(slot, navn, verdi)
  WHERE a.verdi IS NOT NULL
  ORDER BY g.i, a.slot;

  INSERT INTO relasjon (relasjontypeid, fra_id, til_id, typerelasjon)
  SELECT g.rid + r.slot, r.fra_id, r.til_id, r.typerelasjon
  FROM gen g
  LEFT JOIN gen_geo geo ON geo.idx = g.geo_idx
  CROSS JOIN LATERAL (VALUES
    (0, g.oid, g.oid + 1, 'har hendelse'),
    (1, g.oid, g.oid + 2, 'har hendelse'),
    (2, CASE WHEN g.forrige_stedid IS NOT NULL THEN g.oid END, g.oid + 3, 'har hendelse'),
    (3, g.oid, g.oid + 4, 'har hendelse'),
    (4, CASE WHEN g.geo_idx IS NOT NULL THEN g.oid END, g.oid + 5, 'har hendelse'),
    (5, g.oid + 1, g.oid + 6, 'har museumsnummer'),
    (6, CASE WHEN g.har_strekkode THEN g.oid + 1 END, g.oid + 7, 'har strekkodeid'),
    (7, g.forrige_stedid, g.oid + 3, 'til_sted'),
    (8, g.stedid, g.oid + 4, 'til_sted'),
    (9, geo.stedid, g.oid + 5, 'brukssted'),
    (10, geo.folkegruppeid, g.oid + 5, 'brukt av folkegruppe'),
    (11, g.revisor, g.oid + 2, 'ble klassifisert av'),
    (12, g.oid + 2, g.oid + 8, 'har tidsrom'),
    (13, g.oid + 8, g.oid + 9, 'har tidspunkt'),
    (14, CASE WHEN g.kommentar IS NOT NULL THEN g.oid + 2 END, g.oid + 10, 'has_note'),
    (15, g.mat1, g.oid + 2, 'har materiale'),
    (16, g.mat2, g.oid + 2, 'har materiale'),
    (17, g.oid + 2, g.oid + 13, 'har attributt'),
    (18, CASE WHEN g.gtype IS NOT NULL THEN g.oid + 2 END, g.oid + 14, 'har attributt'),
    (19, g.oid + 2, g.oid + 15, 'har attributt'),
    (20, g.oid + 2, g.oid + 16, 'har attributt'),
    (21, CASE WHEN g.bredde IS NOT NULL THEN g.oid + 2 END, g.oid + 17, 'har attributt'),
    (22, CASE WHEN g.hoyde IS NOT NULL THEN g.oid + 2 END, g.oid + 18, 'har attributt'),
    (23, CASE WHEN g.ocm IS NOT NULL THEN g.oid + 2 END, g.oid + 19, 'har attributt'),
    (24, CASE WHEN g.tilstandsbeskrivelse IS NOT NULL THEN g.oid + 2 END, g.oid + 20, 'har attributt'),
    (25, CASE WHEN g.behandling IS NOT NULL THEN g.oid + 2 END, g.oid + 21, 'har attributt'),
    (26, CASE WHEN g.maal IS NOT NULL THEN g.oid + 2 END, g.oid + 22, 'har attributt')
  ) AS r(slot, fra_id, til_id, typerelasjon)
  WHERE r.fra_id IS NOT NULL
  ORDER BY g.i, r.slot;

  -- The events come after the relations that hang on them: the rules of
  -- the data (db/720) refuse a new relation on a closed revision.
  INSERT INTO hendelser (hid, hendelsetype, hendelsetekst, avsluttet, dato)
  SELECT e.hid, e.hendelsetype, e.tekst, e.avsluttet, e.dato
  FROM gen g CROSS JOIN LATERAL (VALUES
    (g.oid + 1, 'IDENTIFIERASSIGNMENT', 'Museumsnummer ' || g.museumsnr || coalesce('/' || g.unr, ''), '1', g.registrert_dato),
    (g.oid + 2, 'KLASSIFIKASJON', 'Magasinrevisjon ' || extract(year FROM g.revisjonsdato), g.avsluttet, g.revisjonsdato),
    (CASE WHEN g.forrige_stedid IS NOT NULL THEN g.oid + 3 END, 'FLYTTING', 'Plassert i magasinet', '1',
     g.registrert_dato + 30),
    (g.oid + 4, 'FLYTTING', 'Plassert i magasinet', '1', g.revisjonsdato),
    (CASE WHEN g.geo_idx IS NOT NULL THEN g.oid + 5 END, 'BRUK', 'Bruk', '1', NULL::date)
  ) AS e(hid, hendelsetype, tekst, avsluttet, dato)
  WHERE e.hid IS NOT NULL
  ORDER BY g.i, e.hid;

  INSERT INTO foto (fotoid, objectid, tittel, fotograf_id, fotodato, filnavn, mime_type, bredde, hoyde, bilde)
  SELECT g.oid + 11, g.oid, initcap(g.term) || ', ' || g.museumsnr || coalesce('/' || g.unr, ''),
         foto_ids[1 + g.h2 % n_foto], g.revisjonsdato,
         replace(g.museumsnr, '-', '_') || coalesce('_' || g.unr, '') || '.png', 'image/png', 64, 48,
         bilder[1 + g.h4 % 4]
  FROM gen g WHERE g.har_foto ORDER BY g.i;

  INSERT INTO objekt_litteratur (objekt_litteratur_id, objectid, bibl_id, sidehenvisning)
  SELECT g.oid + 12, g.oid, bibl_ids[1 + g.h7 % n_bibl], 's. ' || (1 + g.h8 % 300)
  FROM gen g WHERE g.har_litteratur ORDER BY g.i;

  INSERT INTO dwh_klassifikasjon_morlend (
    objectid, museumsnr, unr, gjenstandsterm, gjenstandstype, materiale_trippel, tilstandskode,
    tilstandsbeskrivelse, behandling, ocmkode, maal, lengde, bredde, hoyde,
    mag_plassering, mag_bygning, mag_rom, mag_omraade, mag_magasin, mag_reol, mag_seksjon, mag_hylle, mag_boks,
    mag_stedid, klass_hid, avsluttet, revisjonsdato, revidert_av, klass_kommentar)
  SELECT g.oid, g.museumsnr, g.unr, g.term, g.gtype, concat_ws('/', g.mat1_tekst, g.mat2_tekst), g.tilstandskode,
         g.tilstandsbeskrivelse, g.behandling, g.ocm, g.maal, g.lengde::text, g.bredde::text, g.hoyde::text,
         s.mag_plassering, s.mag_bygning, s.mag_rom, s.mag_omraade, s.mag_magasin, s.mag_reol, s.mag_seksjon,
         s.mag_hylle, s.mag_boks,
         g.stedid, g.oid + 2, g.avsluttet, g.revisjonsdato, p.navn, g.kommentar
  FROM gen g
  LEFT JOIN gen_sti s ON s.stedid = g.stedid
  LEFT JOIN person p ON p.objectid = g.revisor
  ORDER BY g.i;

  DROP TABLE gen, gen_term, gen_mat, gen_sti, gen_geo;

  IF fast THEN
    PERFORM set_config('session_replication_role', old_role, true);
    SELECT string_agg(x, ', ') INTO bad FROM (
      SELECT 'relasjon.typerelasjon' AS x WHERE EXISTS (
        SELECT 1 FROM relasjon r WHERE r.relasjontypeid BETWEEN relbase AND relbase + n::bigint * kr
          AND NOT EXISTS (SELECT 1 FROM relasjonstyper t WHERE t.typerelasjon = r.typerelasjon))
      UNION ALL
      SELECT 'attributter.attributtnavn' WHERE EXISTS (
        SELECT 1 FROM attributter a WHERE a.attributtid BETWEEN idbase AND idbase + n::bigint * k
          AND NOT EXISTS (SELECT 1 FROM attributttyper t WHERE t.attributtnavn = a.attributtnavn))
      UNION ALL
      SELECT 'hendelser.hendelsetype' WHERE EXISTS (
        SELECT 1 FROM hendelser h WHERE h.hid BETWEEN idbase AND idbase + n::bigint * k
          AND NOT EXISTS (SELECT 1 FROM hendelsetyper t WHERE t.hendelsetype = h.hendelsetype))
      UNION ALL
      SELECT 'object.objecttypeid' WHERE EXISTS (
        SELECT 1 FROM object o WHERE o.objectid BETWEEN idbase AND idbase + n::bigint * k
          AND NOT EXISTS (SELECT 1 FROM objecttyper t WHERE t.objecttypeid = o.objecttypeid))
      UNION ALL
      SELECT 'foto.fotograf_id' WHERE EXISTS (
        SELECT 1 FROM foto f WHERE f.fotoid BETWEEN idbase AND idbase + n::bigint * k
          AND NOT EXISTS (SELECT 1 FROM person p WHERE p.objectid = f.fotograf_id))
      UNION ALL
      SELECT 'objekt_litteratur.bibl_id' WHERE EXISTS (
        SELECT 1 FROM objekt_litteratur l WHERE l.objekt_litteratur_id BETWEEN idbase AND idbase + n::bigint * k
          AND NOT EXISTS (SELECT 1 FROM bibl_litt b WHERE b.bibl_id = l.bibl_id))) v;
    IF bad IS NOT NULL THEN
      RAISE EXCEPTION 'generate_collection: dangling references in %', bad;
    END IF;
  END IF;
  RETURN n;
END
$fn$;
$gen$;
  END IF;
END
$do$;
