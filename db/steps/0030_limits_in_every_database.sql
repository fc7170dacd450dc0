-- A user's limits go with his login to every database of the server. They
-- were set for the program's database only (ALTER ROLE ... IN DATABASE), so
-- on the server's maintenance database postgres, or any other a login may
-- reach, a reader ran statements with no time limit, held a transaction open
-- for ever and wrote temporary files without bound. gi_grenser now gives
-- each figure to the login role in every database as well (the program's
-- own setting stays, and wins there), and is given anew to every user.

-- Gives a user of the program the figures of kav_brukar_admin.grenser that
-- fit his roles, in this database and in every other database of the server
-- he may log on to (the maintenance database postgres among them), where
-- his login would otherwise take no limit at all. Runs as kav_brukar_skapar,
-- which may change a login role's settings; for administrators (ny_brukar)
-- and the database administrator, not granted to anyone.
CREATE OR REPLACE FUNCTION kav_brukar_admin.gi_grenser(p_usr text)
RETURNS void
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_rolle oid;
  v_skrivar boolean;
  r record;
BEGIN
  PERFORM kav_brukar_admin.krev_administrator('Bare administrator kan sette grensene for en bruker.');
  SELECT oid INTO v_rolle FROM pg_roles WHERE rolname = p_usr AND rolcanlogin AND NOT rolsuper;
  IF NOT FOUND OR NOT pg_has_role(v_rolle, 'kav_les', 'MEMBER') THEN
    RAISE EXCEPTION USING ERRCODE = 'undefined_object',
      MESSAGE = format('Det finnes ingen bruker "%s" av programmet.', coalesce(p_usr, '(tom)'));
  END IF;
  v_skrivar := pg_has_role(v_rolle, 'kav_skriv', 'MEMBER');
  FOR r IN SELECT g.innstilling, CASE WHEN v_skrivar THEN g.skrivar ELSE g.lesar END AS verdi
             FROM kav_brukar_admin.grenser g
            WHERE g.innstilling IN ('connection_limit', 'statement_timeout', 'temp_file_limit',
                                    'idle_in_transaction_session_timeout')
            ORDER BY g.innstilling LOOP
    IF r.innstilling = 'connection_limit' THEN
      EXECUTE format('ALTER ROLE %I CONNECTION LIMIT %s', p_usr, coalesce(r.verdi::integer, -1));
    ELSIF r.verdi IS NULL THEN
      EXECUTE format('ALTER ROLE %I IN DATABASE %I RESET %I', p_usr, current_database(), r.innstilling);
      EXECUTE format('ALTER ROLE %I RESET %I', p_usr, r.innstilling);
    ELSE
      EXECUTE format('ALTER ROLE %I IN DATABASE %I SET %I = %L', p_usr, current_database(),
                     r.innstilling, r.verdi);
      EXECUTE format('ALTER ROLE %I SET %I = %L', p_usr, r.innstilling, r.verdi);
    END IF;
  END LOOP;
END
$$;

-- Every user of the program (a login role in kav_les that is no superuser).
SELECT kav_brukar_admin.gi_grenser(rolname)
  FROM pg_roles
 WHERE rolcanlogin AND NOT rolsuper AND pg_has_role(oid, 'kav_les', 'MEMBER')
 ORDER BY rolname;
