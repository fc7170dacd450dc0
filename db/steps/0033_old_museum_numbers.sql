-- Numbers stored before the rule on a museum number's characters stay
-- usable. A number holding a character the rule refuses now ("+", say) could
-- not be typed again, given a new sub-number or split: every new number row
-- was held to the rule. Now a number passes when its key is one the
-- collection holds already, and a changed row when its key stays; a number
-- new to the collection is held to the rule as before. Such numbers are
-- named here, and by db/check, so that the museum may mend them.
SET search_path TO kav_museum, public;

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
