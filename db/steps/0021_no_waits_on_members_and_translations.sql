-- An insert of a list member or a translation waited on the unique key
-- for another session that had put in the same one and left its
-- transaction open, and a removal or change of a member, translation or
-- string waited for another's change of the same rows. The routines that
-- write them now wait at most a tenth of a second for any lock and then
-- refuse with a text that names the list or string (55P03), as the
-- packages' other waits are refused. So does the making of an actor kind
-- another session has made and not yet saved, and the demo job meeting a
-- step of its own that another writer has put in and not saved. Owners
-- and grants of the routines replaced stay; the two new helpers belong to
-- the packages' owners and are granted to nobody.

SET search_path TO kav_museum, public;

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

ALTER FUNCTION lister__pakke.medlemmer_opptatt(text) OWNER TO kav_lister_eigar;
REVOKE ALL ON FUNCTION lister__pakke.medlemmer_opptatt(text) FROM PUBLIC;

-- Members another session is adding, removing or placing: an insert of a
-- key another open transaction has inserted, and a change of a member row
-- another has changed or removed, wait for that transaction's end, which
-- NOWAIT cannot cut short. The three routines below therefore wait at most
-- a tenth of a second for any lock (lock_timeout) and then refuse with the
-- list's name (55P03), as every other wait of the package is refused: a
-- user may leave his transaction open as long as he likes.

-- Adds the objects that are rows of the table; answers those that were not
-- members before, in the order given (each once), and in p_avviste how many
-- of the ids given are no rows of the table (they are left out). One read
-- finds the ids that are rows and not yet members (each id one probe of the
-- table's key, and each row one of the list's; the subquery is kept whole so
-- that no probe is made twice), so the insert is given only new members
-- and the ids already there cost no conflict. Another session may add some
-- of them between the read and the insert, and an id may be given twice: the
-- insert skips those as conflicts (a member another session has added and
-- not yet committed refuses the call), and only then is the answer worked
-- out from what it returned.
CREATE OR REPLACE FUNCTION lister__pakke.liste_sett_inn(p_liste_id integer, p_tabell_id integer, p_addids bigint[],
                                             OUT p_addedids bigint[], OUT p_avviste integer)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
SET lock_timeout = '100ms'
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
CREATE OR REPLACE PROCEDURE lister__pakke.liste_ta_ut(p_liste_id integer, p_tabell_id integer, p_ids bigint[])
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
SET lock_timeout = '100ms'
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
CREATE OR REPLACE PROCEDURE lister__pakke.objekt_ordning(p_liste_id integer, p_tabell_id integer, p_objekt_id bigint,
                                              p_xpos integer, p_ypos integer, p_sortering integer)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
SET lock_timeout = '100ms'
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

-- Waits for another user. A string or translation another session is
-- adding, changing or dropping, or a string another holds in the strings
-- view, keeps its rows until that session's transaction ends, and he may
-- leave it open as long as he likes. An insert's wait for another's key is
-- one NOWAIT cannot reach, so every routine here waits at most a tenth of a
-- second for any lock (lock_timeout) and then refuses with a text that names
-- the string (55P03).
CREATE FUNCTION kav_translation_admin.i_bruk(p_id text, p_lang_code text)
RETURNS void
LANGUAGE plpgsql
SET search_path = kav_translation, pg_temp
AS $$
BEGIN
  IF p_lang_code IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'lock_not_available',
      MESSAGE = format('Strengen %s er i bruk: en annen bruker legger den inn, endrer eller sletter den '
                       'akkurat nå. Prøv igjen.', p_id);
  END IF;
  RAISE EXCEPTION USING ERRCODE = 'lock_not_available',
    MESSAGE = format('Strengen %s er i bruk: en annen bruker legger inn, endrer eller sletter '
                     'oversettelsen til %s akkurat nå. Prøv igjen.', p_id, p_lang_code);
END
$$;

ALTER FUNCTION kav_translation_admin.i_bruk(text, text) OWNER TO kav_translation_eigar;
REVOKE ALL ON FUNCTION kav_translation_admin.i_bruk(text, text) FROM PUBLIC;

-- A new string with its first translation in its default language.
CREATE OR REPLACE PROCEDURE kav_translation_admin.add_string(id text, category text, lang_code text, string text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_translation, pg_temp
SET lock_timeout = '100ms'
AS $$
BEGIN
  PERFORM kav_translation_admin.check_writer();
  IF add_string.id IS NULL OR btrim(add_string.id) = '' THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value', MESSAGE = 'Strengen må ha en ID.';
  END IF;
  IF add_string.category IS NULL OR btrim(add_string.category) = '' THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value', MESSAGE = 'Strengen må ha en kategori.';
  END IF;
  PERFORM kav_translation_admin.check_language(add_string.lang_code);
  IF EXISTS (SELECT 1 FROM strings s WHERE s.id = add_string.id) THEN
    RAISE EXCEPTION USING ERRCODE = 'unique_violation',
      MESSAGE = format('Strengen %s finnes allerede.', add_string.id);
  END IF;
  -- Another session that has made the same string and not yet ended its
  -- transaction holds its key.
  BEGIN
    INSERT INTO strings (id, default_lang_code, category, creator)
    VALUES (add_string.id, add_string.lang_code, add_string.category, left(session_user::text, 30));
  EXCEPTION WHEN lock_not_available THEN
    PERFORM kav_translation_admin.i_bruk(add_string.id, NULL);
  END;
  IF add_string.string IS NOT NULL AND add_string.string <> '' THEN
    INSERT INTO translations (id, lang_code, string, creator)
    VALUES (add_string.id, add_string.lang_code, add_string.string, left(session_user::text, 30));
  END IF;
END
$$;

CREATE OR REPLACE PROCEDURE kav_translation_admin.add_translation(id text, lang_code text, string text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_translation, pg_temp
SET lock_timeout = '100ms'
AS $$
BEGIN
  PERFORM kav_translation_admin.check_writer();
  PERFORM kav_translation_admin.check_language(add_translation.lang_code);
  IF add_translation.string IS NULL OR add_translation.string = '' THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value', MESSAGE = 'Oversettelsen må ha en tekst.';
  END IF;
  -- The string stays while its translation goes in (a drop waits for us).
  -- A string another user holds (his edit in the strings view) is refused
  -- at once: he may keep it as long as he likes.
  BEGIN
    PERFORM 1 FROM strings s WHERE s.id = add_translation.id FOR KEY SHARE NOWAIT;
  EXCEPTION WHEN lock_not_available THEN
    PERFORM kav_translation_admin.i_bruk(add_translation.id, NULL);
  END;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found',
      MESSAGE = format('Fant ikke strengen %s.', add_translation.id);
  END IF;
  -- So is a translation to the same language that another session has put
  -- in, changed or dropped and not yet committed.
  BEGIN
    INSERT INTO translations (id, lang_code, string, creator)
    VALUES (add_translation.id, add_translation.lang_code, add_translation.string, left(session_user::text, 30))
    ON CONFLICT ON CONSTRAINT translations_id_lang_code_key DO NOTHING;
  EXCEPTION WHEN lock_not_available THEN
    PERFORM kav_translation_admin.i_bruk(add_translation.id, add_translation.lang_code);
  END;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'unique_violation',
      MESSAGE = format('Strengen %s har allerede en oversettelse til %s.', add_translation.id,
                       add_translation.lang_code);
  END IF;
END
$$;

CREATE OR REPLACE PROCEDURE kav_translation_admin.replace_translation(id text, lang_code text, string text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_translation, pg_temp
SET lock_timeout = '100ms'
AS $$
BEGIN
  PERFORM kav_translation_admin.check_writer();
  IF replace_translation.string IS NULL OR replace_translation.string = '' THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value', MESSAGE = 'Oversettelsen må ha en tekst.';
  END IF;
  BEGIN
    UPDATE translations t SET string = replace_translation.string
    WHERE t.id = replace_translation.id AND t.lang_code = replace_translation.lang_code;
  EXCEPTION WHEN lock_not_available THEN
    PERFORM kav_translation_admin.i_bruk(replace_translation.id, replace_translation.lang_code);
  END;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found',
      MESSAGE = format('Fant ingen oversettelse av %s til %s.', replace_translation.id,
                       coalesce(replace_translation.lang_code, '(ingen)'));
  END IF;
END
$$;

CREATE OR REPLACE PROCEDURE kav_translation_admin.drop_translation(id text, lang_code text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_translation, pg_temp
SET lock_timeout = '100ms'
AS $$
BEGIN
  PERFORM kav_translation_admin.check_writer();
  BEGIN
    DELETE FROM translations t WHERE t.id = drop_translation.id AND t.lang_code = drop_translation.lang_code;
  EXCEPTION WHEN lock_not_available THEN
    PERFORM kav_translation_admin.i_bruk(drop_translation.id, drop_translation.lang_code);
  END;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found',
      MESSAGE = format('Fant ingen oversettelse av %s til %s.', drop_translation.id,
                       coalesce(drop_translation.lang_code, '(ingen)'));
  END IF;
END
$$;

-- The string and its translations: refused while another session holds the
-- string (an edit in the strings view, a translation going in) or one of its
-- translations.
CREATE OR REPLACE PROCEDURE kav_translation_admin.drop_string(id text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_translation, pg_temp
SET lock_timeout = '100ms'
AS $$
BEGIN
  PERFORM kav_translation_admin.check_writer();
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

-- The id of the actor kind, made when missing. A kind another session has
-- made and not yet saved (an editor's open work) holds its name until that
-- session ends its transaction, which may be hours: after a tenth of a second
-- (lock_timeout; NOWAIT cannot reach an insert's wait for a key) the call is
-- refused with a text that says so.
CREATE OR REPLACE FUNCTION kav_museum_package.finn_lag_actortypes(i_actortype text)
RETURNS bigint
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
SET lock_timeout = '100ms'
AS $$
DECLARE
  v_id bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  IF nullif(btrim(i_actortype), '') IS NULL THEN
    PERFORM kav_museum_package.feil('Aktørtypen mangler.');
  END IF;
  BEGIN
    INSERT INTO actortyper (actortype) VALUES (upper(btrim(i_actortype)))
    ON CONFLICT (actortype) DO NOTHING;
  EXCEPTION WHEN lock_not_available THEN
    RAISE EXCEPTION USING ERRCODE = 'lock_not_available', MESSAGE = format(
      'Aktørtypen %s lages av en annen bruker (ulagrede endringer). Prøv igjen når de er lagret.',
      upper(btrim(i_actortype)));
  END;
  SELECT actortypeid INTO v_id FROM actortyper WHERE actortype = upper(btrim(i_actortype));
  RETURN v_id;
END
$$;

CREATE OR REPLACE PROCEDURE kav_background.demo_job(
  p_steps     integer,
  p_pipename  text    DEFAULT NULL,
  p_pause_ms  integer DEFAULT 200,
  INOUT p_jobb_id bigint DEFAULT NULL)
LANGUAGE plpgsql
SET lock_timeout = '100ms'
AS $$
DECLARE
  v_pipe text := coalesce(nullif(p_pipename, ''), kav_background.session_pipename());
BEGIN
  IF p_steps IS NULL OR p_steps < 1 OR p_steps > 10000 THEN
    RAISE EXCEPTION USING
      ERRCODE = 'invalid_parameter_value',
      MESSAGE = format('Antall steg må være mellom 1 og 10000 (var %s).', coalesce(p_steps::text, 'tomt'));
  END IF;
  IF p_pause_ms IS NULL OR p_pause_ms < 0 OR p_pause_ms > 60000 THEN
    RAISE EXCEPTION USING
      ERRCODE = 'invalid_parameter_value',
      MESSAGE = format('Pausen må være mellom 0 og 60000 ms (var %s).', coalesce(p_pause_ms::text, 'tom'));
  END IF;
  p_jobb_id := nextval('kav_background.demojobb_seq');
  PERFORM kav_background.send_pairs(ARRAY[0, 1], ARRAY['Starter', '0'], v_pipe);
  FOR i IN 1 .. p_steps LOOP
    PERFORM pg_catalog.pg_sleep(p_pause_ms / 1000.0);
    BEGIN
      INSERT INTO kav_background.demojobb_steg (jobb_id, steg) VALUES (p_jobb_id, i);
    EXCEPTION WHEN lock_not_available THEN
      RAISE EXCEPTION USING ERRCODE = 'lock_not_available', MESSAGE = format(
        'Demojobben %s er stanset ved steg %s: en annen bruker har lagt inn det steget uten å lagre. '
        'Prøv igjen.', p_jobb_id, i);
    END;
    PERFORM kav_background.send_pairs(
      ARRAY[0, 1, 2],
      ARRAY[format('Steg %s av %s', i, p_steps),
            trunc(100.0 * i / p_steps)::text,
            format('Steg %s ferdig', i)],
      v_pipe);
  END LOOP;
  PERFORM kav_background.send_status('Ferdig', v_pipe);
END
$$;
