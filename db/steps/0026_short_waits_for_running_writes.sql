-- A list member, string, translation, actor kind or demo job step that
-- another session is writing was waited for a tenth of a second at most and
-- then refused. On a busy server another user's add that is still running
-- takes longer than that, and two registrars adding the same objects to one
-- list were told to try again. The routines now wait at most two seconds,
-- as the museum numbers do, and only then refuse with the same texts. A
-- string another user holds in the strings view (his open edit) is still
-- refused at once: dropping it now takes the string's row NOWAIT first, as
-- a translation's insert does. Owners and grants stay.

SET search_path TO kav_museum, public;

ALTER ROUTINE lister__pakke.liste_sett_inn(integer, integer, bigint[]) SET lock_timeout = '2s';
ALTER ROUTINE lister__pakke.liste_ta_ut(integer, integer, bigint[]) SET lock_timeout = '2s';
ALTER ROUTINE lister__pakke.objekt_ordning(integer, integer, bigint, integer, integer, integer)
  SET lock_timeout = '2s';
ALTER ROUTINE kav_translation_admin.add_string(text, text, text, text) SET lock_timeout = '2s';
ALTER ROUTINE kav_translation_admin.add_translation(text, text, text) SET lock_timeout = '2s';
ALTER ROUTINE kav_translation_admin.replace_translation(text, text, text) SET lock_timeout = '2s';
ALTER ROUTINE kav_translation_admin.drop_translation(text, text) SET lock_timeout = '2s';
ALTER ROUTINE kav_museum_package.finn_lag_actortypes(text) SET lock_timeout = '2s';
ALTER ROUTINE kav_background.demo_job(integer, text, integer, bigint) SET lock_timeout = '2s';

-- The string and its translations: refused at once while another user
-- holds the string in the strings view (his edit) or drops it, and after the
-- wait while another session holds a translation going in or one of its
-- translations.
CREATE OR REPLACE PROCEDURE kav_translation_admin.drop_string(id text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_translation, pg_temp
SET lock_timeout = '2s'
AS $$
BEGIN
  PERFORM kav_translation_admin.check_writer();
  -- FOR NO KEY UPDATE meets the edit's FOR UPDATE and not the FOR KEY SHARE
  -- of a translation going in, which the delete below waits for.
  BEGIN
    PERFORM 1 FROM strings s WHERE s.id = drop_string.id FOR NO KEY UPDATE NOWAIT;
  EXCEPTION WHEN lock_not_available THEN
    PERFORM kav_translation_admin.i_bruk(drop_string.id, NULL);
  END;
  BEGIN
    DELETE FROM strings s WHERE s.id = drop_string.id;
  EXCEPTION WHEN lock_not_available THEN
    PERFORM kav_translation_admin.i_bruk(drop_string.id, NULL);
  END;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found',
      MESSAGE = format('Fant ikke strengen %s.', drop_string.id);
  END IF;
END
$$;
