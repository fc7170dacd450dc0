-- One museum number means one number (schema 595, 600, 710 and 720): numbers
-- are compared by a key that makes what a person cannot see or tell apart
-- the same (blanks, invisible characters, dashes, full-width forms, case,
-- look-alike letters of other scripts), kept in an index beside each
-- number; a new number holds only the characters numbers use; and a number
-- with its sub-number belongs to one current object whatever path gives it.
-- Numbers already held by two current objects are not changed: the step
-- names them (and so does the invariant check) and the rule holds them from
-- their next edit on.
SET search_path TO kav_museum, public;

-- The number as it is typed, with what cannot be seen made plain: the
-- compatibility forms folded (NFKC: full-width letters and digits, ligatures),
-- characters that print as nothing removed, every blank one space (runs of
-- them one), every dash a hyphen, blanks around it gone.
CREATE FUNCTION kav_museum_package.museumsnr_form(p_tekst text)
RETURNS text
LANGUAGE sql
IMMUTABLE
PARALLEL SAFE
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT btrim(
    regexp_replace(
      regexp_replace(
        regexp_replace(normalize(p_tekst, NFKC),
          '[\u00ad\u034f\u061c\u115f\u1160\u17b4\u17b5\u180b-\u180e\u200b-\u200f\u202a-\u202e\u2060-\u206f\u3164\ufe00-\ufe0f\ufeff\uffa0]',
          '', 'g'),
        '[\u0009-\u000d\u0020\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+', ' ', 'g'),
      '[\u058a\u05be\u1400\u1806\u2010-\u2015\u2043\u2212\u2e17\u2e1a\u2e3a\u2e3b\u2e40\u301c\u3030\u30a0\ufe31\ufe32\ufe58\ufe63\uff0d]',
      '-', 'g'))
$$;

-- The key numbers are compared by: the form above in upper case, with the
-- letters of other scripts that look like the Latin letters and digits
-- numbers use folded to them. NULL (no sub-number) is ''.
CREATE FUNCTION kav_museum_package.museumsnr_nokkel(p_tekst text)
RETURNS text
LANGUAGE sql
IMMUTABLE
PARALLEL SAFE
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT translate(upper(kav_museum_package.museumsnr_form(coalesce(p_tekst, ''))),
                   -- Cyrillic, upper and lower case; Greek; Latin letters upper() may leave
                   'АВЕЅІЈКМНОРСТУХԚԜЗаеѕіјорсухԛԝ' || 'ΑΒΕΖΗΙΚΜΝΟΡΤΥΧαιοκρτυχ' || 'æøå',
                   'ABESIJKMHOPCTYXQW3AESIJOPCYXQW' || 'ABEZHIKMNOPTYXAIOKPTYX' || 'ÆØÅ')
$$;

-- The characters a museum number or sub-number is written with, once its
-- form is made plain; NULL when it has none other, else the others, each
-- once.
CREATE FUNCTION kav_museum_package.museumsnr_fremmede_tegn(p_tekst text)
RETURNS text
LANGUAGE sql
IMMUTABLE
PARALLEL SAFE
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT string_agg(DISTINCT format('«%s» (U+%s)', c, upper(to_hex(ascii(c)))), ', ')
    FROM regexp_split_to_table(kav_museum_package.museumsnr_form(p_tekst), '') c
   WHERE c !~ '^[0-9A-Za-zÆØÅæøåÄÖÜäöü .,:/()_-]$'
$$;

ALTER FUNCTION kav_museum_package.museumsnr_form(text) OWNER TO kav_museum_eigar;
ALTER FUNCTION kav_museum_package.museumsnr_nokkel(text) OWNER TO kav_museum_eigar;
ALTER FUNCTION kav_museum_package.museumsnr_fremmede_tegn(text) OWNER TO kav_museum_eigar;
REVOKE ALL ON FUNCTION kav_museum_package.museumsnr_form(text), kav_museum_package.museumsnr_nokkel(text),
  kav_museum_package.museumsnr_fremmede_tegn(text) FROM PUBLIC;
-- Pure functions of their text. The key is indexed for every row that
-- anyone who may write numbers writes (the collection generator's
-- administrators too), and a search may compare by it.
GRANT EXECUTE ON FUNCTION kav_museum_package.museumsnr_form(text), kav_museum_package.museumsnr_nokkel(text),
  kav_museum_package.museumsnr_fremmede_tegn(text)
  TO kav_les;

-- The keys are kept in an index over the numbers, where every comparison
-- by key finds them (a column of their own would change every number's row
-- in a database upgraded to it).
CREATE INDEX appelations_nokkel ON appelations (kav_museum_package.museumsnr_nokkel(museumsnr),
                                                kav_museum_package.museumsnr_nokkel(unr));

-- A new or changed number holds only the characters numbers use.
CREATE FUNCTION museumsnr_tegn() RETURNS trigger
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $fn$
DECLARE
  v_tegn text;
BEGIN
  v_tegn := kav_museum_package.museumsnr_fremmede_tegn(NEW.museumsnr);
  IF v_tegn IS NOT NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'raise_exception',
      MESSAGE = format('ORA-20004: Museumsnummeret «%s» har tegn som ikke brukes i museumsnumre: %s. '
                       'Et museumsnummer skrives med bokstaver, sifre, mellomrom og . , : / ( ) _ -.',
                       NEW.museumsnr, v_tegn);
  END IF;
  v_tegn := kav_museum_package.museumsnr_fremmede_tegn(NEW.unr);
  IF v_tegn IS NOT NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'raise_exception',
      MESSAGE = format('ORA-20004: Undernummeret «%s» har tegn som ikke brukes i museumsnumre: %s. '
                       'Et undernummer skrives med bokstaver, sifre, mellomrom og . , : / ( ) _ -.',
                       NEW.unr, v_tegn);
  END IF;
  RETURN NEW;
END
$fn$;
REVOKE ALL ON FUNCTION museumsnr_tegn() FROM PUBLIC;
ALTER FUNCTION museumsnr_tegn() OWNER TO kav_museum_eigar;

CREATE TRIGGER museumsnr_tegn
  BEFORE INSERT OR UPDATE OF museumsnr, unr ON appelations
  FOR EACH ROW EXECUTE FUNCTION museumsnr_tegn();

-- The routines and the invariant check compare by the key.
CREATE OR REPLACE FUNCTION kav_museum_package.museumsnr_eier(p_nr text, p_unr text, p_unntatt bigint[])
RETURNS bigint
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT min(o.fra_id)
    FROM appelations a
    JOIN relasjon rm ON rm.til_id = a.appid AND rm.typerelasjon = 'har museumsnummer'
    JOIN relasjon o ON o.til_id = rm.fra_id AND o.typerelasjon = 'har hendelse'
   WHERE kav_museum_package.museumsnr_nokkel(a.museumsnr) = kav_museum_package.museumsnr_nokkel(p_nr)
     AND kav_museum_package.museumsnr_nokkel(a.unr) = kav_museum_package.museumsnr_nokkel(p_unr)
     AND o.fra_id <> ALL (coalesce(p_unntatt, '{}'))
     AND NOT EXISTS (SELECT 1 FROM relasjon e WHERE e.fra_id = o.fra_id AND e.typerelasjon = 'erstattet av')
     AND rm.fra_id = kav_museum_package.dwh_finnhendelse_for_objekt(o.fra_id, 'IDENTIFIERASSIGNMENT')
$$;

CREATE OR REPLACE FUNCTION kav_museum_package.krev_ledige_museumsnumre(p_nr text[], p_unr text[],
                                                           p_unntatt bigint[])
RETURNS void
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
SET lock_timeout = '2s'
AS $$
DECLARE
  v_nr text;
  v_unr text;
  v_eier bigint;
BEGIN
  SELECT min(nr), min(unr) INTO v_nr, v_unr
    FROM unnest(p_nr, p_unr) u(nr, unr)
   GROUP BY kav_museum_package.museumsnr_nokkel(nr), kav_museum_package.museumsnr_nokkel(unr)
  HAVING count(*) > 1 LIMIT 1;
  IF v_nr IS NOT NULL THEN
    PERFORM kav_museum_package.feil(format('Museumsnummeret %s er oppgitt mer enn én gang.',
                                           btrim(v_nr) || coalesce('/' || nullif(btrim(v_unr), ''), '')));
  END IF;
  -- The numbers of a call are locked in one order, so two calls that give
  -- the same numbers never wait for each other the other way round.
  FOR v_nr, v_unr IN SELECT DISTINCT kav_museum_package.museumsnr_nokkel(nr),
                              kav_museum_package.museumsnr_nokkel(unr)
                       FROM unnest(p_nr, p_unr) u(nr, unr) ORDER BY 1, 2 LOOP
    BEGIN
      INSERT INTO museumsnr_tildeling (museumsnr, unr) VALUES (v_nr, v_unr) ON CONFLICT DO NOTHING;
      PERFORM 1 FROM museumsnr_tildeling t WHERE t.museumsnr = v_nr AND t.unr = v_unr FOR UPDATE;
    EXCEPTION WHEN lock_not_available THEN
      PERFORM kav_museum_package.feil(format(
        'En annen bruker holder på å gi museumsnummeret %s til en gjenstand (ulagrede endringer). Prøv igjen når endringene er lagret eller angret.',
        v_nr || coalesce('/' || nullif(v_unr, ''), '')));
    END;
  END LOOP;
  -- Read after the locks: a session that gave a number meanwhile has ended.
  FOR v_nr, v_unr IN SELECT nr, unr FROM unnest(p_nr, p_unr) u(nr, unr) LOOP
    v_eier := kav_museum_package.museumsnr_eier(v_nr, v_unr, p_unntatt);
    IF v_eier IS NOT NULL THEN
      PERFORM kav_museum_package.feil(format('Museumsnummeret %s tilhører allerede gjenstanden med id %s%s.',
        btrim(v_nr) || coalesce('/' || nullif(btrim(v_unr), ''), ''), v_eier,
        coalesce(' (' || (SELECT d.gjenstandsterm FROM dwh_klassifikasjon_morlend d
                           WHERE d.objectid = v_eier) || ')', '')));
    END IF;
  END LOOP;
END
$$;

CREATE OR REPLACE FUNCTION kav_invarianter.museumsnr_unikt()
RETURNS TABLE (id bigint, detalj text)
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  WITH nr AS (
    SELECT objectid, kav_museum_package.museumsnr_nokkel(museumsnr) AS nr,
           kav_museum_package.museumsnr_nokkel(unr) AS unr,
           min(kav_invarianter.nummertekst(museumsnr, unr)) AS tekst
      FROM kav_invarianter.gjeldende_museumsnr()
     GROUP BY 1, 2, 3
  ), delt AS (
    SELECT nr, unr, array_agg(objectid ORDER BY objectid) AS oids
      FROM nr GROUP BY nr, unr HAVING count(*) > 1
  )
  SELECT n.objectid,
         format('Museumsnummeret %s har også %s.', quote_literal(n.tekst),
                array_to_string(array_remove(d.oids, n.objectid), ', '))
    FROM nr n JOIN delt d ON d.nr = n.nr AND d.unr = n.unr
$$;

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
    -- Only an assignment that holds numbers gives the object one.
    IF EXISTS (SELECT 1 FROM relasjon WHERE fra_id = NEW.til_id AND typerelasjon = 'har museumsnummer') THEN
      v_objekter := ARRAY[NEW.fra_id];
    END IF;
  ELSIF NEW.typerelasjon = 'har museumsnummer' THEN
    SELECT array_agg(o.fra_id) INTO v_objekter FROM relasjon o
     WHERE o.til_id = NEW.fra_id AND o.typerelasjon = 'har hendelse';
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

-- Numbers two current objects hold already, compared by the key: named, not
-- changed (the museum decides which object keeps it).
DO $do$
DECLARE
  r record;
BEGIN
  FOR r IN
    SELECT string_agg(DISTINCT quote_literal(kav_invarianter.nummertekst(g.museumsnr, g.unr)), ', ') AS numre,
           string_agg(DISTINCT g.objectid::text, ', ') AS objekter
      FROM kav_invarianter.gjeldende_museumsnr() g
     GROUP BY kav_museum_package.museumsnr_nokkel(g.museumsnr), kav_museum_package.museumsnr_nokkel(g.unr)
    HAVING count(DISTINCT g.objectid) > 1
     ORDER BY 2
  LOOP
    RAISE WARNING 'Gjenstandene % har museumsnumre som ser like ut: %. Rett dem i nummerredigeringen.',
      r.objekter, r.numre;
  END LOOP;
END
$do$;
