-- A translation's insert locked its string FOR KEY SHARE and waited as long
-- as another user held the string's row (a writer may lock it through the
-- strings view, FOR UPDATE). It is refused at once now, with a text that
-- names the string. Owner and grants stay.

CREATE OR REPLACE PROCEDURE kav_translation_admin.add_translation(id text, lang_code text, string text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_translation, pg_temp
AS $$
BEGIN
  PERFORM kav_translation_admin.check_writer();
  PERFORM kav_translation_admin.check_language(add_translation.lang_code);
  IF add_translation.string IS NULL OR add_translation.string = '' THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value', MESSAGE = 'Oversettelsen må ha en tekst.';
  END IF;
  -- The string stays while its translation goes in (a drop waits for us).
  -- A string another user holds (his edit in the strings view) is refused
  -- at once: he may keep it as long as he likes.
  BEGIN
    PERFORM 1 FROM strings s WHERE s.id = add_translation.id FOR KEY SHARE NOWAIT;
  EXCEPTION WHEN lock_not_available THEN
    RAISE EXCEPTION USING ERRCODE = 'lock_not_available',
      MESSAGE = format('Strengen %s er i bruk: en annen bruker endrer den akkurat nå. Prøv igjen.',
                       add_translation.id);
  END;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found',
      MESSAGE = format('Fant ikke strengen %s.', add_translation.id);
  END IF;
  INSERT INTO translations (id, lang_code, string, creator)
  VALUES (add_translation.id, add_translation.lang_code, add_translation.string, left(session_user::text, 30))
  ON CONFLICT ON CONSTRAINT translations_id_lang_code_key DO NOTHING;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'unique_violation',
      MESSAGE = format('Strengen %s har allerede en oversettelse til %s.', add_translation.id,
                       add_translation.lang_code);
  END IF;
END
$$;
