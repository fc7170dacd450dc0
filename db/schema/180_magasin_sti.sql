SET search_path TO kav_museum, public;

-- The storage path of every storage place: one row per place with the text of
-- each level above and including it.
CREATE VIEW v_magasin_sti AS
WITH RECURSIVE sti AS (
  SELECT s.stedid, s.stedid AS node, 0 AS opp
  FROM sted s JOIN stedstyper t ON t.stedstype = s.stedstype AND t.er_magasin = '1'
  UNION ALL
  SELECT sti.stedid, r.til_id, sti.opp + 1
  FROM sti JOIN relasjon r ON r.fra_id = sti.node AND r.typerelasjon = 'del av'
  WHERE sti.opp < 20
)
SELECT sti.stedid,
       -- Only buildings and boxes carry their type (",BYGNING", ",BOKS"): the
       -- revision search finds the other levels by their text alone.
       string_agg(s.stedtekst || CASE WHEN s.stedstype IN ('BYGNING', 'BOKS') THEN ',' || s.stedstype ELSE '' END,
                  '/' ORDER BY sti.opp DESC) AS mag_plassering,
       max(s.stedtekst) FILTER (WHERE s.stedstype = 'BYGNING') AS mag_bygning,
       max(s.stedtekst) FILTER (WHERE s.stedstype = 'ROM') AS mag_rom,
       max(s.stedtekst) FILTER (WHERE s.stedstype = 'OMRAADE') AS mag_omraade,
       max(s.stedtekst) FILTER (WHERE s.stedstype = 'MAGASIN') AS mag_magasin,
       max(s.stedtekst) FILTER (WHERE s.stedstype = 'REOL') AS mag_reol,
       max(s.stedtekst) FILTER (WHERE s.stedstype = 'SEKSJON') AS mag_seksjon,
       max(s.stedtekst) FILTER (WHERE s.stedstype = 'HYLLE') AS mag_hylle,
       max(s.stedtekst) FILTER (WHERE s.stedstype = 'BOKS') AS mag_boks
FROM sti JOIN sted s ON s.stedid = sti.node
GROUP BY sti.stedid;
COMMENT ON VIEW v_magasin_sti IS 'Storage path of each storage place, top first (the level texts joined by "/", a building as "stedtekst,BYGNING" and a box as "stedtekst,BOKS"), and the place at each level.';
