-- Package kav_application_info: the information page (HTML) a table may have
-- per application and platform, shown on the "Info" page of its search window.
--   kav_application_info.has_info(101, -1, 1)   -> 1 when a page exists, else 0
--   kav_application_info.get_info(101, -1, 1)   -> the page, NULL when none
-- The object type is the meta table's id.
CREATE SCHEMA kav_application_info;

CREATE TABLE kav_application_info.side (
  object_type    integer NOT NULL,
  application_id integer NOT NULL,
  platform_id    integer NOT NULL,
  html           text    NOT NULL,
  PRIMARY KEY (object_type, application_id, platform_id)
);

CREATE FUNCTION kav_application_info.get_info(i_object_type integer, i_application_id integer,
                                              i_platform_id integer)
RETURNS text
LANGUAGE sql STABLE
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT s.html FROM kav_application_info.side s
   WHERE s.object_type = i_object_type
     AND s.application_id = i_application_id
     AND s.platform_id = i_platform_id
$$;

CREATE FUNCTION kav_application_info.has_info(i_object_type integer, i_application_id integer,
                                              i_platform_id integer)
RETURNS integer
LANGUAGE sql STABLE
SET search_path = pg_catalog, pg_temp
AS $$
  SELECT count(*)::integer FROM kav_application_info.side s
   WHERE s.object_type = i_object_type
     AND s.application_id = i_application_id
     AND s.platform_id = i_platform_id
$$;

GRANT USAGE ON SCHEMA kav_application_info TO kav_les;
GRANT EXECUTE ON ALL ROUTINES IN SCHEMA kav_application_info TO kav_les;
GRANT SELECT ON kav_application_info.side TO kav_les;

-- The revision table's page.
INSERT INTO kav_application_info.side (object_type, application_id, platform_id, html) VALUES
  (101, -1, 1,
   '<html><body><h2>Revisjon</h2>'
   || '<p>Revisjoner registrerer gjennomgang av gjenstandene i samlingen.</p>'
   || '<p>Se <a href="https://example.org/revisjon">veiledningen</a> eller skriv til '
   || '<a href="mailto:samling@example.org">samlingsforvalteren</a>.</p>'
   || '</body></html>');
