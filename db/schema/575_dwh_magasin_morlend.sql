-- The storage viewer's rows: one per storage place with the text of each level
-- above and including it (building, room, area, store, rack, section, shelf,
-- box). A view rather than a kept table, so no place can be made or moved
-- without its row following (the moves in 541 change only relations), and the
-- viewer can never change it.
--
-- The walk is a lateral subquery per place that climbs only that place's
-- 'del av' relations, each step an index lookup: a lookup of one stedid costs
-- the depth of the tree, never its size (v_magasin_sti walks every place
-- before it filters). It climbs the whole path however deep (boxes may lie in
-- boxes), and stops where a place would come round again, so a ring in the
-- relations cannot hang it.
--
-- It runs with the caller's rights (security_invoker): a reader sees the
-- places he may read, nothing more. Nobody writes through it.
SET search_path TO kav_museum, public;

CREATE VIEW dwh_magasin_morlend WITH (security_invoker = true) AS
SELECT s.stedid, n.bygning, n.rom, n.omraade, n.magasin, n.reol, n.seksjon, n.hylle, n.boks
FROM sted s
JOIN stedstyper t ON t.stedstype = s.stedstype AND t.er_magasin = '1'
CROSS JOIN LATERAL (
  WITH RECURSIVE sti AS (
    SELECT s.stedtekst, s.stedstype, s.stedid AS node, 0 AS opp
    UNION ALL
    SELECT p.stedtekst, p.stedstype, p.stedid, sti.opp + 1
    FROM sti
    JOIN relasjon r ON r.fra_id = sti.node AND r.typerelasjon = 'del av'
    JOIN sted p ON p.stedid = r.til_id
  ) CYCLE node SET i_ring USING besokt
  SELECT max(sti.stedtekst) FILTER (WHERE sti.stedstype = 'BYGNING') AS bygning,
         max(sti.stedtekst) FILTER (WHERE sti.stedstype = 'ROM') AS rom,
         max(sti.stedtekst) FILTER (WHERE sti.stedstype = 'OMRAADE') AS omraade,
         max(sti.stedtekst) FILTER (WHERE sti.stedstype = 'MAGASIN') AS magasin,
         max(sti.stedtekst) FILTER (WHERE sti.stedstype = 'REOL') AS reol,
         max(sti.stedtekst) FILTER (WHERE sti.stedstype = 'SEKSJON') AS seksjon,
         max(sti.stedtekst) FILTER (WHERE sti.stedstype = 'HYLLE') AS hylle,
         max(sti.stedtekst) FILTER (WHERE sti.stedstype = 'BOKS') AS boks
  FROM sti
  WHERE NOT sti.i_ring
) n;
COMMENT ON VIEW dwh_magasin_morlend IS
  'Each storage place with the text of its building, room, area, store, rack, section, shelf and box (its own level included); read only.';

-- A read view.
REVOKE ALL ON dwh_magasin_morlend FROM PUBLIC, kav_skriv;
GRANT SELECT ON dwh_magasin_morlend TO kav_les;

-- The storage viewer shows the places (KAV_MUSEUM.STED) before the generic
-- viewer does. Its package is recorded under the module's file name first, as
-- the generic viewer's is, so the registry's trigger does not name it.
SET search_path TO kav_metadata, public;

INSERT INTO app__pakke (pakke_namn, reg_prosedyre, katalog)
VALUES ('KAVMagasinPackage.bpl', 'RegisterPackage', '{app}');
INSERT INTO app__viewer (viewer_namn, prioritet) VALUES ('TKAVMagasinViewer', 1);
INSERT INTO app__viewer_pakke (viewer_id, pakke_id) VALUES ('TKAVMagasinViewer', 'KAVMAGASINPACKAGE.BPL');
INSERT INTO app__viewer_tabell (viewer_id, tabell_id) VALUES ('TKAVMagasinViewer', 111);

RESET search_path;
