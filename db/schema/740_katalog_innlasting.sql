-- A museum's existing catalogue taken in (db/load-catalogue), and the person
-- of each user the administrators make.
--
-- The catalogue comes as a CSV file of objects: museum number, sub-number,
-- object term and storage place. katalog_rader reads the file's lines into
-- rows (with the caller's rights; it only reads its argument);
-- last_inn_katalog checks every row against the rules a number, a term and
-- a place are held to and makes the objects when no row is refused. It runs
-- as the package's owner (kav_museum_eigar, nobody logs on as it), for the
-- administrators only, and commits nothing: db/load-catalogue runs the whole
-- load in one transaction and rolls it back when any row was refused, so a
-- catalogue goes in whole or not at all.
SET search_path TO kav_museum, public;

-- ---------------------------------------------------------------------------
-- The file.

-- The rows of a catalogue file, given as its lines (P_LINJER[i] is line i;
-- NULL for an empty line). The first line that is not empty names the
-- columns: museumsnr (required), undernr, gjenstandsterm, magasinsted, in any
-- order, letter case and blanks around them not counting; the fields are
-- separated by ";" when that line holds one, else by ",". A field may stand
-- in double quotes (a quote inside written twice), and then hold the
-- separator, quotes and line breaks. One row per record, with the line it
-- begins on; FEIL says why a record cannot be read (a quote left open, text
-- after a closing quote, a wrong number of fields), and its values are then
-- NULL. A header that cannot be used refuses the whole file.
CREATE FUNCTION kav_museum_package.katalog_rader(p_linjer text[])
RETURNS TABLE (linje integer, museumsnr text, undernr text, gjenstandsterm text, magasinsted text,
               feil text)
LANGUAGE plpgsql
IMMUTABLE
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_skille text;
  v_post text;
  v_start integer;
  v_felt text[];
  v_kolonner text[];
  v_plass integer[];
  v_n integer;
  v_i integer;
  v_tegn text;
  v_tegnene text[];
  v_verdi text;
  v_sitert boolean;
  v_etter boolean;
BEGIN
  FOR i IN 1 .. coalesce(array_length(p_linjer, 1), 0) LOOP
    IF v_post IS NULL THEN
      v_post := coalesce(p_linjer[i], '');
      IF i = 1 THEN
        v_post := ltrim(v_post, U&'\FEFF'); -- the byte-order mark spreadsheets write
      END IF;
      v_start := i;
    ELSE
      v_post := v_post || E'\n' || coalesce(p_linjer[i], '');
    END IF;
    IF btrim(v_post, E' \t\r') = '' THEN
      v_post := NULL;
      CONTINUE;
    END IF;
    IF v_skille IS NULL THEN
      v_skille := CASE WHEN strpos(v_post, ';') > 0 THEN ';' ELSE ',' END;
    END IF;

    -- The record's fields.
    feil := NULL;
    IF strpos(v_post, '"') = 0 THEN
      v_felt := string_to_array(v_post, v_skille);
    ELSE
      v_felt := '{}';
      v_verdi := '';
      v_sitert := false;
      v_etter := false;
      -- Character by character from an array: substr of a UTF-8 text
      -- counts from its start at every call.
      v_tegnene := string_to_array(v_post, NULL);
      v_i := 1;
      WHILE v_i <= cardinality(v_tegnene) AND feil IS NULL LOOP
        v_tegn := v_tegnene[v_i];
        IF v_sitert THEN
          IF v_tegn = '"' AND v_tegnene[v_i + 1] IS NOT DISTINCT FROM '"' THEN
            v_verdi := v_verdi || '"';
            v_i := v_i + 1;
          ELSIF v_tegn = '"' THEN
            v_sitert := false;
            v_etter := true;
          ELSE
            v_verdi := v_verdi || v_tegn;
          END IF;
        ELSIF v_tegn = v_skille THEN
          v_felt := v_felt || v_verdi;
          v_verdi := '';
          v_etter := false;
        ELSIF v_etter AND v_tegn NOT IN (' ', E'\t', E'\r') THEN
          feil := format('Felt %s har tekst etter det avsluttende anførselstegnet.',
                         coalesce(array_length(v_felt, 1), 0) + 1);
        ELSIF v_tegn = '"' AND btrim(v_verdi, E' \t') = '' THEN
          v_verdi := '';
          v_sitert := true;
        ELSIF v_tegn = '"' THEN
          feil := format('Felt %s har et anførselstegn inne i teksten; et felt med anførselstegn må stå i anførselstegn, med hvert anførselstegn i teksten skrevet to ganger.',
                         coalesce(array_length(v_felt, 1), 0) + 1);
        ELSIF NOT v_etter THEN
          v_verdi := v_verdi || v_tegn;
        END IF;
        v_i := v_i + 1;
      END LOOP;
      -- A quoted field goes on over the line break.
      CONTINUE WHEN v_sitert AND feil IS NULL;
      v_felt := v_felt || v_verdi;
    END IF;

    IF v_kolonner IS NULL THEN
      -- The header.
      SELECT array_agg(lower(btrim(f, E' \t\r')) ORDER BY n) INTO v_kolonner
        FROM unnest(v_felt) WITH ORDINALITY u(f, n);
      IF feil IS NOT NULL THEN
        RAISE EXCEPTION USING ERRCODE = 'invalid_text_representation',
          MESSAGE = format('Linje %s, overskriften, kan ikke leses: %s', v_start, feil);
      END IF;
      SELECT string_agg(format('«%s»', k), ', ') INTO v_tegn FROM unnest(v_kolonner) k
       WHERE k NOT IN ('museumsnr', 'undernr', 'gjenstandsterm', 'magasinsted');
      IF v_tegn IS NOT NULL THEN
        RAISE EXCEPTION USING ERRCODE = 'invalid_text_representation',
          MESSAGE = format('Overskriften på linje %s har kolonner som ikke kan lastes inn: %s. Kolonnene er museumsnr, undernr, gjenstandsterm og magasinsted.',
                           v_start, v_tegn);
      END IF;
      SELECT string_agg(DISTINCT format('«%s»', k), ', ') INTO v_tegn FROM unnest(v_kolonner) k
       WHERE (SELECT count(*) FROM unnest(v_kolonner) j WHERE j = k) > 1;
      IF v_tegn IS NOT NULL THEN
        RAISE EXCEPTION USING ERRCODE = 'invalid_text_representation',
          MESSAGE = format('Overskriften på linje %s har kolonnen %s mer enn én gang.', v_start, v_tegn);
      END IF;
      IF NOT 'museumsnr' = ANY (v_kolonner) THEN
        RAISE EXCEPTION USING ERRCODE = 'invalid_text_representation',
          MESSAGE = format('Overskriften på linje %s har ingen kolonne museumsnr.', v_start);
      END IF;
      v_plass := ARRAY[array_position(v_kolonner, 'museumsnr'), array_position(v_kolonner, 'undernr'),
                       array_position(v_kolonner, 'gjenstandsterm'), array_position(v_kolonner, 'magasinsted')];
      v_n := array_length(v_kolonner, 1);
    ELSE
      linje := v_start;
      IF feil IS NULL AND coalesce(array_length(v_felt, 1), 0) <> v_n THEN
        feil := format('Linjen har %s felt; overskriften har %s.', coalesce(array_length(v_felt, 1), 0), v_n);
      END IF;
      IF feil IS NULL THEN
        museumsnr := v_felt[v_plass[1]];
        undernr := v_felt[v_plass[2]];
        gjenstandsterm := v_felt[v_plass[3]];
        magasinsted := v_felt[v_plass[4]];
      ELSE
        museumsnr := NULL; undernr := NULL; gjenstandsterm := NULL; magasinsted := NULL;
      END IF;
      RETURN NEXT;
    END IF;
    v_post := NULL;
  END LOOP;
  IF v_post IS NOT NULL THEN
    IF v_kolonner IS NULL THEN
      RAISE EXCEPTION USING ERRCODE = 'invalid_text_representation',
        MESSAGE = format('Linje %s, overskriften, har et anførselstegn som ikke er lukket.', v_start);
    END IF;
    linje := v_start;
    museumsnr := NULL; undernr := NULL; gjenstandsterm := NULL; magasinsted := NULL;
    feil := 'Et anførselstegn er ikke lukket før filen slutter.';
    RETURN NEXT;
  END IF;
  IF v_kolonner IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_text_representation',
      MESSAGE = 'Filen er tom: den har ingen overskrift.';
  END IF;
END
$$;

-- ---------------------------------------------------------------------------
-- The objects.

-- Checks the catalogue's rows (P_LINJE[i] the line of row i, and its
-- values) and answers every refused row with its line and why, in the words
-- the windows use. When none is refused and P_LAG is true, it makes one
-- object per row, as the merge makes its new objects: the edition's main
-- object kind; an identifier assignment (ended) with the number, stored as
-- the number edit stores it (trimmed, the number in upper case); for a term
-- an open storage revision dated today with the term (as a new revision);
-- for a place a move onto it; and the object's warehouse row. When P_LAG is
-- true the numbers are locked as every number given is (museumsnr_tildeling),
-- until the caller's transaction ends, before they are checked against the
-- collection.
--
-- A row is refused for: a blank number; one longer than its column; a
-- character numbers do not use; a number (with its sub-number) given on an
-- earlier line, or one that looks like it (compared by museumsnr_nokkel);
-- a number a current object holds; a term not in the object terms'
-- reference list; a place that is no storage place, named by its storage
-- path (as the revision search shows it, "Bygg A,BYGNING/.../Boks 12,BOKS")
-- or its barcode, or whose path two places share.
--
-- Progress goes out as NOTICEs ("made 10000 of 100000 objects").
CREATE FUNCTION kav_museum_package.last_inn_katalog(p_linje integer[], p_museumsnr text[],
  p_undernr text[], p_gjenstandsterm text[], p_magasinsted text[], p_lag boolean DEFAULT true)
RETURNS TABLE (linje integer, melding text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
#variable_conflict use_column
DECLARE
  v_n integer;
  v_type bigint;
  v_oid bigint;
  v_ferdig integer := 0;
  v_steg integer;
  v_laas_vent text;
BEGIN
  IF NOT pg_has_role(session_user, 'kav_metadata_admin', 'MEMBER') THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = 'Bare administratorer kan laste inn en katalog.';
  END IF;
  PERFORM kav_museum_package.krev_redigering();
  v_n := coalesce(array_length(p_linje, 1), 0);
  IF v_n <> coalesce(array_length(p_museumsnr, 1), 0) OR v_n <> coalesce(array_length(p_undernr, 1), 0)
     OR v_n <> coalesce(array_length(p_gjenstandsterm, 1), 0) OR v_n <> coalesce(array_length(p_magasinsted, 1), 0) THEN
    PERFORM kav_museum_package.feil('Katalogens kolonner har ikke like mange rader.');
  END IF;
  SELECT objecttypeid INTO v_type FROM objecttyper WHERE objecttype = 'morlendgjenstand';
  IF v_type IS NULL THEN
    PERFORM kav_museum_package.feil('Gjenstandstypen «morlendgjenstand» finnes ikke.');
  END IF;

  -- The rows as they will be stored, each with its keys.
  IF to_regclass('pg_temp.katalog_inn') IS NOT NULL THEN
    DROP TABLE pg_temp.katalog_inn;
  END IF;
  CREATE TEMP TABLE katalog_inn ON COMMIT DROP AS
  SELECT u.nr AS rad, u.linje, upper(nullif(btrim(u.museumsnr), '')) AS museumsnr,
         nullif(btrim(u.undernr), '') AS undernr,
         nullif(btrim(u.term, E' \t\r\n'), '') AS term, nullif(btrim(u.sted, E' \t\r\n'), '') AS sted,
         NULL::text AS melding, NULL::bigint AS stedid
    FROM unnest(p_linje, p_museumsnr, p_undernr, p_gjenstandsterm, p_magasinsted)
         WITH ORDINALITY u(linje, museumsnr, undernr, term, sted, nr);
  ALTER TABLE pg_temp.katalog_inn ADD COLUMN nr_nokkel text, ADD COLUMN unr_nokkel text;
  UPDATE pg_temp.katalog_inn k
     SET nr_nokkel = kav_museum_package.museumsnr_nokkel(k.museumsnr),
         unr_nokkel = kav_museum_package.museumsnr_nokkel(k.undernr);
  CREATE UNIQUE INDEX ON pg_temp.katalog_inn (rad);
  ANALYZE pg_temp.katalog_inn;
  RAISE NOTICE 'checking % rows', v_n;

  -- The number's own form.
  UPDATE pg_temp.katalog_inn k SET melding = CASE
      WHEN k.museumsnr IS NULL THEN 'Museumsnummeret kan ikke være blankt.'
      WHEN length(k.museumsnr) > 50 OR length(coalesce(k.undernr, '')) > 20 THEN
        format('Museumsnummeret «%s» eller undernummeret «%s» er for langt.', k.museumsnr, coalesce(k.undernr, ''))
      ELSE coalesce(kav_museum_package.museumsnr_tegn_feil(k.museumsnr, false),
                    kav_museum_package.museumsnr_tegn_feil(k.undernr, true)) END;

  -- Given twice in the file, or two numbers that look alike: the later line.
  UPDATE pg_temp.katalog_inn k
     SET melding = format('Museumsnummeret %s er oppgitt mer enn én gang (første gang på linje %s).',
                          k.museumsnr || coalesce('/' || k.undernr, ''), f.linje)
    FROM (SELECT rad, first_value(linje) OVER w AS linje, row_number() OVER w AS nr
            FROM pg_temp.katalog_inn WHERE melding IS NULL
          WINDOW w AS (PARTITION BY nr_nokkel, unr_nokkel ORDER BY rad)) f
   WHERE f.rad = k.rad AND f.nr > 1;

  -- The numbers to be made are locked first, as every number given is (the
  -- keys in one order, so that two sessions never wait for each other the
  -- other way round), all in two statements; a lock another session holds
  -- longer than a save takes is named by krev_ledige_museumsnumre, number by
  -- number. The check below then sees the work of a session that gave one
  -- of them meanwhile.
  IF coalesce(p_lag, false) THEN
    v_laas_vent := current_setting('lock_timeout');
    PERFORM set_config('lock_timeout', '2s', true);
    BEGIN
      INSERT INTO museumsnr_tildeling (museumsnr, unr)
      SELECT DISTINCT k.nr_nokkel, k.unr_nokkel FROM pg_temp.katalog_inn k
       WHERE k.melding IS NULL ORDER BY 1, 2
      ON CONFLICT DO NOTHING;
      PERFORM 1 FROM museumsnr_tildeling t
        WHERE (t.museumsnr, t.unr) IN (SELECT k.nr_nokkel, k.unr_nokkel FROM pg_temp.katalog_inn k
                                        WHERE k.melding IS NULL)
        ORDER BY t.museumsnr, t.unr
        FOR UPDATE OF t;
    EXCEPTION WHEN lock_not_available THEN
      PERFORM set_config('lock_timeout', v_laas_vent, true);
      PERFORM kav_museum_package.krev_ledige_museumsnumre(array_agg(k.museumsnr ORDER BY k.rad),
                                                         array_agg(k.undernr ORDER BY k.rad), '{}')
         FROM pg_temp.katalog_inn k WHERE k.melding IS NULL;
    END;
    PERFORM set_config('lock_timeout', v_laas_vent, true);
  END IF;

  -- Held by a current object.
  UPDATE pg_temp.katalog_inn k
     SET melding = format('Museumsnummeret %s tilhører allerede gjenstanden med id %s%s.',
                          k.museumsnr || coalesce('/' || k.undernr, ''), e.eier,
                          coalesce(' (' || (SELECT d.gjenstandsterm FROM dwh_klassifikasjon_morlend d
                                             WHERE d.objectid = e.eier) || ')', ''))
    FROM (SELECT i.rad, kav_museum_package.museumsnr_eier(i.museumsnr, i.undernr, '{}') AS eier
            FROM pg_temp.katalog_inn i WHERE i.melding IS NULL) e
   WHERE e.rad = k.rad AND e.eier IS NOT NULL;

  -- The term from its reference list.
  UPDATE pg_temp.katalog_inn k
     SET melding = format('Gjenstandstermen «%s» står ikke i referanselisten over gjenstandstermer.', k.term)
   WHERE k.melding IS NULL AND k.term IS NOT NULL
     AND NOT EXISTS (SELECT 1 FROM typer t WHERE t.avtype = 'gjenstandsterm' AND t.typeverdi = k.term);

  -- The place by its storage path or its barcode.
  CREATE TEMP TABLE katalog_sted ON COMMIT DROP AS
  SELECT v.mag_plassering AS navn, v.stedid FROM v_magasin_sti v
  UNION
  SELECT kav_museum_package.strekkode_nokkel(a.app_verdi), s.stedid
    FROM appellation a
    JOIN relasjon rb ON rb.til_id = a.appid AND rb.typerelasjon = 'har strekkodeid'
    JOIN relasjon rh ON rh.til_id = rb.fra_id AND rh.typerelasjon = 'har hendelse'
    JOIN sted s ON s.stedid = rh.fra_id
    JOIN stedstyper t ON t.stedstype = s.stedstype AND t.er_magasin = '1'
   WHERE a.app_type = 'strekkode';
  CREATE INDEX ON pg_temp.katalog_sted (navn);
  ANALYZE pg_temp.katalog_sted;
  UPDATE pg_temp.katalog_inn k
     SET stedid = CASE WHEN s.antall = 1 THEN s.stedid END,
         melding = CASE WHEN s.antall IS NULL THEN format('Magasinstedet «%s» finnes ikke.', k.sted)
                        WHEN s.antall > 1 THEN format('Magasinstedet «%s» er ikke entydig: %s steder har den plasseringen.',
                                                     k.sted, s.antall) END
    FROM pg_temp.katalog_inn i
    LEFT JOIN LATERAL (SELECT count(DISTINCT p.stedid) AS antall, min(p.stedid) AS stedid
                         FROM pg_temp.katalog_sted p
                        WHERE p.navn IN (i.sted, kav_museum_package.strekkode_nokkel(i.sted))
                       HAVING count(*) > 0) s ON true
   WHERE i.rad = k.rad AND k.melding IS NULL AND k.sted IS NOT NULL;
  DROP TABLE pg_temp.katalog_sted;

  RETURN QUERY SELECT k.linje, k.melding FROM pg_temp.katalog_inn k WHERE k.melding IS NOT NULL ORDER BY k.rad;
  IF FOUND OR NOT coalesce(p_lag, false) OR v_n = 0 THEN
    DROP TABLE pg_temp.katalog_inn;
    RETURN;
  END IF;

  RAISE NOTICE 'making % objects', v_n;

  ALTER TABLE pg_temp.katalog_inn ADD COLUMN oid bigint, ADD COLUMN idh bigint, ADD COLUMN app bigint,
    ADD COLUMN kh bigint, ADD COLUMN ts bigint, ADD COLUMN tp bigint, ADD COLUMN attr bigint,
    ADD COLUMN fh bigint;
  -- The ids in the file's order (a sort comes before the select list).
  UPDATE pg_temp.katalog_inn k
     SET oid = n.oid, idh = n.idh, app = n.app, kh = n.kh, ts = n.ts, tp = n.tp, attr = n.attr, fh = n.fh
    FROM (SELECT i.rad, nextval('kav_id_seq') AS oid, nextval('kav_id_seq') AS idh, nextval('kav_id_seq') AS app,
                 CASE WHEN i.term IS NOT NULL THEN nextval('kav_id_seq') END AS kh,
                 CASE WHEN i.term IS NOT NULL THEN nextval('kav_id_seq') END AS ts,
                 CASE WHEN i.term IS NOT NULL THEN nextval('kav_id_seq') END AS tp,
                 CASE WHEN i.term IS NOT NULL THEN nextval('kav_id_seq') END AS attr,
                 CASE WHEN i.stedid IS NOT NULL THEN nextval('kav_id_seq') END AS fh
            FROM pg_temp.katalog_inn i ORDER BY i.rad) n
   WHERE n.rad = k.rad;

  INSERT INTO object (objectid, objecttypeid, registrert_dato)
  SELECT k.oid, v_type, current_date FROM pg_temp.katalog_inn k ORDER BY k.rad;
  INSERT INTO appelations (appid, museumsnr, unr)
  SELECT k.app, k.museumsnr, k.undernr FROM pg_temp.katalog_inn k ORDER BY k.rad;
  INSERT INTO hendelser (hid, hendelsetype, hendelsetekst, avsluttet, dato)
  SELECT e.hid, e.hendelsetype, e.tekst, e.avsluttet, current_date
    FROM pg_temp.katalog_inn k CROSS JOIN LATERAL (VALUES
      (k.idh, 'IDENTIFIERASSIGNMENT', 'Museumsnummer ' || k.museumsnr || coalesce('/' || k.undernr, ''), '1'),
      (k.kh, 'KLASSIFIKASJON', 'Magasinrevisjon ' || extract(year FROM current_date), '0'),
      (k.fh, 'FLYTTING', 'Flyttet i magasinet', '1')) e(hid, hendelsetype, tekst, avsluttet)
   WHERE e.hid IS NOT NULL
   ORDER BY k.rad, e.hid;
  INSERT INTO time_span (timespanid, beskrivelse)
  SELECT k.ts, 'Revisjonsdato' FROM pg_temp.katalog_inn k WHERE k.ts IS NOT NULL ORDER BY k.rad;
  INSERT INTO time_primitive (tp_id, typedato, date_start, string_start)
  SELECT k.tp, 'startdato', current_date, to_char(current_date, 'DD.MM.YYYY')
    FROM pg_temp.katalog_inn k WHERE k.tp IS NOT NULL ORDER BY k.rad;
  INSERT INTO attributter (attributtid, attributtnavn, attributtverdi)
  SELECT k.attr, 'gjenstandsterm', k.term FROM pg_temp.katalog_inn k WHERE k.attr IS NOT NULL ORDER BY k.rad;
  -- The events before the relations that name them; the number's relation
  -- last, once its assignment is the object's.
  INSERT INTO relasjon (fra_id, til_id, typerelasjon)
  SELECT r.fra_id, r.til_id, r.typerelasjon
    FROM pg_temp.katalog_inn k CROSS JOIN LATERAL (VALUES
      (1, k.oid, k.idh, 'har hendelse'),
      (2, k.idh, k.app, 'har museumsnummer'),
      (3, k.oid, k.kh, 'har hendelse'),
      (4, k.kh, k.ts, 'har tidsrom'),
      (5, k.ts, k.tp, 'har tidspunkt'),
      (6, k.kh, k.attr, 'har attributt'),
      (7, k.oid, k.fh, 'har hendelse'),
      (8, k.stedid, k.fh, 'til_sted')) r(slot, fra_id, til_id, typerelasjon)
   WHERE r.fra_id IS NOT NULL AND r.til_id IS NOT NULL
   ORDER BY k.rad, r.slot;

  -- The warehouse rows, computed from the graph as every save computes them.
  v_steg := greatest(1000, v_n / 20);
  FOR v_oid IN SELECT k.oid FROM pg_temp.katalog_inn k ORDER BY k.rad LOOP
    PERFORM kav_museum_package.dwh_rekn(v_oid);
    v_ferdig := v_ferdig + 1;
    IF v_ferdig % v_steg = 0 AND v_ferdig < v_n THEN
      RAISE NOTICE 'made % of % objects', v_ferdig, v_n;
    END IF;
  END LOOP;
  RAISE NOTICE 'made % of % objects', v_n, v_n;
  DROP TABLE pg_temp.katalog_inn;
END
$$;

-- ---------------------------------------------------------------------------
-- A user's person.

-- The person of the user P_USR (person.username = his logon name in upper
-- case, as brukar_person finds it): the one he has, else a new person of the
-- kind PERSON named P_NAVN. Made when an administrator registers a user
-- (kav_brukar_admin.brukar_registrer), so that the user's first save of a
-- revision finds him as its reviser. The user must be a login role that is
-- no superuser.
CREATE FUNCTION kav_museum_package.registrer_brukar_person(p_usr text, p_navn text)
RETURNS bigint
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_usr text := upper(p_usr);
  v_id bigint;
BEGIN
  IF NOT pg_has_role(session_user, 'kav_metadata_admin', 'MEMBER') THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = 'Bare administrator kan legge til brukere.';
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles r WHERE r.rolname = p_usr AND r.rolcanlogin AND NOT r.rolsuper) THEN
    RAISE EXCEPTION USING ERRCODE = 'undefined_object',
      MESSAGE = format('Det finnes ingen bruker "%s" som kan logge på.', coalesce(p_usr, '(tom)'));
  END IF;
  INSERT INTO person (navn, username, actortypeid)
  VALUES (left(coalesce(nullif(btrim(p_navn), ''), v_usr), 200), v_usr,
          (SELECT a.actortypeid FROM actortyper a WHERE a.actortype = 'PERSON'))
  ON CONFLICT (username) DO NOTHING
  RETURNING objectid INTO v_id;
  IF v_id IS NULL THEN
    SELECT objectid INTO v_id FROM person WHERE username = v_usr;
  END IF;
  RETURN v_id;
END
$$;

ALTER FUNCTION kav_museum_package.katalog_rader(text[]) OWNER TO kav_museum_eigar;
ALTER FUNCTION kav_museum_package.last_inn_katalog(integer[], text[], text[], text[], text[], boolean)
  OWNER TO kav_museum_eigar;
ALTER FUNCTION kav_museum_package.registrer_brukar_person(text, text) OWNER TO kav_museum_eigar;
REVOKE ALL ON FUNCTION kav_museum_package.katalog_rader(text[]),
  kav_museum_package.last_inn_katalog(integer[], text[], text[], text[], text[], boolean),
  kav_museum_package.registrer_brukar_person(text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION kav_museum_package.katalog_rader(text[]),
  kav_museum_package.last_inn_katalog(integer[], text[], text[], text[], text[], boolean)
  TO kav_metadata_admin;
-- The users' package registers a user's person through this routine alone.
GRANT USAGE ON SCHEMA kav_museum_package TO kav_brukar_eigar;
GRANT EXECUTE ON FUNCTION kav_museum_package.registrer_brukar_person(text, text) TO kav_brukar_eigar;
