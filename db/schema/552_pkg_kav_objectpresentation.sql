-- Package kav_objectpresentation of the collection schema kav_museum: an
-- object as an HTML page, for the HTML viewer. A package of a collection
-- schema lives in that schema, one routine R of package P as P__R, and is
-- reached only through server calls.
--   kav_museum.kav_objectpresentation__ashtml('PERSON', '9', 'KAVQT')
--     builds the page of person 9 and keeps it in the session; answers its
--     length in characters;
--   kav_museum.kav_objectpresentation__firstbuffer(buffer)
--   kav_museum.kav_objectpresentation__nextbuffer(buffer)
--     answer the kept page in pieces of at most 4,000 characters, the first
--     piece again after firstbuffer; an empty piece at the end.
-- The table name is the one the metadata holds, with or without its schema;
-- the third argument names the client (only 'KAVQT' is known). Persons,
-- events and photos have pages of their own; any other table and any key
-- that names no row get a short page that says so.
--
-- The pages use the HTML the viewer can show (headings, tables, lists,
-- links, pictures; no frames, floats, positioning or scripts). Every value
-- from the database goes through xmlelement or xmlattributes, which escape
-- it; link items are numbers or percent-encoded; pictures come only through
-- the internal images.cgi. Everything runs with the caller's rights: the
-- page shows only rows he may read. The page is kept in a temporary table,
-- so the calls may run without a transaction and leave nothing pending.

CREATE FUNCTION kav_museum.kav_objectpresentation__ashtml(p_tabell text, p_key text,
                                                          p_klient text)
RETURNS integer
LANGUAGE plpgsql
SET search_path = kav_museum, kav_metadata, pg_catalog, pg_temp
AS $$
DECLARE
  v_table text := upper(regexp_replace(coalesce(p_tabell, ''), '^.*\.', ''));
  v_id bigint;
  v_body text;
  v_title text;
  tab_person integer;
  tab_event integer;
  tab_photo integer;
  r record;
BEGIN
  SELECT max(tabell_id) FILTER (WHERE upper(navn) = 'PERSON'),
         max(tabell_id) FILTER (WHERE upper(navn) = 'HENDELSER'),
         max(tabell_id) FILTER (WHERE upper(navn) = 'FOTO')
    INTO tab_person, tab_event, tab_photo
    FROM skjema__tabell WHERE upper(skjema) = 'KAV_MUSEUM';

  IF coalesce(p_key, '') ~ '^-?[0-9]{1,18}$' THEN
    v_id := p_key::bigint;
  END IF;

  IF v_table NOT IN ('PERSON', 'HENDELSER', 'FOTO') THEN
    v_title := 'Ingen presentasjon';
    v_body := xmlelement(name p, 'Tabellen ' || coalesce(p_tabell, '') || ' har ingen HTML-presentasjon.')::text;
  ELSIF v_id IS NULL THEN
    v_title := 'Ukjent objekt';
    v_body := xmlelement(name p, 'Ugyldig nøkkel: ' || coalesce(p_key, ''))::text;
  ELSIF v_table = 'PERSON' THEN
    SELECT p.*, a.actortype INTO r FROM person p LEFT JOIN actortyper a USING (actortypeid)
     WHERE p.objectid = v_id;
    IF FOUND THEN
      v_title := r.navn;
      v_body := xmlelement(name h2, r.navn)::text
        || xmlelement(name table, xmlattributes('1' AS border, '3' AS cellpadding),
             xmlelement(name tr, xmlelement(name th, 'Type'), xmlelement(name td, coalesce(r.actortype, ''))),
             xmlelement(name tr, xmlelement(name th, 'Født'), xmlelement(name td, coalesce(r.fodt_aar::text, ''))),
             xmlelement(name tr, xmlelement(name th, 'Død'), xmlelement(name td, coalesce(r.dod_aar::text, ''))),
             xmlelement(name tr, xmlelement(name th, 'Yrke'), xmlelement(name td, coalesce(r.yrke, ''))),
             xmlelement(name tr, xmlelement(name th, 'Bosted'), xmlelement(name td, coalesce(r.bosted, ''))),
             xmlelement(name tr, xmlelement(name th, 'Merknad'), xmlelement(name td, coalesce(r.merknad, ''))))::text;
      -- The photos the person took (relative links), then the events he
      -- took part in.
      v_body := v_body || coalesce((
        SELECT xmlelement(name h3, 'Fotografier')::text
               || xmlelement(name ul, xmlagg(xmlelement(name li,
                    xmlelement(name a,
                      xmlattributes('objectviewer.cgi?tabid=' || tab_photo || '&primarykey=' || f.fotoid AS href),
                      coalesce(f.tittel, f.fotoid::text))) ORDER BY f.fotodato, f.fotoid))::text
          FROM (SELECT * FROM foto WHERE fotograf_id = v_id ORDER BY fotodato, fotoid LIMIT 50) f
        HAVING count(*) > 0), '');
      v_body := v_body || coalesce((
        SELECT xmlelement(name h3, 'Hendelser')::text
               || xmlelement(name ul, xmlagg(xmlelement(name li,
                    xmlelement(name a,
                      xmlattributes('objectviewer.cgi?tabid=' || tab_event || '&primarykey=' || h.hid AS href),
                      h.hendelsetype || coalesce(' ' || to_char(h.dato, 'DD.MM.YYYY'), ''))) ORDER BY h.dato, h.hid))::text
          FROM (SELECT h.* FROM relasjon x JOIN hendelser h ON h.hid = x.til_id
                 WHERE x.fra_id = v_id ORDER BY h.dato, h.hid LIMIT 50) h
        HAVING count(*) > 0), '');
    END IF;
  ELSIF v_table = 'HENDELSER' THEN
    SELECT * INTO r FROM hendelser WHERE hid = v_id;
    IF FOUND THEN
      v_title := r.hendelsetype;
      v_body := xmlelement(name h2, initcap(r.hendelsetype))::text
        || xmlelement(name table, xmlattributes('1' AS border, '3' AS cellpadding),
             xmlelement(name tr, xmlelement(name th, 'Dato'), xmlelement(name td, coalesce(to_char(r.dato, 'DD.MM.YYYY'), ''))),
             xmlelement(name tr, xmlelement(name th, 'Tekst'), xmlelement(name td, coalesce(r.hendelsetekst, ''))),
             xmlelement(name tr, xmlelement(name th, 'Avsluttet'), xmlelement(name td, CASE r.avsluttet WHEN '1' THEN 'Ja' ELSE 'Nei' END)))::text;
      -- Who and what the event concerns: persons linked to their pages,
      -- objects (which have no page here) by their id.
      v_body := v_body || coalesce((
        SELECT xmlelement(name h3, 'Gjelder')::text
               || xmlelement(name ul, xmlagg(xmlelement(name li, x.typerelasjon || ': ',
                    CASE WHEN p.objectid IS NOT NULL
                         THEN xmlelement(name a,
                                xmlattributes('objectviewer.cgi?tabid=' || tab_person
                                              || '&primarykey=' || p.objectid AS href), p.navn)
                         ELSE xmlelement(name span, 'Gjenstand ' || o.objectid) END)
                    ORDER BY x.relasjontypeid))::text
          FROM relasjon x
          LEFT JOIN person p ON p.objectid = CASE WHEN x.til_id = v_id THEN x.fra_id ELSE x.til_id END
          LEFT JOIN object o ON o.objectid = CASE WHEN x.til_id = v_id THEN x.fra_id ELSE x.til_id END
         WHERE (x.fra_id = v_id OR x.til_id = v_id) AND (p.objectid IS NOT NULL OR o.objectid IS NOT NULL)
        HAVING count(*) > 0), '');
    END IF;
  ELSE -- FOTO
    SELECT f.fotoid, f.objectid, f.tittel, f.fotodato, f.filnavn, f.mime_type, f.bredde, f.hoyde,
           f.fotograf_id, p.navn AS fotograf
      INTO r FROM foto f LEFT JOIN person p ON p.objectid = f.fotograf_id WHERE f.fotoid = v_id;
    IF FOUND THEN
      v_title := coalesce(r.tittel, 'Foto ' || r.fotoid);
      v_body := xmlelement(name h2, v_title)::text
        || xmlelement(name p, xmlelement(name img, xmlattributes(
             'internal://database/images.cgi?sql=select%20bilde%20from%20kav_museum.foto%20where%20fotoid%20%3D%20'
               || r.fotoid || '&datatype=BLOB&mimein=' || coalesce(r.mime_type, 'image/jpeg')
               || '&mimeout=' || coalesce(r.mime_type, 'image/jpeg') || '&w=0&h=0' AS src,
             r.bredde AS width, r.hoyde AS height, coalesce(r.tittel, '') AS alt)))::text
        || xmlelement(name table, xmlattributes('1' AS border, '3' AS cellpadding),
             xmlelement(name tr, xmlelement(name th, 'Fotograf'), xmlelement(name td,
               CASE WHEN r.fotograf_id IS NULL THEN ''::xml
                    ELSE xmlelement(name a, xmlattributes(
                      'internal://database/objectviewer.cgi?tabid=' || tab_person || '&primarykey=' || r.fotograf_id AS href),
                      coalesce(r.fotograf, r.fotograf_id::text)) END)),
             xmlelement(name tr, xmlelement(name th, 'Dato'), xmlelement(name td, coalesce(to_char(r.fotodato, 'DD.MM.YYYY'), ''))),
             xmlelement(name tr, xmlelement(name th, 'Fil'), xmlelement(name td, coalesce(r.filnavn, ''))),
             xmlelement(name tr, xmlelement(name th, 'Gjenstand'),
               xmlelement(name td, coalesce(r.objectid::text, ''))))::text;
      -- The photographer's page through the package's own call, as a
      -- display.cgi link (its items percent-encoded).
      IF r.fotograf_id IS NOT NULL THEN
        v_body := v_body || xmlelement(name p, xmlelement(name a, xmlattributes(
          'display.cgi?schema=kav_museum.kav_objectpresentation&exec=AsHtml%28%27PERSON%27%2C%20%27'
            || r.fotograf_id || '%27%2C%20%27KAVQT%27%29' AS href), 'Om fotografen'))::text;
      END IF;
    END IF;
  END IF;

  IF v_body IS NULL THEN
    v_title := 'Ukjent objekt';
    v_body := xmlelement(name p, 'Fant ikke objektet ' || coalesce(p_key, '') || '.')::text;
  END IF;

  IF to_regclass('pg_temp.kav_objectpresentation_side') IS NULL THEN
    CREATE TEMPORARY TABLE kav_objectpresentation_side (side text NOT NULL, pos integer NOT NULL);
  END IF;
  DELETE FROM pg_temp.kav_objectpresentation_side;
  INSERT INTO pg_temp.kav_objectpresentation_side (side, pos)
  VALUES ('<html><head>' || xmlelement(name title, v_title)::text || '</head><body>' || v_body
          || '</body></html>', 0);
  RETURN (SELECT length(side) FROM pg_temp.kav_objectpresentation_side);
END
$$;

CREATE FUNCTION kav_museum.kav_objectpresentation__nextbuffer(OUT p_buffer text)
LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp
AS $$
DECLARE
  piece constant integer := 4000;
BEGIN
  p_buffer := '';
  IF to_regclass('pg_temp.kav_objectpresentation_side') IS NULL THEN
    RETURN;
  END IF;
  SELECT substr(side, pos + 1, piece) INTO p_buffer FROM pg_temp.kav_objectpresentation_side;
  p_buffer := coalesce(p_buffer, '');
  UPDATE pg_temp.kav_objectpresentation_side SET pos = pos + length(p_buffer);
END
$$;

CREATE FUNCTION kav_museum.kav_objectpresentation__firstbuffer(OUT p_buffer text)
LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp
AS $$
BEGIN
  IF to_regclass('pg_temp.kav_objectpresentation_side') IS NULL THEN
    p_buffer := '';
    RETURN;
  END IF;
  UPDATE pg_temp.kav_objectpresentation_side SET pos = 0;
  p_buffer := kav_museum.kav_objectpresentation__nextbuffer();
END
$$;

REVOKE ALL ON FUNCTION kav_museum.kav_objectpresentation__ashtml(text, text, text),
  kav_museum.kav_objectpresentation__firstbuffer(), kav_museum.kav_objectpresentation__nextbuffer()
  FROM PUBLIC;
GRANT EXECUTE ON FUNCTION kav_museum.kav_objectpresentation__ashtml(text, text, text),
  kav_museum.kav_objectpresentation__firstbuffer(), kav_museum.kav_objectpresentation__nextbuffer()
  TO kav_les;
