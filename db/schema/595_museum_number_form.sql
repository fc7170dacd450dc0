-- One museum number means one number. People read a number, they do not see
-- its characters: a no-break or ideographic space looks like a space, a
-- zero-width space or a soft hyphen looks like nothing, an en dash or a
-- minus sign like a hyphen, a full-width "Ｍ" or a Cyrillic "М" like a Latin
-- "M". So numbers are compared by a key that makes all of these the same
-- (museumsnr_nokkel), kept in an index beside the number as typed; a new
-- number may hold only the characters museum numbers use; and a number with its
-- sub-number belongs to one current object whatever path gives it (the
-- routines check first, with the texts the windows show; the trigger holds
-- the rule for every other path).
-- The key barcodes are compared by, as a scanner reads them, is here too.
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

-- The refusal of a number (P_UNDERNUMMER false) or sub-number (true) that
-- has characters numbers do not use; NULL when it has none. The rule below
-- and the catalogue load (740) say it in the same words.
CREATE FUNCTION kav_museum_package.museumsnr_tegn_feil(p_tekst text, p_undernummer boolean)
RETURNS text
LANGUAGE sql
IMMUTABLE
PARALLEL SAFE
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT format('%s «%s» har tegn som ikke brukes i museumsnumre: %s. '
                'Et %s skrives med bokstaver, sifre, mellomrom og . , : / ( ) _ -.',
                CASE WHEN p_undernummer THEN 'Undernummeret' ELSE 'Museumsnummeret' END, p_tekst, t,
                CASE WHEN p_undernummer THEN 'undernummer' ELSE 'museumsnummer' END)
    FROM (SELECT kav_museum_package.museumsnr_fremmede_tegn(p_tekst) AS t) x
   WHERE t IS NOT NULL
$$;

ALTER FUNCTION kav_museum_package.museumsnr_form(text) OWNER TO kav_museum_eigar;
ALTER FUNCTION kav_museum_package.museumsnr_tegn_feil(text, boolean) OWNER TO kav_museum_eigar;
ALTER FUNCTION kav_museum_package.museumsnr_nokkel(text) OWNER TO kav_museum_eigar;
ALTER FUNCTION kav_museum_package.museumsnr_fremmede_tegn(text) OWNER TO kav_museum_eigar;
REVOKE ALL ON FUNCTION kav_museum_package.museumsnr_form(text), kav_museum_package.museumsnr_nokkel(text),
  kav_museum_package.museumsnr_fremmede_tegn(text), kav_museum_package.museumsnr_tegn_feil(text, boolean) FROM PUBLIC;
-- Pure functions of their text. The key is indexed for every row that
-- anyone who may write numbers writes (the collection generator's
-- administrators too), and a search may compare by it.
GRANT EXECUTE ON FUNCTION kav_museum_package.museumsnr_form(text), kav_museum_package.museumsnr_nokkel(text),
  kav_museum_package.museumsnr_fremmede_tegn(text), kav_museum_package.museumsnr_tegn_feil(text, boolean)
  TO kav_les;

-- The keys are kept in an index over the numbers, where every comparison
-- by key finds them (a column of their own would change every number's row
-- in a database upgraded to it).
CREATE INDEX appelations_nokkel ON appelations (kav_museum_package.museumsnr_nokkel(museumsnr),
                                                kav_museum_package.museumsnr_nokkel(unr));

-- A new or changed number holds only the characters numbers use. A number
-- stored before this rule keeps its characters: typed again (the same key),
-- or given to a new row (a new sub-number, a split's new objects) while the
-- collection holds it already, as stored before the rule, it passes; the
-- number row is written before any relation names its object, so "holds" is
-- the collection's. A look-alike of a number the rule lets through is no
-- such number, and is refused as before. Which such
-- numbers there are, the upgrade and db/check say.
CREATE FUNCTION museumsnr_tegn() RETURNS trigger
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $fn$
DECLARE
  v_feil text;
  v_nokkel text := kav_museum_package.museumsnr_nokkel(NEW.museumsnr);
BEGIN
  v_feil := kav_museum_package.museumsnr_tegn_feil(NEW.museumsnr, false);
  IF v_feil IS NOT NULL
     AND (TG_OP = 'UPDATE' AND v_nokkel = kav_museum_package.museumsnr_nokkel(OLD.museumsnr)
          OR EXISTS (SELECT 1 FROM appelations a
                      WHERE kav_museum_package.museumsnr_nokkel(a.museumsnr) = v_nokkel
                        AND a.appid IS DISTINCT FROM NEW.appid
                        AND kav_museum_package.museumsnr_fremmede_tegn(a.museumsnr) IS NOT NULL)) THEN
    v_feil := NULL;
  END IF;
  IF v_feil IS NOT NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'raise_exception', MESSAGE = 'ORA-20004: ' || v_feil;
  END IF;
  v_feil := kav_museum_package.museumsnr_tegn_feil(NEW.unr, true);
  IF v_feil IS NOT NULL AND TG_OP = 'UPDATE'
     AND kav_museum_package.museumsnr_nokkel(NEW.unr) = kav_museum_package.museumsnr_nokkel(OLD.unr) THEN
    v_feil := NULL;
  END IF;
  IF v_feil IS NOT NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'raise_exception', MESSAGE = 'ORA-20004: ' || v_feil;
  END IF;
  RETURN NEW;
END
$fn$;
REVOKE ALL ON FUNCTION museumsnr_tegn() FROM PUBLIC;
ALTER FUNCTION museumsnr_tegn() OWNER TO kav_museum_eigar;

CREATE TRIGGER museumsnr_tegn
  BEFORE INSERT OR UPDATE OF museumsnr, unr ON appelations
  FOR EACH ROW EXECUTE FUNCTION museumsnr_tegn();

-- ---------------------------------------------------------------------------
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
