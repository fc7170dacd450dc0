-- kav_museum_package, continued: barcode labels, and the details of a
-- storage revision (comment, reviser, date, closing flag, usage flags,
-- material triples). Same rights and locks as 540: the writing routines run
-- as kav_museum_eigar for members of kavr_morlend_rediger, check
-- session_user first, lock the object they change and commit nothing.
SET search_path TO kav_museum, public;

GRANT SELECT ON materialer, typer TO kav_museum_eigar;

-- Reference values no longer offered in the lookups (1: hidden).
ALTER TABLE typer ADD COLUMN skjule smallint;
ALTER TABLE materialer ADD COLUMN skjule smallint;
COMMENT ON COLUMN typer.skjule IS '1: no longer offered in the lookups (kept on the objects that have it).';
COMMENT ON COLUMN materialer.skjule IS '1: no longer offered in the material lookup.';

-- Reference values of the five lookups of the classification tab: the
-- values the collection's objects hold, and the OCM codes with their texts
-- (an appellation linked from the code's typer row by 'har ocmtekst').
INSERT INTO relasjonstyper (typerelasjon, fra_beskrivelse, til_beskrivelse, beskrivelse) VALUES
  ('har ocmtekst', 'ocm-kode', 'tekst', 'Teksten til OCM-koden');
INSERT INTO typer (avtype, typeverdi)
SELECT DISTINCT a.attributtnavn, a.attributtverdi
  FROM attributter a
 WHERE a.attributtnavn IN ('gjenstandsterm', 'gjenstandstype', 'tilstandsbeskrivelse', 'behandling')
   AND nullif(btrim(a.attributtverdi), '') IS NOT NULL
 ORDER BY 1, 2;
DO $$
DECLARE
  r record;
  v_typeid bigint;
  v_appid bigint;
BEGIN
  FOR r IN SELECT ocmkode, ocmtekst FROM ocmkoder ORDER BY ocmkode LOOP
    INSERT INTO typer (avtype, typeverdi) VALUES ('ocmkode', r.ocmkode) RETURNING typeid INTO v_typeid;
    INSERT INTO appellation (app_verdi, app_type) VALUES (r.ocmtekst, 'ocmtekst') RETURNING appid INTO v_appid;
    INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (v_typeid, v_appid, 'har ocmtekst');
  END LOOP;
END
$$;

-- ---------------------------------------------------------------------------
-- Barcodes.

-- One row per object or place a label has been printed for. A print locks
-- the item's row here (made the first time), so two prints never make two
-- codes. Only the package's owner can lock these rows, unlike an advisory
-- key, which any reader can take and so stop every print of the item; and
-- the item's own row is left alone, which a viewer holds while it has
-- unsaved edits.
CREATE TABLE strekkode_tildeling (
  id bigint PRIMARY KEY
);
REVOKE ALL ON strekkode_tildeling FROM PUBLIC, kav_les, kav_skriv;
ALTER TABLE strekkode_tildeling OWNER TO kav_museum_eigar;

-- The barcode of an object or place (I_OBJEKTID): the one it has, else a new
-- one on an identifier event of its own (I_HID when given, an event of the
-- item and of no other item), linked as the boxes are (item -> event -> 'har
-- strekkodeid' -> appellation). Serialised on the item's row of strekkode_tildeling, so a
-- print made on a session of its own never waits for a viewer's unsaved
-- edits. I_SAMLING names the collection the code belongs to (one here).
CREATE FUNCTION kav_museum_package.finnlagunikidforobjekt(i_objektid text, i_samling text,
                                                          i_hid bigint)
RETURNS text
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
SET lock_timeout = '2s'
AS $$
DECLARE
  v_id bigint;
  v_kode text;
  v_hid bigint;
  v_appid bigint;
  v_annen bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  IF btrim(coalesce(i_objektid, '')) !~ '^[0-9]{1,18}$' THEN
    PERFORM kav_museum_package.feil(format('Ugyldig id for strekkode: %s.', coalesce(i_objektid, '(tom)')));
  END IF;
  v_id := btrim(i_objektid)::bigint;
  IF NOT EXISTS (SELECT 1 FROM object WHERE objectid = v_id)
     AND NOT EXISTS (SELECT 1 FROM sted WHERE stedid = v_id) THEN
    PERFORM kav_museum_package.feil(format('Gjenstanden eller stedet %s finnes ikke.', v_id));
  END IF;
  PERFORM kav_museum_package.krev_gjeldende(v_id);
  -- A first print of the item on another session makes the row too: this
  -- insert then waits for that print's end, and the lock after it for any
  -- later print that holds the row. A print is saved at once, so a longer
  -- wait (lock_timeout) means another user left his print open: refused.
  BEGIN
    INSERT INTO strekkode_tildeling (id) VALUES (v_id) ON CONFLICT DO NOTHING;
    PERFORM 1 FROM strekkode_tildeling WHERE id = v_id FOR UPDATE;
  EXCEPTION WHEN lock_not_available THEN
    RAISE EXCEPTION USING ERRCODE = 'lock_not_available', MESSAGE = format(
      'En annen bruker skriver ut strekkode for %s nå (ikke lagret ennå). Prøv igjen litt senere.', v_id);
  END;
  IF coalesce(i_hid, 0) > 0
     AND NOT EXISTS (SELECT 1 FROM relasjon WHERE fra_id = v_id AND til_id = i_hid
                                             AND typerelasjon = 'har hendelse') THEN
    PERFORM kav_museum_package.feil(format('Hendelsen %s hører ikke til %s.', i_hid, v_id));
  END IF;
  SELECT a.app_verdi INTO v_kode
    FROM relasjon t
    JOIN relasjon r ON r.fra_id = t.til_id AND r.typerelasjon = 'har strekkodeid'
    JOIN appellation a ON a.appid = r.til_id
   WHERE t.fra_id = v_id
   ORDER BY a.appid LIMIT 1;
  IF v_kode IS NOT NULL THEN
    RETURN v_kode;
  END IF;
  IF coalesce(i_hid, 0) > 0 THEN
    -- A code names one item: not on an event another object or place holds
    -- too (a merge links the sources' events to the new object, a split to
    -- every part), where it would name them all.
    SELECT min(r.fra_id) INTO v_annen FROM relasjon r
     WHERE r.til_id = i_hid AND r.typerelasjon = 'har hendelse' AND r.fra_id <> v_id;
    IF v_annen IS NOT NULL THEN
      PERFORM kav_museum_package.feil(format(
        'Strekkoden kan ikke legges på hendelsen %s: den hører også til %s, og en strekkode skal bare høre til én ting.',
        i_hid,
        coalesce((SELECT format('stedet «%s»', s.stedtekst) FROM sted s WHERE s.stedid = v_annen),
                 'gjenstanden ' || kav_museum_package.objektnavn(v_annen))));
    END IF;
    v_hid := i_hid;
  ELSE
    v_hid := kav_museum_package.ny_hendelse(v_id, 'IDENTIFIERASSIGNMENT', 'Strekkode', '1');
  END IF;
  v_kode := 'KAV-' || lpad(v_id::text, 10, '0');
  INSERT INTO appellation (app_verdi, app_type) VALUES (v_kode, 'strekkode') RETURNING appid INTO v_appid;
  INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (v_hid, v_appid, 'har strekkodeid');
  RETURN v_kode;
END
$$;

-- The label printer's command text for a label of the barcode: a Code 128
-- bar code with the code in plain text under it (the printer's own label
-- language, sent to it unchanged). For those who print, as the rest.
CREATE FUNCTION kav_museum_package.lagstrekkodelapp(i_strekkodeid text)
RETURNS text
LANGUAGE plpgsql
IMMUTABLE
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_kode text := btrim(coalesce(i_strekkodeid, ''));
BEGIN
  IF v_kode = '' OR v_kode ~ '[[:cntrl:]]' THEN
    RAISE EXCEPTION USING ERRCODE = 'raise_exception',
      MESSAGE = 'ORA-20004: ' || format('Ugyldig strekkode: %s.', coalesce(i_strekkodeid, '(tom)'));
  END IF;
  RETURN chr(2) || 'L' || chr(13) || chr(10)
      || 'D11' || chr(13) || chr(10)
      || '1e6205000300030' || v_kode || chr(13) || chr(10)
      || '121100000100040' || v_kode || chr(13) || chr(10)
      || 'E' || chr(13) || chr(10);
END
$$;

-- ---------------------------------------------------------------------------
-- Comment, reviser, usage flags.

-- A new free text of the kind; its id.
CREATE FUNCTION kav_museum_package.lag_strings(i_tekst text, i_type text)
RETURNS bigint
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_id bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  IF i_type IS DISTINCT FROM 'hend_kommentar' THEN
    PERFORM kav_museum_package.feil(format('Ukjent teksttype: %s.', coalesce(i_type, '(tom)')));
  END IF;
  INSERT INTO strings (stringverdi, stringtype) VALUES (i_tekst, i_type) RETURNING id INTO v_id;
  RETURN v_id;
END
$$;

-- A relation of one of the kinds the viewer makes: a revision's comment
-- (revision -> text), its reviser (person -> revision) and the label flags
-- of the places and ethnic groups of use (place or group -> use event). The
-- ends must be what the kind names; an existing equal relation is kept.
CREATE PROCEDURE kav_museum_package.ny_relasjon(i_fra_id bigint, i_til_id bigint, i_typerelasjon text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_ok boolean;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  v_ok := CASE i_typerelasjon
    WHEN 'has_note' THEN
      EXISTS (SELECT 1 FROM hendelser WHERE hid = i_fra_id)
      AND EXISTS (SELECT 1 FROM strings WHERE id = i_til_id)
    WHEN 'ble klassifisert av' THEN
      EXISTS (SELECT 1 FROM person WHERE objectid = i_fra_id)
      AND EXISTS (SELECT 1 FROM hendelser WHERE hid = i_til_id AND hendelsetype = 'KLASSIFIKASJON')
    WHEN 'feil sted' THEN
      EXISTS (SELECT 1 FROM relasjon WHERE fra_id = i_fra_id AND til_id = i_til_id AND typerelasjon = 'brukssted')
    WHEN 'strekkode sted' THEN
      EXISTS (SELECT 1 FROM relasjon WHERE fra_id = i_fra_id AND til_id = i_til_id AND typerelasjon = 'brukssted')
    WHEN 'feil folkegruppe' THEN
      EXISTS (SELECT 1 FROM relasjon WHERE fra_id = i_fra_id AND til_id = i_til_id
                                      AND typerelasjon = 'brukt av folkegruppe')
    WHEN 'strekkode folk' THEN
      EXISTS (SELECT 1 FROM relasjon WHERE fra_id = i_fra_id AND til_id = i_til_id
                                      AND typerelasjon = 'brukt av folkegruppe')
    ELSE NULL END;
  IF v_ok IS NULL THEN
    PERFORM kav_museum_package.feil(format('Relasjonstypen kan ikke opprettes her: %s.',
                                           coalesce(i_typerelasjon, '(tom)')));
  END IF;
  IF NOT v_ok THEN
    PERFORM kav_museum_package.feil(format('%s og %s kan ikke knyttes med «%s».',
                                           coalesce(i_fra_id::text, '(tom)'),
                                           coalesce(i_til_id::text, '(tom)'), i_typerelasjon));
  END IF;
  PERFORM kav_museum_package.laas_objekt(i_fra_id, i_til_id);
  IF NOT EXISTS (SELECT 1 FROM relasjon WHERE fra_id = i_fra_id AND til_id = i_til_id
                                          AND typerelasjon = i_typerelasjon) THEN
    INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (i_fra_id, i_til_id, i_typerelasjon);
  END IF;
END
$$;

-- Removes the comment text I_STRINGID from the revision I_HID.
CREATE PROCEDURE kav_museum_package.deletehendkommentar(i_stringid bigint, i_hid bigint)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  PERFORM kav_museum_package.laas_objekt(i_hid);
  DELETE FROM relasjon WHERE fra_id = i_hid AND til_id = i_stringid AND typerelasjon = 'has_note';
  IF NOT FOUND THEN
    PERFORM kav_museum_package.feil('Kommentaren er fjernet av en annen bruker. Les gjenstanden inn på nytt.');
  END IF;
  IF NOT EXISTS (SELECT 1 FROM relasjon WHERE til_id = i_stringid) THEN
    DELETE FROM strings WHERE id = i_stringid AND stringtype = 'hend_kommentar';
  END IF;
END
$$;

-- The warehouse row after a change of the revision's comment (read from the
-- graph, like oppdater_dwh).
CREATE PROCEDURE kav_museum_package.oppdater_dwh_klasskommentar(i_objectid bigint,
  i_klass_kommentar text, i_hid bigint)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  PERFORM kav_museum_package.rekn_objekt(i_objectid);
END
$$;

-- ---------------------------------------------------------------------------
-- The viewer's row locks.

-- Locks, without waiting, a row of the revision I_HID that the viewer begins
-- to edit: an attribute (I_TABELL 'attributter'), its date
-- ('time_primitive') or its reviser link ('relasjon'). Writers have no right
-- of their own on these tables, so the viewer's datasets lock through here
-- and the routines write. Only a row of that revision is locked, for an
-- editor (as the routines that write it); another session holding the row
-- gives 55P03 at once. Answers the row's id, 0 when it is no longer the
-- revision's (removed by another user).
CREATE FUNCTION kav_museum_package.laas_revisjonsrad(i_hid bigint, i_tabell text, i_id bigint)
RETURNS bigint
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_id bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  CASE i_tabell
    WHEN 'attributter' THEN
      SELECT a.attributtid INTO v_id FROM attributter a
       WHERE a.attributtid = i_id
         AND EXISTS (SELECT 1 FROM relasjon r WHERE r.fra_id = i_hid AND r.til_id = a.attributtid)
         FOR UPDATE NOWAIT;
    WHEN 'time_primitive' THEN
      SELECT tp.tp_id INTO v_id FROM time_primitive tp
       WHERE tp.tp_id = i_id
         AND EXISTS (SELECT 1 FROM relasjon rs JOIN relasjon rp ON rp.fra_id = rs.til_id
                      WHERE rs.fra_id = i_hid AND rs.typerelasjon = 'har tidsrom'
                        AND rp.til_id = tp.tp_id AND rp.typerelasjon = 'har tidspunkt')
         FOR UPDATE NOWAIT;
    WHEN 'relasjon' THEN
      SELECT r.relasjontypeid INTO v_id FROM relasjon r
       WHERE r.relasjontypeid = i_id AND r.til_id = i_hid AND r.typerelasjon = 'ble klassifisert av'
         FOR UPDATE NOWAIT;
    ELSE
      PERFORM kav_museum_package.feil(format('Radene i %s låses ikke her.', coalesce(i_tabell, '(tom)')));
  END CASE;
  RETURN coalesce(v_id, 0);
END
$$;

-- ---------------------------------------------------------------------------
-- Dates.

-- The event a time primitive or time span dates ('har tidspunkt' up to the
-- span, 'har tidsrom' up to the event); 0 when none. Each way up is its own
-- lookup by the relations' til_id: written as one condition with OR, the
-- planner took the highest fra_id first and walked the relations down from
-- there, every relation above the event's once a call, which made a load of
-- many revisions in one statement (their date triggers run after it) grow
-- with the square of its size. (PL/pgSQL for its kept plan, as
-- er_erstattet: the date rule calls it for every date linked.)
CREATE FUNCTION kav_museum_package.hendelse_for_tid(p_id bigint)
RETURNS bigint
LANGUAGE plpgsql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  RETURN (SELECT coalesce(max(x.fra_id), 0)
            FROM (SELECT rs.fra_id FROM relasjon rs
                   WHERE rs.til_id = p_id AND rs.typerelasjon = 'har tidsrom'
                  UNION ALL
                  SELECT rs.fra_id
                    FROM relasjon rp JOIN relasjon rs ON rs.til_id = rp.fra_id AND rs.typerelasjon = 'har tidsrom'
                   WHERE rp.til_id = p_id AND rp.typerelasjon = 'har tidspunkt') x);
END
$$;

-- Sets the date of the kind I_TYPEDATO ('startdato' or 'sluttdato') of the
-- time primitive, with its text form; the object is refreshed in the
-- warehouse.
CREATE PROCEDURE kav_museum_package.updatetimeprimitiv(i_tpid bigint, i_typedato text, i_dato date)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_hid bigint;
  v_oid bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  v_hid := kav_museum_package.hendelse_for_tid(i_tpid);
  IF v_hid = 0 THEN
    PERFORM kav_museum_package.feil(format('Datoen %s finnes ikke.', coalesce(i_tpid::text, '(tom)')));
  END IF;
  v_oid := kav_museum_package.laas_objekt(v_hid);
  IF i_typedato = 'startdato' THEN
    UPDATE time_primitive SET date_start = i_dato, string_start = to_char(i_dato, 'DD.MM.YYYY')
     WHERE tp_id = i_tpid;
  ELSIF i_typedato = 'sluttdato' THEN
    UPDATE time_primitive SET date_end = i_dato, string_end = to_char(i_dato, 'DD.MM.YYYY')
     WHERE tp_id = i_tpid;
  ELSE
    PERFORM kav_museum_package.feil(format('Ukjent datotype: %s.', coalesce(i_typedato, '(tom)')));
  END IF;
  IF v_oid IS NOT NULL THEN
    PERFORM kav_museum_package.dwh_rekn(v_oid);
  END IF;
END
$$;

-- Sets the end of the time span (NULL clears it: the revision is open again).
CREATE PROCEDURE kav_museum_package.settsluttdato(i_timespanid bigint, i_sluttdato date)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_hid bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  v_hid := kav_museum_package.hendelse_for_tid(i_timespanid);
  IF v_hid = 0 OR NOT EXISTS (SELECT 1 FROM time_span WHERE timespanid = i_timespanid) THEN
    PERFORM kav_museum_package.feil(format('Tidsrommet %s finnes ikke.', coalesce(i_timespanid::text, '(tom)')));
  END IF;
  PERFORM kav_museum_package.laas_objekt(v_hid);
  UPDATE time_span SET sluttdato = i_sluttdato WHERE timespanid = i_timespanid;
END
$$;

-- ---------------------------------------------------------------------------
-- Material triples. A triple is a row of materialer (its typer row); the
-- revision holds it by a 'har materiale' relation from that row, as the
-- demo links them.

-- The matrid of the triple (materiale, materialtype, materialelement); 0 when
-- none. Blank parts match empty or missing columns.
CREATE FUNCTION kav_museum_package.finn_materialtrippel(p_materiale text, p_type text, p_element text)
RETURNS bigint
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT coalesce(min(m.matrid), 0) FROM materialer m
   WHERE coalesce(m.materiale, '') = coalesce(btrim(p_materiale), '')
     AND coalesce(m.materialtype, '') = coalesce(btrim(p_type), '')
     AND coalesce(m.materialelement, '') = coalesce(btrim(p_element), '')
$$;

-- The triple written "a/b/c" as the client shows it, split into its parts.
CREATE FUNCTION kav_museum_package.materialtrippel_av_tekst(p_tekst text)
RETURNS bigint
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT kav_museum_package.finn_materialtrippel(split_part(p_tekst, '/', 1),
                                                 split_part(p_tekst, '/', 2),
                                                 split_part(p_tekst, '/', 3))
$$;

-- Adds the triple to the revision I_HID; answers its matrid (the one the
-- revision already has when it holds it). Refused for an unknown or hidden
-- triple and a closed revision.
CREATE FUNCTION kav_museum_package.postmaterialtrippelframorlendmag(i_hid bigint, i_materiale text,
  i_matrtype text, i_matelement text)
RETURNS bigint
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_matrid bigint;
  v_oid bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  v_oid := kav_museum_package.laas_objekt(i_hid);
  PERFORM 1 FROM hendelser WHERE hid = i_hid AND hendelsetype = 'KLASSIFIKASJON' FOR UPDATE;
  IF NOT FOUND OR v_oid IS NULL THEN
    PERFORM kav_museum_package.feil(format('Revisjonen %s finnes ikke.', coalesce(i_hid::text, '(tom)')));
  END IF;
  PERFORM kav_museum_package.krev_aapen_revisjon(i_hid);
  v_matrid := kav_museum_package.finn_materialtrippel(i_materiale, i_matrtype, i_matelement);
  IF v_matrid = 0 OR EXISTS (SELECT 1 FROM materialer WHERE matrid = v_matrid AND skjule = 1) THEN
    PERFORM kav_museum_package.feil(format('Ukjent materiale: %s/%s/%s.', coalesce(i_materiale, ''),
                                           coalesce(i_matrtype, ''), coalesce(i_matelement, '')));
  END IF;
  IF NOT EXISTS (SELECT 1 FROM relasjon WHERE fra_id = v_matrid AND til_id = i_hid
                                          AND typerelasjon = 'har materiale') THEN
    INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (v_matrid, i_hid, 'har materiale');
  END IF;
  RETURN v_matrid;
END
$$;



-- ---------------------------------------------------------------------------
-- Owner and grants.

DO $$
DECLARE r record;
BEGIN
  FOR r IN SELECT p.proname, pg_get_function_identity_arguments(p.oid) AS args
           FROM pg_proc p WHERE p.pronamespace = 'kav_museum_package'::regnamespace LOOP
    EXECUTE format('ALTER ROUTINE kav_museum_package.%I(%s) OWNER TO kav_museum_eigar', r.proname, r.args);
  END LOOP;
END
$$;

REVOKE ALL ON ALL ROUTINES IN SCHEMA kav_museum_package FROM PUBLIC;
GRANT EXECUTE ON ROUTINE
  kav_museum_package.lagstrekkodelapp(text),
  kav_museum_package.finnlagunikidforobjekt(text, text, bigint),
  kav_museum_package.lag_strings(text, text),
  kav_museum_package.ny_relasjon(bigint, bigint, text),
  kav_museum_package.deletehendkommentar(bigint, bigint),
  kav_museum_package.oppdater_dwh_klasskommentar(bigint, text, bigint),
  kav_museum_package.updatetimeprimitiv(bigint, text, date),
  kav_museum_package.settsluttdato(bigint, date),
  kav_museum_package.postmaterialtrippelframorlendmag(bigint, text, text, text),
  kav_museum_package.laas_revisjonsrad(bigint, text, bigint)
  TO kavr_morlend_rediger;

-- What the viewer writes itself, through its datasets (each row locked at
-- the edit): a revision's closing flag (the end date goes through
-- settsluttdato) and the text of its comment (made, linked and removed by
-- lag_strings, ny_relasjon and deletehendkommentar).
GRANT UPDATE (avsluttet) ON hendelser TO kavr_morlend_rediger;
GRANT UPDATE (stringverdi) ON strings TO kavr_morlend_rediger;

-- Which transaction closed an event, while it runs: the package's owner
-- undoes a close of the caller's own transaction (avslutthendelseornot, as
-- the viewer undoes an unsaved close) and nothing else. A row lives until
-- its transaction commits (hendelse_avslutning_slutt), so the table is
-- empty between transactions; one a superuser's replica mode kept stands
-- for a transaction that has ended, and opens nothing.
CREATE TABLE hendelse_avslutning (
  hid bigint PRIMARY KEY,
  xid xid8 NOT NULL
);
ALTER TABLE hendelse_avslutning OWNER TO kav_museum_eigar;
REVOKE ALL ON hendelse_avslutning FROM PUBLIC;
COMMENT ON TABLE hendelse_avslutning IS
  'The events closed by transactions still running, so that only a close of one''s own transaction is undone; empty between transactions.';

CREATE FUNCTION hendelse_avslutning_merk() RETURNS trigger
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_catalog, pg_temp
AS $fn$
BEGIN
  IF TG_TABLE_NAME = 'hendelser' THEN
    INSERT INTO hendelse_avslutning (hid, xid) VALUES (NEW.hid, pg_current_xact_id())
      ON CONFLICT (hid) DO UPDATE SET xid = EXCLUDED.xid;
  ELSE
    DELETE FROM hendelse_avslutning WHERE hid = NEW.hid;
  END IF;
  RETURN NULL;
END
$fn$;
REVOKE ALL ON FUNCTION hendelse_avslutning_merk() FROM PUBLIC;
ALTER FUNCTION hendelse_avslutning_merk() OWNER TO kav_museum_eigar;

CREATE TRIGGER hendelse_avslutning_merk
  AFTER UPDATE OF avsluttet ON hendelser
  FOR EACH ROW WHEN (NEW.avsluttet = '1' AND OLD.avsluttet IS DISTINCT FROM '1')
  EXECUTE FUNCTION hendelse_avslutning_merk();
CREATE CONSTRAINT TRIGGER hendelse_avslutning_slutt
  AFTER INSERT OR UPDATE ON hendelse_avslutning
  DEFERRABLE INITIALLY DEFERRED
  FOR EACH ROW EXECUTE FUNCTION hendelse_avslutning_merk();

-- A closed revision is kept as it was whatever path writes: a writer's plain
-- statement may close an open event (the viewer's dataset does) but not open
-- a closed one again nor change it, and the text of a note that hangs on a
-- closed event does not change. The routines, which run as the package's
-- owner, keep their own checks (krev_aapen_revisjon) and may undo a close
-- of the same transaction (avslutthendelseornot); an event closed by a
-- transaction that has ended is opened again by nobody. The text is the
-- routines', so the window says the same whichever refuses.
CREATE FUNCTION hendelse_avsluttet_laas() RETURNS trigger
LANGUAGE plpgsql
SET search_path = kav_museum, pg_catalog, pg_temp
AS $fn$
BEGIN
  IF current_user = 'kav_museum_eigar' THEN
    IF TG_TABLE_NAME = 'hendelser' AND NEW.avsluttet IS DISTINCT FROM '1'
       AND NOT EXISTS (SELECT 1 FROM hendelse_avslutning a
                        WHERE a.hid = OLD.hid AND a.xid = pg_current_xact_id()) THEN
      RAISE EXCEPTION USING ERRCODE = 'raise_exception',
        MESSAGE = 'ORA-20004: Revisjonen er avsluttet og lagret, og kan ikke åpnes igjen.';
    END IF;
    RETURN NEW;
  END IF;
  -- hendelser: the trigger fires only for a closed event; strings: a note
  -- of one is refused.
  IF TG_TABLE_NAME = 'strings' THEN
    IF NOT EXISTS (SELECT 1 FROM relasjon r JOIN hendelser h ON h.hid = r.fra_id
                    WHERE r.til_id = OLD.id AND h.avsluttet = '1') THEN
      RETURN NEW;
    END IF;
  END IF;
  RAISE EXCEPTION USING ERRCODE = 'raise_exception',
    MESSAGE = 'ORA-20004: Revisjonen er avsluttet. Ingen endringer kan gjøres';
END
$fn$;
REVOKE ALL ON FUNCTION hendelse_avsluttet_laas() FROM PUBLIC;

CREATE TRIGGER hendelse_avsluttet_laas
  BEFORE UPDATE ON hendelser
  FOR EACH ROW
  WHEN (OLD.avsluttet = '1' AND OLD.* IS DISTINCT FROM NEW.*)
  EXECUTE FUNCTION hendelse_avsluttet_laas();

CREATE TRIGGER hendelse_avsluttet_laas
  BEFORE UPDATE ON strings
  FOR EACH ROW
  WHEN (OLD.* IS DISTINCT FROM NEW.*)
  EXECUTE FUNCTION hendelse_avsluttet_laas();
