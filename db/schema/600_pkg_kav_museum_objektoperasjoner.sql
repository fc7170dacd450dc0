-- The object operations of kav_museum_package: ending a storage revision,
-- giving objects new museum numbers, merging and splitting objects.
--
-- Same rules as the rest of the package (db/sql/540): the routines run as
-- kav_museum_eigar, only the editing role may call them, they check
-- session_user first and commit nothing. An operation works on a session of
-- its own beside the viewers: where it starts on an object it takes the
-- object's row lock NOWAIT, so an object with another session's unsaved
-- edits is refused at once, by name, and those edits stay as they are.
SET search_path TO kav_museum, public;

-- What the operations write besides the package's tables.
GRANT INSERT ON object, appelations, foto, objekt_litteratur TO kav_museum_eigar;
GRANT INSERT ON kav_felles.original_kilde TO kav_museum_eigar;

-- A merged or split object points at each object made from it; an object
-- with such a relation is ended and never a source again.
INSERT INTO relasjonstyper (typerelasjon, fra_beskrivelse, til_beskrivelse, beskrivelse) VALUES
  ('erstattet av', 'gjenstand', 'ny gjenstand', 'Gjenstanden er slått sammen eller delt; den nye gjenstanden er laget av den')
ON CONFLICT (typerelasjon) DO NOTHING;

-- ---------------------------------------------------------------------------
-- Helpers (not granted).

-- The museum number an object is known by in messages ("MO-10002/1"): its
-- warehouse row's; for an object without one (a merge or split ended it) the
-- number given it last, as erstattet_gjenstand names it; its id when it has
-- no number at all.
CREATE FUNCTION kav_museum_package.objektnavn(p_oid bigint)
RETURNS text
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT coalesce((SELECT d.museumsnr || coalesce('/' || nullif(d.unr, ''), '')
                     FROM dwh_klassifikasjon_morlend d WHERE d.objectid = p_oid),
                  (SELECT a.museumsnr || coalesce('/' || nullif(a.unr, ''), '')
                     FROM relasjon rh
                     JOIN relasjon rn ON rn.fra_id = rh.til_id AND rn.typerelasjon = 'har museumsnummer'
                     JOIN appelations a ON a.appid = rn.til_id
                    WHERE rh.fra_id = p_oid AND rh.typerelasjon = 'har hendelse'
                    ORDER BY rh.til_id DESC, rn.relasjontypeid DESC LIMIT 1),
                  'id ' || p_oid::text)
$$;

-- Locks the objects' rows in id order without waiting. An object locked by
-- another session (unsaved edits in a viewer, another operation) is refused
-- by name; one that does not exist too.
CREATE FUNCTION kav_museum_package.laas_objekter_nowait(p_oids bigint[])
RETURNS void
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_oid bigint;
BEGIN
  FOR v_oid IN SELECT DISTINCT u FROM unnest(p_oids) u ORDER BY u LOOP
    BEGIN
      PERFORM 1 FROM object WHERE objectid = v_oid FOR NO KEY UPDATE NOWAIT;
      IF NOT FOUND THEN
        PERFORM kav_museum_package.feil(format('Gjenstanden %s finnes ikke.', v_oid));
      END IF;
    EXCEPTION WHEN lock_not_available THEN
      PERFORM kav_museum_package.feil(format(
        'Gjenstanden %s er under redigering av en annen bruker (ulagrede endringer). Prøv igjen når de er lagret.',
        kav_museum_package.objektnavn(v_oid)));
    END;
  END LOOP;
END
$$;

-- A museum number (with its sub-number) belongs to one current object,
-- compared by their keys (museumsnr_nokkel: what cannot be seen, the case of
-- letters and look-alike letters of other scripts do not count). Whoever gives a number locks its row here (made the first
-- time) until its transaction ends, so two sessions cannot both give one
-- number; only the package's owner can lock these rows.
CREATE TABLE museumsnr_tildeling (
  museumsnr text NOT NULL,
  unr       text NOT NULL, -- '' for none
  PRIMARY KEY (museumsnr, unr)
);
REVOKE ALL ON museumsnr_tildeling FROM PUBLIC, kav_les, kav_skriv;
ALTER TABLE museumsnr_tildeling OWNER TO kav_museum_eigar;
CREATE INDEX appelations_museumsnr_sok ON appelations (upper(btrim(museumsnr)));

-- The current object (neither merged nor split, nor one of p_unntatt) whose
-- current identifier assignment holds the number; NULL when none.
CREATE FUNCTION kav_museum_package.museumsnr_eier(p_nr text, p_unr text, p_unntatt bigint[])
RETURNS bigint
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT min(o.fra_id)
    FROM appelations a
    JOIN relasjon rm ON rm.til_id = a.appid AND rm.typerelasjon = 'har museumsnummer'
    JOIN relasjon o ON o.til_id = rm.fra_id AND o.typerelasjon = 'har hendelse'
   WHERE kav_museum_package.museumsnr_nokkel(a.museumsnr) = kav_museum_package.museumsnr_nokkel(p_nr)
     AND kav_museum_package.museumsnr_nokkel(a.unr) = kav_museum_package.museumsnr_nokkel(p_unr)
     AND o.fra_id <> ALL (coalesce(p_unntatt, '{}'))
     AND NOT EXISTS (SELECT 1 FROM relasjon e WHERE e.fra_id = o.fra_id AND e.typerelasjon = 'erstattet av')
     AND rm.fra_id = kav_museum_package.dwh_finnhendelse_for_objekt(o.fra_id, 'IDENTIFIERASSIGNMENT')
$$;

-- Locks the numbers (p_nr[i] with sub-number p_unr[i]) for the caller's
-- transaction and refuses one that is given twice, that another session is
-- giving now (its work unsaved), or that another current object than those
-- of p_unntatt holds. The lock waits a little for a session that is saving;
-- a longer wait means the number is in another user's open dialog.
CREATE FUNCTION kav_museum_package.krev_ledige_museumsnumre(p_nr text[], p_unr text[],
                                                           p_unntatt bigint[])
RETURNS void
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
SET lock_timeout = '2s'
AS $$
DECLARE
  v_nr text;
  v_unr text;
  v_eier bigint;
BEGIN
  SELECT min(nr), min(unr) INTO v_nr, v_unr
    FROM unnest(p_nr, p_unr) u(nr, unr)
   GROUP BY kav_museum_package.museumsnr_nokkel(nr), kav_museum_package.museumsnr_nokkel(unr)
  HAVING count(*) > 1 LIMIT 1;
  IF v_nr IS NOT NULL THEN
    PERFORM kav_museum_package.feil(format('Museumsnummeret %s er oppgitt mer enn én gang.',
                                           btrim(v_nr) || coalesce('/' || nullif(btrim(v_unr), ''), '')));
  END IF;
  -- The numbers of a call are locked in one order, so two calls that give
  -- the same numbers never wait for each other the other way round.
  FOR v_nr, v_unr IN SELECT DISTINCT kav_museum_package.museumsnr_nokkel(nr),
                              kav_museum_package.museumsnr_nokkel(unr)
                       FROM unnest(p_nr, p_unr) u(nr, unr) ORDER BY 1, 2 LOOP
    BEGIN
      INSERT INTO museumsnr_tildeling (museumsnr, unr) VALUES (v_nr, v_unr) ON CONFLICT DO NOTHING;
      PERFORM 1 FROM museumsnr_tildeling t WHERE t.museumsnr = v_nr AND t.unr = v_unr FOR UPDATE;
    EXCEPTION WHEN lock_not_available THEN
      PERFORM kav_museum_package.feil(format(
        'En annen bruker holder på å gi museumsnummeret %s til en gjenstand (ulagrede endringer). Prøv igjen når endringene er lagret eller angret.',
        v_nr || coalesce('/' || nullif(v_unr, ''), '')));
    END;
  END LOOP;
  -- Read after the locks: a session that gave a number meanwhile has ended.
  FOR v_nr, v_unr IN SELECT nr, unr FROM unnest(p_nr, p_unr) u(nr, unr) LOOP
    v_eier := kav_museum_package.museumsnr_eier(v_nr, v_unr, p_unntatt);
    IF v_eier IS NOT NULL THEN
      PERFORM kav_museum_package.feil(format('Museumsnummeret %s tilhører allerede gjenstanden med id %s%s.',
        btrim(v_nr) || coalesce('/' || nullif(btrim(v_unr), ''), ''), v_eier,
        coalesce(' (' || (SELECT d.gjenstandsterm FROM dwh_klassifikasjon_morlend d
                           WHERE d.objectid = v_eier) || ')', '')));
    END IF;
  END LOOP;
END
$$;

-- The object whose event p_hid is ('har hendelse'); NULL when none.
CREATE FUNCTION kav_museum_package.eier_av_hendelse(p_hid bigint)
RETURNS bigint
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT min(r.fra_id) FROM relasjon r JOIN object o ON o.objectid = r.fra_id
   WHERE r.til_id = p_hid AND r.typerelasjon = 'har hendelse'
$$;

-- ---------------------------------------------------------------------------
-- End storage revision.

-- Ends (I_AVSLUTT true) or opens again (false) an object's classification
-- event: its flag, the end date of its time span, the warehouse row. Any
-- other event is refused. A revision already closed stays as it is when it
-- is ended again (a list ended in bulk may hold closed ones), and only a
-- close of the caller's own transaction, not yet saved, is undone
-- (hendelse_avsluttet_laas refuses the rest).
CREATE PROCEDURE kav_museum_package.avslutthendelseornot(i_hid bigint, i_avslutt boolean)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_oid bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  IF i_avslutt IS NULL THEN
    PERFORM kav_museum_package.feil('Det er ikke sagt om revisjonen skal avsluttes.');
  END IF;
  v_oid := kav_museum_package.eier_av_hendelse(i_hid);
  IF v_oid IS NULL OR NOT EXISTS (SELECT 1 FROM hendelser
                                   WHERE hid = i_hid AND hendelsetype = 'KLASSIFIKASJON') THEN
    PERFORM kav_museum_package.feil(format('Hendelsen %s er ingen magasinrevisjon av en gjenstand.',
                                           coalesce(i_hid::text, '(tom)')));
  END IF;
  PERFORM kav_museum_package.laas_objekter_nowait(ARRAY[v_oid]);
  IF i_avslutt AND EXISTS (SELECT 1 FROM hendelser WHERE hid = i_hid AND avsluttet = '1') THEN
    RETURN;
  END IF;
  PERFORM kav_museum_package.krev_gjeldende(i_hid);
  -- A closed revision's dates do not change (hendelse_rad_laas): the end
  -- date is set before the flag, and cleared after it is opened.
  IF NOT i_avslutt THEN
    UPDATE hendelser SET avsluttet = '0' WHERE hid = i_hid;
  END IF;
  UPDATE time_span t SET sluttdato = CASE WHEN i_avslutt THEN localtimestamp(0) END
    FROM relasjon r
   WHERE r.fra_id = i_hid AND r.typerelasjon = 'har tidsrom' AND t.timespanid = r.til_id;
  IF i_avslutt THEN
    UPDATE hendelser SET avsluttet = '1' WHERE hid = i_hid;
  END IF;
  PERFORM kav_museum_package.dwh_rekn(v_oid);
END
$$;

-- ---------------------------------------------------------------------------
-- Edit museum numbers. One run: a new identifier assignment per object
-- (holding the numbers of the current one), the numbers edited on it, and
-- at the save each new event checked, ended and taken into the warehouse.

-- A new, open identifier assignment of the object, linked to the museum
-- numbers of its current one. The object is locked NOWAIT.
CREATE FUNCTION kav_museum_package.lag_identifierassigm_hendelse(i_objectid bigint)
RETURNS bigint
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_gml bigint;
  v_hid bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  PERFORM kav_museum_package.laas_objekter_nowait(ARRAY[i_objectid]);
  PERFORM kav_museum_package.krev_gjeldende(i_objectid);
  v_gml := kav_museum_package.dwh_finnhendelse_for_objekt(i_objectid, 'IDENTIFIERASSIGNMENT');
  v_hid := kav_museum_package.ny_hendelse(i_objectid, 'IDENTIFIERASSIGNMENT', 'Nytt museumsnummer', '0');
  INSERT INTO relasjon (fra_id, til_id, typerelasjon)
  SELECT v_hid, r.til_id, 'har museumsnummer' FROM relasjon r
   WHERE r.fra_id = v_gml AND r.typerelasjon = 'har museumsnummer'
   ORDER BY r.relasjontypeid;
  RETURN v_hid;
END
$$;

-- A new museum number (number and sub-number, trimmed, the number in upper
-- case as the search writes it); a blank number or one longer than the
-- columns is refused.
CREATE FUNCTION kav_museum_package.lag_museumsnummer(i_museumsnummer text, i_undernummer text)
RETURNS bigint
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_nr text := upper(nullif(btrim(i_museumsnummer), ''));
  v_unr text := nullif(btrim(i_undernummer), '');
  v_id bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  IF v_nr IS NULL THEN
    PERFORM kav_museum_package.feil('Museumsnummeret kan ikke være blankt.');
  END IF;
  IF length(v_nr) > 50 OR length(coalesce(v_unr, '')) > 20 THEN
    PERFORM kav_museum_package.feil(format('Museumsnummeret «%s» eller undernummeret «%s» er for langt.',
                                           v_nr, coalesce(v_unr, '')));
  END IF;
  INSERT INTO appelations (museumsnr, unr) VALUES (v_nr, v_unr) RETURNING appid INTO v_id;
  RETURN v_id;
END
$$;

-- Links the identifier assignment FRA_ID to the museum number TIL_ID (once);
-- refused when another current object holds the number.
CREATE PROCEDURE kav_museum_package.harmuseumsnr_relasjon(fra_id bigint, til_id bigint)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_oid bigint;
  v_fra bigint := fra_id;
  v_til bigint := til_id;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  v_oid := kav_museum_package.eier_av_hendelse(v_fra);
  IF v_oid IS NULL OR NOT EXISTS (SELECT 1 FROM hendelser h
                                   WHERE h.hid = v_fra AND h.hendelsetype = 'IDENTIFIERASSIGNMENT') THEN
    PERFORM kav_museum_package.feil(format('Hendelsen %s er ingen tildeling av museumsnummer.',
                                           coalesce(v_fra::text, '(tom)')));
  END IF;
  IF NOT EXISTS (SELECT 1 FROM appelations a WHERE a.appid = v_til) THEN
    PERFORM kav_museum_package.feil(format('Museumsnummeret %s finnes ikke.', coalesce(v_til::text, '(tom)')));
  END IF;
  PERFORM kav_museum_package.laas_objekt(v_oid);
  PERFORM kav_museum_package.krev_ledige_museumsnumre(ARRAY[a.museumsnr], ARRAY[a.unr], ARRAY[v_oid])
     FROM appelations a WHERE a.appid = v_til;
  INSERT INTO relasjon (fra_id, til_id, typerelasjon)
  SELECT v_fra, v_til, 'har museumsnummer'
   WHERE NOT EXISTS (SELECT 1 FROM relasjon r WHERE r.fra_id = v_fra AND r.til_id = v_til
                       AND r.typerelasjon = 'har museumsnummer');
END
$$;

-- Checks the museum numbers of the identifier assignment before it is
-- ended: at least one, no number with the same sub-number twice, and none
-- that another current object holds (the numbers stay locked until the
-- save is committed).
CREATE PROCEDURE kav_museum_package.finn_appid_til_hid(i_hid bigint)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_oid bigint;
  v_dobbel text;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  v_oid := kav_museum_package.eier_av_hendelse(i_hid);
  IF v_oid IS NULL THEN
    PERFORM kav_museum_package.feil(format('Hendelsen %s hører ikke til en gjenstand.', coalesce(i_hid::text, '(tom)')));
  END IF;
  PERFORM kav_museum_package.laas_objekt(v_oid);
  IF NOT EXISTS (SELECT 1 FROM relasjon r WHERE r.fra_id = i_hid AND r.typerelasjon = 'har museumsnummer') THEN
    PERFORM kav_museum_package.feil(format('Gjenstanden %s står uten museumsnummer.',
                                           kav_museum_package.objektnavn(v_oid)));
  END IF;
  SELECT a.museumsnr || coalesce('/' || a.unr, '') INTO v_dobbel
    FROM relasjon r JOIN appelations a ON a.appid = r.til_id
   WHERE r.fra_id = i_hid AND r.typerelasjon = 'har museumsnummer'
   GROUP BY a.museumsnr, a.unr HAVING count(*) > 1 LIMIT 1;
  IF v_dobbel IS NOT NULL THEN
    PERFORM kav_museum_package.feil(format('Museumsnummeret %s står to ganger på gjenstanden %s.',
                                           v_dobbel, kav_museum_package.objektnavn(v_oid)));
  END IF;
  PERFORM kav_museum_package.krev_ledige_museumsnumre(array_agg(a.museumsnr), array_agg(a.unr), ARRAY[v_oid])
     FROM relasjon r JOIN appelations a ON a.appid = r.til_id
    WHERE r.fra_id = i_hid AND r.typerelasjon = 'har museumsnummer';
END
$$;

-- Ends an object's event (the identifier assignment of a number edit).
CREATE PROCEDURE kav_museum_package.avslutt_hendelse(i_hid bigint)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_oid bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  v_oid := kav_museum_package.eier_av_hendelse(i_hid);
  IF v_oid IS NULL THEN
    PERFORM kav_museum_package.feil(format('Hendelsen %s hører ikke til en gjenstand.', coalesce(i_hid::text, '(tom)')));
  END IF;
  PERFORM kav_museum_package.laas_objekt(v_oid);
  UPDATE hendelser SET avsluttet = '1' WHERE hid = i_hid;
END
$$;

-- The object's warehouse row computed again after a number edit. Both ids
-- come as texts (the server's signature) and must be whole numbers; the
-- event must be the object's.
CREATE PROCEDURE kav_museum_package.oppdater_dwh_mnr(i_objectid text, i_hid text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_oid bigint;
  v_hid bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  IF btrim(coalesce(i_objectid, '')) !~ '^[0-9]{1,18}$' OR btrim(coalesce(i_hid, '')) !~ '^[0-9]{1,18}$' THEN
    PERFORM kav_museum_package.feil(format('Ugyldig gjenstand eller hendelse: «%s», «%s».',
                                           coalesce(i_objectid, ''), coalesce(i_hid, '')));
  END IF;
  v_oid := btrim(i_objectid)::bigint;
  v_hid := btrim(i_hid)::bigint;
  IF kav_museum_package.eier_av_hendelse(v_hid) IS DISTINCT FROM v_oid THEN
    PERFORM kav_museum_package.feil(format('Hendelsen %s hører ikke til gjenstanden %s.', v_hid, v_oid));
  END IF;
  PERFORM kav_museum_package.laas_objekt(v_oid);
  PERFORM kav_museum_package.dwh_rekn(v_oid);
END
$$;

-- ---------------------------------------------------------------------------
-- Merge and split.

-- Makes one new object per museum number from the sources and ends the
-- sources.
--
-- I_KILDER: the sources' ids, each followed by "#". I_SKALLAGE: the new
-- numbers, each as number "#" sub-number "#" (the sub-number may be blank).
-- Both are parsed here, strictly, and nothing is changed before every check
-- has passed: a source that is no object, an unknown one, one that an
-- earlier merge ended, one locked by another session (NOWAIT, in id order)
-- is refused by name.
--
-- Each new object gets: the first source's object type; an identifier
-- assignment with its number; a storage revision holding the attributes of
-- the sources' current revisions (of a kind that takes several values every
-- distinct value, of the others the value of the lowest source that has
-- one) and their materials; a move onto the place of the sources' latest
-- move. Carried over from the sources: every other event is linked to each
-- new object (the event rows are shared, so the history stays one), but for
-- an event that holds a barcode: a code names the one item it was put on, so
-- it stays with its source and a new object's first label makes its own.
-- The photos (foto rows, and the photographs linked to the object tables,
-- each once, with one default) and literature links are copied onto each
-- new object (a split gives every part the whole's photos; the sources keep
-- theirs, as they keep their events). List entries stay with the sources
-- (lists change only through lister__pakke).
--
-- The sources are ended: each points at every new object ('erstattet av')
-- and leaves the warehouse (so the revision view). The new objects get their
-- warehouse rows (and the first source's header photograph). O_HARLAGET:
-- the new ids in the order of the numbers, each followed by "#".
CREATE PROCEDURE kav_museum_package.slaa_sammen_objekter(i_kilder text, i_skallage text,
                                                         OUT o_harlaget text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_deler bigint;
  v_kilder bigint[];
  v_nr text[];
  v_unr text[];
  v_n integer;
  v_ukjent bigint;
  v_type bigint;
  v_nye bigint[];
  v_idh bigint[];
  v_app bigint[];
  v_kh bigint[];
  v_fh bigint[];
  v_sted bigint;
  v_media bigint;
  v_oid bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  o_harlaget := NULL;

  -- The sources: digits, each closed by "#".
  IF nullif(btrim(coalesce(i_kilder, '')), '') IS NULL THEN
    PERFORM kav_museum_package.feil('Ingen gjenstander er valgt å slå sammen eller dele.');
  END IF;
  IF i_kilder !~ '^(\s*[0-9]{1,18}\s*#)+\s*$' THEN
    PERFORM kav_museum_package.feil(format('Ugyldig liste over gjenstander: «%s».', left(i_kilder, 200)));
  END IF;
  SELECT array_agg(DISTINCT btrim(p)::bigint ORDER BY btrim(p)::bigint) INTO v_kilder
    FROM unnest(string_to_array(i_kilder, '#')) p WHERE btrim(p) <> '';

  -- The numbers: number "#" sub-number "#", pair after pair. The parts are
  -- read in one pass, each with its place in the list (v_deler[i] for each i
  -- would walk the array from its start every time: a list of 10,000 pairs
  -- took seconds).
  IF nullif(btrim(coalesce(i_skallage, '')), '') IS NULL THEN
    PERFORM kav_museum_package.feil('Ingen nye museumsnumre er oppgitt.');
  END IF;
  IF right(i_skallage, 1) <> '#' THEN
    PERFORM kav_museum_package.feil('Listen over nye museumsnumre må slutte med «#».');
  END IF;
  SELECT count(*),
         array_agg(upper(btrim(d)) ORDER BY i) FILTER (WHERE i % 2 = 1),
         array_agg(nullif(btrim(d), '') ORDER BY i) FILTER (WHERE i % 2 = 0)
    INTO v_deler, v_nr, v_unr
    FROM unnest(string_to_array(left(i_skallage, -1), '#')) WITH ORDINALITY u(d, i);
  IF v_deler = 0 THEN
    PERFORM kav_museum_package.feil('Ingen nye museumsnumre er oppgitt.');
  END IF;
  IF v_deler % 2 <> 0 THEN
    PERFORM kav_museum_package.feil('Hvert nytt museumsnummer må ha et undernummer (eventuelt blankt), begge avsluttet med «#».');
  END IF;
  v_n := v_deler / 2;
  IF EXISTS (SELECT 1 FROM unnest(v_nr) x WHERE x = '') THEN
    PERFORM kav_museum_package.feil('Et nytt museumsnummer er blankt.');
  END IF;
  IF EXISTS (SELECT 1 FROM unnest(v_nr, v_unr) u(nr, unr) WHERE length(nr) > 50 OR length(coalesce(unr, '')) > 20) THEN
    PERFORM kav_museum_package.feil('Et nytt museumsnummer er lengre enn 50 tegn eller et undernummer lengre enn 20.');
  END IF;
  -- The sources' numbers are free for the new objects: the sources end.
  PERFORM kav_museum_package.krev_ledige_museumsnumre(v_nr, v_unr, v_kilder);

  -- Every source an object.
  SELECT k INTO v_ukjent FROM unnest(v_kilder) k
   WHERE NOT EXISTS (SELECT 1 FROM object o WHERE o.objectid = k) ORDER BY k LIMIT 1;
  IF v_ukjent IS NOT NULL THEN
    PERFORM kav_museum_package.feil(format('%s er ingen gjenstand.', v_ukjent));
  END IF;

  PERFORM kav_museum_package.laas_objekter_nowait(v_kilder);

  SELECT r.fra_id INTO v_ukjent FROM relasjon r
   WHERE r.fra_id = ANY (v_kilder) AND r.typerelasjon = 'erstattet av' ORDER BY r.fra_id LIMIT 1;
  IF v_ukjent IS NOT NULL THEN
    PERFORM kav_museum_package.feil(format(
      'Gjenstanden %s er allerede slått sammen eller delt, og kan ikke brukes på nytt.',
      kav_museum_package.objektnavn(v_ukjent)));
  END IF;

  -- The new objects and their identifier assignments with the numbers.
  SELECT o.objecttypeid INTO v_type FROM object o WHERE o.objectid = v_kilder[1];
  SELECT array_agg(nextval('kav_id_seq')) INTO v_nye FROM generate_series(1, v_n);
  SELECT array_agg(nextval('kav_id_seq')) INTO v_idh FROM generate_series(1, v_n);
  SELECT array_agg(nextval('kav_id_seq')) INTO v_app FROM generate_series(1, v_n);
  SELECT array_agg(nextval('kav_id_seq')) INTO v_kh FROM generate_series(1, v_n);

  INSERT INTO object (objectid, objecttypeid, registrert_dato, merknad)
  SELECT n, v_type, current_date,
         'Laget ved sammenslåing/deling av ' || array_to_string(v_kilder, ', ')
    FROM unnest(v_nye) n;
  INSERT INTO hendelser (hid, hendelsetype, hendelsetekst, avsluttet, dato)
  SELECT h, 'IDENTIFIERASSIGNMENT', 'Sammenslåing/deling', '1', current_date FROM unnest(v_idh) h;
  INSERT INTO appelations (appid, museumsnr, unr)
  SELECT a, nr, unr FROM unnest(v_app, v_nr, v_unr) u(a, nr, unr);
  INSERT INTO hendelser (hid, hendelsetype, hendelsetekst, avsluttet, dato)
  SELECT h, 'KLASSIFIKASJON', 'Magasinrevisjon ' || extract(year FROM current_date), '0', current_date
    FROM unnest(v_kh) h;
  INSERT INTO relasjon (fra_id, til_id, typerelasjon)
  SELECT n, h, 'har hendelse' FROM unnest(v_nye, v_idh) u(n, h)
  UNION ALL SELECT h, a, 'har museumsnummer' FROM unnest(v_idh, v_app) u(h, a)
  UNION ALL SELECT n, h, 'har hendelse' FROM unnest(v_nye, v_kh) u(n, h);

  -- The classification, from the sources' current revisions.
  WITH rev AS (
    SELECT k, kav_museum_package.dwh_finnhendelse_for_objekt(k, 'KLASSIFIKASJON') AS hid
      FROM unnest(v_kilder) k
  ), verdier AS (
    SELECT a.attributtnavn, a.attributtverdi, t.flere_verdier, rev.k, a.attributtid
      FROM rev JOIN relasjon r ON r.fra_id = rev.hid AND r.typerelasjon = 'har attributt'
      JOIN attributter a ON a.attributtid = r.til_id
      JOIN attributttyper t ON t.attributtnavn = a.attributtnavn
  ), valgt AS (
    SELECT DISTINCT ON (attributtnavn, CASE WHEN flere_verdier = '1' THEN attributtverdi END)
           attributtnavn, attributtverdi, k, attributtid
      FROM verdier
     ORDER BY attributtnavn, CASE WHEN flere_verdier = '1' THEN attributtverdi END, k, attributtid
  ), ny AS (
    SELECT kh, v.attributtnavn, v.attributtverdi, nextval('kav_id_seq') AS aid
      FROM unnest(v_kh) kh CROSS JOIN valgt v
  ), attr AS (
    INSERT INTO attributter (attributtid, attributtnavn, attributtverdi)
    SELECT aid, attributtnavn, attributtverdi FROM ny
  )
  INSERT INTO relasjon (fra_id, til_id, typerelasjon)
  SELECT kh, aid, 'har attributt' FROM ny;

  INSERT INTO relasjon (fra_id, til_id, typerelasjon)
  SELECT m.matrid, kh, 'har materiale'
    FROM (SELECT DISTINCT r.fra_id AS matrid
            FROM unnest(v_kilder) k
            JOIN relasjon r ON r.til_id = kav_museum_package.dwh_finnhendelse_for_objekt(k, 'KLASSIFIKASJON')
                           AND r.typerelasjon = 'har materiale') m
   CROSS JOIN unnest(v_kh) kh;

  -- The latest place of any source.
  v_sted := kav_museum_package.sted_for_flytting(
              (SELECT max(h.hid) FROM relasjon r JOIN hendelser h ON h.hid = r.til_id
                WHERE r.fra_id = ANY (v_kilder) AND r.typerelasjon = 'har hendelse'
                  AND h.hendelsetype = 'FLYTTING'));
  IF v_sted IS NOT NULL THEN
    SELECT array_agg(nextval('kav_id_seq')) INTO v_fh FROM generate_series(1, v_n);
    INSERT INTO hendelser (hid, hendelsetype, hendelsetekst, avsluttet, dato)
    SELECT h, 'FLYTTING', 'Sammenslåing/deling', '1', current_date FROM unnest(v_fh) h;
    INSERT INTO relasjon (fra_id, til_id, typerelasjon)
    SELECT n, h, 'har hendelse' FROM unnest(v_nye, v_fh) u(n, h)
    UNION ALL SELECT v_sted, h, 'til_sted' FROM unnest(v_fh) h;
  END IF;

  -- The sources' other events (not those that hold a barcode), photos and
  -- literature links.
  INSERT INTO relasjon (fra_id, til_id, typerelasjon)
  SELECT n, e.til_id, 'har hendelse'
    FROM (SELECT DISTINCT r.til_id FROM relasjon r
           WHERE r.fra_id = ANY (v_kilder) AND r.typerelasjon = 'har hendelse'
             AND NOT EXISTS (SELECT 1 FROM relasjon b WHERE b.fra_id = r.til_id
                                                        AND b.typerelasjon = 'har strekkodeid')) e
   CROSS JOIN unnest(v_nye) n;
  INSERT INTO foto (objectid, tittel, fotograf_id, fotodato, filnavn, mime_type, bredde, hoyde, bilde)
  SELECT n, f.tittel, f.fotograf_id, f.fotodato, f.filnavn, f.mime_type, f.bredde, f.hoyde, f.bilde
    FROM foto f CROSS JOIN unnest(v_nye) n
   WHERE f.objectid = ANY (v_kilder);
  INSERT INTO objekt_litteratur (objectid, bibl_id, sidehenvisning)
  SELECT n, l.bibl_id, l.sidehenvisning
    FROM objekt_litteratur l CROSS JOIN unnest(v_nye) n
   WHERE l.objectid = ANY (v_kilder);

  -- The photographs the viewer shows (media-group links of the object
  -- tables): each group once per new object and table; the default is the
  -- header photograph when it is among them, else the default of the lowest
  -- source that has one.
  SELECT d.mediagruppe_enhets_id INTO v_media FROM dwh_klassifikasjon_morlend d
   WHERE d.objectid = ANY (v_kilder) AND d.mediagruppe_enhets_id IS NOT NULL
   ORDER BY d.objectid LIMIT 1;
  INSERT INTO kav_felles.original_kilde (tabell_id_beskrivelse, rad_id_beskrivelse, mediagruppe_enhets_id,
                                         er_default, kildetype)
  SELECT g.tab, n, g.gruppe, CASE WHEN g.nr = 1 THEN 1 ELSE 0 END, g.kildetype
    FROM (SELECT l.*, row_number() OVER (PARTITION BY l.tab
                                         ORDER BY l.gruppe IS NOT DISTINCT FROM v_media DESC,
                                                  l.er_default DESC, l.kilde, l.gruppe) AS nr
            FROM (SELECT DISTINCT ON (k.tabell_id_beskrivelse, k.mediagruppe_enhets_id)
                         k.tabell_id_beskrivelse AS tab, k.mediagruppe_enhets_id AS gruppe,
                         k.kildetype, k.er_default, k.rad_id_beskrivelse AS kilde
                    FROM kav_felles.original_kilde k
                    JOIN kav_metadata.skjema__tabell t ON t.tabell_id = k.tabell_id_beskrivelse
                   WHERE k.rad_id_beskrivelse = ANY (v_kilder) AND upper(t.skjema) = 'KAV_MUSEUM'
                     AND upper(t.primaer_nokkel_felt) = 'OBJECTID'
                     AND upper(t.navn) IN ('OBJECT', 'VIEW_MORLEND_MAGASINREVISJON')
                   ORDER BY k.tabell_id_beskrivelse, k.mediagruppe_enhets_id, k.er_default DESC,
                            k.rad_id_beskrivelse) l) g
   CROSS JOIN unnest(v_nye) n;

  -- The sources end; the new objects enter the warehouse.
  INSERT INTO relasjon (fra_id, til_id, typerelasjon)
  SELECT k, n, 'erstattet av' FROM unnest(v_kilder) k CROSS JOIN unnest(v_nye) n;
  DELETE FROM dwh_klassifikasjon_morlend WHERE objectid = ANY (v_kilder);
  FOREACH v_oid IN ARRAY v_nye LOOP
    PERFORM kav_museum_package.dwh_rekn(v_oid);
  END LOOP;
  IF v_media IS NOT NULL THEN
    UPDATE dwh_klassifikasjon_morlend SET mediagruppe_enhets_id = v_media WHERE objectid = ANY (v_nye);
  END IF;

  o_harlaget := array_to_string(v_nye, '#') || '#';
END
$$;

-- ---------------------------------------------------------------------------
-- Owner and grants.

DO $$
DECLARE r record;
BEGIN
  FOR r IN SELECT p.proname, pg_get_function_identity_arguments(p.oid) AS args
           FROM pg_proc p WHERE p.pronamespace = 'kav_museum_package'::regnamespace
            AND p.proname IN ('objektnavn', 'laas_objekter_nowait', 'eier_av_hendelse',
                              'museumsnr_eier', 'krev_ledige_museumsnumre',
                              'avslutthendelseornot', 'lag_identifierassigm_hendelse',
                              'lag_museumsnummer', 'harmuseumsnr_relasjon', 'finn_appid_til_hid',
                              'avslutt_hendelse', 'oppdater_dwh_mnr', 'slaa_sammen_objekter') LOOP
    EXECUTE format('ALTER ROUTINE kav_museum_package.%I(%s) OWNER TO kav_museum_eigar', r.proname, r.args);
    EXECUTE format('REVOKE ALL ON ROUTINE kav_museum_package.%I(%s) FROM PUBLIC', r.proname, r.args);
  END LOOP;
END
$$;

GRANT EXECUTE ON ROUTINE
  kav_museum_package.avslutthendelseornot(bigint, boolean),
  kav_museum_package.lag_identifierassigm_hendelse(bigint),
  kav_museum_package.lag_museumsnummer(text, text),
  kav_museum_package.harmuseumsnr_relasjon(bigint, bigint),
  kav_museum_package.finn_appid_til_hid(bigint),
  kav_museum_package.avslutt_hendelse(bigint),
  kav_museum_package.oppdater_dwh_mnr(text, text),
  kav_museum_package.slaa_sammen_objekter(text, text, text)
  TO kavr_morlend_rediger;

-- An object a merge or split has ended is kept as it was, whatever path
-- writes: its lock flag, type, remark and dates are refused with the text
-- the routines give for an ended object (no routine changes an ended
-- object's row). What legitimately moves an ended object is a merge of two
-- object types in the reference-table editor (metoder.merge_entities, with
-- a writer's own rights): every object of the merged-away type moves, in one
-- statement, and the type is deleted after it. So a change of the type alone
-- is refused at the end of the statement when other objects keep the old
-- type, and otherwise at the commit unless the old type is gone by then:
-- the ended object that was the only one of its type is held too.
CREATE FUNCTION object_erstattet_laas() RETURNS trigger
LANGUAGE plpgsql
SET search_path = kav_museum, pg_catalog, pg_temp
AS $fn$
DECLARE
  v_melding text;
BEGIN
  IF NOT EXISTS (SELECT 1 FROM relasjon WHERE fra_id = OLD.objectid AND typerelasjon = 'erstattet av') THEN
    RETURN NULL;
  END IF;
  IF TG_NAME = 'object_erstattet_type' THEN
    IF NOT EXISTS (SELECT 1 FROM objecttyper WHERE objecttypeid = OLD.objecttypeid) THEN
      RETURN NULL;
    END IF;
  ELSIF to_jsonb(OLD) - 'objecttypeid' - 'logg#bruker' - 'logg#dato'
          = to_jsonb(NEW) - 'objecttypeid' - 'logg#bruker' - 'logg#dato'
        AND (OLD.objecttypeid = NEW.objecttypeid
             OR NOT EXISTS (SELECT 1 FROM object WHERE objecttypeid = OLD.objecttypeid)) THEN
    RETURN NULL;
  END IF;
  SELECT g.melding INTO v_melding FROM erstattet_gjenstand g WHERE g.objectid = OLD.objectid;
  RAISE EXCEPTION USING ERRCODE = 'raise_exception',
    MESSAGE = 'ORA-20004: ' || coalesce(v_melding, format(
      'Gjenstanden %s er slått sammen eller delt, og kan ikke endres.', OLD.objectid));
END
$fn$;
REVOKE ALL ON FUNCTION object_erstattet_laas() FROM PUBLIC;

CREATE CONSTRAINT TRIGGER object_erstattet_laas
  AFTER UPDATE ON object
  FOR EACH ROW
  WHEN (OLD.* IS DISTINCT FROM NEW.*)
  EXECUTE FUNCTION object_erstattet_laas();

CREATE CONSTRAINT TRIGGER object_erstattet_type
  AFTER UPDATE OF objecttypeid ON object
  DEFERRABLE INITIALLY DEFERRED
  FOR EACH ROW
  WHEN (OLD.objecttypeid IS DISTINCT FROM NEW.objecttypeid)
  EXECUTE FUNCTION object_erstattet_laas();
