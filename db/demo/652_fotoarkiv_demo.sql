-- Demo cards of the photo archive (no media file yet).
INSERT INTO kav_kvimfotoadm.fotoark (annen_arkivident, filnavn, motiv, fotograf, datering, merknad,
                                     registrert_av, registrert_dato) VALUES
  ('FA-1958-001', 'fa_1958_001.tif', 'Magasinbygg Nord under bygging', 'Ukjent', '1958',
   'Glassplatenegativ', 'kav_admin', DATE '2026-02-10'),
  ('FA-1972-014', 'fa_1972_014.tif', 'Utstilling av drakter i hovedsalen', 'Ingrid Lie', '1972',
   NULL, 'kav_admin', DATE '2026-02-10'),
  ('FA-1990-203', 'fa_1990_203.tif', 'Flytting av gjenstander til nytt magasin', 'Per Dahl', 'ca. 1990',
   'Fargedias', 'kav_admin', DATE '2026-02-11');
