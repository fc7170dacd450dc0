-- Package strekkoder: moves of objects and storage places, and new places
-- (boxes, moving containers) with their barcodes. Same rights and locks as
-- kav_museum_package (540): the routines run as kav_museum_eigar for members
-- of kavr_morlend_rediger, check session_user first and commit nothing.
--
-- A move names the place the caller saw the item on (0 for none) and is
-- refused when the item lies elsewhere by now, so two users moving the same
-- box do not undo each other unseen. Moves of places are serialised on the
-- one row of sted_flytting (only the owner can read it), so two opposite
-- moves cannot both pass the check against a place inside itself.
SET search_path TO kav_museum, public;

CREATE TABLE sted_flytting (
  ein boolean PRIMARY KEY DEFAULT true CHECK (ein)
);
INSERT INTO sted_flytting VALUES (true);
REVOKE ALL ON sted_flytting FROM PUBLIC, kav_les, kav_skriv;
ALTER TABLE sted_flytting OWNER TO kav_museum_eigar;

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
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  SELECT t.er_magasin INTO v_magasin FROM sted s JOIN stedstyper t ON t.stedstype = s.stedstype
   WHERE s.stedid = i_tilstedid;
  IF v_magasin IS DISTINCT FROM '1' THEN
    PERFORM kav_museum_package.feil('Målet for flyttingen er ikke et magasinsted.');
  END IF;

  IF coalesce(i_sted, false) THEN
    PERFORM 1 FROM sted_flytting FOR UPDATE;
    PERFORM 1 FROM sted WHERE stedid = i_oid FOR UPDATE;
    IF NOT FOUND THEN
      PERFORM kav_museum_package.feil(format('Stedet %s finnes ikke.', coalesce(i_oid::text, '(tom)')));
    END IF;
    IF i_oid = i_tilstedid THEN
      PERFORM kav_museum_package.feil('Et sted kan ikke flyttes inn i seg selv.');
    END IF;
    IF EXISTS (SELECT 1 FROM kav_museum_package.sti_opp(i_tilstedid) WHERE stedid = i_oid) THEN
      PERFORM kav_museum_package.feil('Et sted kan ikke flyttes inn i et sted som ligger i det selv.');
    END IF;
    IF strekkoder.naavaerende_sted(i_oid, true) <> coalesce(i_frastedid, 0) THEN
      PERFORM kav_museum_package.feil('Stedet er flyttet av en annen bruker. Oppdater treet og prøv igjen.');
    END IF;
    DELETE FROM relasjon WHERE fra_id = i_oid AND typerelasjon = 'del av';
    INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (i_oid, i_tilstedid, 'del av');
    -- The storage path of everything that lies in the moved place changed.
    UPDATE dwh_klassifikasjon_morlend d
       SET (mag_plassering, mag_bygning, mag_rom, mag_omraade, mag_magasin, mag_reol, mag_seksjon,
            mag_hylle, mag_boks) =
           (SELECT m.mag_plassering, m.mag_bygning, m.mag_rom, m.mag_omraade, m.mag_magasin,
                   m.mag_reol, m.mag_seksjon, m.mag_hylle, m.mag_boks
              FROM kav_museum_package.magasin_kolonner(d.mag_stedid) m)
     WHERE d.mag_stedid IN (
       WITH RECURSIVE under(stedid, besokt) AS (
         SELECT i_oid, ARRAY[i_oid]
         UNION ALL
         SELECT r.fra_id, u.besokt || r.fra_id
         FROM under u JOIN relasjon r ON r.til_id = u.stedid AND r.typerelasjon = 'del av'
         WHERE r.fra_id <> ALL (u.besokt))
       SELECT stedid FROM under);
    RETURN;
  END IF;

  IF kav_museum_package.laas_objekt(i_oid) IS DISTINCT FROM i_oid THEN
    PERFORM kav_museum_package.feil(format('Gjenstanden %s finnes ikke.', coalesce(i_oid::text, '(tom)')));
  END IF;
  IF strekkoder.naavaerende_sted(i_oid, false) <> coalesce(i_frastedid, 0) THEN
    PERFORM kav_museum_package.feil('Gjenstanden er flyttet av en annen bruker. Les gjenstanden inn på nytt.');
  END IF;
  IF strekkoder.naavaerende_sted(i_oid, false) = i_tilstedid THEN
    RETURN;
  END IF;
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
ALTER PROCEDURE strekkoder.flyttobject(bigint, bigint, bigint, boolean) OWNER TO kav_museum_eigar;
ALTER PROCEDURE strekkoder.lagsteder(bigint, text, bigint) OWNER TO kav_museum_eigar;
REVOKE ALL ON ALL ROUTINES IN SCHEMA strekkoder FROM PUBLIC;
GRANT EXECUTE ON ROUTINE
  strekkoder.flyttobject(bigint, bigint, bigint, boolean),
  strekkoder.lagsteder(bigint, text, bigint)
  TO kavr_morlend_rediger;
