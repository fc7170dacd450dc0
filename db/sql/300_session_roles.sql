-- session_roles: the roles the logged-on user holds, as the client asks for
-- them ("select role from session_roles where role = upper(...)").
-- Granted roles are inherited here (no "set role" is needed), so every group
-- role whose privileges the user has counts as enabled. Login roles are users,
-- not roles, and the server's own pg_* roles are left out. Names are upper
-- case, as the client compares them with upper(...).
-- A superuser has the privileges of every role and so lists them all.
CREATE VIEW kav_museum.session_roles AS
SELECT upper(r.rolname::text) AS role
FROM pg_catalog.pg_roles r
WHERE NOT r.rolcanlogin
  AND r.rolname !~ '^pg_'
  AND pg_catalog.pg_has_role(current_user, r.oid, 'USAGE');

COMMENT ON VIEW kav_museum.session_roles IS
  'Roles whose privileges the current user has (inherited), upper case.';

-- The schema's default privileges would offer writes on the view; it is read only.
REVOKE ALL ON kav_museum.session_roles FROM kav_les, kav_skriv;
GRANT SELECT ON kav_museum.session_roles TO PUBLIC;
