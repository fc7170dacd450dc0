-- The demo's literature: a record that has no fields yet, which the
-- bibliography viewer's tests open.
INSERT INTO kav_museum.bibl_litt (registrert, merknad) VALUES (date '2024-05-02', 'Ny post uten felt');
