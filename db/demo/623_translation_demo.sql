-- Demo content -------------------------------------------------------------------------
-- Bokmål, nynorsk and English; each language's name is a string of its own.

INSERT INTO kav_translation.languages (lang_code, lang_name_id, display) VALUES
  ('NOR', 'SPRAK_NOR', '1'), ('NNO', 'SPRAK_NNO', '1'), ('ENG', 'SPRAK_ENG', '1');

INSERT INTO kav_translation.strings (id, default_lang_code, category, owner, exception_number, creator) VALUES
  ('SPRAK_NOR', 'NOR', 'Språk', 'KAV', NULL, 'kav_admin'),
  ('SPRAK_NNO', 'NNO', 'Språk', 'KAV', NULL, 'kav_admin'),
  ('SPRAK_ENG', 'ENG', 'Språk', 'KAV', NULL, 'kav_admin'),
  ('OBJEKT_ENDRET', 'NOR', 'Melding', 'KAV', NULL, 'kav_admin'),
  ('SLETT_OBJEKT', 'NOR', 'Melding', 'KAV', NULL, 'kav_admin'),
  ('VERDI_ENDRET', 'NOR', 'Feilmelding', 'KAV_MUSEUM_PACKAGE', 20004, 'kav_admin'),
  ('MUSEUMSNR', 'NOR', 'Felt', 'KAV', NULL, 'kav_admin'),
  ('MAGASIN', 'NOR', 'Felt', 'KAV', NULL, 'kav_admin'),
  ('GJENSTANDSTYPE', 'NOR', 'Felt', 'KAV', NULL, 'kav_admin'),
  ('STRIKKEPINNE', 'NNO', 'Emneord', 'KAV', NULL, 'kav_admin');

INSERT INTO kav_translation.translations (id, lang_code, string, creator) VALUES
  ('SPRAK_NOR', 'NOR', 'Norsk (bokmål)', 'kav_admin'),
  ('SPRAK_NOR', 'NNO', 'Norsk (bokmål)', 'kav_admin'),
  ('SPRAK_NOR', 'ENG', 'Norwegian (Bokmål)', 'kav_admin'),
  ('SPRAK_NNO', 'NOR', 'Norsk (nynorsk)', 'kav_admin'),
  ('SPRAK_NNO', 'NNO', 'Norsk (nynorsk)', 'kav_admin'),
  ('SPRAK_NNO', 'ENG', 'Norwegian (Nynorsk)', 'kav_admin'),
  ('SPRAK_ENG', 'NOR', 'Engelsk', 'kav_admin'),
  ('SPRAK_ENG', 'NNO', 'Engelsk', 'kav_admin'),
  ('SPRAK_ENG', 'ENG', 'English', 'kav_admin'),
  ('OBJEKT_ENDRET', 'NOR', 'Objektet er endret. Vil du lagre endringer?', 'kav_admin'),
  ('OBJEKT_ENDRET', 'NNO', 'Objektet er endra. Vil du lagre endringane?', 'kav_admin'),
  ('OBJEKT_ENDRET', 'ENG', 'The object has changed. Do you want to save the changes?', 'kav_admin'),
  ('SLETT_OBJEKT', 'NOR', 'Vil du slette objektet?', 'kav_admin'),
  ('SLETT_OBJEKT', 'NNO', 'Vil du slette objektet?', 'kav_admin'),
  ('SLETT_OBJEKT', 'ENG', 'Do you want to delete the object?', 'kav_admin'),
  ('VERDI_ENDRET', 'NOR', 'Verdien er endret av en annen bruker', 'kav_admin'),
  ('VERDI_ENDRET', 'NNO', 'Verdien er endra av ein annan brukar', 'kav_admin'),
  ('VERDI_ENDRET', 'ENG', 'The value was changed by another user', 'kav_admin'),
  ('MUSEUMSNR', 'NOR', 'Museumsnummer', 'kav_admin'),
  ('MUSEUMSNR', 'NNO', 'Museumsnummer', 'kav_admin'),
  ('MUSEUMSNR', 'ENG', 'Museum number', 'kav_admin'),
  ('MAGASIN', 'NOR', 'Magasin', 'kav_admin'),
  ('MAGASIN', 'ENG', 'Storage', 'kav_admin'),
  ('GJENSTANDSTYPE', 'NOR', 'Gjenstandstype', 'kav_admin'),
  ('STRIKKEPINNE', 'NNO', 'Strikkepinne', 'kav_admin');
