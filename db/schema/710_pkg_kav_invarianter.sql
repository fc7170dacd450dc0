-- Package kav_invarianter: the rules the collection's data must keep,
-- checked after the fact. kav_invarianter.kontroller() answers one row per
-- breach (invariant, object or place id, a Norwegian text); no row means the
-- data keep every rule:
--
--   museumsnr_finnes       every current object (one not merged away or split)
--                          is found by a number search for its museum number,
--                          compared as the client's search on the storage
--                          revision view compares (MUSEUMSNR is an upper-case
--                          field: museumsnr = the typed text upper-cased;
--                          UNR: upper(unr) = the text upper-cased);
--   dwh_lik_graf           every current object's warehouse row is the row
--                          kav_museum_package.dwh_rekn computes from its event
--                          graph (number and storage path included);
--   avsluttet_i_dwh        no ended object (one with 'erstattet av') has a
--                          warehouse row;
--   erstattet_av_gjenstand every 'erstattet av' relation (which ends an
--                          object) goes from an object to an object: an object
--                          "replaced" by a place, a person or an unknown id is
--                          ended, yet erstattet_gjenstand cannot name what it
--                          became, so no routine refuses work on it;
--   strekkode_en_ting      a barcode (item -> 'har hendelse' -> event ->
--                          'har strekkodeid' -> appellation 'strekkode') names
--                          one item, compared as a scanner reads the label:
--                          upper-cased, and without blanks and characters that
--                          print as nothing (no-break, zero-width, ideographic
--                          space, TAB, line feed, soft hyphen ...);
--   museumsnr_unikt        no two current objects hold the same museum number
--                          and sub-number, compared by their keys
--                          (museumsnr_nokkel: invisible characters, blanks,
--                          dashes, case and look-alike letters of other
--                          scripts do not count);
--   sted_i_seg_selv        no storage place lies inside itself ('del av' in a
--                          ring, at any depth);
--   sted_en_forelder       no place lies in two places (two 'del av'): the
--                          walk up from a box under two shelves meets the
--                          building twice, and its objects' storage path
--                          repeats it;
--   relasjon_uten_rad      every relation names a row at both ends (a row
--                          of a table its kind names, see
--                          kav_museum_package.relasjon_tabeller);
--   forberedt_transaksjon  no prepared transaction of this database is left.
--
-- The objects' numbers are read from the graph: those of the newest
-- identifier assignment that holds a museum number (a barcode's assignment
-- holds none).
--
-- Rights: the check reads the whole collection and recomputes every warehouse
-- row, so it is for administrators (members of kav_metadata_admin) and the
-- database's superuser only. It runs as the museum package's owner
-- (kav_museum_eigar, nobody logs on as it), checks session_user first and is
-- granted to kav_metadata_admin alone.
--
-- The recomputation runs inside a subtransaction that is always rolled back,
-- so the check changes nothing. While it runs it holds the row lock of every
-- current object's warehouse row, so it is meant for a quiet database (after
-- a load run); it waits for a viewer's unsaved edit like any writer (set
-- lock_timeout to stop it waiting).
SET search_path TO kav_museum, public;

CREATE SCHEMA kav_invarianter;

-- ---------------------------------------------------------------------------
-- Helpers (run as the owner inside kontroller; not granted).

-- Objects that are still in use: not merged away or split.
CREATE FUNCTION kav_invarianter.gjeldende_objekter()
RETURNS TABLE (objectid bigint)
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT o.objectid FROM object o
   WHERE NOT EXISTS (SELECT 1 FROM relasjon r
                      WHERE r.fra_id = o.objectid AND r.typerelasjon = 'erstattet av')
$$;

-- The museum numbers of each current object: every number of its newest
-- identifier assignment that holds one.
CREATE FUNCTION kav_invarianter.gjeldende_museumsnr()
RETURNS TABLE (objectid bigint, museumsnr text, unr text)
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  WITH tildeling AS (
    SELECT DISTINCT ON (ro.fra_id) ro.fra_id AS objectid, h.hid
      FROM kav_invarianter.gjeldende_objekter() g
      JOIN relasjon ro ON ro.fra_id = g.objectid AND ro.typerelasjon = 'har hendelse'
      JOIN hendelser h ON h.hid = ro.til_id AND h.hendelsetype = 'IDENTIFIERASSIGNMENT'
     WHERE EXISTS (SELECT 1 FROM relasjon rm
                    WHERE rm.fra_id = h.hid AND rm.typerelasjon = 'har museumsnummer')
     ORDER BY ro.fra_id, h.hid DESC
  )
  SELECT t.objectid, a.museumsnr, a.unr
    FROM tildeling t
    JOIN relasjon rm ON rm.fra_id = t.hid AND rm.typerelasjon = 'har museumsnummer'
    JOIN appelations a ON a.appid = rm.til_id
$$;

-- A museum number as people write it: "MO-10002/1".
CREATE FUNCTION kav_invarianter.nummertekst(p_museumsnr text, p_unr text)
RETURNS text
LANGUAGE sql
IMMUTABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT p_museumsnr || coalesce('/' || nullif(p_unr, ''), '')
$$;

-- museumsnr_finnes: the object's row in the storage revision view matches
-- one of its numbers as a number search for it does.
CREATE FUNCTION kav_invarianter.museumsnr_finnes()
RETURNS TABLE (id bigint, detalj text)
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  WITH nr AS (
    SELECT * FROM kav_invarianter.gjeldende_museumsnr()
  ), tekst AS (
    SELECT nr.objectid,
           string_agg(kav_invarianter.nummertekst(nr.museumsnr, nr.unr), ', '
                      ORDER BY nr.museumsnr, nr.unr) AS numre
      FROM nr GROUP BY nr.objectid
  ), funnet AS (
    SELECT DISTINCT nr.objectid
      FROM nr JOIN view_morlend_magasinrevisjon v ON v.objectid = nr.objectid
     WHERE v.museumsnr = upper(btrim(nr.museumsnr))
       AND (nullif(btrim(nr.unr), '') IS NULL OR upper(v.unr) = upper(btrim(nr.unr)))
  )
  SELECT g.objectid,
         CASE
           WHEN t.objectid IS NULL THEN
             'Gjenstanden har ikke noe museumsnummer.'
           WHEN v.objectid IS NULL THEN
             format('Museumsnummeret %s finnes ikke ved søk: gjenstanden har ingen rad i magasinrevisjonen.',
                    t.numre)
           ELSE
             format('Museumsnummeret %s finnes ikke ved søk: magasinrevisjonen har %s.', t.numre,
                    coalesce(quote_literal(kav_invarianter.nummertekst(v.museumsnr, v.unr)), 'intet nummer'))
         END
    FROM kav_invarianter.gjeldende_objekter() g
    LEFT JOIN tekst t ON t.objectid = g.objectid
    LEFT JOIN view_morlend_magasinrevisjon v ON v.objectid = g.objectid
   WHERE NOT EXISTS (SELECT 1 FROM funnet f WHERE f.objectid = g.objectid)
$$;

-- dwh_lik_graf: every current object's warehouse row computed again by
-- dwh_rekn, compared column by column with the row as it stands, and all of
-- it undone. dwh_rekn itself does the computing, so the check can never
-- drift from what the package writes. The first round recomputes every
-- object in one subtransaction; only when an object cannot be computed at
-- all does a second round take each in a subtransaction of its own (which
-- costs more), to name that object rather than end the check.
CREATE FUNCTION kav_invarianter.dwh_lik_graf()
RETURNS TABLE (id bigint, detalj text)
LANGUAGE plpgsql
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_runde integer;
  v_oid bigint;
  v_ids bigint[];
  v_tekster text[];
  v_avvik_ids bigint[];
  v_avvik_tekster text[];
BEGIN
  FOR v_runde IN 1 .. 2 LOOP
    v_ids := '{}';
    v_tekster := '{}';
    BEGIN
      CREATE TEMPORARY TABLE kav_invarianter_dwh_for ON COMMIT DROP AS
        TABLE dwh_klassifikasjon_morlend;
      FOR v_oid IN SELECT g.objectid FROM kav_invarianter.gjeldende_objekter() g ORDER BY g.objectid LOOP
        IF v_runde = 1 THEN
          PERFORM kav_museum_package.dwh_rekn(v_oid);
        ELSE
          BEGIN
            PERFORM kav_museum_package.dwh_rekn(v_oid);
          EXCEPTION WHEN OTHERS THEN
            v_ids := v_ids || v_oid;
            v_tekster := v_tekster || format('Lagerraden kan ikke regnes ut av hendelsesgrafen: %s', SQLERRM);
          END;
        END IF;
      END LOOP;
      SELECT array_agg(n.objectid ORDER BY n.objectid),
             array_agg(CASE WHEN f.objectid IS NULL THEN
                         'Gjenstanden har ingen rad i lageret (dwh_klassifikasjon_morlend).'
                       ELSE
                         'Lagerraden avviker fra hendelsesgrafen: ' ||
                         (SELECT string_agg(format('%s er %s, skal være %s', k,
                                                   coalesce(quote_literal(left(to_jsonb(f) ->> k, 200)), 'NULL'),
                                                   coalesce(quote_literal(left(to_jsonb(n) ->> k, 200)), 'NULL')),
                                            '; ' ORDER BY k)
                            FROM jsonb_object_keys(to_jsonb(n)) k
                           WHERE (to_jsonb(f) -> k) IS DISTINCT FROM (to_jsonb(n) -> k)) || '.'
                       END ORDER BY n.objectid)
        INTO v_avvik_ids, v_avvik_tekster
        FROM dwh_klassifikasjon_morlend n
        LEFT JOIN pg_temp.kav_invarianter_dwh_for f ON f.objectid = n.objectid
       WHERE ROW(f.*) IS DISTINCT FROM ROW(n.*);
      v_ids := v_ids || coalesce(v_avvik_ids, '{}');
      v_tekster := v_tekster || coalesce(v_avvik_tekster, '{}');
      -- Undoes the recomputation and the snapshot; the findings stay in the
      -- variables, which a rollback does not touch.
      RAISE EXCEPTION USING ERRCODE = 'KI001', MESSAGE = 'kontrollen angrer omregningen';
    EXCEPTION
      WHEN SQLSTATE 'KI001' THEN
        EXIT;
      WHEN OTHERS THEN
        IF v_runde = 2 THEN
          RAISE;
        END IF;
    END;
  END LOOP;
  RETURN QUERY SELECT u.id, u.detalj FROM unnest(v_ids, v_tekster) u(id, detalj);
END
$$;

-- avsluttet_i_dwh: ended objects have left the warehouse (and so the view).
CREATE FUNCTION kav_invarianter.avsluttet_i_dwh()
RETURNS TABLE (id bigint, detalj text)
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT d.objectid,
         format('Gjenstanden er slått sammen eller delt (erstattet av %s), men har fortsatt rad i lageret.',
                string_agg(r.til_id::text, ', ' ORDER BY r.til_id))
    FROM dwh_klassifikasjon_morlend d
    JOIN relasjon r ON r.fra_id = d.objectid AND r.typerelasjon = 'erstattet av'
   GROUP BY d.objectid
$$;

-- erstattet_av_gjenstand: one row per 'erstattet av' source whose relation
-- has an end that is no object.
CREATE FUNCTION kav_invarianter.erstattet_av_gjenstand()
RETURNS TABLE (id bigint, detalj text)
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT r.fra_id,
         CASE WHEN NOT EXISTS (SELECT 1 FROM object o WHERE o.objectid = r.fra_id) THEN
                format('%s er ingen gjenstand, men står som erstattet av %s.', r.fra_id,
                       string_agg(r.til_id::text, ', ' ORDER BY r.til_id))
              ELSE
                format('Gjenstanden er erstattet av %s, som ikke er noen gjenstand.',
                       string_agg(r.til_id::text, ', ' ORDER BY r.til_id)
                         FILTER (WHERE NOT EXISTS (SELECT 1 FROM object o WHERE o.objectid = r.til_id)))
         END
    FROM relasjon r
   WHERE r.typerelasjon = 'erstattet av'
   GROUP BY r.fra_id
  HAVING NOT EXISTS (SELECT 1 FROM object o WHERE o.objectid = r.fra_id)
      OR bool_or(NOT EXISTS (SELECT 1 FROM object o WHERE o.objectid = r.til_id))
$$;

-- A barcode as a scanner reads it off the label: upper-cased, without the
-- blanks and the characters that print as nothing (every Unicode blank, TAB
-- and line ends, the zero-width ones, soft hyphen, direction marks, the
-- byte-order mark): the key the data holds barcodes by (db/595).
CREATE FUNCTION kav_invarianter.strekkode_som_lest(p_kode text)
RETURNS text
LANGUAGE sql
IMMUTABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT kav_museum_package.strekkode_nokkel(p_kode)
$$;

-- strekkode_en_ting: one row per item that shares a barcode with another.
CREATE FUNCTION kav_invarianter.strekkode_en_ting()
RETURNS TABLE (id bigint, detalj text)
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  WITH kode AS (
    SELECT kav_invarianter.strekkode_som_lest(a.app_verdi) AS kode, t.fra_id AS ting,
           min(a.app_verdi) AS tekst
      FROM appellation a
      JOIN relasjon r ON r.til_id = a.appid AND r.typerelasjon = 'har strekkodeid'
      JOIN relasjon t ON t.til_id = r.fra_id AND t.typerelasjon = 'har hendelse'
     WHERE a.app_type = 'strekkode'
     GROUP BY 1, 2
  ), delt AS (
    SELECT kode, array_agg(ting ORDER BY ting) AS ting FROM kode GROUP BY kode HAVING count(*) > 1
  )
  SELECT k.ting,
         format('Strekkoden %s hører også til %s.', quote_literal(k.tekst),
                array_to_string(array_remove(d.ting, k.ting), ', '))
    FROM kode k JOIN delt d ON d.kode = k.kode
$$;

-- museumsnr_unikt: one row per current object that holds a number another
-- current object holds too.
CREATE FUNCTION kav_invarianter.museumsnr_unikt()
RETURNS TABLE (id bigint, detalj text)
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  WITH nr AS (
    SELECT objectid, kav_museum_package.museumsnr_nokkel(museumsnr) AS nr,
           kav_museum_package.museumsnr_nokkel(unr) AS unr,
           min(kav_invarianter.nummertekst(museumsnr, unr)) AS tekst
      FROM kav_invarianter.gjeldende_museumsnr()
     GROUP BY 1, 2, 3
  ), delt AS (
    SELECT nr, unr, array_agg(objectid ORDER BY objectid) AS oids
      FROM nr GROUP BY nr, unr HAVING count(*) > 1
  )
  SELECT n.objectid,
         format('Museumsnummeret %s har også %s.', quote_literal(n.tekst),
                array_to_string(array_remove(d.oids, n.objectid), ', '))
    FROM nr n JOIN delt d ON d.nr = n.nr AND d.unr = n.unr
$$;

-- sted_i_seg_selv: places reached again by climbing their own 'del av'
-- relations. Only a place with both a parent and a child can lie in a ring.
-- UNION (not UNION ALL) ends the walk at pairs already seen, so a ring ends
-- it too and the cost is the number of places above each place.
CREATE FUNCTION kav_invarianter.sted_i_seg_selv()
RETURNS TABLE (id bigint, detalj text)
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  WITH RECURSIVE opp(start, stedid) AS (
    SELECT r.fra_id, r.til_id FROM relasjon r
     WHERE r.typerelasjon = 'del av'
       AND EXISTS (SELECT 1 FROM relasjon b WHERE b.til_id = r.fra_id AND b.typerelasjon = 'del av')
    UNION
    SELECT o.start, r.til_id FROM opp o
      JOIN relasjon r ON r.fra_id = o.stedid AND r.typerelasjon = 'del av'
  )
  SELECT o.start, format('Stedet %s ligger inne i seg selv (kjeden av «del av» går i ring).',
                         coalesce(quote_literal(s.stedtekst), o.start::text))
    FROM opp o LEFT JOIN sted s ON s.stedid = o.start
   WHERE o.stedid = o.start
$$;

-- sted_en_forelder: one row per place that lies in more than one place.
CREATE FUNCTION kav_invarianter.sted_en_forelder()
RETURNS TABLE (id bigint, detalj text)
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT r.fra_id,
         format('Stedet %s ligger i %s steder: %s.',
                coalesce(quote_literal(min(s.stedtekst)), r.fra_id::text), count(*),
                string_agg(coalesce(quote_literal(f.stedtekst), '') || ' (' || r.til_id || ')', ', '
                           ORDER BY r.til_id))
    FROM relasjon r
    LEFT JOIN sted s ON s.stedid = r.fra_id
    LEFT JOIN sted f ON f.stedid = r.til_id
   WHERE r.typerelasjon = 'del av'
   GROUP BY r.fra_id
  HAVING count(*) > 1
$$;

-- relasjon_uten_rad: one row per relation an end of which names no row, by
-- the relation's id.
CREATE FUNCTION kav_invarianter.relasjon_uten_rad()
RETURNS TABLE (id bigint, detalj text)
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  WITH rad AS (
    SELECT objectid AS id, 'object' AS tabell FROM object
    UNION ALL SELECT hid, 'hendelser' FROM hendelser
    UNION ALL SELECT attributtid, 'attributter' FROM attributter
    UNION ALL SELECT appid, 'appelations' FROM appelations
    UNION ALL SELECT appid, 'appellation' FROM appellation
    UNION ALL SELECT id, 'strings' FROM strings
    UNION ALL SELECT timespanid, 'time_span' FROM time_span
    UNION ALL SELECT tp_id, 'time_primitive' FROM time_primitive
    UNION ALL SELECT objectid, 'person' FROM person
    UNION ALL SELECT stedid, 'sted' FROM sted
    UNION ALL SELECT typeid, 'typer' FROM typer
    UNION ALL SELECT folkegruppeid, 'folkegrupper' FROM folkegrupper
  )
  SELECT e.relasjontypeid,
         format('Relasjonen «%s» fra %s til %s viser til %s, som ikke finnes.', e.typerelasjon, e.fra_id, e.til_id,
                string_agg(e.id::text, ' og ' ORDER BY e.ende))
    FROM (SELECT r.*, v.ende, v.id
            FROM relasjon r CROSS JOIN LATERAL (VALUES ('fra', r.fra_id), ('til', r.til_id)) v (ende, id)) e
   WHERE NOT EXISTS (SELECT 1 FROM rad x
                      WHERE x.id = e.id
                        AND x.tabell = ANY (coalesce(kav_museum_package.relasjon_tabeller(e.typerelasjon, e.ende),
                                                     ARRAY[x.tabell])))
   GROUP BY e.relasjontypeid, e.typerelasjon, e.fra_id, e.til_id
$$;

-- forberedt_transaksjon: a prepared transaction holds its locks and keeps
-- old rows from being cleaned up until someone commits or rolls it back.
CREATE FUNCTION kav_invarianter.forberedt_transaksjon()
RETURNS TABLE (id bigint, detalj text)
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT NULL::bigint,
         format('Den forberedte transaksjonen %s (fra %s, eier %s) står igjen.',
                quote_literal(p.gid), to_char(p.prepared, 'YYYY-MM-DD HH24:MI:SS'), p.owner)
    FROM pg_catalog.pg_prepared_xacts p
   WHERE p.database = current_database()
$$;

-- ---------------------------------------------------------------------------
-- The check (administrators).

CREATE FUNCTION kav_invarianter.kontroller()
RETURNS TABLE (invariant text, id bigint, detalj text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  IF NOT pg_has_role(session_user, 'kav_metadata_admin', 'MEMBER') THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = 'Bare administratorer kan kontrollere reglene for samlingens data.';
  END IF;
  RETURN QUERY
    SELECT b.invariant, b.id, b.detalj FROM (
      SELECT 'museumsnr_finnes' AS invariant, x.id, x.detalj FROM kav_invarianter.museumsnr_finnes() x
      UNION ALL
      SELECT 'dwh_lik_graf', x.id, x.detalj FROM kav_invarianter.dwh_lik_graf() x
      UNION ALL
      SELECT 'avsluttet_i_dwh', x.id, x.detalj FROM kav_invarianter.avsluttet_i_dwh() x
      UNION ALL
      SELECT 'erstattet_av_gjenstand', x.id, x.detalj FROM kav_invarianter.erstattet_av_gjenstand() x
      UNION ALL
      SELECT 'strekkode_en_ting', x.id, x.detalj FROM kav_invarianter.strekkode_en_ting() x
      UNION ALL
      SELECT 'museumsnr_unikt', x.id, x.detalj FROM kav_invarianter.museumsnr_unikt() x
      UNION ALL
      SELECT 'sted_i_seg_selv', x.id, x.detalj FROM kav_invarianter.sted_i_seg_selv() x
      UNION ALL
      SELECT 'sted_en_forelder', x.id, x.detalj FROM kav_invarianter.sted_en_forelder() x
      UNION ALL
      SELECT 'relasjon_uten_rad', x.id, x.detalj FROM kav_invarianter.relasjon_uten_rad() x
      UNION ALL
      SELECT 'forberedt_transaksjon', x.id, x.detalj FROM kav_invarianter.forberedt_transaksjon() x
    ) b
    ORDER BY 1, 2, 3;
END
$$;

-- ---------------------------------------------------------------------------
-- Owner and grants.

ALTER SCHEMA kav_invarianter OWNER TO kav_museum_eigar;
DO $$
DECLARE r record;
BEGIN
  FOR r IN SELECT p.proname, pg_get_function_identity_arguments(p.oid) AS args
           FROM pg_proc p WHERE p.pronamespace = 'kav_invarianter'::regnamespace LOOP
    EXECUTE format('ALTER ROUTINE kav_invarianter.%I(%s) OWNER TO kav_museum_eigar', r.proname, r.args);
  END LOOP;
END
$$;
REVOKE ALL ON ALL ROUTINES IN SCHEMA kav_invarianter FROM PUBLIC;
GRANT USAGE ON SCHEMA kav_invarianter TO kav_metadata_admin;
GRANT EXECUTE ON ROUTINE kav_invarianter.kontroller() TO kav_metadata_admin;
