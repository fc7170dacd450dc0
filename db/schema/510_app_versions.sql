-- Version control of the program's own files: executables and packages, each
-- version stored compressed (zlib, level 9) in a large object, with its
-- uncompressed length and SHA-256 beside it so a download can be checked
-- before it replaces anything. Every user reads; only the administrators write.
--
-- Ids are upper-cased file names. A package row is inserted by name; its id
-- is made from the name.

-- The group roles the administration menu and the SQL window test.
DO $$
DECLARE r text;
BEGIN
  FOREACH r IN ARRAY ARRAY['developer', 'kavr_lokaladm'] LOOP
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = r) THEN
      EXECUTE format('CREATE ROLE %I NOLOGIN', r);
    END IF;
  END LOOP;
END
$$;
-- The administrators (kav_metadata_admin) have the administration menu.
GRANT developer, kavr_lokaladm TO kav_metadata_admin;

SET search_path TO kav_metadata;

CREATE TABLE app__applikasjon (
  app_id   text PRIMARY KEY CHECK (app_id = upper(app_id)),
  app_namn text NOT NULL
);

CREATE TABLE app__app_versjonar (
  rowid              bigint GENERATED ALWAYS AS IDENTITY UNIQUE,
  app_id             text   NOT NULL REFERENCES app__applikasjon (app_id),
  versjon            bigint NOT NULL,
  binkode            oid    NOT NULL,
  bytes              bigint NOT NULL CHECK (bytes >= 0),
  sha256             bytea  NOT NULL CHECK (length(sha256) = 32),
  "ktrl#les_rolle"   text,
  PRIMARY KEY (app_id, versjon)
);

CREATE TABLE app__pakke (
  pakke_id      text PRIMARY KEY,
  pakke_namn    text NOT NULL,
  reg_prosedyre text,
  katalog       text
);

CREATE TABLE app__pakke_versjonar (
  rowid            bigint GENERATED ALWAYS AS IDENTITY UNIQUE,
  pakke_id         text   NOT NULL REFERENCES app__pakke (pakke_id),
  versjon          bigint NOT NULL,
  bpl              oid    NOT NULL,
  bytes            bigint NOT NULL CHECK (bytes >= 0),
  sha256           bytea  NOT NULL CHECK (length(sha256) = 32),
  "ktrl#les_rolle" text,
  PRIMARY KEY (pakke_id, versjon)
);

-- Which package versions an executable version was registered with.
CREATE TABLE app__app_pakke_ver_kpl (
  app_id        text   NOT NULL,
  app_versjon   bigint NOT NULL,
  pakke_id      text   NOT NULL,
  pakke_versjon bigint NOT NULL,
  PRIMARY KEY (app_id, app_versjon, pakke_id, pakke_versjon),
  FOREIGN KEY (app_id, app_versjon) REFERENCES app__app_versjonar (app_id, versjon),
  FOREIGN KEY (pakke_id, pakke_versjon) REFERENCES app__pakke_versjonar (pakke_id, versjon)
);

-- Which package versions a package version requires.
CREATE TABLE app__pakke_versjonar_kopling (
  pakke_id       text   NOT NULL,
  versjon        bigint NOT NULL,
  basis_pakke_id text   NOT NULL,
  basis_versjon  bigint NOT NULL,
  PRIMARY KEY (pakke_id, versjon, basis_pakke_id, basis_versjon),
  FOREIGN KEY (pakke_id, versjon) REFERENCES app__pakke_versjonar (pakke_id, versjon),
  FOREIGN KEY (basis_pakke_id, basis_versjon) REFERENCES app__pakke_versjonar (pakke_id, versjon)
);
CREATE INDEX app__pakke_versjonar_kopling_basis
  ON app__pakke_versjonar_kopling (basis_pakke_id, basis_versjon);
CREATE INDEX app__app_pakke_ver_kpl_pakke ON app__app_pakke_ver_kpl (pakke_id, pakke_versjon);

-- A package is inserted by name; its id is the name in capitals.
CREATE FUNCTION app__pakke_id_fra_namn() RETURNS trigger
LANGUAGE plpgsql SET search_path = kav_metadata, pg_catalog, pg_temp AS $$
BEGIN
  IF NEW.pakke_id IS NULL THEN
    NEW.pakke_id := upper(NEW.pakke_namn);
  END IF;
  RETURN NEW;
END
$$;
CREATE TRIGGER app__pakke_id BEFORE INSERT ON app__pakke
  FOR EACH ROW EXECUTE FUNCTION app__pakke_id_fra_namn();

-- The binaries are large objects (the trigger argument names the column).
-- The version tables own theirs: a row takes the object its uploader made
-- (it must be his) by having kav_versjon_eigar copy it under the same oid,
-- readable by every reader. So no row can name another user's object, grant
-- it or unlink it, and no two rows share one; a version's object goes with
-- its row, and only an object the version tables own and no other row names.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kav_versjon_eigar') THEN
    CREATE ROLE kav_versjon_eigar NOLOGIN;
  END IF;
END
$$;
GRANT USAGE ON SCHEMA kav_metadata TO kav_versjon_eigar;

-- Copies one large object into another, block by block.
CREATE FUNCTION app__binaer_skriv(p_fra oid, p_til oid) RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  v_blokk bytea;
  v_pos bigint := 0;
BEGIN
  LOOP
    v_blokk := lo_get(p_fra, v_pos, 1048576);
    EXIT WHEN length(v_blokk) = 0;
    PERFORM lo_put(p_til, v_pos, v_blokk);
    v_pos := v_pos + length(v_blokk);
  END LOOP;
END
$$;

-- Step one, as the owner: a copy of an object the caller (session_user, or a
-- role he may become) owns and has let the owner read; answers the copy.
CREATE FUNCTION app__binaer_kopi(p_obj oid) RETURNS oid
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  v_ny oid;
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_largeobject_metadata m
                 WHERE m.oid = p_obj AND pg_has_role(session_user, m.lomowner, 'MEMBER')) THEN
    RAISE EXCEPTION 'Binærobjektet % tilhører ikke deg.', p_obj USING ERRCODE = '42501';
  END IF;
  v_ny := lo_create(0);
  PERFORM kav_metadata.app__binaer_skriv(p_obj, v_ny);
  RETURN v_ny;
END
$$;

-- Step two, as the owner, once the caller has unlinked his object: the copy
-- goes back under the original's oid, readable by every reader. Only a copy
-- of step one qualifies: the owner's, named by no version.
CREATE FUNCTION app__binaer_flytt(p_kopi oid, p_til oid) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_largeobject_metadata m
                 WHERE m.oid = p_kopi AND m.lomowner = current_user::regrole)
     OR EXISTS (SELECT 1 FROM kav_metadata.app__app_versjonar WHERE binkode = p_kopi)
     OR EXISTS (SELECT 1 FROM kav_metadata.app__pakke_versjonar WHERE bpl = p_kopi) THEN
    RAISE EXCEPTION 'Binærobjektet % er ingen ny kopi.', p_kopi USING ERRCODE = '42501';
  END IF;
  PERFORM lo_create(p_til);
  PERFORM kav_metadata.app__binaer_skriv(p_kopi, p_til);
  PERFORM lo_unlink(p_kopi);
  EXECUTE format('GRANT SELECT ON LARGE OBJECT %s TO kav_les', p_til);
END
$$;

-- Runs as the uploader: his object (it must be his) is lent to the owner,
-- copied, unlinked, and made again as the owner's under the same oid.
CREATE FUNCTION app__binaer_lesbar() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  obj oid := (to_jsonb(NEW) ->> TG_ARGV[0])::oid;
  kopi oid;
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_largeobject_metadata WHERE oid = obj) THEN
    RAISE EXCEPTION 'large object % does not exist', obj USING ERRCODE = '23503';
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_largeobject_metadata m
                 WHERE m.oid = obj AND pg_has_role(current_user, m.lomowner, 'MEMBER')) THEN
    RAISE EXCEPTION 'Binærobjektet % tilhører ikke deg.', obj USING ERRCODE = '42501';
  END IF;
  EXECUTE format('GRANT SELECT ON LARGE OBJECT %s TO kav_versjon_eigar', obj);
  kopi := kav_metadata.app__binaer_kopi(obj);
  PERFORM lo_unlink(obj);
  PERFORM kav_metadata.app__binaer_flytt(kopi, obj);
  RETURN NEW;
END
$$;

-- Runs as the owner: unlinks the row's object when the version tables own
-- it and no other row names it.
CREATE FUNCTION app__binaer_fjern() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  obj oid := (to_jsonb(OLD) ->> TG_ARGV[0])::oid;
BEGIN
  IF EXISTS (SELECT 1 FROM pg_largeobject_metadata m
             WHERE m.oid = obj AND m.lomowner = current_user::regrole)
     AND NOT EXISTS (SELECT 1 FROM kav_metadata.app__app_versjonar WHERE binkode = obj)
     AND NOT EXISTS (SELECT 1 FROM kav_metadata.app__pakke_versjonar WHERE bpl = obj) THEN
    PERFORM lo_unlink(obj);
  END IF;
  RETURN OLD;
END
$$;
REVOKE ALL ON FUNCTION app__binaer_skriv(oid, oid), app__binaer_kopi(oid), app__binaer_flytt(oid, oid),
  app__binaer_lesbar(), app__binaer_fjern() FROM PUBLIC;

CREATE TRIGGER app__app_versjonar_binaer BEFORE INSERT ON app__app_versjonar
  FOR EACH ROW EXECUTE FUNCTION app__binaer_lesbar('binkode');
CREATE TRIGGER app__app_versjonar_fjern AFTER DELETE ON app__app_versjonar
  FOR EACH ROW EXECUTE FUNCTION app__binaer_fjern('binkode');
CREATE TRIGGER app__pakke_versjonar_binaer BEFORE INSERT ON app__pakke_versjonar
  FOR EACH ROW EXECUTE FUNCTION app__binaer_lesbar('bpl');
CREATE TRIGGER app__pakke_versjonar_fjern AFTER DELETE ON app__pakke_versjonar
  FOR EACH ROW EXECUTE FUNCTION app__binaer_fjern('bpl');
-- The binaries never change under a stored version.
CREATE FUNCTION app__binaer_fast() RETURNS trigger
LANGUAGE plpgsql SET search_path = kav_metadata, pg_catalog, pg_temp AS $$
BEGIN
  RAISE EXCEPTION 'a stored version keeps its binary' USING ERRCODE = '55000';
END
$$;
CREATE TRIGGER app__app_versjonar_fast
  BEFORE UPDATE OF binkode, bytes, sha256, versjon, app_id ON app__app_versjonar
  FOR EACH ROW EXECUTE FUNCTION app__binaer_fast();
CREATE TRIGGER app__pakke_versjonar_fast
  BEFORE UPDATE OF bpl, bytes, sha256, versjon, pakke_id ON app__pakke_versjonar
  FOR EACH ROW EXECUTE FUNCTION app__binaer_fast();

-- Every version, with its binary.
CREATE VIEW app__app_versjon_alle AS
  SELECT v.app_id, a.app_namn, v.versjon, v.binkode, v.bytes, v.sha256, '{app}'::text AS katalog,
         v."ktrl#les_rolle"
    FROM app__app_versjonar v JOIN app__applikasjon a ON a.app_id = v.app_id;

CREATE VIEW app__pakke_versjon_alle AS
  SELECT v.pakke_id, p.pakke_namn, v.versjon, v.bpl, v.bytes, v.sha256, p.katalog,
         v."ktrl#les_rolle"
    FROM app__pakke_versjonar v JOIN app__pakke p ON p.pakke_id = v.pakke_id;

-- The newest version per id.
CREATE VIEW app__app_versjon AS
  SELECT DISTINCT ON (app_id) app_id, app_namn, versjon, bytes, sha256, katalog
    FROM app__app_versjon_alle
   ORDER BY app_id, versjon DESC;

CREATE VIEW app__pakke_versjon AS
  SELECT DISTINCT ON (pakke_id) pakke_id, pakke_namn, versjon, bytes, sha256, katalog
    FROM app__pakke_versjon_alle
   ORDER BY pakke_id, versjon DESC;

-- Rights: every user reads, only the administrators write.
REVOKE ALL ON app__applikasjon, app__app_versjonar, app__pakke, app__pakke_versjonar,
  app__app_pakke_ver_kpl, app__pakke_versjonar_kopling FROM kav_metadata_admin;
GRANT SELECT ON app__applikasjon, app__app_versjonar, app__pakke, app__pakke_versjonar,
  app__app_pakke_ver_kpl, app__pakke_versjonar_kopling, app__app_versjon_alle,
  app__pakke_versjon_alle, app__app_versjon, app__pakke_versjon TO kav_les;
-- (their updates column by column and deletes through kav_sletting.slett, 730)
GRANT INSERT ON app__applikasjon, app__app_versjonar, app__pakke,
  app__pakke_versjonar, app__app_pakke_ver_kpl, app__pakke_versjonar_kopling TO kav_metadata_admin;
-- The uploader's trigger has the owner make its copy.
GRANT EXECUTE ON FUNCTION app__binaer_kopi(oid), app__binaer_flytt(oid, oid) TO kav_metadata_admin;

-- The version tables and their definer routines belong to kav_versjon_eigar.
ALTER TABLE app__applikasjon OWNER TO kav_versjon_eigar;
ALTER TABLE app__app_versjonar OWNER TO kav_versjon_eigar;
ALTER TABLE app__pakke OWNER TO kav_versjon_eigar;
ALTER TABLE app__pakke_versjonar OWNER TO kav_versjon_eigar;
ALTER TABLE app__app_pakke_ver_kpl OWNER TO kav_versjon_eigar;
ALTER TABLE app__pakke_versjonar_kopling OWNER TO kav_versjon_eigar;
ALTER FUNCTION app__binaer_skriv(oid, oid) OWNER TO kav_versjon_eigar;
ALTER FUNCTION app__binaer_kopi(oid) OWNER TO kav_versjon_eigar;
ALTER FUNCTION app__binaer_flytt(oid, oid) OWNER TO kav_versjon_eigar;
ALTER FUNCTION app__binaer_fjern() OWNER TO kav_versjon_eigar;

-- The viewer registry names its packages by id, and each must be a known
-- package: one the registry names first is recorded (found in the program's
-- folder), so that a package row can never be deleted under its viewers.
CREATE FUNCTION app__viewer_pakke_kjend() RETURNS trigger
LANGUAGE plpgsql SET search_path = kav_metadata, pg_catalog, pg_temp AS $$
BEGIN
  INSERT INTO app__pakke (pakke_id, pakke_namn, reg_prosedyre, katalog)
  VALUES (NEW.pakke_id, NEW.pakke_id, 'RegisterPackage', '{app}')
  ON CONFLICT (pakke_id) DO NOTHING;
  RETURN NEW;
END
$$;
CREATE TRIGGER app__viewer_pakke_kjend BEFORE INSERT OR UPDATE OF pakke_id ON app__viewer_pakke
  FOR EACH ROW EXECUTE FUNCTION app__viewer_pakke_kjend();

-- The packages of the demo rows: the generic viewer's module under its file
-- name, any other under its id.
INSERT INTO app__pakke (pakke_namn, reg_prosedyre, katalog)
VALUES ('KAVGenericViewer.bpl', 'RegisterPackage', '{app}');
INSERT INTO app__pakke (pakke_id, pakke_namn, reg_prosedyre, katalog)
SELECT DISTINCT pakke_id, pakke_id, 'RegisterPackage', '{app}' FROM app__viewer_pakke
ON CONFLICT (pakke_id) DO NOTHING;
ALTER TABLE app__viewer_pakke
  ADD CONSTRAINT app__viewer_pakke_pakke_fk FOREIGN KEY (pakke_id) REFERENCES app__pakke (pakke_id);
CREATE INDEX app__viewer_pakke_pakke ON app__viewer_pakke (pakke_id);

RESET search_path;
