-- Package lister__pakke: every change of the saved-list directories, lists,
-- shortcuts and list members. The rules are written at the top of
-- 480_lister_katalog.sql; here they are checked. The routines run as the
-- tables' owner (SECURITY DEFINER), so they check the caller (session_user)
-- themselves. Nothing here commits: changes become permanent with the
-- caller's commit.
--
-- Locks: a routine that puts something into a directory holds the
-- directory's row FOR KEY SHARE; deleting a directory takes its branch FOR
-- UPDATE first, so a creation and a deletion of the same directory cannot
-- both pass. A routine that changes a row locks that row only, so renaming
-- one list meets nothing but another change of the same list. No routine
-- waits for a row another session holds (a user may leave his transaction
-- open as long as he likes): it is refused at once (55P03) with a text that
-- names the directory or list, and the user tries again (a member's key,
-- which NOWAIT cannot reach, is waited for two seconds at most: see the
-- members below). A move of a directory holds
-- the directory and the path above its new parent, and refuses at once when
-- another session holds one of them (see katalog_forelder), so two moves
-- that could make a cycle cannot both pass the check, and unrelated moves
-- never meet. Users lock no rows themselves: they have no UPDATE on the
-- tables (reports' folder_id aside), which every row lock needs.
--
-- Rights come before locks: every routine checks the caller's rights on the
-- unlocked row first, and locks only what he may change; it checks again
-- under the lock, since the row may have changed while it waited. So a
-- session cannot hold another user's rows by calling a routine it is not
-- allowed to finish.
--
-- Only the routines the client calls are granted (see the end); the
-- helpers run inside them as the package's owner.
SET search_path TO kav_museum, public;

-- ---------------------------------------------------------------------------
-- Checks shared by the routines.

CREATE FUNCTION lister__pakke.nekt(p_melding text)
RETURNS void
LANGUAGE plpgsql
AS $$
BEGIN
  RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege', MESSAGE = p_melding;
END
$$;

-- The rights p_krav names on a directory or list row read without a lock:
-- 'LES' (p_funnen, and the caller may read it; else "not found" with the
-- message p_ikkje_funnen), 'SKRIV' (he may write it; else p_ikkje_skriv) or
-- 'EIGAR' (he owns it).
CREATE FUNCTION lister__pakke.krev_rett(p_funnen boolean, p_usr text, p_gruppe_id integer,
                                        p_modus integer, p_namn text, p_krav text,
                                        p_ikkje_funnen text, p_ikkje_skriv text)
RETURNS void
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  IF NOT p_funnen OR NOT lister__pakke.kan_lese(p_usr, p_gruppe_id, p_modus) THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found', MESSAGE = p_ikkje_funnen;
  END IF;
  IF p_krav = 'SKRIV' AND NOT lister__pakke.kan_skrive(p_usr, p_gruppe_id, p_modus) THEN
    PERFORM lister__pakke.nekt(p_ikkje_skriv);
  ELSIF p_krav = 'EIGAR' THEN
    PERFORM lister__pakke.krev_eigar(p_usr, p_namn);
  END IF;
END
$$;

-- The rights p_krav names on a directory row read without a lock.
CREATE FUNCTION lister__pakke.krev_katalogrett(k lister__katalog, p_katalog_id integer, p_krav text)
RETURNS void
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  PERFORM lister__pakke.krev_rett(k.katalog_id IS NOT NULL
                                   AND lister__pakke.standardnavigator_lesbar(k.usr, k.katalogtype),
    k.usr, k.gruppe_id, k.modus, k.namn,
    p_krav, format('Katalogen %s finnes ikke (lenger).', coalesce(p_katalog_id::text, '(tom)')),
    format('Du har ikke rettigheter til å endre katalogen "%s".', k.namn));
END
$$;

-- Another session holds a directory row this one needs: refused at once
-- (55P03), since a lock it holds may stay until its user ends his
-- transaction.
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

-- Another session adds, removes or places some of the same members of a
-- list and has not ended its transaction: refused (55P03), as above.
CREATE FUNCTION lister__pakke.medlemmer_opptatt(p_namn text)
RETURNS void
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  RAISE EXCEPTION USING ERRCODE = 'lock_not_available',
    MESSAGE = format('Lista "%s" er i bruk: en annen bruker legger inn, tar ut eller ordner de samme '
                     'objektene i den akkurat nå. Prøv igjen.', p_namn);
END
$$;

-- The directory row, after the rights p_krav names ('LES', 'SKRIV',
-- 'EIGAR'), then locked as p_laas says ('KEY SHARE': something goes into
-- it; 'UPDATE': it is deleted; 'NO KEY UPDATE': it is changed; NULL: no
-- lock) and checked again as it is under the lock.
CREATE FUNCTION lister__pakke.katalog_rad(p_katalog_id integer, p_laas text, p_krav text)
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

-- Write on the directory something goes into (or comes out of), then locked
-- FOR KEY SHARE (unless p_laas is false); answers its row. Directory 0 has
-- no row (answered as NULL): only administrators write there, and only
-- directories go there.
CREATE FUNCTION lister__pakke.krev_skriv_i_katalog(p_katalog_id integer, p_katalog_i_0 boolean,
                                                   p_laas boolean DEFAULT true)
RETURNS lister__katalog
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  IF p_katalog_id IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'null_value_not_allowed', MESSAGE = 'Katalog mangler.';
  ELSIF p_katalog_id = 0 THEN
    IF NOT p_katalog_i_0 THEN
      PERFORM lister__pakke.nekt('Lister kan ikke ligge direkte under Lister. Velg en katalog.');
    ELSIF NOT lister__pakke.er_administrator() THEN
      PERFORM lister__pakke.nekt('Bare administrator kan endre katalogene på øverste nivå.');
    END IF;
    RETURN NULL;
  END IF;
  RETURN lister__pakke.katalog_rad(p_katalog_id, CASE WHEN p_laas THEN 'KEY SHARE' END, 'SKRIV');
END
$$;

-- The rights p_krav names on a list row read without a lock.
CREATE FUNCTION lister__pakke.krev_listerett(l lister__liste, p_liste_id integer, p_krav text)
RETURNS void
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  PERFORM lister__pakke.krev_rett(l.liste_id IS NOT NULL, l.usr, l.gruppe_id, l.modus, l.namn,
    p_krav, format('Lista %s finnes ikke (lenger).', coalesce(p_liste_id::text, '(tom)')),
    format('Du har ikke rettigheter til å endre lista "%s".', l.namn));
END
$$;

-- The list row (or shortcut row): rights first, then the lock, as for
-- directories.
CREATE FUNCTION lister__pakke.liste_rad(p_liste_id integer, p_laas text, p_krav text)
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

CREATE FUNCTION lister__pakke.krev_eigar(p_usr text, p_namn text)
RETURNS void
LANGUAGE plpgsql
AS $$
BEGIN
  IF p_usr IS DISTINCT FROM session_user::text THEN
    PERFORM lister__pakke.nekt(
      format('Bare eieren kan endre eier, gruppe, modus og type for "%s".', p_namn));
  END IF;
END
$$;

-- A new owner must be a user of the register; answers his usr.
CREATE FUNCTION lister__pakke.kjent_brukar(p_usr text)
RETURNS text
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v text;
BEGIN
  SELECT b.usr INTO v FROM lister__brukarar b WHERE b.usr = p_usr;
  IF v IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'foreign_key_violation',
      MESSAGE = format('Brukeren "%s" finnes ikke i brukerregisteret.', coalesce(p_usr, '(tom)'));
  END IF;
  RETURN v;
END
$$;

-- A group given to a row must be one of the caller's (NULL: no group).
CREATE FUNCTION lister__pakke.krev_eigen_gruppe(p_gruppe_id integer)
RETURNS void
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  IF p_gruppe_id IS NOT NULL AND NOT EXISTS (
       SELECT 1 FROM lister__brukar_gruppe WHERE usr = session_user::text AND gruppe_id = p_gruppe_id) THEN
    PERFORM lister__pakke.nekt(format('Du er ikke medlem av gruppe %s.', p_gruppe_id));
  END IF;
END
$$;

CREATE FUNCTION lister__pakke.krev_modus(p_modus integer)
RETURNS void
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  IF p_modus IS NOT NULL AND NOT EXISTS (SELECT 1 FROM lister__modus WHERE modus_id = p_modus) THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value', MESSAGE = format('Ukjent modus %s.', p_modus);
  END IF;
END
$$;

-- A table id of the metadata (NULL and 0: no table, answered as NULL).
CREATE FUNCTION lister__pakke.kjent_tabell(p_tabell_id integer)
RETURNS integer
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  IF coalesce(p_tabell_id, 0) = 0 THEN
    RETURN NULL;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM kav_metadata.skjema__tabell WHERE tabell_id = p_tabell_id) THEN
    RAISE EXCEPTION USING ERRCODE = 'foreign_key_violation', MESSAGE = format('Tabell %s finnes ikke.', p_tabell_id);
  END IF;
  RETURN p_tabell_id;
END
$$;

-- ---------------------------------------------------------------------------
-- Directories.

CREATE FUNCTION lister__pakke.katalog_skrivbar(p_katalog_id integer)
RETURNS boolean
LANGUAGE sql STABLE
AS $$ SELECT lister__pakke.katalog_skrivbar_id(p_katalog_id) $$;

-- The ids from the directory up to its top directory, then 0, joined by "#":
-- "17#5#1#0". For 0 itself "0"; NULL for a directory the caller cannot see.
-- The path stops below the first directory the caller cannot read (without
-- the 0 then), so that it names no directory he may not see.
CREATE FUNCTION lister__pakke.katalog_sti(p_katalog_id integer)
RETURNS text
LANGUAGE plpgsql STABLE
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_sti text;
  v_topp integer;
BEGIN
  IF p_katalog_id = 0 THEN
    RETURN '0';
  END IF;
  IF NOT EXISTS (SELECT 1 FROM lister__katalog k WHERE k.katalog_id = p_katalog_id
                   AND lister__pakke.kan_lese(k.usr, k.gruppe_id, k.modus)
                   AND lister__pakke.standardnavigator_lesbar(k.usr, k.katalogtype)) THEN
    RETURN NULL;
  END IF;
  WITH RECURSIVE opp AS (
    SELECT k.katalog_id, k.forelder_id, 1 AS djup FROM lister__katalog k WHERE k.katalog_id = p_katalog_id
    UNION ALL
    SELECT k.katalog_id, k.forelder_id, opp.djup + 1
    FROM lister__katalog k JOIN opp ON k.katalog_id = opp.forelder_id
    WHERE opp.djup < 1000 AND lister__pakke.kan_lese(k.usr, k.gruppe_id, k.modus)
      AND lister__pakke.standardnavigator_lesbar(k.usr, k.katalogtype)
  )
  SELECT string_agg(katalog_id::text, '#' ORDER BY djup),
         (array_agg(forelder_id ORDER BY djup DESC))[1]
  INTO v_sti, v_topp
  FROM opp;
  RETURN CASE WHEN v_topp = 0 THEN v_sti || '#0' ELSE v_sti END;
END
$$;

CREATE PROCEDURE lister__pakke.katalog_ny(OUT p_katalog_id integer, p_namn text, p_forelder_id integer)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  f lister__katalog;
BEGIN
  f := lister__pakke.krev_skriv_i_katalog(p_forelder_id, true);
  INSERT INTO lister__katalog (forelder_id, namn, usr, gruppe_id, modus)
  VALUES (p_forelder_id, coalesce(nullif(p_namn, ''), 'Ny katalog'), session_user, f.gruppe_id,
          coalesce(f.modus, 0))
  RETURNING katalog_id INTO p_katalog_id;
END
$$;

-- The directories of the branch below p_katalog_id (itself included), when
-- every row of it, lists and reports too, belongs to the caller.
CREATE FUNCTION lister__pakke.krev_eigen_grein(p_katalog_id integer, p_namn text)
RETURNS integer[]
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_grein integer[];
BEGIN
  WITH RECURSIVE ned AS (
    SELECT katalog_id FROM lister__katalog WHERE katalog_id = p_katalog_id
    UNION
    SELECT c.katalog_id FROM lister__katalog c JOIN ned ON c.forelder_id = ned.katalog_id)
  SELECT array_agg(katalog_id) INTO v_grein FROM ned;
  IF EXISTS (SELECT 1 FROM lister__katalog WHERE katalog_id = ANY (v_grein)
               AND usr IS DISTINCT FROM session_user::text)
     OR EXISTS (SELECT 1 FROM lister__liste WHERE katalog_id = ANY (v_grein)
                  AND usr IS DISTINCT FROM session_user::text)
     OR EXISTS (SELECT 1 FROM rapporter__rapport WHERE folder_id = ANY (v_grein)
                  AND usr IS DISTINCT FROM session_user::text) THEN
    PERFORM lister__pakke.nekt(format(
      'Katalogen "%s" inneholder kataloger, lister eller rapporter som tilhører andre brukere, og kan ikke slettes.',
      p_namn));
  END IF;
  RETURN v_grein;
END
$$;

-- Deletes the directory with everything below it: sub-directories, lists
-- with their members, shortcuts and reports. Every one of those rows, and
-- the directory itself, must belong to the caller.
CREATE PROCEDURE lister__pakke.katalog_slett(p_katalog_id integer)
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

CREATE PROCEDURE lister__pakke.katalog_namn(p_katalog_id integer, p_namn text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  k lister__katalog;
BEGIN
  k := lister__pakke.katalog_rad(p_katalog_id, NULL, 'SKRIV');
  IF k.forelder_id = 0 AND NOT lister__pakke.er_administrator() AND k.usr IS DISTINCT FROM session_user::text THEN
    PERFORM lister__pakke.nekt('Bare administrator kan endre katalogene på øverste nivå.');
  END IF;
  IF coalesce(p_namn, '') = '' THEN
    RAISE EXCEPTION USING ERRCODE = 'null_value_not_allowed', MESSAGE = 'Katalogen må ha et navn.';
  END IF;
  k := lister__pakke.katalog_rad(p_katalog_id, 'NO KEY UPDATE', 'SKRIV');
  UPDATE lister__katalog SET namn = p_namn, endra = localtimestamp(0) WHERE katalog_id = p_katalog_id;
END
$$;

CREATE PROCEDURE lister__pakke.katalog_eigar(p_katalog_id integer, p_usr text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  k lister__katalog;
  v_usr text := lister__pakke.kjent_brukar(p_usr);
BEGIN
  k := lister__pakke.katalog_rad(p_katalog_id, 'NO KEY UPDATE', 'EIGAR');
  IF k.katalogtype = 'STANDARDNAVIGATOR'
     AND NOT (EXISTS (SELECT 1 FROM pg_roles WHERE rolname = v_usr)
              AND pg_has_role(v_usr, 'kav_metadata_admin', 'MEMBER')) THEN
    PERFORM lister__pakke.nekt(format('Standardnavigatoren "%s" kan bare eies av en administrator.', k.namn));
  END IF;
  -- A top directory given to a user without a root of his own becomes his.
  UPDATE lister__katalog
  SET usr = v_usr, endra = localtimestamp(0),
      brukarrot = CASE WHEN v_usr = k.usr THEN k.brukarrot
                       ELSE k.forelder_id = 0 AND NOT EXISTS (SELECT 1 FROM lister__katalog r
                                                              WHERE r.usr = v_usr AND r.brukarrot) END
  WHERE katalog_id = p_katalog_id;
END
$$;

CREATE PROCEDURE lister__pakke.katalog_gruppe(p_katalog_id integer, p_gruppe_id integer)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  k lister__katalog;
BEGIN
  k := lister__pakke.katalog_rad(p_katalog_id, 'NO KEY UPDATE', 'EIGAR');
  PERFORM lister__pakke.krev_eigen_gruppe(p_gruppe_id);
  UPDATE lister__katalog SET gruppe_id = p_gruppe_id, endra = localtimestamp(0) WHERE katalog_id = p_katalog_id;
END
$$;

CREATE PROCEDURE lister__pakke.katalog_modus(p_katalog_id integer, p_modus integer)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  k lister__katalog;
BEGIN
  k := lister__pakke.katalog_rad(p_katalog_id, 'NO KEY UPDATE', 'EIGAR');
  PERFORM lister__pakke.krev_modus(p_modus);
  UPDATE lister__katalog SET modus = p_modus, endra = localtimestamp(0) WHERE katalog_id = p_katalog_id;
END
$$;

-- NULL (the client's empty type) makes an ordinary directory. Only an
-- administrator makes a standard navigator: its shortcuts go into every
-- user's navigator.
CREATE PROCEDURE lister__pakke.katalog_type(p_katalog_id integer, p_katalogtype text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  k lister__katalog;
BEGIN
  k := lister__pakke.katalog_rad(p_katalog_id, NULL, 'EIGAR');
  IF p_katalogtype = 'STANDARDNAVIGATOR' AND NOT lister__pakke.er_administrator() THEN
    PERFORM lister__pakke.nekt('Bare administrator kan gjøre en katalog til standardnavigator.');
  END IF;
  k := lister__pakke.katalog_rad(p_katalog_id, 'NO KEY UPDATE', 'EIGAR');
  IF nullif(p_katalogtype, '') IS NOT NULL
     AND NOT EXISTS (SELECT 1 FROM lister__katalogtyper WHERE katalogtype = p_katalogtype) THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value',
      MESSAGE = format('Ukjent katalogtype "%s".', p_katalogtype);
  END IF;
  UPDATE lister__katalog SET katalogtype = nullif(p_katalogtype, ''), endra = localtimestamp(0)
  WHERE katalog_id = p_katalog_id;
END
$$;

-- Moves the directory into p_forelder_id (0: to the top). The move holds
-- only what it touches, and takes it without waiting: the directory itself
-- FOR UPDATE, the directory it leaves and every directory from the new
-- parent up to the top FOR KEY SHARE. Two moves that could make a cycle
-- between them (each into the other's branch) meet on a row one of them
-- holds FOR UPDATE and the other FOR KEY SHARE, so the later is refused at
-- once; while the path above the new parent is held, nobody moves a
-- directory on it, so the check against cycles stays true until commit.
-- Moves elsewhere, also into the same directory, hold nothing in common.
CREATE PROCEDURE lister__pakke.katalog_forelder(p_katalog_id integer, p_forelder_id integer)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  k lister__katalog;
  v_laast integer[] := '{}';
  v_nye integer[];
BEGIN
  -- The rights first, without locks.
  k := lister__pakke.katalog_rad(p_katalog_id, NULL, 'SKRIV');
  IF k.forelder_id = p_forelder_id THEN
    RETURN;
  END IF;
  PERFORM lister__pakke.krev_skriv_i_katalog(k.forelder_id, true, false);
  PERFORM lister__pakke.krev_skriv_i_katalog(p_forelder_id, true, false);
  -- Then the locks, none waited for.
  BEGIN
    PERFORM 1 FROM lister__katalog WHERE katalog_id = p_katalog_id FOR UPDATE NOWAIT;
    PERFORM 1 FROM lister__katalog
    WHERE katalog_id = (SELECT forelder_id FROM lister__katalog WHERE katalog_id = p_katalog_id)
    FOR KEY SHARE NOWAIT;
    -- The path as it is once its rows are held: a row's parent may have
    -- changed before its lock, so until no new row appears.
    LOOP
      WITH RECURSIVE opp AS (
        SELECT katalog_id, forelder_id, 1 AS djup FROM lister__katalog WHERE katalog_id = p_forelder_id
        UNION ALL
        SELECT c.katalog_id, c.forelder_id, opp.djup + 1
        FROM lister__katalog c JOIN opp ON c.katalog_id = opp.forelder_id
        WHERE opp.djup < 1000)
      SELECT array_agg(katalog_id ORDER BY katalog_id) INTO v_nye
      FROM opp WHERE katalog_id <> ALL (v_laast);
      EXIT WHEN v_nye IS NULL;
      PERFORM 1 FROM lister__katalog WHERE katalog_id = ANY (v_nye)
      ORDER BY katalog_id FOR KEY SHARE NOWAIT;
      v_laast := v_laast || v_nye;
    END LOOP;
  EXCEPTION WHEN lock_not_available THEN
    RAISE EXCEPTION USING ERRCODE = 'lock_not_available',
      MESSAGE = format('Katalogen "%s" kan ikke flyttes nå: en annen bruker flytter eller endrer den '
                       'eller en katalog den skal inn under. Prøv igjen.', k.namn);
  END;
  -- The same checks under the locks (which are held already, so nothing
  -- here waits).
  k := lister__pakke.katalog_rad(p_katalog_id, 'NO KEY UPDATE', 'SKRIV');
  IF k.forelder_id = p_forelder_id THEN
    RETURN;
  END IF;
  PERFORM lister__pakke.krev_skriv_i_katalog(k.forelder_id, true);
  PERFORM lister__pakke.krev_skriv_i_katalog(p_forelder_id, true);
  IF p_forelder_id = p_katalog_id OR p_katalog_id = ANY (v_laast) THEN
    RAISE EXCEPTION USING ERRCODE = 'check_violation',
      MESSAGE = format('Katalogen "%s" kan ikke flyttes inn i seg selv eller en av sine underkataloger.', k.namn);
  END IF;
  -- A user's root stays one only at the top.
  UPDATE lister__katalog
  SET forelder_id = p_forelder_id, endra = localtimestamp(0), brukarrot = brukarrot AND p_forelder_id = 0
  WHERE katalog_id = p_katalog_id;
END
$$;

-- ---------------------------------------------------------------------------
-- Lists and shortcuts.

CREATE FUNCTION lister__pakke.liste_skrivbar(p_liste_id integer)
RETURNS boolean
LANGUAGE sql STABLE
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
  SELECT coalesce((SELECT lister__pakke.kan_skrive(l.usr, l.gruppe_id, l.modus)
                   FROM lister__liste l WHERE l.liste_id = p_liste_id), false)
$$;

-- The directory that holds the list; NULL when the caller cannot see it.
CREATE FUNCTION lister__pakke.liste_katalog(p_liste_id integer)
RETURNS integer
LANGUAGE sql STABLE
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
  SELECT l.katalog_id FROM lister__liste l
  WHERE l.liste_id = p_liste_id AND lister__pakke.kan_lese(l.usr, l.gruppe_id, l.modus)
$$;

-- Moves the list into another directory.
CREATE PROCEDURE lister__pakke.liste_katalog(p_liste_id integer, p_katalog_id integer)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  l lister__liste;
BEGIN
  -- The rights first, without locks; then again under them.
  l := lister__pakke.liste_rad(p_liste_id, NULL, 'SKRIV');
  IF l.katalog_id IS NOT DISTINCT FROM p_katalog_id THEN
    RETURN;
  END IF;
  IF l.katalog_id IS NOT NULL THEN
    PERFORM lister__pakke.krev_skriv_i_katalog(l.katalog_id, false, false);
  END IF;
  PERFORM lister__pakke.krev_skriv_i_katalog(p_katalog_id, false, false);
  l := lister__pakke.liste_rad(p_liste_id, 'NO KEY UPDATE', 'SKRIV');
  IF l.katalog_id IS NOT DISTINCT FROM p_katalog_id THEN
    RETURN;
  END IF;
  IF l.katalog_id IS NOT NULL THEN
    PERFORM lister__pakke.krev_skriv_i_katalog(l.katalog_id, false);
  END IF;
  PERFORM lister__pakke.krev_skriv_i_katalog(p_katalog_id, false);
  UPDATE lister__liste SET katalog_id = p_katalog_id, endra = localtimestamp(0) WHERE liste_id = p_liste_id;
END
$$;

-- Makes a list or a shortcut (p_snarvegtype LISTE, KATALOG or SOKJESKJEMA);
-- the overloads of liste_ny call it. Owner: the caller; group and mode: the
-- given ones, else those of the directory. A shortcut without a name gets
-- its target's; a list shortcut carries its list's table, a directory
-- shortcut table 0, so that equal shortcuts compare equal. A shortcut's
-- target must be one the caller may read.
CREATE FUNCTION lister__pakke.ny_liste(p_katalog_id integer, p_tabell_id integer, p_namn text,
                                       p_gruppe_id integer, p_modus integer, p_sporring text,
                                       p_kommentar text, p_snarvegtype text,
                                       p_snarveg_til_liste_id integer, p_snarveg_til_katalog_id integer)
RETURNS integer
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  k lister__katalog;
  v_tabell integer := lister__pakke.kjent_tabell(p_tabell_id);
  v_namn text := nullif(p_namn, '');
  v_type text := nullif(p_snarvegtype, '');
  v_til_liste integer;
  v_til_katalog integer;
  v_id integer;
  m lister__liste;
BEGIN
  PERFORM lister__pakke.krev_skriv_i_katalog(p_katalog_id, false, false);
  PERFORM lister__pakke.krev_eigen_gruppe(p_gruppe_id);
  PERFORM lister__pakke.krev_modus(p_modus);
  IF v_type = 'LISTE' THEN
    m := lister__pakke.liste_rad(p_snarveg_til_liste_id, NULL, 'LES');
    v_til_liste := m.liste_id;
    v_tabell := coalesce(m.tabell_id, 0);
    v_namn := coalesce(v_namn, m.namn);
  ELSIF v_type = 'KATALOG' THEN
    IF coalesce(p_snarveg_til_katalog_id, 0) = 0 THEN
      v_til_katalog := 0;
      v_namn := coalesce(v_namn, 'Lister');
    ELSE
      -- The target is read whether or not the shortcut is given a name.
      k := lister__pakke.katalog_rad(p_snarveg_til_katalog_id, NULL, 'LES');
      v_til_katalog := k.katalog_id;
      v_namn := coalesce(v_namn, k.namn);
    END IF;
    v_tabell := 0;
  ELSIF v_type = 'SOKJESKJEMA' THEN
    IF v_tabell IS NULL THEN
      RAISE EXCEPTION USING ERRCODE = 'null_value_not_allowed', MESSAGE = 'Snarveien til et søkeskjema mangler tabell.';
    END IF;
    v_namn := coalesce(v_namn, (SELECT coalesce(t.display_navn, t.navn) FROM kav_metadata.skjema__tabell t
                                WHERE t.tabell_id = v_tabell));
  ELSIF v_type IS NOT NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value', MESSAGE = format('Ukjent snarveitype "%s".', v_type);
  END IF;
  k := lister__pakke.krev_skriv_i_katalog(p_katalog_id, false);
  INSERT INTO lister__liste (katalog_id, namn, usr, gruppe_id, modus, tabell_id, sporring, kommentar,
                             snarvegtype, snarveg_til_liste_id, snarveg_til_katalog_id)
  VALUES (p_katalog_id, coalesce(v_namn, 'Ny liste'), session_user,
          coalesce(p_gruppe_id, k.gruppe_id), coalesce(p_modus, k.modus, 0), v_tabell,
          CASE WHEN v_type IS NULL THEN nullif(p_sporring, '') END, nullif(p_kommentar, ''),
          v_type, v_til_liste, v_til_katalog)
  RETURNING liste_id INTO v_id;
  RETURN v_id;
END
$$;

CREATE PROCEDURE lister__pakke.liste_ny(OUT p_liste_id integer, p_katalog_id integer)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  p_liste_id := lister__pakke.ny_liste(p_katalog_id, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
END
$$;

CREATE PROCEDURE lister__pakke.liste_ny(OUT p_liste_id integer, p_katalog_id integer, p_tabell_id integer)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  p_liste_id := lister__pakke.ny_liste(p_katalog_id, p_tabell_id, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
END
$$;

CREATE PROCEDURE lister__pakke.liste_ny(OUT p_liste_id integer, p_katalog_id integer, p_tabell_id integer,
                                        p_namn text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  p_liste_id := lister__pakke.ny_liste(p_katalog_id, p_tabell_id, p_namn, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
END
$$;

-- p_usr is not used: the owner is always the caller (katalog_eigar and
-- liste_eigar give a row away afterwards).
CREATE PROCEDURE lister__pakke.liste_ny(OUT p_liste_id integer, p_katalog_id integer, p_tabell_id integer,
                                        p_namn text, p_usr text, p_gruppe_id integer, p_modus integer,
                                        p_sporring text, p_kommentar text, p_snarvegtype text,
                                        p_snarveg_til_liste_id integer, p_snarveg_til_katalog_id integer)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  p_liste_id := lister__pakke.ny_liste(p_katalog_id, p_tabell_id, p_namn, p_gruppe_id, p_modus, p_sporring,
                                p_kommentar, p_snarvegtype, p_snarveg_til_liste_id, p_snarveg_til_katalog_id);
END
$$;

CREATE PROCEDURE lister__pakke.liste_slett(p_liste_id integer)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  PERFORM lister__pakke.liste_rad(p_liste_id, 'UPDATE', 'SKRIV');
  DELETE FROM lister__liste WHERE liste_id = p_liste_id;
END
$$;

-- The setters of one column: write on the list, or (owner, group, mode)
-- ownership. p_kolonne is one of the names below, never the caller's text.
CREATE FUNCTION lister__pakke.sett_liste(p_liste_id integer, p_kolonne text, p_tekst text, p_tal integer)
RETURNS void
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  l lister__liste;
  v_eigar boolean := p_kolonne IN ('usr', 'gruppe_id', 'modus');
BEGIN
  l := lister__pakke.liste_rad(p_liste_id, 'NO KEY UPDATE', CASE WHEN v_eigar THEN 'EIGAR' ELSE 'SKRIV' END);
  CASE p_kolonne
  WHEN 'namn' THEN
    IF coalesce(p_tekst, '') = '' THEN
      RAISE EXCEPTION USING ERRCODE = 'null_value_not_allowed', MESSAGE = 'Lista må ha et navn.';
    END IF;
    UPDATE lister__liste SET namn = p_tekst WHERE liste_id = p_liste_id;
  WHEN 'usr' THEN
    UPDATE lister__liste SET usr = lister__pakke.kjent_brukar(p_tekst) WHERE liste_id = p_liste_id;
  WHEN 'gruppe_id' THEN
    PERFORM lister__pakke.krev_eigen_gruppe(p_tal);
    UPDATE lister__liste SET gruppe_id = p_tal WHERE liste_id = p_liste_id;
  WHEN 'modus' THEN
    PERFORM lister__pakke.krev_modus(p_tal);
    UPDATE lister__liste SET modus = p_tal WHERE liste_id = p_liste_id;
  WHEN 'kommentar' THEN
    UPDATE lister__liste SET kommentar = nullif(p_tekst, '') WHERE liste_id = p_liste_id;
  WHEN 'sporring' THEN
    UPDATE lister__liste SET sporring = nullif(p_tekst, '') WHERE liste_id = p_liste_id;
  WHEN 'brukardata' THEN
    UPDATE lister__liste SET brukardata = nullif(p_tekst, '') WHERE liste_id = p_liste_id;
  WHEN 'tabell_id' THEN
    IF lister__pakke.kjent_tabell(p_tal) IS NOT NULL AND EXISTS (
         SELECT 1 FROM lister__listedata d WHERE d.liste_id = p_liste_id AND d.tabell_id <> p_tal) THEN
      RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value',
        MESSAGE = format('Lista "%s" har objekter av andre tabeller.', l.namn);
    END IF;
    UPDATE lister__liste SET tabell_id = lister__pakke.kjent_tabell(p_tal) WHERE liste_id = p_liste_id;
  END CASE;
  UPDATE lister__liste SET endra = localtimestamp(0) WHERE liste_id = p_liste_id;
END
$$;

CREATE PROCEDURE lister__pakke.liste_namn(p_liste_id integer, p_namn text)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = kav_museum, pg_temp
AS $$ BEGIN PERFORM lister__pakke.sett_liste(p_liste_id, 'namn', p_namn, NULL); END $$;
CREATE PROCEDURE lister__pakke.liste_eigar(p_liste_id integer, p_usr text)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = kav_museum, pg_temp
AS $$ BEGIN PERFORM lister__pakke.sett_liste(p_liste_id, 'usr', p_usr, NULL); END $$;
CREATE PROCEDURE lister__pakke.liste_kommentar(p_liste_id integer, p_kommentar text)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = kav_museum, pg_temp
AS $$ BEGIN PERFORM lister__pakke.sett_liste(p_liste_id, 'kommentar', p_kommentar, NULL); END $$;
CREATE PROCEDURE lister__pakke.liste_sporring(p_liste_id integer, p_sporring text)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = kav_museum, pg_temp
AS $$ BEGIN PERFORM lister__pakke.sett_liste(p_liste_id, 'sporring', p_sporring, NULL); END $$;
CREATE PROCEDURE lister__pakke.liste_brukardata(p_liste_id integer, p_brukardata text)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = kav_museum, pg_temp
AS $$ BEGIN PERFORM lister__pakke.sett_liste(p_liste_id, 'brukardata', p_brukardata, NULL); END $$;
CREATE PROCEDURE lister__pakke.liste_gruppe(p_liste_id integer, p_gruppe_id integer)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = kav_museum, pg_temp
AS $$ BEGIN PERFORM lister__pakke.sett_liste(p_liste_id, 'gruppe_id', NULL, p_gruppe_id); END $$;
CREATE PROCEDURE lister__pakke.liste_modus(p_liste_id integer, p_modus integer)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = kav_museum, pg_temp
AS $$ BEGIN PERFORM lister__pakke.sett_liste(p_liste_id, 'modus', NULL, p_modus); END $$;
-- 0 or NULL: a list of several tables.
CREATE PROCEDURE lister__pakke.liste_tabell(p_liste_id integer, p_tabell_id integer)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = kav_museum, pg_temp
AS $$ BEGIN PERFORM lister__pakke.sett_liste(p_liste_id, 'tabell_id', NULL, p_tabell_id); END $$;

-- Records a use of the list (its change time).
CREATE PROCEDURE lister__pakke.liste_modifisert(p_liste_id integer)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  PERFORM lister__pakke.liste_rad(p_liste_id, 'NO KEY UPDATE', 'SKRIV');
  UPDATE lister__liste SET endra = localtimestamp(0) WHERE liste_id = p_liste_id;
END
$$;

-- ---------------------------------------------------------------------------
-- Members.

-- The members a list may take: it is a plain list (not a shortcut, no
-- query), and a list of one table takes only that table's objects.
CREATE FUNCTION lister__pakke.medlemsliste(p_liste_id integer, p_tabell_id integer)
RETURNS lister__liste
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  l lister__liste := lister__pakke.liste_rad(p_liste_id, 'KEY SHARE', 'SKRIV');
BEGIN
  IF l.snarvegtype IS NOT NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value',
      MESSAGE = format('"%s" er en snarvei og har ingen objekter.', l.namn);
  END IF;
  IF coalesce(btrim(l.sporring), '') <> '' THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value',
      MESSAGE = format('Lista "%s" er definert ved en spørring; objekter kan ikke legges til eller tas ut.', l.namn);
  END IF;
  IF coalesce(p_tabell_id, 0) = 0 THEN
    RAISE EXCEPTION USING ERRCODE = 'null_value_not_allowed', MESSAGE = 'Objektene mangler tabell.';
  END IF;
  IF coalesce(l.tabell_id, 0) <> 0 AND l.tabell_id <> p_tabell_id THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value',
      MESSAGE = format('Lista "%s" kan bare inneholde objekter av tabell %s, ikke av tabell %s.',
                       l.namn, l.tabell_id, p_tabell_id);
  END IF;
  PERFORM lister__pakke.kjent_tabell(p_tabell_id);
  RETURN l;
END
$$;

-- The relation of a table of the metadata and its key column; answers
-- "Tabell ... finnes ikke" for a table without either.
CREATE FUNCTION lister__pakke.tabell_relasjon(p_tabell_id integer, OUT p_relasjon regclass, OUT p_nokkel text)
LANGUAGE plpgsql STABLE
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  SELECT to_regclass(format('%I.%I', lower(t.skjema), lower(t.navn))), lower(t.primaer_nokkel_felt)
  INTO p_relasjon, p_nokkel
  FROM kav_metadata.skjema__tabell t WHERE t.tabell_id = p_tabell_id;
  IF p_relasjon IS NULL OR p_nokkel IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'foreign_key_violation',
      MESSAGE = format('Tabell %s finnes ikke i databasen.', p_tabell_id);
  END IF;
END
$$;

-- Members another session is adding, removing or placing: an insert of a
-- key another open transaction has inserted, and a change of a member row
-- another has changed or removed, wait for that transaction's end, which
-- NOWAIT cannot cut short. Such a wait is mostly on another user's add,
-- removal or placing that is still running (the lists window saves each at
-- once), and ends with it; a busy server may take a second over one. The
-- three routines below therefore wait at most two seconds for any lock
-- (lock_timeout) and only then refuse with the list's name (55P03): a user
-- may leave his transaction open as long as he likes.

-- Adds the objects that are rows of the table; answers those that were not
-- members before, in the order given (each once), and in p_avviste how many
-- of the ids given are no rows of the table (they are left out). One read
-- finds the ids that are rows and not yet members (each id one probe of the
-- table's key, and each row one of the list's; the subquery is kept whole so
-- that no probe is made twice), so the insert is given only new members
-- and the ids already there cost no conflict. Another session may add some
-- of them between the read and the insert, and an id may be given twice: the
-- insert skips those as conflicts (a member another session has added and
-- not committed within the wait refuses the call), and only then is the answer worked
-- out from what it returned. The read is planned with the ids' count known,
-- and costed as a probe per id it passes the server's JIT thresholds from
-- some tens of thousands of ids on: compiling it (with inlining and
-- optimisation) took longer than the probes it would speed up, so the
-- routine runs without JIT.
CREATE FUNCTION lister__pakke.liste_sett_inn(p_liste_id integer, p_tabell_id integer, p_addids bigint[],
                                             OUT p_addedids bigint[], OUT p_avviste integer)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
SET lock_timeout = '2s'
SET jit = off
AS $$
DECLARE
  l lister__liste := lister__pakke.medlemsliste(p_liste_id, p_tabell_id);
  t record := lister__pakke.tabell_relasjon(p_tabell_id);
  v_nye bigint[];
  v_lagt bigint[];
BEGIN
  EXECUTE format(
    'SELECT coalesce(array_agg(u.id ORDER BY u.nr) FILTER (WHERE u.ny), ''{}''),
            (count(*) FILTER (WHERE u.ny IS NULL))::integer
     FROM (SELECT u.id, u.nr,
                  CASE WHEN EXISTS (SELECT 1 FROM %s t WHERE t.%I = u.id)
                       THEN NOT EXISTS (SELECT 1 FROM kav_museum.lister__listedata d
                                        WHERE d.liste_id = $2 AND d.tabell_id = $3
                                          AND d.objekt_id = u.id)
                  END AS ny
           FROM unnest($1) WITH ORDINALITY AS u(id, nr)
           WHERE u.id IS NOT NULL
           OFFSET 0) u',
    t.p_relasjon, t.p_nokkel)
  INTO v_nye, p_avviste
  USING p_addids, p_liste_id, p_tabell_id;
  BEGIN
    WITH ny AS (
      INSERT INTO lister__listedata (liste_id, tabell_id, objekt_id, usr, gruppe_id, modus)
      SELECT p_liste_id, p_tabell_id, n.id, session_user, l.gruppe_id, l.modus
      FROM unnest(v_nye) AS n(id)
      ORDER BY n.id
      ON CONFLICT DO NOTHING
      RETURNING objekt_id)
    SELECT coalesce(array_agg(ny.objekt_id), '{}') INTO v_lagt FROM ny;
  EXCEPTION WHEN lock_not_available THEN
    PERFORM lister__pakke.medlemmer_opptatt(l.namn);
  END;
  IF cardinality(v_lagt) = cardinality(v_nye) THEN
    p_addedids := v_nye;
  ELSE
    p_addedids := ARRAY(SELECT n.id FROM unnest(v_nye) WITH ORDINALITY AS n(id, nr)
                        JOIN unnest(v_lagt) AS a(id) ON a.id = n.id
                        GROUP BY n.id ORDER BY min(n.nr));
  END IF;
END
$$;

-- Removes the members of the ids given (ids that are no members are passed
-- over). The ids are joined as rows, each one probe of the key: after a few
-- calls the procedure runs on a plan made without the array's values, and
-- there "objekt_id = ANY (p_ids)" becomes a filter that searches the whole
-- array for every member of the list.
CREATE PROCEDURE lister__pakke.liste_ta_ut(p_liste_id integer, p_tabell_id integer, p_ids bigint[])
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
SET lock_timeout = '2s'
AS $$
DECLARE
  l lister__liste := lister__pakke.medlemsliste(p_liste_id, p_tabell_id);
BEGIN
  DELETE FROM lister__listedata d
  USING unnest(p_ids) AS u(id)
  WHERE d.liste_id = p_liste_id AND d.tabell_id = p_tabell_id AND d.objekt_id = u.id;
EXCEPTION WHEN lock_not_available THEN
  PERFORM lister__pakke.medlemmer_opptatt(l.namn);
END
$$;

-- The place and sort number of one member in the list window.
CREATE PROCEDURE lister__pakke.objekt_ordning(p_liste_id integer, p_tabell_id integer, p_objekt_id bigint,
                                              p_xpos integer, p_ypos integer, p_sortering integer)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
SET lock_timeout = '2s'
AS $$
DECLARE
  l lister__liste := lister__pakke.medlemsliste(p_liste_id, p_tabell_id);
BEGIN
  UPDATE lister__listedata SET xpos = p_xpos, ypos = p_ypos, sortering = p_sortering
  WHERE liste_id = p_liste_id AND tabell_id = p_tabell_id AND objekt_id = p_objekt_id;
EXCEPTION WHEN lock_not_available THEN
  PERFORM lister__pakke.medlemmer_opptatt(l.namn);
END
$$;

-- The user's own root: the top directory he owns that is marked as his
-- root, or else the only top directory he owns; NULL when neither is there.
CREATE FUNCTION lister__pakke.rotkatalog()
RETURNS integer
LANGUAGE sql STABLE
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
  SELECT coalesce(
    (SELECT k.katalog_id FROM lister__katalog k
     WHERE k.usr = session_user::text AND k.forelder_id = 0 AND k.brukarrot),
    (SELECT min(k.katalog_id) FROM lister__katalog k
     WHERE k.usr = session_user::text AND k.forelder_id = 0
     HAVING count(*) = 1))
$$;

-- A user's own directory of a type he has one of (his navigator, his "Sist
-- brukt"): the first he has, or else a new one named p_namn in p_forelder_id
-- (p_ny then true); p_antal counts his directories of the type. Several
-- clients of one user start at once (a room of registrars logged on as one),
-- and each looks for the directory before it makes one; so the look and the
-- making are serialised per user, on his row of lister__brukarar, which only
-- the package can lock, and the look is made under that lock. The lock holds
-- until the caller's transaction ends, so what the client does next in it
-- (the navigator's shortcuts) is serialised as well. A user outside the
-- register is serialised on the directory the new one would go into. Doubles
-- already there are left alone: the client takes the first and says so.
CREATE PROCEDURE lister__pakke.brukar_katalog(OUT p_katalog_id integer, OUT p_ny boolean,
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

-- ---------------------------------------------------------------------------
-- Reports kept in the directories: moved and deleted here, under the rules
-- of lists (write on the report and on the directories it leaves and goes
-- to). Users have no UPDATE or DELETE on the table, which would let them
-- lock its rows, or the whole table, against everybody. A report that is not
-- there for the caller answers false, as a row an UPDATE does not find.

-- Locks the report's row (its directory FOR KEY SHARE first, which a
-- deletion of the directory meets), without waiting; answers it as it is
-- under the lock.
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

-- The package, its tables and its routines belong to kav_lister_eigar (see
-- 480); the definer routines run as that role.
ALTER SCHEMA lister__pakke OWNER TO kav_lister_eigar;
ALTER TABLE lister__brukarar OWNER TO kav_lister_eigar;
ALTER TABLE lister__grupper OWNER TO kav_lister_eigar;
ALTER TABLE lister__brukar_gruppe OWNER TO kav_lister_eigar;
ALTER TABLE lister__modus OWNER TO kav_lister_eigar;
ALTER TABLE lister__katalogtyper OWNER TO kav_lister_eigar;
ALTER TABLE lister__katalog OWNER TO kav_lister_eigar;
ALTER TABLE lister__liste OWNER TO kav_lister_eigar;
ALTER TABLE lister__listedata OWNER TO kav_lister_eigar;
ALTER TABLE rapporter__rapport OWNER TO kav_lister_eigar;
ALTER VIEW lister__rotkatalogar OWNER TO kav_lister_eigar;
DO $$
DECLARE r record;
BEGIN
  FOR r IN SELECT p.proname, pg_get_function_identity_arguments(p.oid) AS args
           FROM pg_proc p WHERE p.pronamespace = 'lister__pakke'::regnamespace LOOP
    EXECUTE format('ALTER ROUTINE lister__pakke.%I(%s) OWNER TO kav_lister_eigar', r.proname, r.args);
  END LOOP;
END
$$;

-- Users call only what the client calls; the helpers above run inside those
-- as the owner. (The rules the policies use are granted in 480.)
REVOKE ALL ON ALL ROUTINES IN SCHEMA lister__pakke FROM PUBLIC, kav_les;
GRANT EXECUTE ON ROUTINE
  lister__pakke.kan_lese(text, integer, integer),
  lister__pakke.kan_skrive(text, integer, integer), lister__pakke.katalog_skrivbar_id(integer),
  lister__pakke.standardnavigator_lesbar(text, text),
  lister__pakke.katalog_ny(OUT integer, text, integer), lister__pakke.katalog_slett(integer),
  lister__pakke.katalog_namn(integer, text), lister__pakke.katalog_eigar(integer, text),
  lister__pakke.katalog_forelder(integer, integer), lister__pakke.katalog_gruppe(integer, integer),
  lister__pakke.katalog_modus(integer, integer), lister__pakke.katalog_type(integer, text),
  lister__pakke.katalog_skrivbar(integer), lister__pakke.katalog_sti(integer),
  lister__pakke.liste_ny(OUT integer, integer), lister__pakke.liste_ny(OUT integer, integer, integer),
  lister__pakke.liste_ny(OUT integer, integer, integer, text),
  lister__pakke.liste_ny(OUT integer, integer, integer, text, text, integer, integer, text, text, text,
                         integer, integer),
  lister__pakke.liste_slett(integer), lister__pakke.liste_namn(integer, text),
  lister__pakke.liste_eigar(integer, text), lister__pakke.liste_kommentar(integer, text),
  lister__pakke.liste_sporring(integer, text), lister__pakke.liste_brukardata(integer, text),
  lister__pakke.liste_katalog(integer), lister__pakke.liste_katalog(integer, integer),
  lister__pakke.liste_gruppe(integer, integer), lister__pakke.liste_modus(integer, integer),
  lister__pakke.liste_tabell(integer, integer), lister__pakke.liste_modifisert(integer),
  lister__pakke.liste_skrivbar(integer), lister__pakke.liste_sett_inn(integer, integer, bigint[]),
  lister__pakke.liste_ta_ut(integer, integer, bigint[]),
  lister__pakke.objekt_ordning(integer, integer, bigint, integer, integer, integer),
  lister__pakke.rotkatalog(),
  lister__pakke.brukar_katalog(OUT integer, OUT boolean, OUT integer, text, text, integer),
  lister__pakke.rapport_flytt(integer, integer), lister__pakke.rapport_slett(integer)
  TO kav_les;
