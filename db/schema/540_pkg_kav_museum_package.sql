-- Package kav_museum_package: the event graph of the collection as the main
-- object viewer and its storage services change it (events, attributes,
-- relations, persons) and the warehouse row (dwh_klassifikasjon_morlend)
-- derived from it.
--
-- Rights: the reading routines run with the caller's rights and are there
-- for every reader. The writing routines run as the package's owner
-- (kav_museum_eigar, nobody logs on as it) and only members of the editing
-- role kavr_morlend_rediger may call them; they check session_user first.
--
-- Locks: a routine that changes an object's graph (its events, their
-- attributes and relations, its warehouse row) locks the object's row first
-- (FOR NO KEY UPDATE). A viewer keeps its edits uncommitted until the user
-- saves, so another session that changes the same object meets that work as
-- a lock, never overwrites it silently. Adding an attribute also locks the
-- event FOR UPDATE before it looks for one of the same kind, so two sessions
-- cannot both add the first. An update or removal of an attribute names the
-- value the caller read and is refused when somebody changed it since.
--
-- No routine commits. "No event" is 0, as is "no attribute". Application
-- errors begin "ORA-20004: " (the caller's mistake or a change by another
-- user) or "ORA-20005: " (a fault in the graph), as the client expects.
SET search_path TO kav_museum, public;

DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kavr_morlend_rediger') THEN
    CREATE ROLE kavr_morlend_rediger NOLOGIN;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kav_museum_eigar') THEN
    CREATE ROLE kav_museum_eigar NOLOGIN;
  END IF;
END
$$;
COMMENT ON ROLE kavr_morlend_rediger IS 'May edit objects in the main object viewer (the writing routines of kav_museum_package and strekkoder).';

-- What the owner reads and writes, and nothing more.
GRANT kav_les TO kav_museum_eigar;
GRANT UPDATE ON object TO kav_museum_eigar; -- FOR NO KEY UPDATE only
GRANT SELECT, INSERT, UPDATE, DELETE ON hendelser, relasjon, attributter, strings, time_span,
  time_primitive, person, sted, appellation, dwh_klassifikasjon_morlend TO kav_museum_eigar;
GRANT SELECT, INSERT ON actortyper TO kav_museum_eigar;
GRANT USAGE, SELECT ON SEQUENCE kav_id_seq, relasjon_seq TO kav_museum_eigar;

-- Which attribute kinds an event may hold several of (the grids with a
-- navigator); of the others an event holds one at most.
ALTER TABLE attributttyper ADD COLUMN flere_verdier varchar(1) NOT NULL DEFAULT '0'
  CHECK (flere_verdier IN ('0', '1'));
COMMENT ON COLUMN attributttyper.flere_verdier IS '''1'': an event may hold several values of this kind (never the same value twice).';
UPDATE attributttyper SET flere_verdier = '1'
 WHERE attributtnavn IN ('gjenstandstype', 'ocmkode', 'ocm-kode', 'tilstandsbeskrivelse', 'behandling');

-- The texts of the OCM codes (Outline of Cultural Materials) the collection uses.
CREATE TABLE ocmkoder (
  ocmkode  varchar(10) PRIMARY KEY,
  ocmtekst varchar(200) NOT NULL
);
COMMENT ON TABLE ocmkoder IS 'OCM codes and their Norwegian texts, shown beside an object''s codes.';
INSERT INTO ocmkoder (ocmkode, ocmtekst) VALUES
  ('212', 'Skriftlige kilder'), ('226', 'Fiske'), ('241', 'Jordbruk'), ('252', 'Matlaging'),
  ('254', 'Måltider'), ('276', 'Tobakk og rusmidler'), ('286', 'Vevde tekstiler'),
  ('287', 'Beholdere'), ('291', 'Klær'), ('292', 'Fottøy'), ('301', 'Smykker'),
  ('302', 'Toalettartikler'), ('342', 'Lys og belysning'), ('353', 'Innbo og møbler'),
  ('411', 'Våpen'), ('412', 'Verktøy'), ('436', 'Betalingsmidler'), ('482', 'Transport med dyr'),
  ('492', 'Båter'), ('524', 'Lek og spill'), ('532', 'Bildekunst'), ('533', 'Musikk'),
  ('778', 'Religiøse gjenstander');

CREATE SCHEMA kav_museum_package;
GRANT USAGE ON SCHEMA kav_museum_package TO kav_les;

-- ---------------------------------------------------------------------------
-- Helpers (run inside the routines as the owner; not granted).

CREATE FUNCTION kav_museum_package.feil(p_melding text)
RETURNS void
LANGUAGE plpgsql
AS $$
BEGIN
  RAISE EXCEPTION USING ERRCODE = 'raise_exception', MESSAGE = 'ORA-20004: ' || p_melding;
END
$$;

CREATE FUNCTION kav_museum_package.krev_redigering()
RETURNS void
LANGUAGE plpgsql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  IF NOT pg_has_role(session_user, 'kavr_morlend_rediger', 'MEMBER') THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = 'Du har ikke rettigheter til å redigere gjenstander i magasinet.';
  END IF;
END
$$;

-- Refuses a change to an event that is closed (avsluttet = '1'): a closed
-- storage revision is kept as it was. The caller locks the object first, so
-- that a revision closed meanwhile is seen closed.
CREATE FUNCTION kav_museum_package.krev_aapen_revisjon(p_hid bigint)
RETURNS void
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  IF EXISTS (SELECT 1 FROM hendelser WHERE hid = p_hid AND avsluttet = '1') THEN
    PERFORM kav_museum_package.feil('Revisjonen er avsluttet. Ingen endringer kan gjøres');
  END IF;
END
$$;

-- Whether a merge or split has ended the object ('erstattet av' the new ones).
-- In PL/pgSQL, as the other lookups the rules make for every row they check:
-- its plan is kept for the session, where a SQL function called inside a
-- statement (a trigger's query) is planned again at every call, at more
-- than ten times the cost of the lookup.
CREATE FUNCTION kav_museum_package.er_erstattet(p_oid bigint)
RETURNS boolean
LANGUAGE plpgsql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  RETURN EXISTS (SELECT 1 FROM relasjon WHERE fra_id = p_oid AND typerelasjon = 'erstattet av');
END
$$;

-- The objects a merge or split has ended, each with the text that refuses
-- work on it: named by the museum number given last (an ended object has no
-- warehouse row to read it from), else by id, and the objects it became.
-- Read by the package and by the media routines of the object tables, which
-- run with the caller's rights.
CREATE VIEW erstattet_gjenstand WITH (security_invoker = true) AS
WITH navn AS NOT MATERIALIZED (
  SELECT o.objectid,
         coalesce((SELECT a.museumsnr || coalesce('/' || nullif(a.unr, ''), '')
                     FROM relasjon rh
                     JOIN relasjon rn ON rn.fra_id = rh.til_id AND rn.typerelasjon = 'har museumsnummer'
                     JOIN appelations a ON a.appid = rn.til_id
                    WHERE rh.fra_id = o.objectid AND rh.typerelasjon = 'har hendelse'
                    ORDER BY rh.til_id DESC, rn.relasjontypeid DESC LIMIT 1),
                  'id ' || o.objectid) AS tekst
    FROM object o
)
SELECT e.fra_id AS objectid,
       format('Gjenstanden %s er slått sammen eller delt og erstattet av %s, og kan ikke endres.',
              min(k.tekst), string_agg(n.tekst, ', ' ORDER BY e.til_id)) AS melding
  FROM relasjon e
  JOIN navn k ON k.objectid = e.fra_id
  JOIN navn n ON n.objectid = e.til_id
 WHERE e.typerelasjon = 'erstattet av'
 GROUP BY e.fra_id;
COMMENT ON VIEW erstattet_gjenstand IS 'Objects ended by a merge or split, with the text that refuses work on them.';

-- Refuses work on an object that a merge or split has ended, and on an event
-- such an object holds, with the text that names the objects it became. The
-- sources' events are shared with the new objects: those of a kind a new
-- object has an event of its own of (its revision, number, place) are only
-- its history and do not change; the others (its use, say) are as much the
-- new object's and still may. Any other id (a current object, a place, a
-- text) passes. Call it after the object's row is locked, so that a merge
-- which held the lock is seen once it has committed.
CREATE FUNCTION kav_museum_package.krev_gjeldende(p_id bigint)
RETURNS void
LANGUAGE plpgsql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_oid bigint;
  v_melding text;
BEGIN
  IF EXISTS (SELECT 1 FROM object WHERE objectid = p_id) THEN
    v_oid := p_id;
  ELSE
    SELECT min(r.fra_id) INTO v_oid FROM relasjon r
     WHERE r.til_id = p_id AND r.typerelasjon = 'har hendelse'
       AND kav_museum_package.er_erstattet(r.fra_id);
    IF v_oid IS NULL OR EXISTS (
         SELECT 1 FROM relasjon r JOIN object o ON o.objectid = r.fra_id
           JOIN hendelser h ON h.hid = r.til_id
          WHERE r.til_id = p_id AND r.typerelasjon = 'har hendelse'
            AND NOT kav_museum_package.er_erstattet(r.fra_id)
            AND NOT EXISTS (
                  SELECT 1 FROM relasjon e JOIN hendelser eh ON eh.hid = e.til_id
                   WHERE e.fra_id = r.fra_id AND e.typerelasjon = 'har hendelse'
                     AND eh.hendelsetype = h.hendelsetype
                     AND NOT EXISTS (SELECT 1 FROM relasjon x
                                      WHERE x.til_id = e.til_id AND x.typerelasjon = 'har hendelse'
                                        AND kav_museum_package.er_erstattet(x.fra_id)))) THEN
      RETURN;
    END IF;
  END IF;
  -- Few objects are ever ended: the view, whose text needs the names, is read
  -- only for one that is. Read for every object, it was planned anew at each
  -- call once the collection was large (its plan for any object looked
  -- dearer than planning it for this one), about a millisecond each time.
  IF NOT kav_museum_package.er_erstattet(v_oid) THEN
    RETURN;
  END IF;
  SELECT g.melding INTO v_melding FROM erstattet_gjenstand g WHERE g.objectid = v_oid;
  IF v_melding IS NOT NULL THEN
    PERFORM kav_museum_package.feil(v_melding);
  END IF;
END
$$;

-- Locks the rows of the objects that p_a or p_b are, or own as an event, in
-- id order (so two sessions never lock two objects the other way round);
-- refuses the work when p_a or p_b belongs to an object a merge has ended.
CREATE FUNCTION kav_museum_package.laas_objekt(p_a bigint, p_b bigint DEFAULT NULL)
RETURNS bigint
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_min bigint;
BEGIN
  WITH eigar AS (
    SELECT o.objectid FROM object o WHERE o.objectid IN (p_a, p_b)
    UNION
    SELECT r.fra_id FROM relasjon r JOIN object o ON o.objectid = r.fra_id
     WHERE r.til_id IN (p_a, p_b) AND r.typerelasjon = 'har hendelse'
  ), laast AS (
    SELECT o.objectid FROM object o WHERE o.objectid IN (SELECT objectid FROM eigar)
     ORDER BY o.objectid FOR NO KEY UPDATE
  )
  SELECT min(objectid) INTO v_min FROM laast;
  PERFORM kav_museum_package.krev_gjeldende(p_a);
  PERFORM kav_museum_package.krev_gjeldende(p_b);
  RETURN v_min;
END
$$;

-- Locks the object p_oid (as laas_objekt) and refuses the work when p_oid is
-- no object: an event's id or an unknown id is not taken for its owner.
CREATE FUNCTION kav_museum_package.krev_objekt(p_oid bigint)
RETURNS void
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  IF kav_museum_package.laas_objekt(p_oid) IS DISTINCT FROM p_oid THEN
    PERFORM kav_museum_package.feil(format('Gjenstanden %s finnes ikke.', coalesce(p_oid::text, '(tom)')));
  END IF;
END
$$;

-- The storage places from p_stedid up to the top, with how far up each is
-- (0 for p_stedid itself). The whole path however deep the tree: the check
-- against a place moved into itself relies on it. A cycle in 'del av' ends
-- the walk (no place is visited twice).
-- Each step looks the place's parents up by key (a subquery per place, which
-- the planner cannot turn into a join): as a join, the planner of a large
-- collection hashed every 'del av' relation at every step, so that each
-- warehouse row cost as much as the whole storage tree.
CREATE FUNCTION kav_museum_package.sti_opp(p_stedid bigint)
RETURNS TABLE (stedid bigint, opp integer)
LANGUAGE sql
STABLE
ROWS 10 -- a storage path is short; the planner then looks its places up by key
SET search_path = kav_museum, pg_temp
AS $$
  WITH RECURSIVE sti(stedid, opp, besokt) AS (
    SELECT p_stedid, 0, ARRAY[p_stedid]
    UNION ALL
    SELECT o.til_id, sti.opp + 1, sti.besokt || o.til_id
    FROM sti CROSS JOIN LATERAL unnest(ARRAY(
           SELECT r.til_id FROM relasjon r
            WHERE r.fra_id = sti.stedid AND r.typerelasjon = 'del av')) o(til_id)
    WHERE o.til_id <> ALL (sti.besokt)
  )
  SELECT stedid, opp FROM sti
$$;

-- The warehouse's storage columns of a place.
CREATE FUNCTION kav_museum_package.magasin_kolonner(p_stedid bigint,
  OUT mag_plassering text, OUT mag_bygning text, OUT mag_rom text, OUT mag_omraade text,
  OUT mag_magasin text, OUT mag_reol text, OUT mag_seksjon text, OUT mag_hylle text,
  OUT mag_boks text)
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  -- As v_magasin_sti: only buildings and boxes carry their type. The text of
  -- a path hundreds of levels deep is cut to the column's width.
  SELECT left(string_agg(s.stedtekst || CASE WHEN s.stedstype IN ('BYGNING', 'BOKS') THEN ',' || s.stedstype ELSE '' END,
                         '/' ORDER BY sti.opp DESC), 4000),
         max(s.stedtekst) FILTER (WHERE s.stedstype = 'BYGNING'),
         max(s.stedtekst) FILTER (WHERE s.stedstype = 'ROM'),
         max(s.stedtekst) FILTER (WHERE s.stedstype = 'OMRAADE'),
         max(s.stedtekst) FILTER (WHERE s.stedstype = 'MAGASIN'),
         max(s.stedtekst) FILTER (WHERE s.stedstype = 'REOL'),
         max(s.stedtekst) FILTER (WHERE s.stedstype = 'SEKSJON'),
         max(s.stedtekst) FILTER (WHERE s.stedstype = 'HYLLE'),
         max(s.stedtekst) FILTER (WHERE s.stedstype = 'BOKS')
  FROM kav_museum_package.sti_opp(p_stedid) sti JOIN sted s ON s.stedid = sti.stedid
  WHERE p_stedid IS NOT NULL
$$;

-- The place a moving event put its object on (NULL when none).
CREATE FUNCTION kav_museum_package.sted_for_flytting(p_hid bigint)
RETURNS bigint
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT r.fra_id FROM relasjon r JOIN sted s ON s.stedid = r.fra_id
   WHERE r.til_id = p_hid AND r.typerelasjon = 'til_sted'
   ORDER BY r.relasjontypeid DESC LIMIT 1
$$;

-- The object's warehouse row as its current events make it: the museum
-- number of the latest identifier assignment that holds one, the attributes,
-- materials, date, reviser and comment of the latest revision, and the
-- storage path of the latest move (the media group is left empty; the
-- warehouse keeps its own). It only reads: dwh_rekn writes what it computes,
-- and the invariant check compares it with the row as it stands, without a
-- lock on either. Each value goes into the warehouse's column as an INSERT
-- puts it (a value longer than its column is an error, never cut).
-- Its statements look rows up by key whatever the object: their plan for any
-- object is kept. Left to choose, on a large collection the planner judged
-- that plan dearer than one made for the object at hand and planned the
-- warehouse row anew at every call, which cost more than computing it.
CREATE FUNCTION kav_museum_package.dwh_rad(p_oid bigint)
RETURNS dwh_klassifikasjon_morlend
LANGUAGE plpgsql
STABLE
SET search_path = kav_museum, pg_temp
SET plan_cache_mode = force_generic_plan
AS $$
DECLARE
  v_id bigint;
  v_klass bigint;
  v_flytt bigint;
  v_sted bigint;
  v_rad dwh_klassifikasjon_morlend;
BEGIN
  -- The current event of each kind, as dwh_finnhendelse_for_objekt finds it,
  -- in one pass over the object's events.
  SELECT max(h.hid) FILTER (WHERE h.hendelsetype = 'IDENTIFIERASSIGNMENT'
                             AND EXISTS (SELECT 1 FROM relasjon m WHERE m.fra_id = h.hid
                                            AND m.typerelasjon = 'har museumsnummer')),
         max(h.hid) FILTER (WHERE h.hendelsetype = 'KLASSIFIKASJON'),
         max(h.hid) FILTER (WHERE h.hendelsetype = 'FLYTTING')
    INTO v_id, v_klass, v_flytt
    FROM relasjon r JOIN hendelser h ON h.hid = r.til_id
   WHERE r.fra_id = p_oid AND r.typerelasjon = 'har hendelse';
  v_sted := kav_museum_package.sted_for_flytting(v_flytt);
  SELECT p_oid, mnr.museumsnr, mnr.unr, a.gjenstandsterm, a.gjenstandstype, mat.tekst,
         a.tilstandskode, a.tilstandsbeskrivelse, a.behandling, a.ocmkode, a.maal, a.lengde,
         a.bredde, a.hoyde,
         m.mag_plassering, m.mag_bygning, m.mag_rom, m.mag_omraade, m.mag_magasin, m.mag_reol,
         m.mag_seksjon, m.mag_hylle, m.mag_boks, v_sted, v_klass, h.avsluttet,
         coalesce(dato.dato, h.dato), rev.navn, kom.tekst, NULL
  INTO v_rad
  FROM (SELECT 1) x
  LEFT JOIN hendelser h ON h.hid = v_klass
  LEFT JOIN LATERAL (
    SELECT ap.museumsnr, ap.unr FROM relasjon r JOIN appelations ap ON ap.appid = r.til_id
     WHERE r.fra_id = v_id AND r.typerelasjon = 'har museumsnummer'
     ORDER BY r.relasjontypeid DESC LIMIT 1) mnr ON true
  LEFT JOIN LATERAL (
    SELECT string_agg(t.attributtverdi, '/' ORDER BY t.attributtid) FILTER (WHERE t.attributtnavn = 'gjenstandsterm') AS gjenstandsterm,
           string_agg(t.attributtverdi, '/' ORDER BY t.attributtid) FILTER (WHERE t.attributtnavn = 'gjenstandstype') AS gjenstandstype,
           string_agg(t.attributtverdi, '/' ORDER BY t.attributtid) FILTER (WHERE t.attributtnavn = 'tilstandskode') AS tilstandskode,
           string_agg(t.attributtverdi, '/' ORDER BY t.attributtid) FILTER (WHERE t.attributtnavn = 'tilstandsbeskrivelse') AS tilstandsbeskrivelse,
           string_agg(t.attributtverdi, '/' ORDER BY t.attributtid) FILTER (WHERE t.attributtnavn = 'behandling') AS behandling,
           string_agg(t.attributtverdi, '/' ORDER BY t.attributtid) FILTER (WHERE t.attributtnavn IN ('ocmkode', 'ocm-kode')) AS ocmkode,
           string_agg(t.attributtverdi, '/' ORDER BY t.attributtid) FILTER (WHERE t.attributtnavn = 'maal') AS maal,
           left(string_agg(t.attributtverdi, '/' ORDER BY t.attributtid) FILTER (WHERE t.attributtnavn = 'lengde'), 100) AS lengde,
           left(string_agg(t.attributtverdi, '/' ORDER BY t.attributtid) FILTER (WHERE t.attributtnavn = 'bredde'), 100) AS bredde,
           left(string_agg(t.attributtverdi, '/' ORDER BY t.attributtid) FILTER (WHERE t.attributtnavn = 'høyde'), 100) AS hoyde
    FROM relasjon r JOIN attributter t ON t.attributtid = r.til_id
    WHERE r.fra_id = v_klass AND r.typerelasjon = 'har attributt') a ON true
  LEFT JOIN LATERAL (
    SELECT string_agg(concat_ws(', ', mt.materiale, mt.materialtype, mt.materialelement), '/'
                      ORDER BY r.relasjontypeid) AS tekst
    FROM relasjon r JOIN materialer mt ON mt.matrid = r.fra_id
    WHERE r.til_id = v_klass AND r.typerelasjon = 'har materiale') mat ON true
  LEFT JOIN LATERAL (
    SELECT tp.date_start AS dato
    FROM relasjon rs JOIN relasjon rp ON rp.fra_id = rs.til_id AND rp.typerelasjon = 'har tidspunkt'
    JOIN time_primitive tp ON tp.tp_id = rp.til_id AND tp.typedato = 'startdato'
    WHERE rs.fra_id = v_klass AND rs.typerelasjon = 'har tidsrom'
    ORDER BY rp.relasjontypeid DESC LIMIT 1) dato ON true
  LEFT JOIN LATERAL (
    SELECT p.navn FROM relasjon r JOIN person p ON p.objectid = r.fra_id
     WHERE r.til_id = v_klass AND r.typerelasjon = 'ble klassifisert av'
     ORDER BY r.relasjontypeid DESC LIMIT 1) rev ON true
  LEFT JOIN LATERAL (
    SELECT s.stringverdi AS tekst FROM relasjon r JOIN strings s ON s.id = r.til_id
     WHERE r.fra_id = v_klass AND r.typerelasjon = 'has_note' AND s.stringtype = 'hend_kommentar'
     ORDER BY r.relasjontypeid DESC LIMIT 1) kom ON true
  LEFT JOIN LATERAL kav_museum_package.magasin_kolonner(v_sted) m ON true;
  RETURN v_rad;
END
$$;

-- Computes the object's warehouse row again from its current events
-- (dwh_rad) and writes it; the media group is kept.
CREATE FUNCTION kav_museum_package.dwh_rekn(p_oid bigint)
RETURNS void
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  -- An object a merge or split ended stays out of the warehouse (and so out
  -- of the revision search), whoever asks.
  IF kav_museum_package.er_erstattet(p_oid) THEN
    DELETE FROM dwh_klassifikasjon_morlend WHERE objectid = p_oid;
    RETURN;
  END IF;
  INSERT INTO dwh_klassifikasjon_morlend AS d (
    objectid, museumsnr, unr, gjenstandsterm, gjenstandstype, materiale_trippel, tilstandskode,
    tilstandsbeskrivelse, behandling, ocmkode, maal, lengde, bredde, hoyde,
    mag_plassering, mag_bygning, mag_rom, mag_omraade, mag_magasin, mag_reol, mag_seksjon,
    mag_hylle, mag_boks, mag_stedid, klass_hid, avsluttet, revisjonsdato, revidert_av,
    klass_kommentar)
  SELECT r.objectid, r.museumsnr, r.unr, r.gjenstandsterm, r.gjenstandstype, r.materiale_trippel,
         r.tilstandskode, r.tilstandsbeskrivelse, r.behandling, r.ocmkode, r.maal, r.lengde,
         r.bredde, r.hoyde, r.mag_plassering, r.mag_bygning, r.mag_rom, r.mag_omraade,
         r.mag_magasin, r.mag_reol, r.mag_seksjon, r.mag_hylle, r.mag_boks, r.mag_stedid,
         r.klass_hid, r.avsluttet, r.revisjonsdato, r.revidert_av, r.klass_kommentar
  FROM kav_museum_package.dwh_rad(p_oid) r
  ON CONFLICT (objectid) DO UPDATE SET
    museumsnr = EXCLUDED.museumsnr, unr = EXCLUDED.unr, gjenstandsterm = EXCLUDED.gjenstandsterm,
    gjenstandstype = EXCLUDED.gjenstandstype, materiale_trippel = EXCLUDED.materiale_trippel,
    tilstandskode = EXCLUDED.tilstandskode, tilstandsbeskrivelse = EXCLUDED.tilstandsbeskrivelse,
    behandling = EXCLUDED.behandling, ocmkode = EXCLUDED.ocmkode, maal = EXCLUDED.maal,
    lengde = EXCLUDED.lengde, bredde = EXCLUDED.bredde, hoyde = EXCLUDED.hoyde,
    mag_plassering = EXCLUDED.mag_plassering, mag_bygning = EXCLUDED.mag_bygning,
    mag_rom = EXCLUDED.mag_rom, mag_omraade = EXCLUDED.mag_omraade,
    mag_magasin = EXCLUDED.mag_magasin, mag_reol = EXCLUDED.mag_reol,
    mag_seksjon = EXCLUDED.mag_seksjon, mag_hylle = EXCLUDED.mag_hylle,
    mag_boks = EXCLUDED.mag_boks, mag_stedid = EXCLUDED.mag_stedid,
    klass_hid = EXCLUDED.klass_hid, avsluttet = EXCLUDED.avsluttet,
    revisjonsdato = EXCLUDED.revisjonsdato, revidert_av = EXCLUDED.revidert_av,
    klass_kommentar = EXCLUDED.klass_kommentar;
END
$$;

-- The warehouse refresh of a viewer's save: the caller must be allowed to
-- edit, the object is locked (and must be one), and its row is computed again.
CREATE FUNCTION kav_museum_package.rekn_objekt(p_oid bigint)
RETURNS void
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  PERFORM kav_museum_package.krev_objekt(p_oid);
  PERFORM kav_museum_package.dwh_rekn(p_oid);
END
$$;

-- A new event of the kind on the object, linked from it.
CREATE FUNCTION kav_museum_package.ny_hendelse(p_oid bigint, p_type text, p_tekst text,
                                               p_avsluttet text)
RETURNS bigint
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_hid bigint;
BEGIN
  INSERT INTO hendelser (hendelsetype, hendelsetekst, avsluttet, dato)
  VALUES (p_type, p_tekst, p_avsluttet, current_date) RETURNING hid INTO v_hid;
  INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (p_oid, v_hid, 'har hendelse');
  RETURN v_hid;
END
$$;

-- ---------------------------------------------------------------------------
-- Reading routines (the caller's rights; every reader).

-- The object's current event of the kind (the highest id); 0 when none. The
-- current identifier assignment is the latest that holds a museum number: a
-- label's barcode may hang on an identifier event of its own, and that
-- assigns no number. (PL/pgSQL for its kept plan, as er_erstattet.)
CREATE FUNCTION kav_museum_package.dwh_finnhendelse_for_objekt(i_oid bigint, i_hendelsetype text)
RETURNS bigint
LANGUAGE plpgsql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  RETURN (SELECT coalesce(max(h.hid), 0)
            FROM relasjon r JOIN hendelser h ON h.hid = r.til_id
           WHERE r.fra_id = i_oid AND r.typerelasjon = 'har hendelse' AND h.hendelsetype = upper(i_hendelsetype)
             AND (h.hendelsetype <> 'IDENTIFIERASSIGNMENT'
                  OR EXISTS (SELECT 1 FROM relasjon m WHERE m.fra_id = h.hid
                                AND m.typerelasjon = 'har museumsnummer')));
END
$$;

-- The object's latest event that holds an attribute of the name (for
-- "materiale_trippel": a material); 0 when none.
CREATE FUNCTION kav_museum_package.dwh_finnhendelse_til_attributt(i_oid bigint, i_attributtnavn text)
RETURNS bigint
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT coalesce(max(ro.til_id), 0)
  FROM relasjon ro
  WHERE ro.fra_id = i_oid AND ro.typerelasjon = 'har hendelse'
    AND CASE WHEN i_attributtnavn = 'materiale_trippel' THEN
          EXISTS (SELECT 1 FROM relasjon rm JOIN materialer m ON m.matrid = rm.fra_id
                   WHERE rm.til_id = ro.til_id AND rm.typerelasjon = 'har materiale')
        ELSE
          EXISTS (SELECT 1 FROM relasjon ra JOIN attributter a ON a.attributtid = ra.til_id
                   WHERE ra.fra_id = ro.til_id AND ra.typerelasjon = 'har attributt'
                     AND a.attributtnavn = i_attributtnavn)
        END
$$;

-- The attribute of the event with that name and value; 0 when none. A
-- material triple ("materiale_trippel", the value written "a/b/c") is the
-- matrid of the triple the event holds.
CREATE FUNCTION kav_museum_package.finnattributtidtilhid(i_hid bigint, i_verdi text,
                                                   i_attributt text)
RETURNS bigint
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT CASE WHEN i_attributt = 'materiale_trippel' THEN
    (SELECT coalesce(min(m.matrid), 0)
       FROM relasjon r JOIN materialer m ON m.matrid = r.fra_id
      WHERE r.til_id = i_hid AND r.typerelasjon = 'har materiale'
        AND coalesce(m.materiale, '') = btrim(split_part(i_verdi, '/', 1))
        AND coalesce(m.materialtype, '') = btrim(split_part(i_verdi, '/', 2))
        AND coalesce(m.materialelement, '') = btrim(split_part(i_verdi, '/', 3)))
  ELSE
    (SELECT coalesce(min(a.attributtid), 0)
       FROM relasjon r JOIN attributter a ON a.attributtid = r.til_id
      WHERE r.fra_id = i_hid AND r.typerelasjon = 'har attributt' AND a.attributtnavn = i_attributt
        AND a.attributtverdi IS NOT DISTINCT FROM i_verdi)
  END
$$;

-- The ids of all the places above the place, top first, joined by "#"; NULL
-- for a top place (or one that does not exist). A path that runs into a
-- cycle has no top: that is refused as a fault in the graph rather than
-- answered cut short, which the viewer's tree could not follow. (Written out
-- rather than through sti_opp: readers may not call the helpers.)
CREATE FUNCTION kav_museum_package.finnstedsti(i_stedid bigint)
RETURNS text
LANGUAGE plpgsql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_sti text;
  v_ring boolean;
BEGIN
  WITH RECURSIVE sti(stedid, opp, besokt, ring) AS (
    SELECT i_stedid, 0, ARRAY[i_stedid], false
    UNION ALL
    SELECT r.til_id, sti.opp + 1, sti.besokt || r.til_id, r.til_id = ANY (sti.besokt)
    FROM sti JOIN relasjon r ON r.fra_id = sti.stedid AND r.typerelasjon = 'del av'
    WHERE NOT sti.ring
  )
  SELECT string_agg(stedid::text, '#' ORDER BY opp DESC) FILTER (WHERE opp > 0),
         coalesce(bool_or(ring), false)
    INTO v_sti, v_ring
    FROM sti;
  IF v_ring THEN
    RAISE EXCEPTION USING ERRCODE = 'raise_exception',
      MESSAGE = format('ORA-20005: Stedstien til stedet %s går i ring og har ingen topp.', i_stedid);
  END IF;
  RETURN v_sti;
END
$$;

-- '1' when the place exists and lies in no other place, else '0'.
CREATE FUNCTION kav_museum_package.ertoppstednode(i_stedid bigint)
RETURNS text
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT CASE WHEN EXISTS (SELECT 1 FROM sted WHERE stedid = i_stedid)
               AND NOT EXISTS (SELECT 1 FROM relasjon WHERE fra_id = i_stedid AND typerelasjon = 'del av')
              THEN '1' ELSE '0' END
$$;

-- The text of an OCM code (NULL for an unknown code).
CREATE FUNCTION kav_museum_package.finn_ocmtekst(i_ocmkode text)
RETURNS text
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT ocmtekst FROM ocmkoder WHERE ocmkode = btrim(i_ocmkode)
$$;

-- ---------------------------------------------------------------------------
-- Writing routines (the owner's rights; the editing role).

-- The id of the actor kind, made when missing. A kind another session is
-- making holds its name until that session ends its transaction: at once
-- when it saves what it made, hours when it is an editor's open work. The
-- call waits at most two seconds for it (lock_timeout; NOWAIT cannot reach an
-- insert's wait for a key), so a save under way goes by, and is then refused
-- with a text that says so.
CREATE FUNCTION kav_museum_package.finn_lag_actortypes(i_actortype text)
RETURNS bigint
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
SET lock_timeout = '2s'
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

-- A new attribute of the event; 0 when the event already holds one of that
-- kind (for kinds with several values: one with that value). Refused for a
-- closed revision.
CREATE FUNCTION kav_museum_package.lag_attributt_i_hendelse(i_hid bigint, i_attr text, i_value text)
RETURNS bigint
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_flere text;
  v_id bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  SELECT flere_verdier INTO v_flere FROM attributttyper WHERE attributtnavn = i_attr;
  IF NOT FOUND THEN
    PERFORM kav_museum_package.feil(format('Ukjent attributt: %s.', coalesce(i_attr, '(tom)')));
  END IF;
  PERFORM kav_museum_package.laas_objekt(i_hid);
  PERFORM 1 FROM hendelser WHERE hid = i_hid FOR UPDATE;
  IF NOT FOUND THEN
    PERFORM kav_museum_package.feil(format('Hendelsen %s finnes ikke.', coalesce(i_hid::text, '(tom)')));
  END IF;
  PERFORM kav_museum_package.krev_aapen_revisjon(i_hid);
  IF EXISTS (SELECT 1 FROM relasjon r JOIN attributter a ON a.attributtid = r.til_id
              WHERE r.fra_id = i_hid AND r.typerelasjon = 'har attributt' AND a.attributtnavn = i_attr
                AND (v_flere = '0' OR a.attributtverdi IS NOT DISTINCT FROM i_value)) THEN
    RETURN 0;
  END IF;
  INSERT INTO attributter (attributtnavn, attributtverdi) VALUES (i_attr, i_value)
  RETURNING attributtid INTO v_id;
  INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (i_hid, v_id, 'har attributt');
  RETURN v_id;
END
$$;

-- The attribute row of the event, locked, after the checks that the event
-- is not closed and that the row holds the value the caller read.
CREATE FUNCTION kav_museum_package.attributt_som_lest(p_hid bigint, p_attrid bigint, p_gmlverdi text)
RETURNS attributter
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  a attributter;
BEGIN
  PERFORM kav_museum_package.laas_objekt(p_hid);
  PERFORM kav_museum_package.krev_aapen_revisjon(p_hid);
  SELECT t.* INTO a FROM attributter t
   WHERE t.attributtid = p_attrid
     AND EXISTS (SELECT 1 FROM relasjon r WHERE r.fra_id = p_hid AND r.til_id = t.attributtid
                  AND r.typerelasjon = 'har attributt')
   FOR UPDATE OF t;
  IF a.attributtid IS NULL THEN
    PERFORM kav_museum_package.feil('Verdien er fjernet av en annen bruker. Les gjenstanden inn på nytt.');
  END IF;
  IF a.attributtverdi IS DISTINCT FROM p_gmlverdi THEN
    PERFORM kav_museum_package.feil(format(
      'Verdien er endret av en annen bruker (fra «%s» til «%s»). Les gjenstanden inn på nytt.',
      coalesce(p_gmlverdi, ''), coalesce(a.attributtverdi, '')));
  END IF;
  RETURN a;
END
$$;

-- Removes the attribute from the event; refused when its value is no
-- longer I_GMLVERDI or the revision is closed. A material triple (I_ATTRID
-- its matrid, I_GMLVERDI "a/b/c") is taken off the revision; the triple
-- itself stays.
CREATE PROCEDURE kav_museum_package.fjernattributt(i_hid bigint, i_attrid bigint,
                                                   i_gmlverdi text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  IF EXISTS (SELECT 1 FROM materialer WHERE matrid = i_attrid) THEN
    PERFORM kav_museum_package.laas_objekt(i_hid);
    PERFORM kav_museum_package.krev_aapen_revisjon(i_hid);
    IF i_gmlverdi IS NOT NULL
       AND kav_museum_package.materialtrippel_av_tekst(i_gmlverdi) IS DISTINCT FROM i_attrid THEN
      PERFORM kav_museum_package.feil(format('Materialet %s er ikke %s.', i_attrid, i_gmlverdi));
    END IF;
    DELETE FROM relasjon WHERE fra_id = i_attrid AND til_id = i_hid AND typerelasjon = 'har materiale';
    IF NOT FOUND THEN
      PERFORM kav_museum_package.feil('Verdien er fjernet av en annen bruker. Les gjenstanden inn på nytt.');
    END IF;
    RETURN;
  END IF;
  PERFORM kav_museum_package.attributt_som_lest(i_hid, i_attrid, i_gmlverdi);
  DELETE FROM relasjon WHERE fra_id = i_hid AND til_id = i_attrid AND typerelasjon = 'har attributt';
  -- The attribute may hang on other events too (copied revisions keep their own).
  IF NOT EXISTS (SELECT 1 FROM relasjon WHERE til_id = i_attrid) THEN
    DELETE FROM attributter WHERE attributtid = i_attrid;
  END IF;
END
$$;

-- Sets the attribute's value; refused when its value is no longer I_GMLVERDI
-- or the revision is closed.
CREATE PROCEDURE kav_museum_package.updateattributtverdi(i_attributtid bigint, i_verdi text,
  i_attributtnavn text, i_hid bigint, i_gmlverdi text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  a attributter;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  a := kav_museum_package.attributt_som_lest(i_hid, i_attributtid, i_gmlverdi);
  IF a.attributtnavn IS DISTINCT FROM i_attributtnavn THEN
    RAISE EXCEPTION USING ERRCODE = 'raise_exception',
      MESSAGE = format('ORA-20005: Attributtet %s er %s, ikke %s.', i_attributtid, a.attributtnavn,
                       coalesce(i_attributtnavn, '(tom)'));
  END IF;
  UPDATE attributter SET attributtverdi = i_verdi WHERE attributtid = i_attributtid;
END
$$;

-- Removes the relations of the type between the two ids: only the kinds the
-- viewer removes (a revision's comment and reviser, the usage flags, a move's
-- target place, a number's link). The storage tree ('del av'), an object's
-- events and their attributes are changed only by the routines that keep the
-- warehouse rows in step with them.
CREATE PROCEDURE kav_museum_package.fjern_relasjon(i_fra_id bigint, i_til_id bigint, i_typerelasjon text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  PERFORM kav_museum_package.laas_objekt(i_fra_id, i_til_id);
  IF i_typerelasjon IS NULL OR i_typerelasjon NOT IN ('has_note', 'ble klassifisert av', 'feil sted',
      'strekkode sted', 'feil folkegruppe', 'strekkode folk', 'til_sted', 'har museumsnummer') THEN
    PERFORM kav_museum_package.feil(format('Relasjonstypen kan ikke fjernes her: %s.',
                                           coalesce(i_typerelasjon, '(tom)')));
  END IF;
  DELETE FROM relasjon WHERE fra_id = i_fra_id AND til_id = i_til_id AND typerelasjon = i_typerelasjon;
END
$$;

-- A new, open storage revision of the object, dated today.
CREATE FUNCTION kav_museum_package.ny_klassifikasjon(i_objectid bigint)
RETURNS bigint
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_hid bigint;
  v_ts bigint;
  v_tp bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  PERFORM kav_museum_package.krev_objekt(i_objectid);
  v_hid := kav_museum_package.ny_hendelse(i_objectid, 'KLASSIFIKASJON',
             'Magasinrevisjon ' || extract(year FROM current_date), '0');
  INSERT INTO time_span (beskrivelse) VALUES ('Revisjonsdato') RETURNING timespanid INTO v_ts;
  INSERT INTO time_primitive (typedato, date_start, string_start)
  VALUES ('startdato', current_date, to_char(current_date, 'DD.MM.YYYY')) RETURNING tp_id INTO v_tp;
  INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES
    (v_hid, v_ts, 'har tidsrom'), (v_ts, v_tp, 'har tidspunkt');
  RETURN v_hid;
END
$$;

-- Copies the attributes of the name (for "materiale_trippel": the materials)
-- from one event of the object to another.
CREATE PROCEDURE kav_museum_package.kopierattributttilhid(i_frahid bigint, i_tilhid bigint,
  i_attributtnavn text, i_oid bigint)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  r record;
  v_id bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  PERFORM kav_museum_package.laas_objekt(i_oid, i_tilhid);
  IF coalesce(i_frahid, 0) <= 0 THEN
    RETURN;
  END IF;
  IF i_attributtnavn = 'materiale_trippel' THEN
    INSERT INTO relasjon (fra_id, til_id, typerelasjon)
    SELECT rm.fra_id, i_tilhid, 'har materiale' FROM relasjon rm JOIN materialer m ON m.matrid = rm.fra_id
     WHERE rm.til_id = i_frahid AND rm.typerelasjon = 'har materiale'
     ORDER BY rm.relasjontypeid;
    RETURN;
  END IF;
  FOR r IN SELECT a.attributtnavn, a.attributtverdi
             FROM relasjon ra JOIN attributter a ON a.attributtid = ra.til_id
            WHERE ra.fra_id = i_frahid AND ra.typerelasjon = 'har attributt'
              AND a.attributtnavn = i_attributtnavn
            ORDER BY a.attributtid LOOP
    INSERT INTO attributter (attributtnavn, attributtverdi) VALUES (r.attributtnavn, r.attributtverdi)
    RETURNING attributtid INTO v_id;
    INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (i_tilhid, v_id, 'har attributt');
  END LOOP;
END
$$;

-- Copies the texts of the type (the revision comment) from one event of the
-- object to another.
CREATE PROCEDURE kav_museum_package.kopierhasnotestilhid(i_frahid bigint, i_tilhid bigint,
  i_hasnotetype text, i_oid bigint)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  r record;
  v_id bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  PERFORM kav_museum_package.laas_objekt(i_oid, i_tilhid);
  FOR r IN SELECT s.stringverdi, s.stringtype
             FROM relasjon rn JOIN strings s ON s.id = rn.til_id
            WHERE rn.fra_id = i_frahid AND rn.typerelasjon = 'has_note' AND s.stringtype = i_hasnotetype
            ORDER BY s.id LOOP
    INSERT INTO strings (stringverdi, stringtype) VALUES (r.stringverdi, r.stringtype) RETURNING id INTO v_id;
    INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (i_tilhid, v_id, 'has_note');
  END LOOP;
END
$$;

-- Links the caller's person to the event with the relation type (once).
CREATE PROCEDURE kav_museum_package.leggtilactorpaahendelse(i_hid bigint, i_typerelasjon text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_person bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  SELECT objectid INTO v_person FROM person WHERE username = upper(session_user);
  IF v_person IS NULL THEN
    PERFORM kav_museum_package.feil(format('Brukeren %s er ikke registrert som person.', upper(session_user)));
  END IF;
  PERFORM kav_museum_package.laas_objekt(i_hid);
  IF NOT EXISTS (SELECT 1 FROM hendelser WHERE hid = i_hid) THEN
    PERFORM kav_museum_package.feil(format('Hendelsen %s finnes ikke.', coalesce(i_hid::text, '(tom)')));
  END IF;
  IF NOT EXISTS (SELECT 1 FROM relasjon WHERE fra_id = v_person AND til_id = i_hid
                   AND typerelasjon = i_typerelasjon) THEN
    INSERT INTO relasjon (fra_id, til_id, typerelasjon) VALUES (v_person, i_hid, i_typerelasjon);
  END IF;
END
$$;

-- A new person of the actor kind; its id. The id comes from kav_id_seq, as
-- every id of the graph does, so that an id names one row: I_OBJECTID is
-- kept in the signature for the client, which sends NULL, and any id a
-- caller gives is refused (one taken from the caller was the id of an
-- object, a building, or a number the sequence was yet to give).
CREATE FUNCTION kav_museum_package.ny_person(i_objectid bigint, i_navn text, i_actortypeid bigint)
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

-- The person of the calling user (person.username = his logon name in upper
-- case): the one he has, else a new person of the kind PERSON named I_NAVN
-- (his logon name when empty). A user makes only his own person this way;
-- two sessions of his that ask at once get the same one.
CREATE FUNCTION kav_museum_package.brukar_person(i_navn text)
RETURNS bigint
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_usr text := upper(session_user);
  v_id bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  SELECT objectid INTO v_id FROM person WHERE username = v_usr;
  IF v_id IS NULL THEN
    INSERT INTO person (navn, username, actortypeid)
    VALUES (coalesce(nullif(btrim(i_navn), ''), v_usr), v_usr,
            kav_museum_package.finn_lag_actortypes('PERSON'))
    ON CONFLICT (username) DO NOTHING
    RETURNING objectid INTO v_id;
    IF v_id IS NULL THEN
      SELECT objectid INTO v_id FROM person WHERE username = v_usr;
    END IF;
  END IF;
  RETURN v_id;
END
$$;

-- The warehouse row of the object, computed again from its events (the
-- attribute named is the one that changed; the whole row follows the graph).
CREATE PROCEDURE kav_museum_package.oppdater_dwh(i_objid bigint, i_hid bigint, i_attr text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  PERFORM kav_museum_package.rekn_objekt(i_objid);
END
$$;

-- As oppdater_dwh; the value the client sends along ("...<v/>") is what it
-- stored, and the row is read from the graph that now holds it.
CREATE PROCEDURE kav_museum_package.oppdater_dwh_med_verdier(i_objid bigint, i_hid bigint,
  i_attr text, i_valuestr text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  PERFORM kav_museum_package.rekn_objekt(i_objid);
END
$$;

-- ---------------------------------------------------------------------------
-- Owner and grants.

ALTER SCHEMA kav_museum_package OWNER TO kav_museum_eigar;
DO $$
DECLARE r record;
BEGIN
  FOR r IN SELECT p.proname, pg_get_function_identity_arguments(p.oid) AS args
           FROM pg_proc p WHERE p.pronamespace = 'kav_museum_package'::regnamespace LOOP
    EXECUTE format('ALTER ROUTINE kav_museum_package.%I(%s) OWNER TO kav_museum_eigar', r.proname, r.args);
  END LOOP;
END
$$;

REVOKE ALL ON ALL ROUTINES IN SCHEMA kav_museum_package FROM PUBLIC;
GRANT EXECUTE ON ROUTINE
  kav_museum_package.dwh_finnhendelse_for_objekt(bigint, text),
  kav_museum_package.dwh_finnhendelse_til_attributt(bigint, text),
  kav_museum_package.finnattributtidtilhid(bigint, text, text),
  kav_museum_package.finnstedsti(bigint),
  kav_museum_package.ertoppstednode(bigint),
  kav_museum_package.finn_ocmtekst(text)
  TO kav_les;
GRANT EXECUTE ON ROUTINE
  kav_museum_package.finn_lag_actortypes(text),
  kav_museum_package.lag_attributt_i_hendelse(bigint, text, text),
  kav_museum_package.fjernattributt(bigint, bigint, text),
  kav_museum_package.updateattributtverdi(bigint, text, text, bigint, text),
  kav_museum_package.fjern_relasjon(bigint, bigint, text),
  kav_museum_package.ny_klassifikasjon(bigint),
  kav_museum_package.kopierattributttilhid(bigint, bigint, text, bigint),
  kav_museum_package.kopierhasnotestilhid(bigint, bigint, text, bigint),
  kav_museum_package.leggtilactorpaahendelse(bigint, text),
  kav_museum_package.ny_person(bigint, text, bigint),
  kav_museum_package.brukar_person(text),
  kav_museum_package.oppdater_dwh(bigint, bigint, text),
  kav_museum_package.oppdater_dwh_med_verdier(bigint, bigint, text, text)
  TO kavr_morlend_rediger;
