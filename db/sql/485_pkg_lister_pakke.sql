-- Package lister__pakke: every change of the saved-list directories, lists,
-- shortcuts and list members. The rules are written at the top of
-- 480_lister_katalog.sql; here they are checked. The routines run as the
-- tables' owner (SECURITY DEFINER), so they check the caller (session_user)
-- themselves. Nothing here commits: changes become permanent with the
-- caller's commit.
--
-- Locks: a routine that puts something into a directory holds the
-- directory's row FOR KEY SHARE; deleting a directory takes its branch FOR
-- UPDATE first, so a creation and a deletion of the same directory wait for
-- each other and the later one sees what the earlier did. A routine that
-- changes a row locks that row only, so renaming one list never waits on
-- anything but another change of the same list. Moves of directories are
-- serialised by a transaction lock, so two opposite moves cannot both pass
-- the check against cycles.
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

-- The directory row, locked as p_laas says ('KEY SHARE': something goes
-- into it; 'UPDATE': it is deleted; 'NO KEY UPDATE': it is changed; NULL: no
-- lock). A row that does not exist, or that the caller may not read, is
-- "not found". With p_skriv the caller must be allowed to write it.
CREATE FUNCTION lister__pakke.katalog_rad(p_katalog_id integer, p_laas text, p_skriv boolean)
RETURNS lister__katalog
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  k lister__katalog;
BEGIN
  IF p_laas = 'KEY SHARE' THEN
    SELECT * INTO k FROM lister__katalog WHERE katalog_id = p_katalog_id FOR KEY SHARE;
  ELSIF p_laas = 'UPDATE' THEN
    SELECT * INTO k FROM lister__katalog WHERE katalog_id = p_katalog_id FOR UPDATE;
  ELSIF p_laas = 'NO KEY UPDATE' THEN
    SELECT * INTO k FROM lister__katalog WHERE katalog_id = p_katalog_id FOR NO KEY UPDATE;
  ELSE
    SELECT * INTO k FROM lister__katalog WHERE katalog_id = p_katalog_id;
  END IF;
  IF k.katalog_id IS NULL OR NOT lister__pakke.kan_lese(k.usr, k.gruppe_id, k.modus) THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found',
      MESSAGE = format('Katalogen %s finnes ikke (lenger).', coalesce(p_katalog_id::text, '(tom)'));
  END IF;
  IF p_skriv AND NOT lister__pakke.kan_skrive(k.usr, k.gruppe_id, k.modus) THEN
    PERFORM lister__pakke.nekt(format('Du har ikke rettigheter til å endre katalogen "%s".', k.namn));
  END IF;
  RETURN k;
END
$$;

-- Write on the directory something goes into (or comes out of), locked FOR
-- KEY SHARE; answers its row. Directory 0 has no row (answered as NULL): only
-- administrators write there, and only directories go there.
CREATE FUNCTION lister__pakke.krev_skriv_i_katalog(p_katalog_id integer, p_katalog_i_0 boolean)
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
  RETURN lister__pakke.katalog_rad(p_katalog_id, 'KEY SHARE', true);
END
$$;

-- The list row (or shortcut row), locked as for directories.
CREATE FUNCTION lister__pakke.liste_rad(p_liste_id integer, p_laas text, p_skriv boolean)
RETURNS lister__liste
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  l lister__liste;
BEGIN
  IF p_laas = 'KEY SHARE' THEN
    SELECT * INTO l FROM lister__liste WHERE liste_id = p_liste_id FOR KEY SHARE;
  ELSIF p_laas = 'UPDATE' THEN
    SELECT * INTO l FROM lister__liste WHERE liste_id = p_liste_id FOR UPDATE;
  ELSIF p_laas = 'NO KEY UPDATE' THEN
    SELECT * INTO l FROM lister__liste WHERE liste_id = p_liste_id FOR NO KEY UPDATE;
  ELSE
    SELECT * INTO l FROM lister__liste WHERE liste_id = p_liste_id;
  END IF;
  IF l.liste_id IS NULL OR NOT lister__pakke.kan_lese(l.usr, l.gruppe_id, l.modus) THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found',
      MESSAGE = format('Lista %s finnes ikke (lenger).', coalesce(p_liste_id::text, '(tom)'));
  END IF;
  IF p_skriv AND NOT lister__pakke.kan_skrive(l.usr, l.gruppe_id, l.modus) THEN
    PERFORM lister__pakke.nekt(format('Du har ikke rettigheter til å endre lista "%s".', l.namn));
  END IF;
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
                   AND lister__pakke.kan_lese(k.usr, k.gruppe_id, k.modus)) THEN
    RETURN NULL;
  END IF;
  WITH RECURSIVE opp AS (
    SELECT k.katalog_id, k.forelder_id, 1 AS djup FROM lister__katalog k WHERE k.katalog_id = p_katalog_id
    UNION ALL
    SELECT k.katalog_id, k.forelder_id, opp.djup + 1
    FROM lister__katalog k JOIN opp ON k.katalog_id = opp.forelder_id
    WHERE opp.djup < 1000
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
  k := lister__pakke.katalog_rad(p_katalog_id, 'UPDATE', true);
  IF k.forelder_id = 0 AND NOT lister__pakke.er_administrator() THEN
    PERFORM lister__pakke.nekt('Bare administrator kan endre katalogene på øverste nivå.');
  END IF;
  -- Lock the branch, then read it again: what was put into it while we
  -- waited is seen now.
  PERFORM 1 FROM lister__katalog
  WHERE katalog_id IN (
    WITH RECURSIVE ned AS (
      SELECT katalog_id FROM lister__katalog WHERE katalog_id = p_katalog_id
      UNION
      SELECT c.katalog_id FROM lister__katalog c JOIN ned ON c.forelder_id = ned.katalog_id)
    SELECT katalog_id FROM ned)
  FOR UPDATE;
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
      k.namn));
  END IF;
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
  k := lister__pakke.katalog_rad(p_katalog_id, 'NO KEY UPDATE', true);
  IF k.forelder_id = 0 AND NOT lister__pakke.er_administrator() AND k.usr IS DISTINCT FROM session_user::text THEN
    PERFORM lister__pakke.nekt('Bare administrator kan endre katalogene på øverste nivå.');
  END IF;
  IF coalesce(p_namn, '') = '' THEN
    RAISE EXCEPTION USING ERRCODE = 'null_value_not_allowed', MESSAGE = 'Katalogen må ha et navn.';
  END IF;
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
BEGIN
  k := lister__pakke.katalog_rad(p_katalog_id, 'NO KEY UPDATE', false);
  PERFORM lister__pakke.krev_eigar(k.usr, k.namn);
  UPDATE lister__katalog SET usr = lister__pakke.kjent_brukar(p_usr), endra = localtimestamp(0)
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
  k := lister__pakke.katalog_rad(p_katalog_id, 'NO KEY UPDATE', false);
  PERFORM lister__pakke.krev_eigar(k.usr, k.namn);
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
  k := lister__pakke.katalog_rad(p_katalog_id, 'NO KEY UPDATE', false);
  PERFORM lister__pakke.krev_eigar(k.usr, k.namn);
  PERFORM lister__pakke.krev_modus(p_modus);
  UPDATE lister__katalog SET modus = p_modus, endra = localtimestamp(0) WHERE katalog_id = p_katalog_id;
END
$$;

-- NULL (the client's empty type) makes an ordinary directory.
CREATE PROCEDURE lister__pakke.katalog_type(p_katalog_id integer, p_katalogtype text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  k lister__katalog;
BEGIN
  k := lister__pakke.katalog_rad(p_katalog_id, 'NO KEY UPDATE', false);
  PERFORM lister__pakke.krev_eigar(k.usr, k.namn);
  IF nullif(p_katalogtype, '') IS NOT NULL
     AND NOT EXISTS (SELECT 1 FROM lister__katalogtyper WHERE katalogtype = p_katalogtype) THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value',
      MESSAGE = format('Ukjent katalogtype "%s".', p_katalogtype);
  END IF;
  UPDATE lister__katalog SET katalogtype = nullif(p_katalogtype, ''), endra = localtimestamp(0)
  WHERE katalog_id = p_katalog_id;
END
$$;

-- Moves the directory into p_forelder_id (0: to the top).
CREATE PROCEDURE lister__pakke.katalog_forelder(p_katalog_id integer, p_forelder_id integer)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  k lister__katalog;
BEGIN
  -- One move at a time: the check below then sees every earlier move.
  PERFORM pg_advisory_xact_lock(hashtext('lister__pakke.katalog_forelder'));
  k := lister__pakke.katalog_rad(p_katalog_id, 'NO KEY UPDATE', true);
  IF k.forelder_id = p_forelder_id THEN
    RETURN;
  END IF;
  PERFORM lister__pakke.krev_skriv_i_katalog(k.forelder_id, true);
  PERFORM lister__pakke.krev_skriv_i_katalog(p_forelder_id, true);
  IF p_forelder_id = p_katalog_id OR EXISTS (
       WITH RECURSIVE opp AS (
         SELECT katalog_id, forelder_id, 1 AS djup FROM lister__katalog WHERE katalog_id = p_forelder_id
         UNION ALL
         SELECT c.katalog_id, c.forelder_id, opp.djup + 1
         FROM lister__katalog c JOIN opp ON c.katalog_id = opp.forelder_id
         WHERE opp.djup < 1000)
       SELECT 1 FROM opp WHERE katalog_id = p_katalog_id) THEN
    RAISE EXCEPTION USING ERRCODE = 'check_violation',
      MESSAGE = format('Katalogen "%s" kan ikke flyttes inn i seg selv eller en av sine underkataloger.', k.namn);
  END IF;
  UPDATE lister__katalog SET forelder_id = p_forelder_id, endra = localtimestamp(0)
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
  l := lister__pakke.liste_rad(p_liste_id, 'NO KEY UPDATE', true);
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
-- shortcut table 0, so that equal shortcuts compare equal.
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
  k := lister__pakke.krev_skriv_i_katalog(p_katalog_id, false);
  PERFORM lister__pakke.krev_eigen_gruppe(p_gruppe_id);
  PERFORM lister__pakke.krev_modus(p_modus);
  IF v_type = 'LISTE' THEN
    m := lister__pakke.liste_rad(p_snarveg_til_liste_id, NULL, false);
    v_til_liste := m.liste_id;
    v_tabell := coalesce(m.tabell_id, 0);
    v_namn := coalesce(v_namn, m.namn);
  ELSIF v_type = 'KATALOG' THEN
    IF coalesce(p_snarveg_til_katalog_id, 0) = 0 THEN
      v_til_katalog := 0;
      v_namn := coalesce(v_namn, 'Lister');
    ELSE
      v_til_katalog := p_snarveg_til_katalog_id;
      v_namn := coalesce(v_namn, (lister__pakke.katalog_rad(p_snarveg_til_katalog_id, NULL, false)).namn);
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
AS $$
BEGIN
  p_liste_id := lister__pakke.ny_liste(p_katalog_id, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
END
$$;

CREATE PROCEDURE lister__pakke.liste_ny(OUT p_liste_id integer, p_katalog_id integer, p_tabell_id integer)
LANGUAGE plpgsql
AS $$
BEGIN
  p_liste_id := lister__pakke.ny_liste(p_katalog_id, p_tabell_id, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
END
$$;

CREATE PROCEDURE lister__pakke.liste_ny(OUT p_liste_id integer, p_katalog_id integer, p_tabell_id integer,
                                        p_namn text)
LANGUAGE plpgsql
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
  PERFORM lister__pakke.liste_rad(p_liste_id, 'UPDATE', true);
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
  l := lister__pakke.liste_rad(p_liste_id, 'NO KEY UPDATE', NOT v_eigar);
  IF v_eigar THEN
    PERFORM lister__pakke.krev_eigar(l.usr, l.namn);
  END IF;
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
LANGUAGE plpgsql AS $$ BEGIN PERFORM lister__pakke.sett_liste(p_liste_id, 'namn', p_namn, NULL); END $$;
CREATE PROCEDURE lister__pakke.liste_eigar(p_liste_id integer, p_usr text)
LANGUAGE plpgsql AS $$ BEGIN PERFORM lister__pakke.sett_liste(p_liste_id, 'usr', p_usr, NULL); END $$;
CREATE PROCEDURE lister__pakke.liste_kommentar(p_liste_id integer, p_kommentar text)
LANGUAGE plpgsql AS $$ BEGIN PERFORM lister__pakke.sett_liste(p_liste_id, 'kommentar', p_kommentar, NULL); END $$;
CREATE PROCEDURE lister__pakke.liste_sporring(p_liste_id integer, p_sporring text)
LANGUAGE plpgsql AS $$ BEGIN PERFORM lister__pakke.sett_liste(p_liste_id, 'sporring', p_sporring, NULL); END $$;
CREATE PROCEDURE lister__pakke.liste_brukardata(p_liste_id integer, p_brukardata text)
LANGUAGE plpgsql AS $$ BEGIN PERFORM lister__pakke.sett_liste(p_liste_id, 'brukardata', p_brukardata, NULL); END $$;
CREATE PROCEDURE lister__pakke.liste_gruppe(p_liste_id integer, p_gruppe_id integer)
LANGUAGE plpgsql AS $$ BEGIN PERFORM lister__pakke.sett_liste(p_liste_id, 'gruppe_id', NULL, p_gruppe_id); END $$;
CREATE PROCEDURE lister__pakke.liste_modus(p_liste_id integer, p_modus integer)
LANGUAGE plpgsql AS $$ BEGIN PERFORM lister__pakke.sett_liste(p_liste_id, 'modus', NULL, p_modus); END $$;
-- 0 or NULL: a list of several tables.
CREATE PROCEDURE lister__pakke.liste_tabell(p_liste_id integer, p_tabell_id integer)
LANGUAGE plpgsql AS $$ BEGIN PERFORM lister__pakke.sett_liste(p_liste_id, 'tabell_id', NULL, p_tabell_id); END $$;

-- Records a use of the list (its change time).
CREATE PROCEDURE lister__pakke.liste_modifisert(p_liste_id integer)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  PERFORM lister__pakke.liste_rad(p_liste_id, 'NO KEY UPDATE', true);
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
  l lister__liste := lister__pakke.liste_rad(p_liste_id, 'KEY SHARE', true);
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

-- Adds the objects; answers those that were not members before, in the
-- order given (each once). The ids go in in their order and an id given twice
-- is skipped as a conflict the second time, so the inserted rows themselves
-- are the answer: no grouping, joining or sorting of large id lists.
CREATE FUNCTION lister__pakke.liste_sett_inn(p_liste_id integer, p_tabell_id integer, p_addids integer[],
                                             OUT p_addedids integer[])
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  l lister__liste := lister__pakke.medlemsliste(p_liste_id, p_tabell_id);
BEGIN
  WITH ny AS (
    INSERT INTO lister__listedata (liste_id, tabell_id, objekt_id, usr, gruppe_id, modus)
    SELECT p_liste_id, p_tabell_id, u.id, session_user, l.gruppe_id, l.modus
    FROM unnest(p_addids) WITH ORDINALITY AS u(id, nr)
    WHERE u.id IS NOT NULL
    ORDER BY u.nr
    ON CONFLICT DO NOTHING
    RETURNING objekt_id)
  SELECT coalesce(array_agg(ny.objekt_id::integer), '{}') INTO p_addedids FROM ny;
END
$$;

CREATE PROCEDURE lister__pakke.liste_ta_ut(p_liste_id integer, p_tabell_id integer, p_ids integer[])
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  PERFORM lister__pakke.medlemsliste(p_liste_id, p_tabell_id);
  DELETE FROM lister__listedata
  WHERE liste_id = p_liste_id AND tabell_id = p_tabell_id AND objekt_id = ANY (p_ids);
END
$$;

-- The place and sort number of one member in the list window.
CREATE PROCEDURE lister__pakke.objekt_ordning(p_liste_id integer, p_tabell_id integer, p_objekt_id bigint,
                                              p_xpos integer, p_ypos integer, p_sortering integer)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  PERFORM lister__pakke.medlemsliste(p_liste_id, p_tabell_id);
  UPDATE lister__listedata SET xpos = p_xpos, ypos = p_ypos, sortering = p_sortering
  WHERE liste_id = p_liste_id AND tabell_id = p_tabell_id AND objekt_id = p_objekt_id;
END
$$;

COMMENT ON SCHEMA lister__pakke IS
  'Saved-list directories, lists, shortcuts and members: katalog_ny, katalog_slett, katalog_namn, katalog_eigar, '
  'katalog_forelder, katalog_gruppe, katalog_modus, katalog_type, katalog_skrivbar, katalog_sti, liste_ny (2, 3, 4 '
  'and 12 arguments), liste_slett, liste_namn, liste_eigar, liste_kommentar, liste_sporring, liste_brukardata, '
  'liste_katalog (function of 1, procedure of 2), liste_gruppe, liste_modus, liste_tabell, liste_modifisert, '
  'liste_skrivbar, liste_sett_inn, liste_ta_ut, objekt_ordning.';

REVOKE ALL ON ALL ROUTINES IN SCHEMA lister__pakke FROM PUBLIC;
GRANT EXECUTE ON ALL ROUTINES IN SCHEMA lister__pakke TO kav_les;
