-- Package kav_brukar_admin: administrators add users and groups.
--
-- A user is a login role of the cluster, a row of the saved lists' user
-- register (lister__brukarar) with his groups there, and his own saved-list
-- root, made at once (the client makes "Navigator" and "Sist brukt" below it
-- at his first start). A group is a row of lister__grupper with its members.
--
-- Rights. Only members of kav_metadata_admin are granted the package, and
-- each routine checks session_user first. No login role may create roles: in
-- this server a role that may (CREATEROLE) may also grant itself any role but
-- the superuser's, the server's own programs and files included. The login
-- role is made by ny_brukar as kav_brukar_skapar, a role nobody logs on as
-- whose only right is to create roles and which owns nothing else; it gives
-- the new role kav_les and the roles listed in kav_brukar_admin.roller (the
-- application's own), and refuses every other. What the caller cannot write
-- himself, the user register and the root directory, goes through definer
-- routines: brukar_registrer here (as kav_brukar_eigar, a role nobody logs on
-- as), which in turn may call only lister__pakke.brukar_ny and gruppe_ny (as
-- the lists' owner).
--
-- The password reaches the server only as a SCRAM-SHA-256 verifier made by
-- the client, never as the password itself, so neither the statement log nor
-- the client's trace ever holds it.
SET search_path TO kav_museum, public;

DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kav_brukar_eigar') THEN
    CREATE ROLE kav_brukar_eigar NOLOGIN;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kav_brukar_skapar') THEN
    CREATE ROLE kav_brukar_skapar NOLOGIN CREATEROLE;
  END IF;
END
$$;
COMMENT ON ROLE kav_brukar_skapar IS
  'Makes the users'' login roles, through kav_brukar_admin.ny_brukar alone; nobody logs on as it.';

-- Group ids come from a sequence from now on (the demo rows set theirs).
CREATE SEQUENCE lister__grupper_seq;
SELECT setval('lister__grupper_seq', greatest((SELECT max(gruppe_id) FROM lister__grupper), 100));
ALTER SEQUENCE lister__grupper_seq OWNER TO kav_lister_eigar;
ALTER SEQUENCE lister__grupper_seq OWNED BY lister__grupper.gruppe_id;
ALTER TABLE lister__grupper ALTER COLUMN gruppe_id SET DEFAULT nextval('lister__grupper_seq');
REVOKE ALL ON SEQUENCE lister__grupper_seq FROM PUBLIC, kav_les, kav_skriv;

-- ---------------------------------------------------------------------------
-- The lists' side, as the lists' owner.

-- Registers a user that has no row yet, with his groups, and makes his root
-- (named as he is, private); answers the root's id.
CREATE FUNCTION lister__pakke.brukar_ny(p_usr text, p_namn text, p_grupper integer[])
RETURNS integer
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_ukjend integer;
  v_rot integer;
BEGIN
  IF NOT lister__pakke.er_administrator() THEN
    PERFORM lister__pakke.nekt('Bare administrator kan legge til brukere.');
  END IF;
  IF coalesce(p_usr, '') = '' OR coalesce(btrim(p_namn), '') = '' THEN
    RAISE EXCEPTION USING ERRCODE = 'null_value_not_allowed', MESSAGE = 'Brukeren må ha brukernavn og navn.';
  END IF;
  SELECT g INTO v_ukjend FROM unnest(p_grupper) g
  WHERE g IS NULL OR NOT EXISTS (SELECT 1 FROM lister__grupper r WHERE r.gruppe_id = g) LIMIT 1;
  IF FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'foreign_key_violation',
      MESSAGE = format('Gruppe %s finnes ikke.', coalesce(v_ukjend::text, '(tom)'));
  END IF;
  INSERT INTO lister__brukarar (usr, namn) VALUES (p_usr, btrim(p_namn)) ON CONFLICT DO NOTHING;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'unique_violation',
      MESSAGE = format('Brukeren "%s" finnes allerede i brukerregisteret.', p_usr);
  END IF;
  INSERT INTO lister__brukar_gruppe (usr, gruppe_id)
  SELECT DISTINCT p_usr, g FROM unnest(p_grupper) g;
  -- A user who already owns top directories (given to him before he was
  -- registered) gets one more, marked as his own.
  INSERT INTO lister__katalog (forelder_id, namn, usr, gruppe_id, modus, brukarrot)
  VALUES (0, btrim(p_namn), p_usr, NULL, 0,
          NOT EXISTS (SELECT 1 FROM lister__katalog k WHERE k.usr = p_usr AND k.brukarrot))
  RETURNING katalog_id INTO v_rot;
  RETURN v_rot;
END
$$;

-- Makes a group of the given users (each must be registered); answers its id.
CREATE FUNCTION lister__pakke.gruppe_ny(p_namn text, p_brukarar text[])
RETURNS integer
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_ukjend text;
  v_id integer;
BEGIN
  IF NOT lister__pakke.er_administrator() THEN
    PERFORM lister__pakke.nekt('Bare administrator kan legge til grupper.');
  END IF;
  IF coalesce(btrim(p_namn), '') = '' THEN
    RAISE EXCEPTION USING ERRCODE = 'null_value_not_allowed', MESSAGE = 'Gruppen må ha et navn.';
  END IF;
  SELECT u INTO v_ukjend FROM unnest(p_brukarar) u
  WHERE u IS NULL OR NOT EXISTS (SELECT 1 FROM lister__brukarar b WHERE b.usr = u) LIMIT 1;
  IF FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'foreign_key_violation',
      MESSAGE = format('Brukeren "%s" finnes ikke i brukerregisteret.', coalesce(v_ukjend, '(tom)'));
  END IF;
  INSERT INTO lister__grupper (gruppe) VALUES (btrim(p_namn)) ON CONFLICT (gruppe) DO NOTHING
  RETURNING gruppe_id INTO v_id;
  IF v_id IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'unique_violation',
      MESSAGE = format('Gruppen "%s" finnes allerede.', btrim(p_namn));
  END IF;
  INSERT INTO lister__brukar_gruppe (usr, gruppe_id)
  SELECT DISTINCT u, v_id FROM unnest(p_brukarar) u;
  RETURN v_id;
END
$$;

ALTER FUNCTION lister__pakke.brukar_ny(text, text, integer[]) OWNER TO kav_lister_eigar;
ALTER FUNCTION lister__pakke.gruppe_ny(text, text[]) OWNER TO kav_lister_eigar;
REVOKE ALL ON FUNCTION lister__pakke.brukar_ny(text, text, integer[]), lister__pakke.gruppe_ny(text, text[])
  FROM PUBLIC;

-- ---------------------------------------------------------------------------
-- The package.
CREATE SCHEMA kav_brukar_admin;

-- The roles a new user may be given besides kav_les, as the window offers them.
-- Editing objects in the main object viewer (its writing routines and the
-- warehouse refresh at its save) is a role of its own, besides writing.
CREATE TABLE kav_brukar_admin.roller (
  rolle       name PRIMARY KEY,
  beskrivelse text NOT NULL,
  sortering   integer NOT NULL
);
INSERT INTO kav_brukar_admin.roller VALUES
  ('kav_skriv', 'Kan endre samlingen', 1),
  ('kavr_morlend_rediger', 'Kan redigere gjenstander i magasinet', 2),
  ('kav_metadata_admin', 'Administrator', 3);

-- The check every routine of the package makes first. It runs as its
-- caller (no definer rights of its own), so granting it to the
-- administrators, for ny_brukar, gives nobody anything.
CREATE FUNCTION kav_brukar_admin.krev_administrator(p_melding text)
RETURNS void
LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  IF NOT pg_has_role(session_user, 'kav_metadata_admin', 'MEMBER') THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege', MESSAGE = p_melding;
  END IF;
END
$$;

-- Registers a login role in the user register with his groups and makes his
-- root; answers the root. The role must exist, log on, be no superuser and
-- not be registered yet; so this also takes in a user made by hand. He is a
-- person of the collection at once (the one named by his logon name, made
-- when missing), so that his first revision saved names him as its reviser.
CREATE FUNCTION kav_brukar_admin.brukar_registrer(p_usr text, p_namn text, p_grupper integer[])
RETURNS integer
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  v_rot integer;
BEGIN
  PERFORM kav_brukar_admin.krev_administrator('Bare administrator kan legge til brukere.');
  IF NOT EXISTS (SELECT 1 FROM pg_roles r WHERE r.rolname = p_usr AND r.rolcanlogin AND NOT r.rolsuper) THEN
    RAISE EXCEPTION USING ERRCODE = 'undefined_object',
      MESSAGE = format('Det finnes ingen bruker "%s" som kan logge på.', coalesce(p_usr, '(tom)'));
  END IF;
  v_rot := lister__pakke.brukar_ny(p_usr, p_namn, coalesce(p_grupper, '{}'));
  PERFORM kav_museum_package.registrer_brukar_person(p_usr, p_namn);
  RETURN v_rot;
END
$$;

-- What one user's sessions may take. The server gives a role's settings to
-- that role's own sessions only, never to the members of a group role, so
-- every user's login role holds them itself: ny_brukar gives them to a new
-- user, db/install to the first administrator and the upgrade that brought
-- them to every user there was. The figures are the rows below, one column
-- for readers (no kav_skriv) and one for writers and administrators; NULL
-- sets nothing. Besides the server's settings, media_per_dag bounds what a
-- writer uploads into the media store's server files a day
-- (media_file_utilities.write_to_file reads it). A database administrator reads a user's own with \drds in
-- psql, changes them with ALTER ROLE ... IN DATABASE ... SET (CONNECTION
-- LIMIT for the connections, which holds in every database of the server),
-- or changes a row here and gives it anew with gi_grenser.
-- docs/operations.md says why each figure is what it is.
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
-- fit his roles, in this database and in every other database of the server
-- he may log on to (the maintenance database postgres among them), where
-- his login would otherwise take no limit at all. Runs as kav_brukar_skapar,
-- which may change a login role's settings; for administrators (ny_brukar)
-- and the database administrator, not granted to anyone.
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
      EXECUTE format('ALTER ROLE %I RESET %I', p_usr, r.innstilling);
    ELSE
      EXECUTE format('ALTER ROLE %I IN DATABASE %I SET %I = %L', p_usr, current_database(),
                     r.innstilling, r.verdi);
      EXECUTE format('ALTER ROLE %I SET %I = %L', p_usr, r.innstilling, r.verdi);
    END IF;
  END LOOP;
END
$$;

-- Makes a user: the login role with the password's SCRAM verifier, kav_les
-- and the roles asked for (of kav_brukar_admin.roller), then his register
-- row, groups and root (brukar_registrer). Runs as kav_brukar_skapar.
CREATE PROCEDURE kav_brukar_admin.ny_brukar(OUT p_katalog_id integer, p_usr text, p_namn text,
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

-- Makes a group of registered users; answers its id.
CREATE FUNCTION kav_brukar_admin.ny_gruppe(p_namn text, p_brukarar text[])
RETURNS integer
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  PERFORM kav_brukar_admin.krev_administrator('Bare administrator kan legge til grupper.');
  RETURN lister__pakke.gruppe_ny(p_namn, coalesce(p_brukarar, '{}'));
END
$$;

COMMENT ON SCHEMA kav_brukar_admin IS
  'Users and groups, for administrators: ny_brukar, brukar_registrer, ny_gruppe; the roles a user may get in roller; the limits a user gets in grenser (gi_grenser).';

ALTER SCHEMA kav_brukar_admin OWNER TO kav_brukar_eigar;
ALTER TABLE kav_brukar_admin.roller OWNER TO kav_brukar_eigar;
ALTER FUNCTION kav_brukar_admin.krev_administrator(text) OWNER TO kav_brukar_eigar;
ALTER FUNCTION kav_brukar_admin.brukar_registrer(text, text, integer[]) OWNER TO kav_brukar_eigar;
ALTER PROCEDURE kav_brukar_admin.ny_brukar(text, text, text, text[], integer[]) OWNER TO kav_brukar_skapar;
ALTER TABLE kav_brukar_admin.grenser OWNER TO kav_brukar_eigar;
ALTER FUNCTION kav_brukar_admin.gi_grenser(text) OWNER TO kav_brukar_skapar;
ALTER FUNCTION kav_brukar_admin.ny_gruppe(text, text[]) OWNER TO kav_brukar_eigar;

-- The role maker reads the roles a user may be given and registers him.
GRANT USAGE ON SCHEMA kav_brukar_admin TO kav_brukar_skapar;
GRANT SELECT ON kav_brukar_admin.roller TO kav_brukar_skapar;
GRANT EXECUTE ON FUNCTION kav_brukar_admin.brukar_registrer(text, text, integer[]),
  kav_brukar_admin.krev_administrator(text) TO kav_brukar_skapar;
-- It gives a user his limits: temp_file_limit is a setting only a superuser
-- or a role granted it may set.
GRANT SELECT ON kav_brukar_admin.grenser TO kav_brukar_skapar;
GRANT SET ON PARAMETER temp_file_limit TO kav_brukar_skapar;

-- The owner reaches the lists' side only through the two routines above.
GRANT USAGE ON SCHEMA lister__pakke TO kav_brukar_eigar;
GRANT EXECUTE ON FUNCTION lister__pakke.brukar_ny(text, text, integer[]), lister__pakke.gruppe_ny(text, text[])
  TO kav_brukar_eigar;

REVOKE ALL ON ALL ROUTINES IN SCHEMA kav_brukar_admin FROM PUBLIC;
REVOKE ALL ON kav_brukar_admin.roller FROM PUBLIC;
REVOKE ALL ON kav_brukar_admin.grenser FROM PUBLIC;
-- The media store counts uploads against media_per_dag.
GRANT USAGE ON SCHEMA kav_brukar_admin TO kav_media_eigar;
GRANT SELECT ON kav_brukar_admin.grenser TO kav_media_eigar;
GRANT USAGE ON SCHEMA kav_brukar_admin TO kav_metadata_admin;
GRANT SELECT ON kav_brukar_admin.roller TO kav_metadata_admin;
GRANT EXECUTE ON ROUTINE kav_brukar_admin.brukar_registrer(text, text, integer[]),
  kav_brukar_admin.ny_brukar(OUT integer, text, text, text, text[], integer[]),
  kav_brukar_admin.ny_gruppe(text, text[]),
  kav_brukar_admin.krev_administrator(text)
  TO kav_metadata_admin;
