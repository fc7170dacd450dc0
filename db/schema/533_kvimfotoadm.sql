-- A collection schema with photo-archive cards (fotoark) and its photo
-- package. Every photo schema answers the name of its photo package with
-- get_photo_package_name(); routine R of package P in schema S is the
-- function or procedure S.P__R (a package is a schema of its own elsewhere,
-- but these packages belong to their collection's schema).
CREATE SCHEMA kav_kvimfotoadm;
GRANT USAGE ON SCHEMA kav_kvimfotoadm TO kav_les;

SET search_path TO kav_kvimfotoadm, pg_catalog;

CREATE SEQUENCE fotoark_seq;
CREATE TABLE fotoark (
  fotoark_id        bigint PRIMARY KEY DEFAULT nextval('kav_kvimfotoadm.fotoark_seq'),
  annen_arkivident  varchar(400),
  filnavn           varchar(400),
  motiv             varchar(4000),
  fotograf          varchar(200),
  datering          varchar(100),
  merknad           varchar(4000),
  siste_mediafil_id bigint,
  registrert_av     varchar(100) NOT NULL DEFAULT session_user,
  registrert_dato   date NOT NULL DEFAULT current_date
);
CREATE INDEX fotoark_filnavn ON fotoark (lower(filnavn));
CREATE INDEX fotoark_annen_arkivident ON fotoark (lower(annen_arkivident));
COMMENT ON TABLE fotoark IS 'Photo-archive cards: one photograph as the archive registers it, with its media groups linked.';

GRANT SELECT ON fotoark TO kav_les;
-- Column by column, and deletes through kav_sletting (730): a right on the
-- whole table would let a writer lock it against everybody.
GRANT INSERT, UPDATE (annen_arkivident, filnavn, motiv, fotograf, datering, merknad, siste_mediafil_id,
  registrert_av, registrert_dato) ON fotoark TO kav_skriv;
GRANT USAGE, SELECT ON SEQUENCE fotoark_seq TO kav_skriv;

CREATE FUNCTION get_photo_package_name() RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$ SELECT 'FOTOARK_PAKKE'::text $$;

-- The photo package (routines with the caller's rights; none commits).

-- A new, empty card recording the file name as its other archive identity.
CREATE PROCEDURE fotoark_pakke__new_empty_fotoark(INOUT v_fotoark_id bigint, v_annen_arkivident text)
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  INSERT INTO kav_kvimfotoadm.fotoark (annen_arkivident, filnavn)
    VALUES (v_annen_arkivident, v_annen_arkivident) RETURNING fotoark_id INTO v_fotoark_id;
END
$$;

-- The card that holds a photo of that file name, and how many do.
CREATE FUNCTION fotoark_pakke__finn_kort_med_filnavn(v_filnavn text, OUT result bigint, OUT v_antall integer)
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$
  SELECT min(f.fotoark_id), count(*)::integer FROM kav_kvimfotoadm.fotoark f
   WHERE lower(f.filnavn) = lower(v_filnavn) OR lower(f.annen_arkivident) = lower(v_filnavn)
$$;

-- An uploaded media file is attached to the card.
CREATE PROCEDURE fotoark_pakke__mediafil_lagt_til_kort(v_mediafil_id numeric, v_foto_kort_id numeric, v_filnavn text)
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  UPDATE kav_kvimfotoadm.fotoark f
     SET siste_mediafil_id = v_mediafil_id, filnavn = coalesce(v_filnavn, f.filnavn)
   WHERE f.fotoark_id = v_foto_kort_id;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found', MESSAGE = format('Fant ikke fotokort %s.', v_foto_kort_id);
  END IF;
END
$$;

-- Deletes a card with its links to media groups.
CREATE PROCEDURE fotoark_pakke__fjern_arkivkort(v_fotoark_id numeric)
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM kav_sletting.slett('kav_felles.original_kilde',
    'tabell_id_beskrivelse', (SELECT t.tabell_id FROM kav_metadata.skjema__tabell t
                               WHERE upper(t.skjema) = 'KAV_KVIMFOTOADM' AND upper(t.navn) = 'FOTOARK')::text,
    'rad_id_beskrivelse', v_fotoark_id::text);
  IF kav_sletting.slett('kav_kvimfotoadm.fotoark', 'fotoark_id', v_fotoark_id::text) = 0 THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found', MESSAGE = format('Fant ikke fotokort %s.', v_fotoark_id);
  END IF;
END
$$;

-- Merges the first card into the second: its media groups move over.
CREATE PROCEDURE fotoark_pakke__koble_sammen_arkivkort(v_fra_arkivkort numeric, v_til_arkivkort numeric)
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  tab integer := (SELECT t.tabell_id FROM kav_metadata.skjema__tabell t
                   WHERE upper(t.skjema) = 'KAV_KVIMFOTOADM' AND upper(t.navn) = 'FOTOARK');
BEGIN
  IF v_fra_arkivkort = v_til_arkivkort THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value', MESSAGE = 'Et fotokort kan ikke slås sammen med seg selv.';
  END IF;
  IF (SELECT count(*) FROM kav_kvimfotoadm.fotoark WHERE fotoark_id IN (v_fra_arkivkort, v_til_arkivkort)) <> 2 THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found', MESSAGE = 'Fant ikke begge fotokortene.';
  END IF;
  INSERT INTO kav_felles.original_kilde (tabell_id_beskrivelse, rad_id_beskrivelse, mediagruppe_enhets_id,
                                         er_default, kildetype)
    SELECT tab, v_til_arkivkort, k.mediagruppe_enhets_id, 0, k.kildetype
      FROM kav_felles.original_kilde k
     WHERE k.tabell_id_beskrivelse = tab AND k.rad_id_beskrivelse = v_fra_arkivkort
  ON CONFLICT (tabell_id_beskrivelse, rad_id_beskrivelse, mediagruppe_enhets_id) DO NOTHING;
  CALL kav_kvimfotoadm.fotoark_pakke__fjern_arkivkort(v_fra_arkivkort);
END
$$;

-- The card as HTML (values escaped).
CREATE PROCEDURE fotoark_pakke__fotoark_rapp_html(v_fotoark_id numeric, OUT v_fotoark_html text)
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  f kav_kvimfotoadm.fotoark;
BEGIN
  SELECT * INTO f FROM kav_kvimfotoadm.fotoark WHERE fotoark_id = v_fotoark_id;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found', MESSAGE = format('Fant ikke fotokort %s.', v_fotoark_id);
  END IF;
  v_fotoark_html := format('<html><body><h1>Fotokort %s</h1><table>'
                           '<tr><td>Arkividentitet</td><td>%s</td></tr>'
                           '<tr><td>Filnavn</td><td>%s</td></tr>'
                           '<tr><td>Motiv</td><td>%s</td></tr></table></body></html>',
                           f.fotoark_id,
                           replace(replace(replace(coalesce(f.annen_arkivident, ''), '&', '&amp;'), '<', '&lt;'), '>', '&gt;'),
                           replace(replace(replace(coalesce(f.filnavn, ''), '&', '&amp;'), '<', '&lt;'), '>', '&gt;'),
                           replace(replace(replace(coalesce(f.motiv, ''), '&', '&amp;'), '<', '&lt;'), '>', '&gt;'));
END
$$;

REVOKE ALL ON FUNCTION get_photo_package_name(), fotoark_pakke__finn_kort_med_filnavn(text) FROM PUBLIC;
REVOKE ALL ON PROCEDURE fotoark_pakke__new_empty_fotoark(bigint, text),
  fotoark_pakke__mediafil_lagt_til_kort(numeric, numeric, text), fotoark_pakke__fjern_arkivkort(numeric),
  fotoark_pakke__koble_sammen_arkivkort(numeric, numeric), fotoark_pakke__fotoark_rapp_html(numeric) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION get_photo_package_name(), fotoark_pakke__finn_kort_med_filnavn(text) TO kav_les;
GRANT EXECUTE ON PROCEDURE fotoark_pakke__new_empty_fotoark(bigint, text),
  fotoark_pakke__mediafil_lagt_til_kort(numeric, numeric, text), fotoark_pakke__fjern_arkivkort(numeric),
  fotoark_pakke__koble_sammen_arkivkort(numeric, numeric), fotoark_pakke__fotoark_rapp_html(numeric) TO kav_les;

-- ---------------------------------------------------------------------------
-- Metadata: the photo-archive table and the media groups. The media-group
-- table is found by its name alone (FELLES__MEDIAGRUPPE_ENHET); its view lives
-- in kav_museum.
SET search_path TO kav_metadata, pg_catalog;

INSERT INTO skjema__tabell (tabell_id, navn, skjema, display_navn, tabell_type, primaer_nokkel_felt, kategori_id,
                            sekvens, sorteringsnr, primaer_soeke_felt, normalisering, objektviser_flapp_tittel,
                            beskrivelse_kort) VALUES
  (530, 'FELLES__MEDIAGRUPPE_ENHET', 'KAV_MUSEUM', 'Fotografier (mediagrupper)', 1, 'MEDIAGRUPPE_ENHETS_ID', 21,
   'KAV_FELLES.MEDIAGRUPPE_ENHET_SEQ', 3, 'TITTEL', 0, 'Fotografi', 'Fotografier med kopier og versjoner'),
  (531, 'FOTOARK', 'KAV_KVIMFOTOADM', 'Fotoarkiv', 1, 'FOTOARK_ID', 21,
   'KAV_KVIMFOTOADM.FOTOARK_SEQ', 4, 'ANNEN_ARKIVIDENT', 0, 'Fotokort', 'Fotoarkivets kort');

INSERT INTO ma_skjema__tabell_for_appl (applikasjon_id, tabell_id) VALUES (-1, 530), (-1, 531), (1, 530), (1, 531);

INSERT INTO skjema__felt (tabell_id, navn, display_navn, default_bredde, data_type, data_lengde, er_obligatorisk,
                          inkluder_i_kopiering, sorteringsnr)
SELECT t.tabell_id, upper(c.column_name),
       coalesce(v.display, initcap(replace(c.column_name, '_', ' '))),
       coalesce(v.bredde, 120),
       CASE WHEN c.data_type IN ('bigint', 'integer', 'smallint', 'numeric') THEN 'NUMBER'
            WHEN c.data_type IN ('character varying', 'name') THEN 'VARCHAR2'
            WHEN c.data_type = 'text' THEN 'CLOB'
            WHEN c.data_type IN ('date', 'timestamp without time zone') THEN 'DATE'
            WHEN c.data_type = 'bytea' THEN 'BLOB'
       END,
       c.character_maximum_length,
       CASE WHEN c.is_nullable = 'NO' THEN '1' ELSE '0' END,
       CASE WHEN upper(c.column_name) = t.primaer_nokkel_felt OR c.data_type = 'bytea' THEN '0' ELSE '1' END,
       c.ordinal_position * 10
FROM skjema__tabell t
JOIN information_schema.columns c ON c.table_schema = lower(t.skjema) AND c.table_name = lower(t.navn)
LEFT JOIN (VALUES
  ('mediagruppe_enhets_id', 'Fotografi-ID', 80), ('tittel', 'Tittel', 220), ('filmnr_negativnr', 'Filmnr/Negativnr', 120),
  ('sidenr', 'Sidenr', 60), ('frimerkebilde', 'Frimerkebilde', 60), ('fremvisnings_mediafil_id', 'Vist mediafil', 80),
  ('opprettet_av', 'Opprettet av', 100), ('rowid', 'Rad', 60),
  ('fotoark_id', 'Fotokort-ID', 80), ('annen_arkivident', 'Arkividentitet', 160), ('filnavn', 'Filnavn', 160),
  ('motiv', 'Motiv', 250), ('fotograf', 'Fotograf', 130), ('datering', 'Datering', 90), ('merknad', 'Merknad', 250),
  ('siste_mediafil_id', 'Siste mediafil', 80), ('registrert_av', 'Registrert av', 100),
  ('registrert_dato', 'Registrert', 90)) AS v(kolonne, display, bredde) ON v.kolonne = c.column_name
WHERE t.tabell_id IN (530, 531) AND c.data_type <> 'USER-DEFINED'
ORDER BY t.tabell_id, c.ordinal_position;

-- Until viewers of their own exist, the generic viewer shows both tables.
INSERT INTO app__viewer_tabell (viewer_id, tabell_id) VALUES ('TKavGenericViewer', 530), ('TKavGenericViewer', 531);

-- The storage-revision objects have photos too (the person universe of
-- their photo registration is the museum's own, as for OBJECT).
INSERT INTO kav_felles.fotobase (tabell_id, personunivers_id) VALUES (101, 1);
