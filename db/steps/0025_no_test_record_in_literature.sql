-- The literature record "Ny post uten felt" was a test record that every
-- database got; it goes where nobody has touched it (no fields, not locked
-- or logged, as it was made). The demo makes its own.
DELETE FROM kav_museum.bibl_litt b
 WHERE b.merknad = 'Ny post uten felt' AND b.registrert = date '2024-05-02'
   AND b."logg#laast" = 'N' AND b."logg#bruker" IS NULL AND b."logg#dato" IS NULL
   AND NOT EXISTS (SELECT 1 FROM kav_museum.bibl_litt_felt f WHERE f.bibl_id = b.bibl_id);
