-- The collection's check only reads: the warehouse row is computed by
-- kav_museum_package.dwh_rad, which dwh_rekn writes and the check compares,
-- object batch by object batch, with a notice of how far it has come. The
-- check's former dwh_lik_graf() (which recomputed every row under its lock)
-- goes; the definitions make the new routines. They belong to the museum
-- package's owner, as every routine of these packages (given in a loop in
-- db/schema, which an upgrade does not repeat), and to nobody else.
DROP FUNCTION kav_invarianter.dwh_lik_graf();
ALTER FUNCTION kav_museum_package.dwh_rad(bigint) OWNER TO kav_museum_eigar;
ALTER FUNCTION kav_invarianter.dwh_lik_graf(integer) OWNER TO kav_museum_eigar;
ALTER FUNCTION kav_invarianter.dwh_avvik(bigint[]) OWNER TO kav_museum_eigar;
REVOKE ALL ON FUNCTION kav_museum_package.dwh_rad(bigint), kav_invarianter.dwh_lik_graf(integer),
  kav_invarianter.dwh_avvik(bigint[]) FROM PUBLIC;
