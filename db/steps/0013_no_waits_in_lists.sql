-- No directory, list or report of the saved lists makes a user wait for
-- another's open change: a routine that needs a row another session holds
-- refuses at once (55P03) with a text that names it. Before, creating
-- something in a directory or deleting one waited as long as another user
-- left a move or change of it open. Reports are moved and deleted through
-- the package (rapport_flytt, rapport_slett): a user's own UPDATE and
-- DELETE on the table let a reader lock its rows, or the whole table
-- (LOCK TABLE), against everybody.

SET search_path TO kav_museum, public;

CREATE FUNCTION lister__pakke.katalog_opptatt(p_namn text)
RETURNS void
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  RAISE EXCEPTION USING ERRCODE = 'lock_not_available',
    MESSAGE = format('Katalogen "%s" er i bruk: en annen bruker endrer, flytter eller sletter den, '
                     'eller legger noe i den, akkurat nå. Prøv igjen.', p_namn);
END
$$;

CREATE OR REPLACE FUNCTION lister__pakke.katalog_rad(p_katalog_id integer, p_laas text, p_krav text)
RETURNS lister__katalog
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  k lister__katalog;
BEGIN
  SELECT * INTO k FROM lister__katalog WHERE katalog_id = p_katalog_id;
  PERFORM lister__pakke.krev_katalogrett(k, p_katalog_id, p_krav);
  IF p_laas IS NULL THEN
    RETURN k;
  END IF;
  BEGIN
    IF p_laas = 'KEY SHARE' THEN
      SELECT * INTO k FROM lister__katalog WHERE katalog_id = p_katalog_id FOR KEY SHARE NOWAIT;
    ELSIF p_laas = 'UPDATE' THEN
      SELECT * INTO k FROM lister__katalog WHERE katalog_id = p_katalog_id FOR UPDATE NOWAIT;
    ELSIF p_laas = 'NO KEY UPDATE' THEN
      SELECT * INTO k FROM lister__katalog WHERE katalog_id = p_katalog_id FOR NO KEY UPDATE NOWAIT;
    ELSE
      RAISE EXCEPTION 'unknown lock %', p_laas;
    END IF;
  EXCEPTION WHEN lock_not_available THEN
    PERFORM lister__pakke.katalog_opptatt(k.namn);
  END;
  PERFORM lister__pakke.krev_katalogrett(k, p_katalog_id, p_krav);
  RETURN k;
END
$$;

CREATE OR REPLACE FUNCTION lister__pakke.liste_rad(p_liste_id integer, p_laas text, p_krav text)
RETURNS lister__liste
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  l lister__liste;
BEGIN
  SELECT * INTO l FROM lister__liste WHERE liste_id = p_liste_id;
  PERFORM lister__pakke.krev_listerett(l, p_liste_id, p_krav);
  IF p_laas IS NULL THEN
    RETURN l;
  END IF;
  BEGIN
    IF p_laas = 'KEY SHARE' THEN
      SELECT * INTO l FROM lister__liste WHERE liste_id = p_liste_id FOR KEY SHARE NOWAIT;
    ELSIF p_laas = 'UPDATE' THEN
      SELECT * INTO l FROM lister__liste WHERE liste_id = p_liste_id FOR UPDATE NOWAIT;
    ELSIF p_laas = 'NO KEY UPDATE' THEN
      SELECT * INTO l FROM lister__liste WHERE liste_id = p_liste_id FOR NO KEY UPDATE NOWAIT;
    ELSE
      RAISE EXCEPTION 'unknown lock %', p_laas;
    END IF;
  EXCEPTION WHEN lock_not_available THEN
    RAISE EXCEPTION USING ERRCODE = 'lock_not_available',
      MESSAGE = format('Lista "%s" er i bruk: en annen bruker endrer eller sletter den akkurat nå. '
                       'Prøv igjen.', l.namn);
  END;
  PERFORM lister__pakke.krev_listerett(l, p_liste_id, p_krav);
  RETURN l;
END
$$;

CREATE OR REPLACE PROCEDURE lister__pakke.katalog_slett(p_katalog_id integer)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  k lister__katalog;
  v_grein integer[];
BEGIN
  k := lister__pakke.katalog_rad(p_katalog_id, NULL, 'SKRIV');
  IF k.forelder_id = 0 AND NOT lister__pakke.er_administrator() THEN
    PERFORM lister__pakke.nekt('Bare administrator kan endre katalogene på øverste nivå.');
  END IF;
  -- Rows of others in the branch refuse the deletion before anything is
  -- locked; the check is made again under the lock below.
  PERFORM lister__pakke.krev_eigen_grein(p_katalog_id, k.namn);
  k := lister__pakke.katalog_rad(p_katalog_id, 'UPDATE', 'SKRIV');
  -- Lock the branch, then read it again: what was put into it before the
  -- lock is seen now.
  BEGIN
    PERFORM 1 FROM lister__katalog
    WHERE katalog_id IN (
      WITH RECURSIVE ned AS (
        SELECT katalog_id FROM lister__katalog WHERE katalog_id = p_katalog_id
        UNION
        SELECT c.katalog_id FROM lister__katalog c JOIN ned ON c.forelder_id = ned.katalog_id)
      SELECT katalog_id FROM ned)
    FOR UPDATE NOWAIT;
  EXCEPTION WHEN lock_not_available THEN
    PERFORM lister__pakke.katalog_opptatt(k.namn);
  END;
  v_grein := lister__pakke.krev_eigen_grein(p_katalog_id, k.namn);
  -- A list or report in it that another session is changing (its row held,
  -- and not its directory's) refuses the deletion too, rather than making it
  -- wait.
  BEGIN
    PERFORM 1 FROM lister__liste WHERE katalog_id = ANY (v_grein) FOR UPDATE NOWAIT;
    PERFORM 1 FROM rapporter__rapport WHERE folder_id = ANY (v_grein) FOR UPDATE NOWAIT;
  EXCEPTION WHEN lock_not_available THEN
    PERFORM lister__pakke.katalog_opptatt(k.namn);
  END;
  DELETE FROM lister__liste WHERE katalog_id = ANY (v_grein);
  DELETE FROM rapporter__rapport WHERE folder_id = ANY (v_grein);
  DELETE FROM lister__katalog WHERE katalog_id = ANY (v_grein);
END
$$;

CREATE OR REPLACE PROCEDURE lister__pakke.brukar_katalog(OUT p_katalog_id integer, OUT p_ny boolean,
                                              OUT p_antal integer, p_katalogtype text,
                                              p_namn text, p_forelder_id integer)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  IF p_katalogtype IS DISTINCT FROM 'NAVIGATOR' AND p_katalogtype IS DISTINCT FROM 'SIST_AKSESSERT' THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value',
      MESSAGE = format('Katalogtypen "%s" er ikke en av brukerens egne.', coalesce(p_katalogtype, '(tom)'));
  END IF;
  -- The caller's own row: locking it holds up nobody but his own clients.
  PERFORM 1 FROM lister__brukarar WHERE usr = session_user::text FOR NO KEY UPDATE;
  IF NOT FOUND AND coalesce(p_forelder_id, 0) <> 0 THEN
    -- His first start: his clients that start at once wait here for each
    -- other on the directory he writes in (his root), to find what the
    -- first made. The others that lock it never wait, so nobody waits for
    -- this lock but the caller.
    PERFORM lister__pakke.katalog_rad(p_forelder_id, NULL, 'SKRIV');
    PERFORM 1 FROM lister__katalog WHERE katalog_id = p_forelder_id FOR NO KEY UPDATE;
    PERFORM lister__pakke.katalog_rad(p_forelder_id, NULL, 'SKRIV');
  END IF;
  SELECT min(katalog_id), count(*) INTO p_katalog_id, p_antal
  FROM lister__katalog WHERE usr = session_user::text AND katalogtype = p_katalogtype;
  p_ny := p_katalog_id IS NULL;
  IF p_ny THEN
    CALL lister__pakke.katalog_ny(p_katalog_id, p_namn, p_forelder_id);
    CALL lister__pakke.katalog_type(p_katalog_id, p_katalogtype);
    p_antal := 1;
  END IF;
END
$$;

CREATE FUNCTION lister__pakke.rapport_laas(r rapporter__rapport)
RETURNS rapporter__rapport
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v rapporter__rapport;
BEGIN
  BEGIN
    PERFORM 1 FROM lister__katalog WHERE katalog_id = r.folder_id FOR KEY SHARE NOWAIT;
    SELECT * INTO v FROM rapporter__rapport WHERE item_id = r.item_id FOR UPDATE NOWAIT;
  EXCEPTION WHEN lock_not_available THEN
    RAISE EXCEPTION USING ERRCODE = 'lock_not_available',
      MESSAGE = format('Rapporten "%s" er i bruk: en annen bruker flytter eller sletter den akkurat nå. '
                       'Prøv igjen.', r.item_name);
  END;
  RETURN v;
END
$$;

CREATE FUNCTION lister__pakke.rapport_flytt(p_item_id integer, p_folder_id integer)
RETURNS boolean
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  r rapporter__rapport;
BEGIN
  SELECT * INTO r FROM rapporter__rapport WHERE item_id = p_item_id;
  IF NOT FOUND OR NOT lister__pakke.kan_skrive(r.usr, r.gruppe_id, r.modus)
     OR NOT lister__pakke.katalog_skrivbar_id(r.folder_id) THEN
    RETURN false;
  END IF;
  PERFORM lister__pakke.krev_skriv_i_katalog(p_folder_id, false, false);
  -- Then the locks, and the same checks under them.
  r := lister__pakke.rapport_laas(r);
  PERFORM lister__pakke.krev_skriv_i_katalog(p_folder_id, false);
  IF r.item_id IS NULL OR NOT lister__pakke.kan_skrive(r.usr, r.gruppe_id, r.modus)
     OR NOT lister__pakke.katalog_skrivbar_id(r.folder_id) THEN
    RETURN false;
  END IF;
  UPDATE rapporter__rapport SET folder_id = p_folder_id WHERE item_id = p_item_id;
  RETURN true;
END
$$;

CREATE FUNCTION lister__pakke.rapport_slett(p_item_id integer)
RETURNS boolean
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  r rapporter__rapport;
BEGIN
  SELECT * INTO r FROM rapporter__rapport WHERE item_id = p_item_id;
  IF NOT FOUND OR NOT lister__pakke.kan_skrive(r.usr, r.gruppe_id, r.modus) THEN
    RETURN false;
  END IF;
  r := lister__pakke.rapport_laas(r);
  IF r.item_id IS NULL OR NOT lister__pakke.kan_skrive(r.usr, r.gruppe_id, r.modus) THEN
    RETURN false;
  END IF;
  DELETE FROM rapporter__rapport WHERE item_id = p_item_id;
  RETURN true;
END
$$;

COMMENT ON SCHEMA lister__pakke IS
  'Saved-list directories, lists, shortcuts and members: katalog_ny, katalog_slett, katalog_namn, katalog_eigar, '
  'katalog_forelder, katalog_gruppe, katalog_modus, katalog_type, katalog_skrivbar, katalog_sti, liste_ny (2, 3, 4 '
  'and 12 arguments), liste_slett, liste_namn, liste_eigar, liste_kommentar, liste_sporring, liste_brukardata, '
  'liste_katalog (function of 1, procedure of 2), liste_gruppe, liste_modus, liste_tabell, liste_modifisert, '
  'liste_skrivbar, liste_sett_inn, liste_ta_ut, objekt_ordning, rotkatalog, brukar_katalog, rapport_flytt, '
  'rapport_slett.';

ALTER FUNCTION lister__pakke.katalog_opptatt(text) OWNER TO kav_lister_eigar;
ALTER FUNCTION lister__pakke.rapport_laas(rapporter__rapport) OWNER TO kav_lister_eigar;
ALTER FUNCTION lister__pakke.rapport_flytt(integer, integer) OWNER TO kav_lister_eigar;
ALTER FUNCTION lister__pakke.rapport_slett(integer) OWNER TO kav_lister_eigar;
REVOKE ALL ON FUNCTION lister__pakke.katalog_opptatt(text), lister__pakke.rapport_laas(rapporter__rapport),
  lister__pakke.rapport_flytt(integer, integer), lister__pakke.rapport_slett(integer) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION lister__pakke.rapport_flytt(integer, integer), lister__pakke.rapport_slett(integer)
  TO kav_les;

DROP POLICY slett_rapport ON rapporter__rapport;
DROP POLICY flytt_rapport ON rapporter__rapport;
REVOKE DELETE, UPDATE ON rapporter__rapport FROM kav_les;
REVOKE UPDATE (folder_id) ON rapporter__rapport FROM kav_les;
RESET search_path;
