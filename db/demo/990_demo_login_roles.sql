-- The demo logins' roles that the packages make: the ordinary user and the
-- administrator edit objects in the main object viewer.
GRANT kavr_morlend_rediger TO kav_bruker, kav_admin;
-- The limits of kav_brukar_admin.grenser, as a museum's users get them, but
-- for the number of connections: each demo login stands for many users at
-- once (the load run logs each of its clients on as kav_bruker or kav_lesar,
-- the tests theirs), so theirs is not bounded.
SELECT kav_brukar_admin.gi_grenser(u) FROM unnest(ARRAY['kav_admin', 'kav_bruker', 'kav_lesar']) u;
ALTER ROLE kav_admin CONNECTION LIMIT -1;
ALTER ROLE kav_bruker CONNECTION LIMIT -1;
ALTER ROLE kav_lesar CONNECTION LIMIT -1;
