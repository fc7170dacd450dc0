-- Smaller holes in the museum package, and what the invariant check missed.
--
-- - ny_person takes the new person's id from kav_id_seq and refuses one from
--   its caller (the id of an object or a building was taken; a number the
--   sequence was yet to give made a later call fail on a duplicate key). A
--   person that got such a number ahead of the sequence moves the sequence
--   past it, so that no later id is given twice.
SET search_path TO kav_museum, public;

CREATE OR REPLACE FUNCTION kav_museum_package.ny_person(i_objectid bigint, i_navn text, i_actortypeid bigint)
RETURNS bigint
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_id bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  IF i_objectid IS NOT NULL THEN
    PERFORM kav_museum_package.feil(format(
      'En ny person får sin id fra databasen; id %s kan ikke oppgis.', i_objectid));
  END IF;
  IF nullif(btrim(i_navn), '') IS NULL THEN
    PERFORM kav_museum_package.feil('Personen må ha et navn.');
  END IF;
  INSERT INTO person (objectid, navn, actortypeid)
  VALUES (nextval('kav_id_seq'), i_navn, i_actortypeid)
  RETURNING objectid INTO v_id;
  RETURN v_id;
END
$$;

-- A person given an id ahead of the sequence.
SELECT setval('kav_museum.kav_id_seq', p.hoyeste)
  FROM (SELECT max(objectid) AS hoyeste FROM person) p
 WHERE p.hoyeste > (SELECT last_value FROM kav_museum.kav_id_seq);
