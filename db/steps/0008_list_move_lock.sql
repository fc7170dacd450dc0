-- Directory moves no longer serialise on the one row of lister__flytting,
-- which any session that left a move open held against every other user's
-- moves: a move holds only the directory it moves, the one it leaves and
-- the path above its new parent, and refuses at once when another session
-- holds one of them. The table goes. The routine keeps its owner and
-- grants.

CREATE OR REPLACE PROCEDURE lister__pakke.katalog_forelder(p_katalog_id integer, p_forelder_id integer)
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

DROP TABLE kav_museum.lister__flytting;
