-- Writers write only what the windows write. The first releases gave
-- kav_skriv INSERT, UPDATE and DELETE on every table of kav_museum (a default
-- privilege of the schema), so any writer could change the event graph by a
-- plain statement past the routines that keep it. Now a writer holds, table
-- by table and column by column, what the windows write directly (the
-- schema's files say why each; tests/db lists them), and the rest changes
-- through the packages, which gain what the windows did by hand: the rows a
-- dataset edits are locked through the museum package, a user's own person
-- is made there, and the warehouse's header photograph follows the links
-- through a helper of the media package. The places (sted) keep their
-- rights here.

SET search_path TO kav_museum, public;

-- ---------------------------------------------------------------------------
-- The museum package (540, 590).

-- The person of the calling user (person.username = his logon name in upper
-- case): the one he has, else a new person of the kind PERSON named I_NAVN
-- (his logon name when empty). A user makes only his own person this way;
-- two sessions of his that ask at once get the same one.
CREATE OR REPLACE FUNCTION kav_museum_package.brukar_person(i_navn text)
RETURNS bigint
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_usr text := upper(session_user);
  v_id bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  SELECT objectid INTO v_id FROM person WHERE username = v_usr;
  IF v_id IS NULL THEN
    INSERT INTO person (navn, username, actortypeid)
    VALUES (coalesce(nullif(btrim(i_navn), ''), v_usr), v_usr,
            kav_museum_package.finn_lag_actortypes('PERSON'))
    ON CONFLICT (username) DO NOTHING
    RETURNING objectid INTO v_id;
    IF v_id IS NULL THEN
      SELECT objectid INTO v_id FROM person WHERE username = v_usr;
    END IF;
  END IF;
  RETURN v_id;
END
$$;
ALTER FUNCTION kav_museum_package.brukar_person(text) OWNER TO kav_museum_eigar;
REVOKE ALL ON FUNCTION kav_museum_package.brukar_person(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION kav_museum_package.brukar_person(text) TO kavr_morlend_rediger;

-- Locks, without waiting, a row of the revision I_HID that the viewer begins
-- to edit: an attribute (I_TABELL 'attributter'), its date
-- ('time_primitive') or its reviser link ('relasjon'). Writers have no right
-- of their own on these tables, so the viewer's datasets lock through here
-- and the routines write. Only a row of that revision is locked, for an
-- editor (as the routines that write it); another session holding the row
-- gives 55P03 at once. Answers the row's id, 0 when it is no longer the
-- revision's (removed by another user).
CREATE OR REPLACE FUNCTION kav_museum_package.laas_revisjonsrad(i_hid bigint, i_tabell text, i_id bigint)
RETURNS bigint
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_museum, pg_temp
AS $$
DECLARE
  v_id bigint;
BEGIN
  PERFORM kav_museum_package.krev_redigering();
  CASE i_tabell
    WHEN 'attributter' THEN
      SELECT a.attributtid INTO v_id FROM attributter a
       WHERE a.attributtid = i_id
         AND EXISTS (SELECT 1 FROM relasjon r WHERE r.fra_id = i_hid AND r.til_id = a.attributtid)
         FOR UPDATE NOWAIT;
    WHEN 'time_primitive' THEN
      SELECT tp.tp_id INTO v_id FROM time_primitive tp
       WHERE tp.tp_id = i_id
         AND EXISTS (SELECT 1 FROM relasjon rs JOIN relasjon rp ON rp.fra_id = rs.til_id
                      WHERE rs.fra_id = i_hid AND rs.typerelasjon = 'har tidsrom'
                        AND rp.til_id = tp.tp_id AND rp.typerelasjon = 'har tidspunkt')
         FOR UPDATE NOWAIT;
    WHEN 'relasjon' THEN
      SELECT r.relasjontypeid INTO v_id FROM relasjon r
       WHERE r.relasjontypeid = i_id AND r.til_id = i_hid AND r.typerelasjon = 'ble klassifisert av'
         FOR UPDATE NOWAIT;
    ELSE
      PERFORM kav_museum_package.feil(format('Radene i %s låses ikke her.', coalesce(i_tabell, '(tom)')));
  END CASE;
  RETURN coalesce(v_id, 0);
END
$$;
ALTER FUNCTION kav_museum_package.laas_revisjonsrad(bigint, text, bigint) OWNER TO kav_museum_eigar;
REVOKE ALL ON FUNCTION kav_museum_package.laas_revisjonsrad(bigint, text, bigint) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION kav_museum_package.laas_revisjonsrad(bigint, text, bigint) TO kavr_morlend_rediger;

-- ---------------------------------------------------------------------------
-- The media package (531): the link routines run with their caller's
-- rights, and the warehouse's header photograph follows through a helper.

-- The object P_OBJECTID's header photograph in the warehouse row, after a
-- link routine changed its links (with the caller's rights, who may not
-- write the warehouse): the group P_GRUPPE when it is now the object's
-- default photograph, none when the row named P_GRUPPE and the group is
-- gone. It can only make the column agree with the links, so it runs as the
-- owner for any writer.
CREATE OR REPLACE FUNCTION media_file_utilities.dwh_standardfoto(p_objectid bigint, p_gruppe bigint) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM media_file_utilities.krev_skriver();
  IF EXISTS (SELECT 1 FROM kav_felles.original_kilde k
               JOIN kav_metadata.skjema__tabell t ON t.tabell_id = k.tabell_id_beskrivelse
              WHERE k.mediagruppe_enhets_id = p_gruppe AND k.rad_id_beskrivelse = p_objectid
                AND k.er_default = 1 AND upper(t.primaer_nokkel_felt) = 'OBJECTID'
                AND upper(t.skjema) = 'KAV_MUSEUM'
                AND upper(t.navn) IN ('OBJECT', 'VIEW_MORLEND_MAGASINREVISJON')) THEN
    UPDATE kav_museum.dwh_klassifikasjon_morlend d SET mediagruppe_enhets_id = p_gruppe
     WHERE d.objectid = p_objectid;
  ELSIF NOT EXISTS (SELECT 1 FROM kav_felles.mediagruppe_enhet g WHERE g.mediagruppe_enhets_id = p_gruppe) THEN
    UPDATE kav_museum.dwh_klassifikasjon_morlend d SET mediagruppe_enhets_id = NULL
     WHERE d.objectid = p_objectid AND d.mediagruppe_enhets_id = p_gruppe;
  END IF;
END
$$;
ALTER FUNCTION media_file_utilities.dwh_standardfoto(bigint, bigint) OWNER TO kav_media_eigar;
REVOKE ALL ON FUNCTION media_file_utilities.dwh_standardfoto(bigint, bigint) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION media_file_utilities.dwh_standardfoto(bigint, bigint) TO kav_skriv;
GRANT UPDATE (mediagruppe_enhets_id) ON kav_museum.dwh_klassifikasjon_morlend TO kav_media_eigar;

-- The group becomes the row's default photograph; an object of the
-- collection shows it in its header (the data warehouse's column).
CREATE OR REPLACE PROCEDURE media_file_utilities.set_def_mediagruppe_eobjekt(v_mediagruppe_enhets_id numeric, v_tabell_id numeric, rad_id numeric)
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM media_file_utilities.krev_rad(v_tabell_id::integer, rad_id::bigint, false);
  IF NOT EXISTS (SELECT 1 FROM kav_felles.original_kilde k
                  WHERE k.mediagruppe_enhets_id = v_mediagruppe_enhets_id AND k.tabell_id_beskrivelse = v_tabell_id
                    AND k.rad_id_beskrivelse = rad_id) THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found', MESSAGE = 'Fotografiet er ikke koblet til denne raden.';
  END IF;
  -- Two writers choosing the row's default at once take turns on its links:
  -- the later one then clears the default the earlier one set, where it
  -- would otherwise clear only the one it saw and meet the new one on the
  -- unique default.
  PERFORM 1 FROM kav_felles.original_kilde k
    WHERE k.tabell_id_beskrivelse = v_tabell_id AND k.rad_id_beskrivelse = rad_id
    ORDER BY k.mediagruppe_enhets_id FOR UPDATE;
  UPDATE kav_felles.original_kilde k SET er_default = 0
   WHERE k.tabell_id_beskrivelse = v_tabell_id AND k.rad_id_beskrivelse = rad_id AND k.er_default = 1;
  UPDATE kav_felles.original_kilde k SET er_default = 1
   WHERE k.mediagruppe_enhets_id = v_mediagruppe_enhets_id AND k.tabell_id_beskrivelse = v_tabell_id
     AND k.rad_id_beskrivelse = rad_id;
  IF EXISTS (SELECT 1 FROM kav_metadata.skjema__tabell t
              WHERE t.tabell_id = v_tabell_id AND upper(t.primaer_nokkel_felt) = 'OBJECTID'
                AND upper(t.skjema) = 'KAV_MUSEUM' AND upper(t.navn) IN ('OBJECT', 'VIEW_MORLEND_MAGASINREVISJON')) THEN
    PERFORM media_file_utilities.dwh_standardfoto(rad_id::bigint, v_mediagruppe_enhets_id::bigint);
  END IF;
END
$$;

-- Deletes the photograph with all its recordings and media files (their
-- server files go through the delete trigger).
CREATE OR REPLACE PROCEDURE media_file_utilities.slett_mediagruppe(v_mediagruppe_enhets_id numeric, v_tabell_id numeric, rad_id numeric)
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM media_file_utilities.krev_gruppe(v_mediagruppe_enhets_id::bigint);
  PERFORM media_file_utilities.krev_rad(v_tabell_id::integer, rad_id::bigint, false);
  DELETE FROM kav_felles.mediagruppe_enhet WHERE mediagruppe_enhets_id = v_mediagruppe_enhets_id;
  IF EXISTS (SELECT 1 FROM kav_metadata.skjema__tabell t
              WHERE t.tabell_id = v_tabell_id AND upper(t.skjema) = 'KAV_MUSEUM'
                AND upper(t.navn) IN ('OBJECT', 'VIEW_MORLEND_MAGASINREVISJON')) THEN
    PERFORM media_file_utilities.dwh_standardfoto(rad_id::bigint, v_mediagruppe_enhets_id::bigint);
  END IF;
END
$$;

-- ---------------------------------------------------------------------------
-- The writers' rights.

-- No right by default on the collection's new tables, whoever made them.
DO $$
DECLARE r record;
BEGIN
  FOR r IN SELECT d.defaclrole::regrole AS eigar
             FROM pg_default_acl d CROSS JOIN LATERAL aclexplode(d.defaclacl) a
            WHERE d.defaclnamespace = 'kav_museum'::regnamespace AND d.defaclobjtype = 'r'
              AND a.grantee = 'kav_skriv'::regrole
              AND a.privilege_type IN ('INSERT', 'UPDATE', 'DELETE')
            GROUP BY d.defaclrole LOOP
    EXECUTE format('ALTER DEFAULT PRIVILEGES FOR ROLE %s IN SCHEMA kav_museum '
                   'REVOKE INSERT, UPDATE, DELETE ON TABLES FROM kav_skriv', r.eigar);
  END LOOP;
END
$$;

-- Every write the writers' roles hold on the collection's tables and views
-- goes (the places apart); what the windows write is granted again below.
DO $$
DECLARE r regclass;
BEGIN
  FOR r IN SELECT c.oid::regclass FROM pg_class c
            WHERE c.relnamespace = 'kav_museum'::regnamespace AND c.relkind IN ('r', 'p', 'v', 'm', 'f')
              AND c.relname <> 'sted'
            ORDER BY c.relname LOOP
    EXECUTE format('REVOKE INSERT, UPDATE, DELETE, TRUNCATE, TRIGGER ON %s FROM kav_skriv, kavr_morlend_rediger', r);
  END LOOP;
END
$$;

-- The reference tables that are the museum's own words (150).
GRANT INSERT, UPDATE, DELETE ON kommentar_tag, objecttyper TO kav_skriv;
GRANT INSERT, UPDATE ON folkegrupper TO kav_skriv;
GRANT UPDATE (objecttypeid) ON object TO kav_skriv;

-- An object's lock flag (460).
GRANT UPDATE ("logg#laast") ON object TO kav_skriv;

-- The media views the media-group frame and the person pickers write (532).
GRANT INSERT, UPDATE, DELETE ON felles__media_objekt, felles__opptak, felles__analog_foto,
  felles__person, felles__opptak_person, felles__objekt_person TO kav_skriv;
GRANT INSERT (mediagruppe_enhets_id, tittel, filmnr_negativnr, sidenr, frimerkebilde),
  UPDATE (tittel, filmnr_negativnr, sidenr, frimerkebilde), DELETE
  ON felles__mediagruppe_enhet TO kav_skriv;

-- The museum's system cases (570) and a string's own columns (620), as they were.
GRANT UPDATE, DELETE ON systemsak TO kav_skriv;
GRANT UPDATE (default_lang_code, category, owner, exception_number) ON v_kav_trans_strings TO kav_skriv;

-- The bibliography viewer (610).
GRANT INSERT (registrert), UPDATE ("logg#laast"), DELETE ON bibl_litt, v_bibliografi TO kav_skriv;
GRANT INSERT (bibl_id, feltkode, lpnr_felt, ind1, ind2), UPDATE (ind1, ind2), DELETE
  ON bibl_litt_felt TO kav_skriv;
GRANT INSERT (bibl_id, feltkode, lpnr_felt, ind1, ind2), DELETE ON v_bibl_litt_felt TO kav_skriv;
GRANT UPDATE (ind1, ind2), DELETE ON v_bibl_litt_felt_kp TO kav_skriv;
GRANT INSERT (bibl_id, feltkode, lpnr_felt, delfeltkode, grpnr_delfelt, delfelt_tekst),
  UPDATE (delfeltkode, grpnr_delfelt, delfelt_tekst), DELETE
  ON bibl_litt_delfelt, v_bibl_litt_delfelt TO kav_skriv;

-- The main object viewer's own posts: the closing flag and the comment's text (590).
GRANT UPDATE (avsluttet) ON hendelser TO kavr_morlend_rediger;
GRANT UPDATE (stringverdi) ON strings TO kavr_morlend_rediger;

-- A demo database's collection generator (demo/181) runs with its caller's
-- rights: its administrators insert into the tables it fills.
DO $$
BEGIN
  IF to_regprocedure('kav_museum.generate_collection(integer)') IS NOT NULL THEN
    GRANT INSERT ON object, hendelser, relasjon, attributter, appelations, appellation, strings,
      time_span, time_primitive, foto, objekt_litteratur, dwh_klassifikasjon_morlend TO kav_metadata_admin;
  END IF;
END
$$;

RESET search_path;
