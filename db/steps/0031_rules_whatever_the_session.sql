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

REVOKE ALL ON FUNCTION skriv_read_committed() FROM PUBLIC;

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

REVOKE ALL ON FUNCTION gjeldende_hendelse_laas() FROM PUBLIC;

REVOKE ALL ON FUNCTION gjeldende_foto_laas() FROM PUBLIC;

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

REVOKE ALL ON FUNCTION kav_museum_package.relasjon_tabeller(text, text),
  kav_museum_package.laas_navngitt_rad(bigint, text[]) FROM PUBLIC;

REVOKE ALL ON FUNCTION relasjon_navngir_rader() FROM PUBLIC;

REVOKE ALL ON FUNCTION navngitt_rad_blir() FROM PUBLIC;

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

-- db/schema gives the invariant package's routines their owner in a loop of
-- its own, which the definitions do not repeat: the new one gets it here.
ALTER FUNCTION kav_invarianter.relasjon_uten_rad() OWNER TO kav_museum_eigar;
REVOKE ALL ON FUNCTION kav_invarianter.relasjon_uten_rad() FROM PUBLIC;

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
