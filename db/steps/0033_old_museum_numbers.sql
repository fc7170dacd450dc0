-- Numbers stored before the rule on a museum number's characters stay
-- usable. A number holding a character the rule refuses now ("+", say) could
-- not be typed again, given a new sub-number or split: every new number row
-- was held to the rule. Now a number passes when its key is one the
-- collection holds already, and a changed row when its key stays; a number
-- new to the collection is held to the rule as before. Such numbers are
-- named here, and by db/check, so that the museum may mend them.
SET search_path TO kav_museum, public;

CREATE OR REPLACE FUNCTION museumsnr_tegn() RETURNS trigger
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $fn$
DECLARE
  v_tegn text;
  v_nokkel text := kav_museum_package.museumsnr_nokkel(NEW.museumsnr);
BEGIN
  v_tegn := kav_museum_package.museumsnr_fremmede_tegn(NEW.museumsnr);
  IF v_tegn IS NOT NULL
     AND (TG_OP = 'UPDATE' AND v_nokkel = kav_museum_package.museumsnr_nokkel(OLD.museumsnr)
          OR EXISTS (SELECT 1 FROM appelations a
                      WHERE kav_museum_package.museumsnr_nokkel(a.museumsnr) = v_nokkel
                        AND a.appid IS DISTINCT FROM NEW.appid
                        AND kav_museum_package.museumsnr_fremmede_tegn(a.museumsnr) IS NOT NULL)) THEN
    v_tegn := NULL;
  END IF;
  IF v_tegn IS NOT NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'raise_exception',
      MESSAGE = format('ORA-20004: Museumsnummeret «%s» har tegn som ikke brukes i museumsnumre: %s. '
                       'Et museumsnummer skrives med bokstaver, sifre, mellomrom og . , : / ( ) _ -.',
                       NEW.museumsnr, v_tegn);
  END IF;
  v_tegn := kav_museum_package.museumsnr_fremmede_tegn(NEW.unr);
  IF v_tegn IS NOT NULL AND TG_OP = 'UPDATE'
     AND kav_museum_package.museumsnr_nokkel(NEW.unr) = kav_museum_package.museumsnr_nokkel(OLD.unr) THEN
    v_tegn := NULL;
  END IF;
  IF v_tegn IS NOT NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'raise_exception',
      MESSAGE = format('ORA-20004: Undernummeret «%s» har tegn som ikke brukes i museumsnumre: %s. '
                       'Et undernummer skrives med bokstaver, sifre, mellomrom og . , : / ( ) _ -.',
                       NEW.unr, v_tegn);
  END IF;
  RETURN NEW;
END
$fn$;

DO $do$
DECLARE
  v_numre text;
BEGIN
  SELECT string_agg(DISTINCT quote_literal(museumsnr || coalesce('/' || unr, '')), ', ')
    INTO v_numre
    FROM appelations
   WHERE kav_museum_package.museumsnr_fremmede_tegn(museumsnr) IS NOT NULL
      OR kav_museum_package.museumsnr_fremmede_tegn(unr) IS NOT NULL;
  IF v_numre IS NOT NULL THEN
    RAISE WARNING 'Museumsnumre med tegn som ikke lenger brukes i nye numre: %. De kan brukes som før; rett dem i nummerredigeringen om museet vil.',
      v_numre;
  END IF;
END
$do$;
