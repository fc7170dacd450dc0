-- The collection's rules held by the data whatever path writes (schema 590
-- and 600): a closed revision and the note on it refuse a writer's change,
-- and so do the lock flag and type of an object a merge or split has ended.
SET search_path TO kav_museum, public;

-- A closed revision is kept as it was whatever path writes: a writer's plain
-- statement may close an open event (the viewer's dataset does) but not open
-- a closed one again nor change it, and the text of a note that hangs on a
-- closed event does not change. The routines, which run as the package's
-- owner, keep their own checks (krev_aapen_revisjon) and may open a revision
-- again (avslutthendelseornot). The text is the routines', so the window
-- says the same whichever refuses.
CREATE FUNCTION hendelse_avsluttet_laas() RETURNS trigger
LANGUAGE plpgsql
SET search_path = kav_museum, pg_catalog
AS $fn$
BEGIN
  IF current_user = 'kav_museum_eigar' THEN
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

-- An object a merge or split has ended is kept as it was: a writer's plain
-- statement may not lock or unlock it nor change its type, and is refused
-- with the text the routines give for an ended object. No routine changes
-- an ended object's row (the package's owner is let through all the same,
-- as for closed revisions); what a writer legitimately does is merge two
-- object types in the reference-table editor (metoder.merge_entities, with
-- his own rights), which moves every object of the merged-away type, ended
-- ones too, in one statement before the type goes. The check therefore runs
-- at the end of the statement, and lets an ended object's type change when
-- no object keeps the old type.
CREATE FUNCTION object_erstattet_laas() RETURNS trigger
LANGUAGE plpgsql
SET search_path = kav_museum, pg_catalog
AS $fn$
DECLARE
  v_melding text;
BEGIN
  IF current_user = 'kav_museum_eigar'
     OR NOT EXISTS (SELECT 1 FROM relasjon
                     WHERE fra_id = OLD.objectid AND typerelasjon = 'erstattet av')
     OR (OLD."logg#laast" IS NOT DISTINCT FROM NEW."logg#laast"
         AND NOT EXISTS (SELECT 1 FROM object WHERE objecttypeid = OLD.objecttypeid)) THEN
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
  AFTER UPDATE OF "logg#laast", objecttypeid ON object
  FOR EACH ROW
  WHEN (OLD."logg#laast" IS DISTINCT FROM NEW."logg#laast"
        OR OLD.objecttypeid IS DISTINCT FROM NEW.objecttypeid)
  EXECUTE FUNCTION object_erstattet_laas();
