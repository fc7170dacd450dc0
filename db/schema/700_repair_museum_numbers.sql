-- Repair: warehouse rows that lost their museum number to a label.
--
-- The first label of an object used to put its barcode on an identifier
-- event of its own, and the warehouse row was then computed from that event
-- as if it were the object's number assignment: museumsnr and unr became
-- empty at the next refresh of the row, and the object could no longer be
-- found by its number. The refresh now takes the latest assignment that holds
-- a number; this computes again the rows of the current objects whose latest
-- identifier event holds none. Objects merged or split have no row and get
-- none. Running it again changes nothing.
SET search_path TO kav_museum, public;

DO $$
DECLARE
  v_oid bigint;
BEGIN
  FOR v_oid IN
    SELECT d.objectid
      FROM dwh_klassifikasjon_morlend d
      CROSS JOIN LATERAL (
        SELECT max(h.hid) AS hid
          FROM relasjon r JOIN hendelser h ON h.hid = r.til_id
         WHERE r.fra_id = d.objectid AND r.typerelasjon = 'har hendelse'
           AND h.hendelsetype = 'IDENTIFIERASSIGNMENT') siste
     WHERE siste.hid IS NOT NULL
       AND NOT EXISTS (SELECT 1 FROM relasjon m
                        WHERE m.fra_id = siste.hid AND m.typerelasjon = 'har museumsnummer')
       AND NOT EXISTS (SELECT 1 FROM relasjon e
                        WHERE e.fra_id = d.objectid AND e.typerelasjon = 'erstattet av')
     ORDER BY d.objectid
  LOOP
    PERFORM kav_museum_package.dwh_rekn(v_oid);
  END LOOP;
END
$$;
