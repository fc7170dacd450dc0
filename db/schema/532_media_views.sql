-- The media tables under the names the forms use (felles__...), in the
-- collection's schema: the session's path holds kav_museum, not kav_felles.
-- The views run with the reader's rights (security_invoker), so a view grants
-- nothing its table does not.
SET search_path TO kav_museum, pg_catalog;

CREATE VIEW felles__mediagruppe_enhet WITH (security_invoker = true) AS
  SELECT * FROM kav_felles.mediagruppe_enhet;
CREATE VIEW felles__media_objekt WITH (security_invoker = true) AS SELECT * FROM kav_felles.media_objekt;
CREATE VIEW felles__opptak WITH (security_invoker = true) AS SELECT * FROM kav_felles.opptak;
CREATE VIEW felles__media_fil WITH (security_invoker = true) AS SELECT * FROM kav_felles.media_fil;
CREATE VIEW felles__analog_foto WITH (security_invoker = true) AS SELECT * FROM kav_felles.analog_foto;
CREATE VIEW felles__person WITH (security_invoker = true) AS SELECT * FROM kav_felles.person;
CREATE VIEW felles__personrolle WITH (security_invoker = true) AS SELECT personrolle_id, navn FROM kav_felles.personrolle;
CREATE VIEW felles__opptak_person WITH (security_invoker = true) AS SELECT * FROM kav_felles.opptak_person;
CREATE VIEW felles__objekt_person WITH (security_invoker = true) AS SELECT * FROM kav_felles.objekt_person;
-- One link table serves the media-group frame (v_mediagruppe_eksterntobjekt)
-- and the photo card.
CREATE VIEW felles__original_kilde WITH (security_invoker = true) AS SELECT * FROM kav_felles.original_kilde;

GRANT SELECT ON felles__mediagruppe_enhet, felles__media_objekt, felles__opptak, felles__media_fil,
  felles__analog_foto, felles__person, felles__personrolle, felles__opptak_person, felles__objekt_person,
  felles__original_kilde TO kav_les;
-- The views the media-group frame and the person pickers write, with the
-- rights of their tables (530): a write needs both.
-- Updates column by column and deletes through kav_sletting (730), as on the
-- tables: a right on the whole view would let a writer lock the view and its
-- table.
GRANT INSERT ON felles__media_objekt, felles__opptak, felles__analog_foto,
  felles__person, felles__opptak_person, felles__objekt_person TO kav_skriv;
GRANT UPDATE (mediagruppe_enhets_id, id_i_samling, samlings_id, magasinplass_id, format,
  original_kildehenvisning, klausul, produktnr, tilstand, tittel, mediatype) ON felles__media_objekt TO kav_skriv;
GRANT UPDATE (media_objekt_id, opptaksdato, opptaksenhet, enhetsinnstillinger, programvare, innholdstype)
  ON felles__opptak TO kav_skriv;
GRANT UPDATE (er_farge, er_positiv, er_reflekskopi, format, basemateriale, bildeform, lab_opplysninger)
  ON felles__analog_foto TO kav_skriv;
GRANT UPDATE (navn, adresse, museums_id) ON felles__person TO kav_skriv;
GRANT UPDATE (opptaks_id, person_id, personrolle_id, dato, periode, kommentar) ON felles__opptak_person TO kav_skriv;
GRANT UPDATE (media_objekt_id, person_id, personrolle_id, dato, periode, kommentar)
  ON felles__objekt_person TO kav_skriv;
GRANT INSERT (mediagruppe_enhets_id, tittel, filmnr_negativnr, sidenr, frimerkebilde),
  UPDATE (tittel, filmnr_negativnr, sidenr, frimerkebilde)
  ON felles__mediagruppe_enhet TO kav_skriv;

-- ---------------------------------------------------------------------------
