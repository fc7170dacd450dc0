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
-- Rights: the check reads the whole collection and computes every warehouse
-- row again, so it is for administrators (members of kav_metadata_admin) and
-- the database's superuser only. It runs as the museum package's owner
-- (kav_museum_eigar, nobody logs on as it), checks session_user first and is
-- granted to kav_metadata_admin alone.
--
-- The check only reads: it changes nothing, locks no row and waits for no
-- user's edit, so it may run while the museum works (in a REPEATABLE READ
-- transaction it sees one moment of the collection throughout). It says how
-- far it has come as notices: 'kav_invarianter regel NAME I/N' as each rule
-- begins, and 'kav_invarianter gjenstander N/M' as dwh_lik_graf goes through
-- the objects.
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

-- dwh_lik_graf: every current object's warehouse row as
-- kav_museum_package.dwh_rad computes it from its graph, compared column by
-- column with the row as it stands (the media group, which the warehouse
-- keeps, aside). dwh_rad is what the package writes, so the check can never
-- drift from it; it only reads, so the check locks no row and waits for
-- none. The objects go in batches of p_parti, in id order, each batch said
-- as a notice ('kav_invarianter gjenstander N/M') when it is done to a
-- session that asks (kav_invarianter.framdrift = on, as db/check does); only a
-- batch in which an object cannot be computed at all is taken again object
-- by object (each in a subtransaction of its own, which costs more), to name
-- that object rather than end the check.
CREATE FUNCTION kav_invarianter.dwh_lik_graf(p_parti integer DEFAULT 5000)
RETURNS TABLE (id bigint, detalj text)
LANGUAGE plpgsql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_alle bigint[];
  v_parti bigint[];
  v_fra integer := 1;
  v_oid bigint;
  v_ids bigint[];
  v_tekster text[];
BEGIN
  v_alle := ARRAY(SELECT g.objectid FROM kav_invarianter.gjeldende_objekter() g ORDER BY g.objectid);
  WHILE v_fra <= coalesce(array_length(v_alle, 1), 0) LOOP
    v_parti := v_alle[v_fra : v_fra + p_parti - 1];
    -- The findings are gathered before any is returned: a batch that fails
    -- half way gives none of its own twice.
    BEGIN
      SELECT coalesce(array_agg(a.id), '{}'), coalesce(array_agg(a.detalj), '{}')
        INTO v_ids, v_tekster FROM kav_invarianter.dwh_avvik(v_parti) a;
    EXCEPTION WHEN OTHERS THEN
      v_ids := '{}';
      v_tekster := '{}';
      FOREACH v_oid IN ARRAY v_parti LOOP
        BEGIN
          SELECT v_ids || coalesce(array_agg(a.id), '{}'), v_tekster || coalesce(array_agg(a.detalj), '{}')
            INTO v_ids, v_tekster FROM kav_invarianter.dwh_avvik(ARRAY[v_oid]) a;
        EXCEPTION WHEN OTHERS THEN
          v_ids := v_ids || v_oid;
          v_tekster := v_tekster || format('Lagerraden kan ikke regnes ut av hendelsesgrafen: %s', SQLERRM);
        END;
      END LOOP;
    END;
    RETURN QUERY SELECT u.id, u.detalj FROM unnest(v_ids, v_tekster) u(id, detalj);
    v_fra := v_fra + p_parti;
    IF current_setting('kav_invarianter.framdrift', true) = 'on' THEN
      RAISE NOTICE 'kav_invarianter gjenstander %/%', least(v_fra - 1, array_length(v_alle, 1)),
        array_length(v_alle, 1);
    END IF;
  END LOOP;
END
$$;

-- The objects of p_oids whose warehouse row differs from what dwh_rad
-- computes, each with what differs.
CREATE FUNCTION kav_invarianter.dwh_avvik(p_oids bigint[])
RETURNS TABLE (id bigint, detalj text)
LANGUAGE sql
STABLE
SET search_path = kav_museum, pg_temp
AS $$
  SELECT g.objectid,
         CASE WHEN f.objectid IS NULL THEN
           'Gjenstanden har ingen rad i lageret (dwh_klassifikasjon_morlend).'
         ELSE
           'Lagerraden avviker fra hendelsesgrafen: ' ||
           (SELECT string_agg(format('%s er %s, skal være %s', k,
                                     coalesce(quote_literal(left(f.rad ->> k, 200)), 'NULL'),
                                     coalesce(quote_literal(left(n.rad ->> k, 200)), 'NULL')),
                              '; ' ORDER BY k)
              FROM jsonb_object_keys(n.rad) k
             WHERE (f.rad -> k) IS DISTINCT FROM (n.rad -> k)) || '.'
         END
    FROM unnest(p_oids) g(objectid)
    CROSS JOIN LATERAL (SELECT to_jsonb(kav_museum_package.dwh_rad(g.objectid)) - 'mediagruppe_enhets_id' AS rad) n
    LEFT JOIN LATERAL (SELECT d.objectid, to_jsonb(d) - 'mediagruppe_enhets_id' AS rad
                         FROM dwh_klassifikasjon_morlend d WHERE d.objectid = g.objectid) f ON true
   WHERE f.rad IS DISTINCT FROM n.rad
   ORDER BY g.objectid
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
DECLARE
  -- In the order of their names, which is the order of the answer.
  v_regler constant text[] := ARRAY['avsluttet_i_dwh', 'dwh_lik_graf', 'erstattet_av_gjenstand',
    'forberedt_transaksjon', 'museumsnr_finnes', 'museumsnr_unikt', 'relasjon_uten_rad',
    'sted_en_forelder', 'sted_i_seg_selv', 'strekkode_en_ting'];
  v_i integer;
BEGIN
  IF NOT pg_has_role(session_user, 'kav_metadata_admin', 'MEMBER') THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = 'Bare administratorer kan kontrollere reglene for samlingens data.';
  END IF;
  FOR v_i IN 1 .. array_length(v_regler, 1) LOOP
    IF current_setting('kav_invarianter.framdrift', true) = 'on' THEN
      RAISE NOTICE 'kav_invarianter regel % %/%', v_regler[v_i], v_i, array_length(v_regler, 1);
    END IF;
    RETURN QUERY EXECUTE format('SELECT %L::text, x.id, x.detalj FROM kav_invarianter.%I() x ORDER BY 2, 3',
                                v_regler[v_i], v_regler[v_i]);
  END LOOP;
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
