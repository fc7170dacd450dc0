-- Package kav_rapport: the server side of reports.
--
-- A report's IMPLEMENTASJON is one statement that calls a report function of
-- this package with the chosen ids ([%ObjektIDListe%], bound as a text
-- array) and returns the page in its first column: XHTML to show as it is,
-- or XML that the report format's stylesheet turns into XHTML.
-- apply_stylesheet1 does that transformation with the stylesheet stored under
-- its URL (RAPPORT__STYLESHEET.INNHOLD), through the xml2 extension.
CREATE SCHEMA kav_rapport;

-- Stylesheets are found by their URL: one stylesheet per URL.
CREATE UNIQUE INDEX rapport__stylesheet_url ON kav_metadata.rapport__stylesheet (url);

CREATE FUNCTION kav_rapport.apply_stylesheet1(i_xml text, i_stylesheeturl text)
RETURNS text
LANGUAGE plpgsql STABLE
SET search_path = kav_metadata, public, pg_temp
AS $fn$
DECLARE
  v_xsl text;
BEGIN
  SELECT innhold INTO v_xsl FROM rapport__stylesheet WHERE url = i_stylesheeturl;
  IF coalesce(v_xsl, '') = '' THEN
    RAISE EXCEPTION 'Fant ikke stilarket med adressen %', coalesce(i_stylesheeturl, '(tom)') USING ERRCODE = 'P0002';
  END IF;
  IF coalesce(i_xml, '') = '' THEN
    RAISE EXCEPTION 'Rapporten ga ikke noe resultat å bruke stilarket på' USING ERRCODE = '22023';
  END IF;
  RETURN public.xslt_process(i_xml, v_xsl);
END
$fn$;
COMMENT ON FUNCTION kav_rapport.apply_stylesheet1(text, text) IS
  'The report result i_xml transformed with the XSLT stylesheet stored under the URL i_stylesheeturl.';

-- A result shown without transformation must still be a well-formed page.
CREATE FUNCTION kav_rapport.check_document(i_xml text)
RETURNS text
LANGUAGE plpgsql IMMUTABLE
AS $fn$
DECLARE
  v_detail text;
BEGIN
  PERFORM xmlparse(document i_xml);
  RETURN i_xml;
EXCEPTION WHEN invalid_xml_document OR invalid_xml_content OR data_exception THEN
  GET STACKED DIAGNOSTICS v_detail = PG_EXCEPTION_DETAIL;
  RAISE EXCEPTION 'Rapportresultatet er ikke et velformet XHTML-dokument' USING ERRCODE = '2200M', DETAIL = v_detail;
END
$fn$;
COMMENT ON FUNCTION kav_rapport.check_document(text) IS 'i_xml unchanged when it is a well-formed XML document; an error naming the fault otherwise.';

-- The rows of the demo object view whose ids are among p_ids (text, as the
-- client has them: an id that is no number simply matches nothing).
CREATE FUNCTION kav_rapport.gjenstandsliste(p_ids text[])
RETURNS text
LANGUAGE sql STABLE
SET search_path = kav_museum, public, pg_temp
AS $fn$
  SELECT '<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd">'
         || E'\n' || xmlserialize(document
    xmlelement(name html, xmlattributes('http://www.w3.org/1999/xhtml' AS xmlns),
      xmlelement(name head,
        xmlelement(name title, 'Gjenstandsliste'),
        xmlelement(name style, 'body { font-family: serif; } th { text-align: left; } td, th { padding: 2px 6px; }')),
      xmlelement(name body,
        xmlelement(name h1, 'Gjenstandsliste'),
        xmlelement(name p, format('%s gjenstander', count(v.objectid))),
        xmlelement(name table, xmlattributes('1' AS border, '0' AS cellspacing),
          xmlelement(name tr,
            xmlelement(name th, 'Museumsnr'), xmlelement(name th, 'Unr'), xmlelement(name th, 'Gjenstand'),
            xmlelement(name th, 'Type'), xmlelement(name th, 'Materiale'), xmlelement(name th, 'Tilstand')),
          xmlagg(xmlelement(name tr,
            xmlelement(name td, coalesce(v.museumsnr, '')), xmlelement(name td, coalesce(v.unr, '')),
            xmlelement(name td, coalesce(v.gjenstandsterm, '')), xmlelement(name td, coalesce(v.gjenstandstype, '')),
            xmlelement(name td, coalesce(v.materiale_trippel, '')), xmlelement(name td, coalesce(v.tilstandskode, '')))
            ORDER BY v.museumsnr, v.unr NULLS FIRST))))
    AS text)
  FROM view_morlend_magasinrevisjon v
  WHERE v.objectid::text = ANY (coalesce(p_ids, '{}'))
$fn$;
COMMENT ON FUNCTION kav_rapport.gjenstandsliste(text[]) IS 'Report GJENSTANDSLISTE: an XHTML table of the chosen objects.';

CREATE FUNCTION kav_rapport.magasinliste(p_ids text[])
RETURNS text
LANGUAGE sql STABLE
SET search_path = kav_museum, public, pg_temp
AS $fn$
  SELECT xmlserialize(document
    xmlelement(name html, xmlattributes('http://www.w3.org/1999/xhtml' AS xmlns),
      xmlelement(name head, xmlelement(name title, 'Magasinliste')),
      xmlelement(name body,
        xmlelement(name h1, 'Magasinliste'),
        xmlelement(name table, xmlattributes('1' AS border, '0' AS cellspacing),
          xmlelement(name tr,
            xmlelement(name th, 'Museumsnr'), xmlelement(name th, 'Gjenstand'), xmlelement(name th, 'Bygning'),
            xmlelement(name th, 'Rom'), xmlelement(name th, 'Reol'), xmlelement(name th, 'Hylle'),
            xmlelement(name th, 'Boks')),
          xmlagg(xmlelement(name tr,
            xmlelement(name td, coalesce(v.museumsnr || coalesce('/' || v.unr, ''), '')),
            xmlelement(name td, coalesce(v.gjenstandsterm, '')), xmlelement(name td, coalesce(v.mag_bygning, '')),
            xmlelement(name td, coalesce(v.mag_rom, '')), xmlelement(name td, coalesce(v.mag_reol, '')),
            xmlelement(name td, coalesce(v.mag_hylle, '')), xmlelement(name td, coalesce(v.mag_boks, '')))
            ORDER BY v.mag_bygning, v.mag_rom, v.mag_reol, v.mag_hylle, v.mag_boks, v.museumsnr))))
    AS text)
  FROM view_morlend_magasinrevisjon v
  WHERE v.objectid::text = ANY (coalesce(p_ids, '{}'))
$fn$;
COMMENT ON FUNCTION kav_rapport.magasinliste(text[]) IS 'Report MAGASINLISTE: where the chosen objects are stored, as an XHTML table.';

-- The object card: the data of each chosen object as XML; the stylesheet
-- "Gjenstandskort" lays it out, one card per page.
CREATE FUNCTION kav_rapport.gjenstandskort(p_ids text[])
RETURNS text
LANGUAGE sql STABLE
SET search_path = kav_museum, public, pg_temp
AS $fn$
  SELECT xmlserialize(document
    xmlelement(name gjenstandskort, xmlattributes(to_char(current_date, 'DD.MM.YYYY') AS dato),
      xmlagg(xmlelement(name gjenstand, xmlattributes(v.objectid AS id),
        xmlforest(v.museumsnr AS museumsnr, v.unr AS unr, v.gjenstandsterm AS term,
                  v.gjenstandstype AS type, v.materiale_trippel AS materiale, v.maal AS maal,
                  v.tilstandskode AS tilstand, v.tilstandsbeskrivelse AS tilstandsbeskrivelse,
                  v.klass_kommentar AS kommentar),
        xmlelement(name plassering,
          xmlforest(v.mag_bygning AS bygning, v.mag_rom AS rom, v.mag_reol AS reol, v.mag_hylle AS hylle,
                    v.mag_boks AS boks)),
        xmlelement(name revisjon, xmlattributes(v.avsluttet AS avsluttet),
          xmlforest(to_char(v.revisjonsdato, 'DD.MM.YYYY') AS dato, v.revidert_av AS av)),
        xmlelement(name foto, xmlattributes((SELECT count(*) FROM foto f WHERE f.objectid = v.objectid) AS antall)))
        ORDER BY v.museumsnr, v.unr NULLS FIRST))
    AS text)
  FROM view_morlend_magasinrevisjon v
  WHERE v.objectid::text = ANY (coalesce(p_ids, '{}'))
$fn$;
COMMENT ON FUNCTION kav_rapport.gjenstandskort(text[]) IS 'Report GJENSTANDSKORT: the chosen objects as XML for the card stylesheet.';

REVOKE ALL ON ALL ROUTINES IN SCHEMA kav_rapport FROM PUBLIC;
GRANT USAGE ON SCHEMA kav_rapport TO kav_les;
GRANT EXECUTE ON ALL ROUTINES IN SCHEMA kav_rapport TO kav_les;
