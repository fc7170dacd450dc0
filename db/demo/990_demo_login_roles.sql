-- The demo logins' roles that the packages make: the ordinary user and the
-- administrator edit objects in the main object viewer.
GRANT kavr_morlend_rediger TO kav_bruker, kav_admin;
