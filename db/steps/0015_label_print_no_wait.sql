-- A label print is serialised on the item's row of strekkode_tildeling, and
-- waited for a print another user had left open (called in a transaction he
-- did not end) as long as he liked. It now waits at most the time a print
-- takes to be saved (lock_timeout 2 s, as the museum numbers), and is then
-- refused with a text that says why. Owner and grants stay.

CREATE OR REPLACE FUNCTION kav_museum_package.finnlagunikidforobjekt(i_objektid text, i_samling text,
                                                          i_hid bigint)
RETURNS text
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
SET lock_timeout = '2s'
AS $$
DECLARE
  v_id bigint;
  v_kode text;
  v_hid bigint;
  v_appid bigint;
  v_annen bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  IF btrim(coalesce(i_objektid, '')) !~ '^[0-9]{1,18}$' THEN
    PERFORM kav_museum_package.feil(format('Ugyldig id for strekkode: %s.', coalesce(i_objektid, '(tom)')));
  END IF;
  v_id := btrim(i_objektid)::bigint;
  IF NOT EXISTS (SELECT 1 FROM object WHERE objectid = v_id)
     AND NOT EXISTS (SELECT 1 FROM sted WHERE stedid = v_id) THEN
    PERFORM kav_museum_package.feil(format('Gjenstanden eller stedet %s finnes ikke.', v_id));
  END IF;
  PERFORM kav_museum_package.krev_gjeldende(v_id);
  -- A first print of the item on another session makes the row too: this
  -- insert then waits for that print's end, and the lock after it for any
  -- later print that holds the row. A print is saved at once, so a longer
  -- wait (lock_timeout) means another user left his print open: refused.
  BEGIN
    INSERT INTO strekkode_tildeling (id) VALUES (v_id) ON CONFLICT DO NOTHING;
    PERFORM 1 FROM strekkode_tildeling WHERE id = v_id FOR UPDATE;
  EXCEPTION WHEN lock_not_available THEN
    RAISE EXCEPTION USING ERRCODE = 'lock_not_available', MESSAGE = format(
      'En annen bruker skriver ut strekkode for %s nå (ikke lagret ennå). Prøv igjen litt senere.', v_id);
  END;
  IF coalesce(i_hid, 0) > 0
     AND NOT EXISTS (SELECT 1 FROM relasjon WHERE fra_id = v_id AND til_id = i_hid
                                             AND typerelasjon = 'har hendelse') THEN
    PERFORM kav_museum_package.feil(format('Hendelsen %s hører ikke til %s.', i_hid, v_id));
  END IF;
  SELECT a.app_verdi INTO v_kode
    FROM relasjon t
    JOIN relasjon r ON r.fra_id = t.til_id AND r.typerelasjon = 'har strekkodeid'
    JOIN appellation a ON a.appid = r.til_id
   WHERE t.fra_id = v_id
   ORDER BY a.appid LIMIT 1;
  IF v_kode IS NOT NULL THEN
    RETURN v_kode;
  END IF;
  IF coalesce(i_hid, 0) > 0 THEN
    -- A code names one item: not on an event another object or place holds
    -- too (a merge links the sources' events to the new object, a split to
    -- every part), where it would name them all.
    SELECT min(r.fra_id) INTO v_annen FROM relasjon r
     WHERE r.til_id = i_hid AND r.typerelasjon = 'har hendelse' AND r.fra_id <> v_id;
    IF v_annen IS NOT NULL THEN
      PERFORM kav_museum_package.feil(format(
        'Strekkoden kan ikke legges på hendelsen %s: den hører også til %s, og en strekkode skal bare høre til én ting.',
        i_hid,
        coalesce((SELECT format('stedet «%s»', s.stedtekst) FROM sted s WHERE s.stedid = v_annen),
                 'gjenstanden ' || kav_museum_package.objektnavn(v_annen))));
    END IF;
    v_hid := i_hid;
  ELSE
    v_hid := kav_museum_package.ny_hendelse(v_id, 'IDENTIFIERASSIGNMENT', 'Strekkode', '1');
  END IF;
  v_kode := 'KAV-' || lpad(v_id::text, 10, '0');
  INSERT INTO appellation (app_verdi, app_type) VALUES (v_kode, 'strekkode') RETURNING appid INTO v_appid;
  INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (v_hid, v_appid, 'har strekkodeid');
  RETURN v_kode;
END
$$;
