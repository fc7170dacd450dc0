-- Package strekkoder: moves of objects and storage places, and new places
-- (boxes, moving containers) with their barcodes. Same rights and locks as
-- kav_museum_package (540): the routines run as kav_museum_eigar for members
-- of kavr_morlend_rediger, check session_user first and commit nothing.
--
-- A move names the place the caller saw the item on (0 for none) and is
-- refused when the item lies elsewhere by now, so two users moving the same
-- box do not undo each other unseen.
--
-- Locks: a move locks only the rows it stands on, and never waits for
-- another user's place or warehouse rows (a viewer keeps its edits until
-- "Lagre"): it is refused at once, naming what is being edited.
-- - A place move locks the moved place (FOR UPDATE, and its link to its
--   parent) and every place on the new parent's path to the top (FOR KEY
--   SHARE), in stedid order; then the objects below the moved place and
--   their warehouse rows, whose storage path it rewrites.
-- - An object move locks its object (waiting, as every change of an object
--   does) and then the target's path (FOR KEY SHARE).
-- So a place cannot move while a move into it or below it is unsaved, nor
-- while a move stands on it as on a new parent's path: of two moves that
-- would make a cycle together (A into B, B into A) one is refused, and a
-- warehouse row always holds the path that stands when its move is saved.
-- Moves of unrelated places touch no common row. Since no place move ever
-- waits, it can take no part in a deadlock.
SET search_path TO kav_museum, public;

CREATE SCHEMA strekkoder;
GRANT USAGE ON SCHEMA strekkoder TO kav_les;

-- Where the item lies now: the place of its latest move, else (for a place)
-- the place it is part of; 0 when none.
CREATE FUNCTION strekkoder.naavaerende_sted(p_id bigint, p_sted boolean)
RETURNS bigint
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT coalesce(
    kav_museum_package.sted_for_flytting(
      nullif(kav_museum_package.dwh_finnhendelse_for_objekt(p_id, 'FLYTTING'), 0)),
    CASE WHEN p_sted THEN (SELECT r.til_id FROM relasjon r
                            WHERE r.fra_id = p_id AND r.typerelasjon = 'del av'
                            ORDER BY r.relasjontypeid DESC LIMIT 1) END,
    0)
$$;

-- Refuses a move that met another session's unsaved work on a row it must
-- lock (p_hva names it: "Stedet Boks 12", "Gjenstanden MO-10002").
CREATE FUNCTION strekkoder.under_redigering(p_hva text)
RETURNS void
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  PERFORM kav_museum_package.feil(format(
    '%s er under redigering av en annen bruker (ulagrede endringer). Prøv igjen når de er lagret.',
    p_hva));
END
$$;

-- Locks, without waiting, the place p_flyttes that is to move (FOR UPDATE,
-- with its link to its parent; NULL: none) and every place on the path from
-- p_mal to the top (FOR KEY SHARE), one at a time in stedid order, so that
-- of two moves that need the same place the first one to reach it goes on.
-- The path is read again once it is held: a move saved meanwhile may have
-- changed it, and then the new places are locked too.
CREATE FUNCTION strekkoder.laas_steder(p_flyttes bigint, p_mal bigint)
RETURNS void
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_laast bigint[] := '{}';
  v_nye bigint[];
  v_id bigint;
BEGIN
  LOOP
    SELECT array_agg(x.stedid ORDER BY x.stedid) INTO v_nye
      FROM (SELECT u.stedid FROM kav_museum_package.sti_opp(p_mal) u
            UNION
            SELECT p_flyttes WHERE p_flyttes IS NOT NULL) x
     WHERE x.stedid <> ALL (v_laast);
    EXIT WHEN v_nye IS NULL;
    BEGIN
      FOREACH v_id IN ARRAY v_nye LOOP
        IF v_id = p_flyttes THEN
          PERFORM 1 FROM sted WHERE stedid = v_id FOR UPDATE NOWAIT;
          PERFORM 1 FROM relasjon WHERE fra_id = v_id AND typerelasjon = 'del av' FOR UPDATE NOWAIT;
        ELSE
          PERFORM 1 FROM sted WHERE stedid = v_id FOR KEY SHARE NOWAIT;
        END IF;
      END LOOP;
    EXCEPTION WHEN lock_not_available THEN
      PERFORM strekkoder.under_redigering(
        format('Stedet %s', (SELECT stedtekst FROM sted WHERE stedid = v_id)));
    END;
    v_laast := v_laast || v_nye;
  END LOOP;
END
$$;

-- Locks, without waiting, the objects that lie in the place or below it (by
-- their warehouse rows) and those warehouse rows, in objectid order, and
-- answers their ids. A viewer's unsaved edit of one of them holds its row:
-- the move is refused at once, naming the object (objektnavn, db/sql/600).
CREATE FUNCTION strekkoder.laas_under(p_stedid bigint)
RETURNS bigint[]
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_oids bigint[];
  v_oid bigint;
BEGIN
  SELECT array_agg(d.objectid ORDER BY d.objectid) INTO v_oids
    FROM dwh_klassifikasjon_morlend d
   WHERE d.mag_stedid IN (
     WITH RECURSIVE under(stedid, besokt) AS (
       SELECT p_stedid, ARRAY[p_stedid]
       UNION ALL
       SELECT r.fra_id, u.besokt || r.fra_id
       FROM under u JOIN relasjon r ON r.til_id = u.stedid AND r.typerelasjon = 'del av'
       WHERE r.fra_id <> ALL (u.besokt))
     SELECT stedid FROM under);
  IF v_oids IS NULL THEN
    RETURN '{}';
  END IF;
  BEGIN
    PERFORM 1 FROM object WHERE objectid = ANY (v_oids) ORDER BY objectid FOR NO KEY UPDATE NOWAIT;
    PERFORM 1 FROM dwh_klassifikasjon_morlend WHERE objectid = ANY (v_oids)
     ORDER BY objectid FOR NO KEY UPDATE NOWAIT;
  EXCEPTION WHEN lock_not_available THEN
    -- Which one: the same locks again, one object at a time.
    BEGIN
      FOREACH v_oid IN ARRAY v_oids LOOP
        PERFORM 1 FROM object WHERE objectid = v_oid FOR NO KEY UPDATE NOWAIT;
        PERFORM 1 FROM dwh_klassifikasjon_morlend WHERE objectid = v_oid FOR NO KEY UPDATE NOWAIT;
      END LOOP;
    EXCEPTION WHEN lock_not_available THEN
      PERFORM strekkoder.under_redigering(
        format('Gjenstanden %s', kav_museum_package.objektnavn(v_oid)));
    END;
  END;
  RETURN v_oids;
END
$$;

-- Moves an object (I_STED false) or a place with everything in it (true)
-- from place I_FRASTEDID (0 or NULL: none) onto the storage place I_TILSTEDID.
CREATE PROCEDURE strekkoder.flyttobject(i_oid bigint, i_frastedid bigint, i_tilstedid bigint,
                                        i_sted boolean)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_magasin text;
  v_hid bigint;
  v_under bigint[];
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  SELECT t.er_magasin INTO v_magasin FROM sted s JOIN stedstyper t ON t.stedstype = s.stedstype
   WHERE s.stedid = i_tilstedid;
  IF v_magasin IS DISTINCT FROM '1' THEN
    PERFORM kav_museum_package.feil('Målet for flyttingen er ikke et magasinsted.');
  END IF;

  IF coalesce(i_sted, false) THEN
    IF NOT EXISTS (SELECT 1 FROM sted WHERE stedid = i_oid) THEN
      PERFORM kav_museum_package.feil(format('Stedet %s finnes ikke.', coalesce(i_oid::text, '(tom)')));
    END IF;
    IF i_oid = i_tilstedid THEN
      PERFORM kav_museum_package.feil('Et sted kan ikke flyttes inn i seg selv.');
    END IF;
    -- Held from here on, the new parent's path is the one the checks see.
    PERFORM strekkoder.laas_steder(i_oid, i_tilstedid);
    IF EXISTS (SELECT 1 FROM kav_museum_package.sti_opp(i_tilstedid) WHERE stedid = i_oid) THEN
      PERFORM kav_museum_package.feil('Et sted kan ikke flyttes inn i et sted som ligger i det selv.');
    END IF;
    IF strekkoder.naavaerende_sted(i_oid, true) <> coalesce(i_frastedid, 0) THEN
      PERFORM kav_museum_package.feil('Stedet er flyttet av en annen bruker. Oppdater treet og prøv igjen.');
    END IF;
    v_under := strekkoder.laas_under(i_oid);
    DELETE FROM relasjon WHERE fra_id = i_oid AND typerelasjon = 'del av';
    INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (i_oid, i_tilstedid, 'del av');
    -- The storage path of everything that lies in the moved place changed.
    UPDATE dwh_klassifikasjon_morlend d
       SET (mag_plassering, mag_bygning, mag_rom, mag_omraade, mag_magasin, mag_reol, mag_seksjon,
            mag_hylle, mag_boks) =
           (SELECT m.mag_plassering, m.mag_bygning, m.mag_rom, m.mag_omraade, m.mag_magasin,
                   m.mag_reol, m.mag_seksjon, m.mag_hylle, m.mag_boks
              FROM kav_museum_package.magasin_kolonner(d.mag_stedid) m)
     WHERE d.objectid = ANY (v_under);
    RETURN;
  END IF;

  PERFORM kav_museum_package.krev_objekt(i_oid);
  IF strekkoder.naavaerende_sted(i_oid, false) <> coalesce(i_frastedid, 0) THEN
    PERFORM kav_museum_package.feil('Gjenstanden er flyttet av en annen bruker. Les gjenstanden inn på nytt.');
  END IF;
  IF strekkoder.naavaerende_sted(i_oid, false) = i_tilstedid THEN
    RETURN;
  END IF;
  -- The target's path stays as it is until this move is saved or undone, so
  -- the warehouse row below gets the path that stands.
  PERFORM strekkoder.laas_steder(NULL, i_tilstedid);
  v_hid := kav_museum_package.ny_hendelse(i_oid, 'FLYTTING', 'Flyttet i magasinet', '1');
  INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (i_tilstedid, v_hid, 'til_sted');
  PERFORM kav_museum_package.dwh_rekn(i_oid);
END
$$;

-- Makes I_ANTALL new storage places of the kind I_TYPE (its name or display
-- name, "Boks" say) under the place I_OVERORDNETSTEDID (NULL: none), each
-- with a barcode on an identifier event of its own.
CREATE PROCEDURE strekkoder.lagsteder(i_antall bigint, i_type text, i_overordnetstedid bigint)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  t stedstyper;
  v_id bigint;
  v_hid bigint;
  v_appid bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  IF i_antall IS NULL OR i_antall < 1 OR i_antall > 1000 THEN
    PERFORM kav_museum_package.feil('Antallet må være fra 1 til 1000.');
  END IF;
  SELECT * INTO t FROM stedstyper
   WHERE er_magasin = '1' AND (upper(stedstype) = upper(btrim(i_type)) OR upper(display_navn) = upper(btrim(i_type)))
   ORDER BY nivaa DESC LIMIT 1;
  IF t.stedstype IS NULL THEN
    PERFORM kav_museum_package.feil(format('Ukjent type magasinsted: %s.', coalesce(i_type, '(tom)')));
  END IF;
  IF i_overordnetstedid IS NOT NULL AND NOT EXISTS (
       SELECT 1 FROM sted s JOIN stedstyper st ON st.stedstype = s.stedstype
        WHERE s.stedid = i_overordnetstedid AND st.er_magasin = '1') THEN
    PERFORM kav_museum_package.feil('Det overordnede stedet er ikke et magasinsted.');
  END IF;
  FOR i IN 1 .. i_antall LOOP
    v_id := nextval('kav_id_seq');
    INSERT INTO sted (stedid, stedtekst, stedstype)
    VALUES (v_id, coalesce(t.display_navn, initcap(t.stedstype)) || ' ' || v_id, t.stedstype);
    IF i_overordnetstedid IS NOT NULL THEN
      INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (v_id, i_overordnetstedid, 'del av');
    END IF;
    v_hid := kav_museum_package.ny_hendelse(v_id, 'IDENTIFIERASSIGNMENT', 'Strekkode', '1');
    INSERT INTO appellation (app_verdi, app_type) VALUES ('KAV-' || lpad(v_id::text, 10, '0'), 'strekkode')
    RETURNING appid INTO v_appid;
    INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (v_hid, v_appid, 'har strekkodeid');
  END LOOP;
END
$$;

ALTER SCHEMA strekkoder OWNER TO kav_museum_eigar;
ALTER FUNCTION strekkoder.naavaerende_sted(bigint, boolean) OWNER TO kav_museum_eigar;
ALTER FUNCTION strekkoder.under_redigering(text) OWNER TO kav_museum_eigar;
ALTER FUNCTION strekkoder.laas_steder(bigint, bigint) OWNER TO kav_museum_eigar;
ALTER FUNCTION strekkoder.laas_under(bigint) OWNER TO kav_museum_eigar;
ALTER PROCEDURE strekkoder.flyttobject(bigint, bigint, bigint, boolean) OWNER TO kav_museum_eigar;
ALTER PROCEDURE strekkoder.lagsteder(bigint, text, bigint) OWNER TO kav_museum_eigar;
REVOKE ALL ON ALL ROUTINES IN SCHEMA strekkoder FROM PUBLIC;
GRANT EXECUTE ON ROUTINE
  strekkoder.flyttobject(bigint, bigint, bigint, boolean),
  strekkoder.lagsteder(bigint, text, bigint)
  TO kavr_morlend_rediger;
