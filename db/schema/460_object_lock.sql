-- The lock flag of a museum object: a user marks an object as locked (being
-- worked on) and the client shows who holds it. Lockable tables carry three
-- columns whose names the client quotes:
--   "logg#laast"   'J' locked, 'N' not
--   "logg#bruker"  who set or cleared the flag last (the logon name in upper case)
--   "logg#dato"    when
-- The client writes only the flag; the trigger fills in who and when.
-- Writers may set the flag and nothing else of the object (kav_les reads).
SET search_path TO kav_museum, public;

ALTER TABLE object
  ADD COLUMN "logg#laast"  char(1) NOT NULL DEFAULT 'N' CHECK ("logg#laast" IN ('J', 'N')),
  ADD COLUMN "logg#bruker" varchar(30),
  ADD COLUMN "logg#dato"   timestamp(0);
COMMENT ON COLUMN object."logg#laast" IS 'J when the object is locked, else N.';
COMMENT ON COLUMN object."logg#bruker" IS 'The user who changed the lock flag last, in upper case.';
COMMENT ON COLUMN object."logg#dato" IS 'When the lock flag was changed last.';

-- Demo rows in each state, set before the trigger exists so that the lockers
-- are the demo's own: the first object is unlocked, the second locked by the
-- demo user kav_bruker, the third by a user who is not a demo logon.
UPDATE object o
   SET "logg#laast" = 'J', "logg#bruker" = d.bruker, "logg#dato" = d.dato
  FROM (SELECT objectid, row_number() OVER (ORDER BY objectid) AS nr FROM object) n
  JOIN (VALUES (2, 'KAV_BRUKER', timestamp '2024-03-01 09:15:00'),
               (3, 'ANNEN_BRUKER', timestamp '2024-02-12 14:30:00')) d(nr, bruker, dato)
    ON d.nr = n.nr
 WHERE o.objectid = n.objectid;

CREATE FUNCTION object_lock_logg() RETURNS trigger
LANGUAGE plpgsql
SET search_path = kav_museum, pg_catalog, pg_temp
AS $fn$
BEGIN
  NEW."logg#bruker" := upper(session_user);
  NEW."logg#dato" := localtimestamp(0);
  RETURN NEW;
END
$fn$;
REVOKE ALL ON FUNCTION object_lock_logg() FROM PUBLIC;

CREATE TRIGGER object_lock_logg
  BEFORE UPDATE OF "logg#laast" ON object
  FOR EACH ROW
  WHEN (OLD."logg#laast" IS DISTINCT FROM NEW."logg#laast")
  EXECUTE FUNCTION object_lock_logg();

GRANT UPDATE ("logg#laast") ON object TO kav_skriv;
