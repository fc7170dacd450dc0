-- The viewer registry: which viewer class, in which viewer module (package),
-- shows the objects of a table. The maintenance side edits three tables:
--   app__viewer         one row per viewer class; its id is its class name,
--                       taken from VIEWER_NAMN when a row is inserted;
--   app__viewer_tabell  the tables a viewer shows, each with the role a user
--                       must hold to get that viewer ("ktrl#les_rolle", no
--                       role: everybody);
--   app__viewer_pakke   the package (the module's entry name, upper case)
--                       that holds the viewer class.
-- The client reads them through the view app__tabell_viewer: one row per
-- table, viewer and package, with the viewer's priority (smaller wins),
-- leaving out the rows whose role the user does not hold.
--
-- Every user reads the registry; only administrators change it. The table of
-- packages (app__pakke) and the foreign keys to it come with the version
-- tables.
SET search_path TO kav_metadata, public;

CREATE TABLE app__viewer (
  viewer_id   varchar(100) PRIMARY KEY,
  viewer_namn varchar(100) NOT NULL,
  prioritet   integer NOT NULL DEFAULT 1
);
COMMENT ON TABLE app__viewer IS
  'Viewer classes. VIEWER_ID is the class name, taken from VIEWER_NAMN on insert; PRIORITET: smaller wins.';

-- A new viewer's id is its name: "insert into app__viewer (viewer_namn,
-- prioritet) values (...) returning viewer_id" gives the class name back, and
-- a second insert of the same name is a duplicate.
CREATE FUNCTION app__viewer_id_from_namn() RETURNS trigger
LANGUAGE plpgsql
SET search_path = kav_metadata, pg_catalog, pg_temp
AS $$
BEGIN
  NEW.viewer_id := coalesce(NEW.viewer_id, NEW.viewer_namn);
  RETURN NEW;
END
$$;
CREATE TRIGGER app__viewer_id_from_namn
  BEFORE INSERT ON app__viewer
  FOR EACH ROW EXECUTE FUNCTION app__viewer_id_from_namn();

CREATE TABLE app__viewer_tabell (
  viewer_id          varchar(100) NOT NULL REFERENCES app__viewer ON DELETE CASCADE,
  tabell_id          integer NOT NULL REFERENCES skjema__tabell ON DELETE CASCADE,
  "ktrl#les_rolle"   varchar(128),
  PRIMARY KEY (viewer_id, tabell_id)
);
COMMENT ON TABLE app__viewer_tabell IS
  'The tables a viewer shows; "ktrl#les_rolle" is the role a user must hold to get the viewer (none: every user).';

CREATE TABLE app__viewer_pakke (
  viewer_id varchar(100) NOT NULL REFERENCES app__viewer ON DELETE CASCADE,
  pakke_id  varchar(100) NOT NULL,
  PRIMARY KEY (viewer_id, pakke_id)
);
COMMENT ON TABLE app__viewer_pakke IS
  'The package holding a viewer class: PAKKE_ID is the module''s entry name in upper case.';

-- The roles are compared as session_roles lists them: upper case, inherited
-- grants included. A role that does not exist is one the user lacks.
CREATE VIEW app__tabell_viewer AS
SELECT vt.tabell_id, v.viewer_id, vp.pakke_id, v.prioritet
FROM app__viewer_tabell vt
JOIN app__viewer v ON v.viewer_id = vt.viewer_id
JOIN app__viewer_pakke vp ON vp.viewer_id = vt.viewer_id
WHERE vt."ktrl#les_rolle" IS NULL
   OR upper(vt."ktrl#les_rolle") IN (SELECT r.role FROM kav_museum.session_roles r);
COMMENT ON VIEW app__tabell_viewer IS
  'The viewer registry as the client reads it: table, viewer class, package and priority, for the roles the user holds.';

-- Every user reads; the administrators (kav_metadata_admin) alone write.
REVOKE ALL ON app__viewer, app__viewer_tabell, app__viewer_pakke, app__tabell_viewer
  FROM kav_les, kav_skriv, kav_metadata_admin;
GRANT SELECT ON app__viewer, app__viewer_tabell, app__viewer_pakke, app__tabell_viewer TO kav_les;
-- (their updates column by column and deletes through kav_sletting.slett, 730)
GRANT INSERT ON app__viewer, app__viewer_tabell, app__viewer_pakke TO kav_metadata_admin;
