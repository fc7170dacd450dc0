-- Package kav_museum_systemsak: new museum system cases. new_sak inserts a
-- case with the next number of the table's sequence (so two users get two
-- numbers), registered today, and hands the number back in V_ID. It commits
-- nothing: the case is the caller's pending insert until the caller commits.
--
-- The routine runs as kav_systemsak_eigar (NOLOGIN, nothing but the insert)
-- for members of kav_skriv, and checks session_user first.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kav_systemsak_eigar') THEN
    CREATE ROLE kav_systemsak_eigar NOLOGIN;
  END IF;
END
$$;
GRANT USAGE ON SCHEMA kav_museum TO kav_systemsak_eigar;
GRANT INSERT ON kav_museum.systemsak TO kav_systemsak_eigar;
GRANT USAGE ON SEQUENCE kav_museum.systemsak_seq TO kav_systemsak_eigar;

CREATE SCHEMA kav_museum_systemsak;
GRANT USAGE ON SCHEMA kav_museum_systemsak TO kav_les;

-- V_ID: what the caller passes is ignored; the new case number comes back.
CREATE PROCEDURE kav_museum_systemsak.new_sak(INOUT v_id bigint)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
BEGIN
  IF NOT pg_has_role(session_user, 'kav_skriv', 'MEMBER') THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = 'Du har ikke rettigheter til å opprette systemsaker.';
  END IF;
  v_id := nextval('kav_museum.systemsak_seq');
  INSERT INTO kav_museum.systemsak (saksnr, innmeldtdato) VALUES (v_id, current_date);
END
$$;

ALTER SCHEMA kav_museum_systemsak OWNER TO kav_systemsak_eigar;
ALTER PROCEDURE kav_museum_systemsak.new_sak(bigint) OWNER TO kav_systemsak_eigar;
REVOKE ALL ON ALL ROUTINES IN SCHEMA kav_museum_systemsak FROM PUBLIC;
GRANT EXECUTE ON PROCEDURE kav_museum_systemsak.new_sak(bigint) TO kav_skriv;
