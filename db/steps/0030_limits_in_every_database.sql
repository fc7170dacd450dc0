-- A user's limits go with his login to every database of the server. They
-- were set for the program's database only (ALTER ROLE ... IN DATABASE), so
-- on the server's maintenance database postgres, or any other a login may
-- reach, a reader ran statements with no time limit, held a transaction open
-- for ever and wrote temporary files without bound. gi_grenser now gives
-- each figure to the login role in every database as well (the program's
-- own setting stays, and wins there), and is given anew to every user.

-- Every user of the program (a login role in kav_les that is no superuser).
SELECT kav_brukar_admin.gi_grenser(rolname)
  FROM pg_roles
 WHERE rolcanlogin AND NOT rolsuper AND pg_has_role(oid, 'kav_les', 'MEMBER')
 ORDER BY rolname;
