-- A closed revision stays closed. The package's owner could open any
-- revision again, and its routine (avslutthendelseornot) is every editor's,
-- so a revision closed long ago was opened, changed and closed again. Now
-- only a close of the same transaction is undone (the viewer's undo of an
-- unsaved close), whoever calls; and a revision already closed that is
-- ended again (a list ended in bulk) is left as it is, with no error.

SET search_path TO kav_museum, public;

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
CREATE OR REPLACE FUNCTION hendelse_avsluttet_laas() RETURNS trigger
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

-- Ends (I_AVSLUTT true) or opens again (false) an object's classification
-- event: its flag, the end date of its time span, the warehouse row. Any
-- other event is refused. A revision already closed stays as it is when it
-- is ended again (a list ended in bulk may hold closed ones), and only a
-- close of the caller's own transaction, not yet saved, is undone
-- (hendelse_avsluttet_laas refuses the rest).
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
  IF i_avslutt AND EXISTS (SELECT 1 FROM hendelser WHERE hid = i_hid AND avsluttet = '1') THEN
    RETURN;
  END IF;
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
