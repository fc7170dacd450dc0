-- The demo logins' roles that the packages make: the ordinary user and the
-- administrator edit objects in the main object viewer.
GRANT kavr_morlend_rediger TO kav_bruker, kav_admin;
-- The limits of kav_brukar_admin.grenser, as a museum's users get them.
SELECT kav_brukar_admin.gi_grenser(u) FROM unnest(ARRAY['kav_admin', 'kav_bruker', 'kav_lesar']) u;
