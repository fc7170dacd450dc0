-- Adding ids to a list reads first which of them are rows of their table
-- and not yet members, and inserts only those: the ids already in the list
-- cost no conflict in the insert, and the answer is worked out from what
-- the insert returned only when it skipped some (another session's members,
-- an id given twice). The rules and the answer are as before. The routine
-- keeps its owner and grants.

-- Adds the objects that are rows of the table; answers those that were not
-- members before, in the order given (each once), and in p_avviste how many
-- of the ids given are no rows of the table (they are left out). One read
-- finds the ids that are rows and not yet members (each id one probe of the
-- table's key, and each row one of the list's; the subquery is kept whole so
-- that no probe is made twice), so the insert is given only new members
-- and the ids already there cost no conflict; the new members go in in key
-- order, so that two sessions adding the same ids in opposite orders wait
-- for each other instead of deadlocking. Another session may add some of
-- them between the read and the insert, and an id may be given twice: the
-- insert skips those as conflicts, and only then is the answer worked out
-- from what it returned.
CREATE OR REPLACE FUNCTION lister__pakke.liste_sett_inn(p_liste_id integer, p_tabell_id integer, p_addids bigint[],
                                             OUT p_addedids bigint[], OUT p_avviste integer)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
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
  WITH ny AS (
    INSERT INTO lister__listedata (liste_id, tabell_id, objekt_id, usr, gruppe_id, modus)
    SELECT p_liste_id, p_tabell_id, n.id, session_user, l.gruppe_id, l.modus
    FROM unnest(v_nye) AS n(id)
    ORDER BY n.id
    ON CONFLICT DO NOTHING
    RETURNING objekt_id)
  SELECT coalesce(array_agg(ny.objekt_id), '{}') INTO v_lagt FROM ny;
  IF cardinality(v_lagt) = cardinality(v_nye) THEN
    p_addedids := v_nye;
  ELSE
    p_addedids := ARRAY(SELECT n.id FROM unnest(v_nye) WITH ORDINALITY AS n(id, nr)
                        JOIN unnest(v_lagt) AS a(id) ON a.id = n.id
                        GROUP BY n.id ORDER BY min(n.nr));
  END IF;
END
$$;

