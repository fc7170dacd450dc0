-- What one user's sessions may take: the figures in kav_brukar_admin.grenser,
-- given to each user's own login role (a group role's settings reach no
-- member) by gi_grenser, which ny_brukar now calls for every new user; here
-- to every user there is. Temporary tables only for the program's users.

CREATE TABLE kav_brukar_admin.grenser (
  innstilling text PRIMARY KEY
    CHECK (innstilling IN ('connection_limit', 'statement_timeout', 'temp_file_limit',
                           'idle_in_transaction_session_timeout', 'media_per_dag')),
  lesar       text,
  skrivar     text,
  grunn       text NOT NULL
);
INSERT INTO kav_brukar_admin.grenser VALUES
  ('connection_limit', '25', '25',
   'Programmet har om lag fire forbindelser oppe; dette gir plass til noen vinduer og program samtidig.'),
  ('statement_timeout', '10min', NULL,
   'Et søk eller en rapport fra en leser stanses etter ti minutter.'),
  ('temp_file_limit', '1GB', '10GB',
   'Midlertidige filer (sortering, hashing) for én sesjon.'),
  ('idle_in_transaction_session_timeout', '12h', '12h',
   'En ulagret endring i et vindu overlever en arbeidsdag; en glemt sesjon som holder låser, avsluttes om kvelden.'),
  ('media_per_dag', NULL, '20GB',
   'Det en bruker kan laste opp til mediefilene på én dag; en vanlig dags fotografering er langt mindre.');

-- Gives a user of the program the figures of kav_brukar_admin.grenser that
-- fit his roles, in this database. Runs as kav_brukar_skapar, which may
-- change a login role's settings; for administrators (ny_brukar) and the
-- database administrator, not granted to anyone.
CREATE FUNCTION kav_brukar_admin.gi_grenser(p_usr text)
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
    ELSE
      EXECUTE format('ALTER ROLE %I IN DATABASE %I SET %I = %L', p_usr, current_database(),
                     r.innstilling, r.verdi);
    END IF;
  END LOOP;
END
$$;

ALTER TABLE kav_brukar_admin.grenser OWNER TO kav_brukar_eigar;
ALTER FUNCTION kav_brukar_admin.gi_grenser(text) OWNER TO kav_brukar_skapar;
REVOKE ALL ON kav_brukar_admin.grenser FROM PUBLIC;
REVOKE ALL ON FUNCTION kav_brukar_admin.gi_grenser(text) FROM PUBLIC;
GRANT SELECT ON kav_brukar_admin.grenser TO kav_brukar_skapar;
GRANT SET ON PARAMETER temp_file_limit TO kav_brukar_skapar;
GRANT USAGE ON SCHEMA kav_brukar_admin TO kav_media_eigar;
GRANT SELECT ON kav_brukar_admin.grenser TO kav_media_eigar;

CREATE OR REPLACE PROCEDURE kav_brukar_admin.ny_brukar(OUT p_katalog_id integer, p_usr text, p_namn text,
                                            p_passord text, p_roller text[], p_grupper integer[])
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_rolle text;
BEGIN
  PERFORM kav_brukar_admin.krev_administrator('Bare administrator kan legge til brukere.');
  IF p_usr IS NULL OR p_usr !~ '^[a-z][a-z0-9_]{0,62}$' OR p_usr LIKE 'pg\_%' THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value',
      MESSAGE = 'Brukernavnet kan bare ha små bokstaver a-z, sifre og understrek, og må begynne med en bokstav.';
  END IF;
  IF coalesce(btrim(p_namn), '') = '' THEN
    RAISE EXCEPTION USING ERRCODE = 'null_value_not_allowed', MESSAGE = 'Brukeren må ha et navn.';
  END IF;
  IF p_passord IS NULL
     OR p_passord !~ '^SCRAM-SHA-256\$[0-9]+:[A-Za-z0-9+/=]+\$[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$' THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value',
      MESSAGE = 'Passordet må sendes som en SCRAM-SHA-256-nøkkel.';
  END IF;
  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = p_usr) THEN
    RAISE EXCEPTION USING ERRCODE = 'duplicate_object', MESSAGE = format('Brukeren "%s" finnes allerede.', p_usr);
  END IF;
  SELECT r INTO v_rolle FROM unnest(p_roller) r
  WHERE r IS NULL OR NOT EXISTS (SELECT 1 FROM kav_brukar_admin.roller t WHERE t.rolle = r) LIMIT 1;
  IF FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = format('Rollen "%s" kan ikke gis her.', coalesce(v_rolle, '(tom)'));
  END IF;
  BEGIN
    EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L', p_usr, p_passord);
  EXCEPTION WHEN insufficient_privilege THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = 'Du har ikke rett til å opprette brukere i databasen.';
  END;
  EXECUTE format('GRANT kav_les TO %I', p_usr);
  FOR v_rolle IN SELECT DISTINCT r FROM unnest(p_roller) r LOOP
    EXECUTE format('GRANT %I TO %I', v_rolle, p_usr);
  END LOOP;
  PERFORM kav_brukar_admin.gi_grenser(p_usr);
  p_katalog_id := kav_brukar_admin.brukar_registrer(p_usr, p_namn, p_grupper);
END
$$;

COMMENT ON SCHEMA kav_brukar_admin IS
  'Users and groups, for administrators: ny_brukar, brukar_registrer, ny_gruppe; the roles a user may get in roller; the limits a user gets in grenser (gi_grenser).';

DO $$
BEGIN
  EXECUTE format('REVOKE TEMPORARY ON DATABASE %I FROM PUBLIC', current_database());
  EXECUTE format('GRANT TEMPORARY ON DATABASE %I TO kav_les', current_database());
END
$$;

-- Every user of the program (a login role in kav_les that is no superuser).
SELECT kav_brukar_admin.gi_grenser(rolname)
  FROM pg_roles
 WHERE rolcanlogin AND NOT rolsuper AND pg_has_role(oid, 'kav_les', 'MEMBER')
 ORDER BY rolname;
