-- Translatable strings: the system's texts that live in the database. A
-- string has an id, a category, a default language and one translation per
-- language; the names of the languages are strings themselves.
--
-- The tables (schema kav_translation) and the four views the client reads
-- (in kav_museum, so the session's path finds them by their bare names)
-- belong to kav_translation_eigar, a role nobody logs on as. Every user reads
-- the views. Writers (kav_skriv) change a string's own columns directly
-- through v_kav_trans_strings, keyed by its rowid (the string's id), and lock
-- it there while they edit; the string itself and every translation are
-- made, changed and dropped only through the package kav_translation_admin.
-- The package commits nothing.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kav_translation_eigar') THEN
    CREATE ROLE kav_translation_eigar NOLOGIN;
  END IF;
END
$$;

CREATE SCHEMA kav_translation;

CREATE TABLE kav_translation.languages (
  lang_code    varchar(3) PRIMARY KEY CHECK (lang_code = upper(lang_code) AND btrim(lang_code) <> ''),
  lang_name_id varchar(50) NOT NULL,
  display      char(1) NOT NULL DEFAULT '1' CHECK (display IN ('0', '1'))
);
COMMENT ON TABLE kav_translation.languages IS
  'The languages strings are translated into; LANG_NAME_ID is the string that names the language.';

CREATE TABLE kav_translation.strings (
  id                varchar(50) PRIMARY KEY CHECK (btrim(id) <> ''),
  default_lang_code varchar(3) NOT NULL REFERENCES kav_translation.languages,
  category          varchar(50) NOT NULL CHECK (btrim(category) <> ''),
  owner             varchar(100),
  exception_number  numeric,
  creator           varchar(30) NOT NULL
);
COMMENT ON TABLE kav_translation.strings IS
  'Translatable strings: id, category and default language. Made and dropped through KAV_TRANSLATION_ADMIN.';

CREATE TABLE kav_translation.translations (
  trans_nr  bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  id        varchar(50) NOT NULL REFERENCES kav_translation.strings ON DELETE CASCADE,
  lang_code varchar(3) NOT NULL REFERENCES kav_translation.languages,
  string    varchar(4000) NOT NULL,
  creator   varchar(30) NOT NULL,
  UNIQUE (id, lang_code)
);
COMMENT ON TABLE kav_translation.translations IS
  'One translation of a string per language. Written only through KAV_TRANSLATION_ADMIN.';

-- The views. v_kav_trans_strings is a plain view of one table, so it can be
-- locked (FOR UPDATE) and written through; its rowid is the string's key.
-- v_kav_trans_translations is keyed by the translation's own number, which
-- the client reads back after an insert. No view joins: looked-up texts come
-- through scalar subqueries.
SET search_path TO kav_museum, public;

CREATE VIEW v_kav_trans_strings AS
SELECT s.id, s.default_lang_code, s.category, s.owner, s.exception_number, s.creator,
       s.id AS rowid
FROM kav_translation.strings s;

CREATE VIEW v_kav_trans_translations AS
SELECT t.id, t.lang_code, t.string, t.creator, t.trans_nr AS rowid
FROM kav_translation.translations t;

-- LANG_NAME: the language's name in the language itself, else in the
-- default language of its name string, else the name string's id.
CREATE VIEW v_kav_trans_languages AS
SELECT l.lang_code, l.lang_name_id, l.display,
       coalesce((SELECT t.string FROM kav_translation.translations t
                 WHERE t.id = l.lang_name_id AND t.lang_code = l.lang_code),
                (SELECT t.string FROM kav_translation.translations t
                 JOIN kav_translation.strings s ON s.id = t.id AND s.default_lang_code = t.lang_code
                 WHERE t.id = l.lang_name_id),
                l.lang_name_id)::varchar(4000) AS lang_name
FROM kav_translation.languages l;

CREATE VIEW v_kav_trans_string_categories AS
SELECT DISTINCT s.category FROM kav_translation.strings s;

RESET search_path;

ALTER SCHEMA kav_translation OWNER TO kav_translation_eigar;
ALTER TABLE kav_translation.languages OWNER TO kav_translation_eigar;
ALTER TABLE kav_translation.strings OWNER TO kav_translation_eigar;
ALTER TABLE kav_translation.translations OWNER TO kav_translation_eigar;
ALTER VIEW kav_museum.v_kav_trans_strings OWNER TO kav_translation_eigar;
ALTER VIEW kav_museum.v_kav_trans_translations OWNER TO kav_translation_eigar;
ALTER VIEW kav_museum.v_kav_trans_languages OWNER TO kav_translation_eigar;
ALTER VIEW kav_museum.v_kav_trans_string_categories OWNER TO kav_translation_eigar;

-- Writers may change only a string's own columns, and nobody reaches the
-- tables but their owner.
REVOKE ALL ON ALL TABLES IN SCHEMA kav_translation FROM PUBLIC, kav_les, kav_skriv;
REVOKE ALL ON kav_museum.v_kav_trans_strings, kav_museum.v_kav_trans_translations,
              kav_museum.v_kav_trans_languages, kav_museum.v_kav_trans_string_categories
  FROM PUBLIC, kav_les, kav_skriv;
GRANT SELECT ON kav_museum.v_kav_trans_strings, kav_museum.v_kav_trans_translations,
                kav_museum.v_kav_trans_languages, kav_museum.v_kav_trans_string_categories
  TO kav_les;
GRANT UPDATE (default_lang_code, category, owner, exception_number)
  ON kav_museum.v_kav_trans_strings TO kav_skriv;

-- The package ------------------------------------------------------------------
--
-- The two checks run inside the routines, as their owner.
--
-- Every routine runs as kav_translation_eigar for members of kav_skriv and
-- checks session_user first. Ids and texts are taken as given (bound by the
-- client), never pasted into a statement. Refusals: 42501 without the right,
-- P0002 for a string or translation that is not there, 23505 for one that
-- is there already, 22023 for a missing value or unknown language.
CREATE SCHEMA kav_translation_admin;
GRANT USAGE ON SCHEMA kav_translation_admin TO kav_les;

CREATE FUNCTION kav_translation_admin.check_writer()
RETURNS void
LANGUAGE plpgsql
SET search_path = kav_translation, pg_temp
AS $$
BEGIN
  IF NOT pg_has_role(session_user, 'kav_skriv', 'MEMBER') THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = 'Du har ikke rettigheter til å endre oversettelser.';
  END IF;
END
$$;

CREATE FUNCTION kav_translation_admin.check_language(p_lang_code text)
RETURNS void
LANGUAGE plpgsql
SET search_path = kav_translation, pg_temp
AS $$
BEGIN
  IF p_lang_code IS NULL OR NOT EXISTS (SELECT 1 FROM languages WHERE lang_code = p_lang_code) THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value',
      MESSAGE = format('Ukjent språk: %s', coalesce(p_lang_code, '(ingen)'));
  END IF;
END
$$;

-- Waits for another user. A string or translation another session is
-- adding, changing or dropping, or a string another holds in the strings
-- view, keeps its rows until that session's transaction ends, and he may
-- leave it open as long as he likes. A string another holds in the strings
-- view (his open edit) is refused at once (NOWAIT). An insert's wait for
-- another's key is one NOWAIT cannot reach, and a statement of another user
-- that is running ends by itself, so every routine here waits at most two
-- seconds for any other lock (lock_timeout) and then refuses with a text
-- that names the string (55P03).
CREATE FUNCTION kav_translation_admin.i_bruk(p_id text, p_lang_code text)
RETURNS void
LANGUAGE plpgsql
SET search_path = kav_translation, pg_temp
AS $$
BEGIN
  IF p_lang_code IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'lock_not_available',
      MESSAGE = format('Strengen %s er i bruk: en annen bruker legger den inn, endrer eller sletter den '
                       'akkurat nå. Prøv igjen.', p_id);
  END IF;
  RAISE EXCEPTION USING ERRCODE = 'lock_not_available',
    MESSAGE = format('Strengen %s er i bruk: en annen bruker legger inn, endrer eller sletter '
                     'oversettelsen til %s akkurat nå. Prøv igjen.', p_id, p_lang_code);
END
$$;

-- A new string with its first translation in its default language.
CREATE PROCEDURE kav_translation_admin.add_string(id text, category text, lang_code text, string text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_translation, pg_temp
SET lock_timeout = '2s'
AS $$
BEGIN
  PERFORM kav_translation_admin.check_writer();
  IF add_string.id IS NULL OR btrim(add_string.id) = '' THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value', MESSAGE = 'Strengen må ha en ID.';
  END IF;
  IF add_string.category IS NULL OR btrim(add_string.category) = '' THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value', MESSAGE = 'Strengen må ha en kategori.';
  END IF;
  PERFORM kav_translation_admin.check_language(add_string.lang_code);
  IF EXISTS (SELECT 1 FROM strings s WHERE s.id = add_string.id) THEN
    RAISE EXCEPTION USING ERRCODE = 'unique_violation',
      MESSAGE = format('Strengen %s finnes allerede.', add_string.id);
  END IF;
  -- Another session that has made the same string and not yet ended its
  -- transaction holds its key.
  BEGIN
    INSERT INTO strings (id, default_lang_code, category, creator)
    VALUES (add_string.id, add_string.lang_code, add_string.category, left(session_user::text, 30));
  EXCEPTION WHEN lock_not_available THEN
    PERFORM kav_translation_admin.i_bruk(add_string.id, NULL);
  END;
  IF add_string.string IS NOT NULL AND add_string.string <> '' THEN
    INSERT INTO translations (id, lang_code, string, creator)
    VALUES (add_string.id, add_string.lang_code, add_string.string, left(session_user::text, 30));
  END IF;
END
$$;

CREATE PROCEDURE kav_translation_admin.add_translation(id text, lang_code text, string text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_translation, pg_temp
SET lock_timeout = '2s'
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
    PERFORM kav_translation_admin.i_bruk(add_translation.id, NULL);
  END;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found',
      MESSAGE = format('Fant ikke strengen %s.', add_translation.id);
  END IF;
  -- So is a translation to the same language that another session has put
  -- in, changed or dropped and not yet committed.
  BEGIN
    INSERT INTO translations (id, lang_code, string, creator)
    VALUES (add_translation.id, add_translation.lang_code, add_translation.string, left(session_user::text, 30))
    ON CONFLICT ON CONSTRAINT translations_id_lang_code_key DO NOTHING;
  EXCEPTION WHEN lock_not_available THEN
    PERFORM kav_translation_admin.i_bruk(add_translation.id, add_translation.lang_code);
  END;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'unique_violation',
      MESSAGE = format('Strengen %s har allerede en oversettelse til %s.', add_translation.id,
                       add_translation.lang_code);
  END IF;
END
$$;

CREATE PROCEDURE kav_translation_admin.replace_translation(id text, lang_code text, string text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_translation, pg_temp
SET lock_timeout = '2s'
AS $$
BEGIN
  PERFORM kav_translation_admin.check_writer();
  IF replace_translation.string IS NULL OR replace_translation.string = '' THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value', MESSAGE = 'Oversettelsen må ha en tekst.';
  END IF;
  BEGIN
    UPDATE translations t SET string = replace_translation.string
    WHERE t.id = replace_translation.id AND t.lang_code = replace_translation.lang_code;
  EXCEPTION WHEN lock_not_available THEN
    PERFORM kav_translation_admin.i_bruk(replace_translation.id, replace_translation.lang_code);
  END;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found',
      MESSAGE = format('Fant ingen oversettelse av %s til %s.', replace_translation.id,
                       coalesce(replace_translation.lang_code, '(ingen)'));
  END IF;
END
$$;

CREATE PROCEDURE kav_translation_admin.drop_translation(id text, lang_code text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_translation, pg_temp
SET lock_timeout = '2s'
AS $$
BEGIN
  PERFORM kav_translation_admin.check_writer();
  BEGIN
    DELETE FROM translations t WHERE t.id = drop_translation.id AND t.lang_code = drop_translation.lang_code;
  EXCEPTION WHEN lock_not_available THEN
    PERFORM kav_translation_admin.i_bruk(drop_translation.id, drop_translation.lang_code);
  END;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found',
      MESSAGE = format('Fant ingen oversettelse av %s til %s.', drop_translation.id,
                       coalesce(drop_translation.lang_code, '(ingen)'));
  END IF;
END
$$;

-- The string and its translations: refused at once while another user
-- holds the string in the strings view (his edit) or drops it, and after the
-- wait while another session holds a translation going in or one of its
-- translations.
CREATE PROCEDURE kav_translation_admin.drop_string(id text)
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = kav_translation, pg_temp
SET lock_timeout = '2s'
AS $$
BEGIN
  PERFORM kav_translation_admin.check_writer();
  -- FOR NO KEY UPDATE meets the edit's FOR UPDATE and not the FOR KEY SHARE
  -- of a translation going in, which the delete below waits for.
  BEGIN
    PERFORM 1 FROM strings s WHERE s.id = drop_string.id FOR NO KEY UPDATE NOWAIT;
  EXCEPTION WHEN lock_not_available THEN
    PERFORM kav_translation_admin.i_bruk(drop_string.id, NULL);
  END;
  BEGIN
    DELETE FROM strings s WHERE s.id = drop_string.id;
  EXCEPTION WHEN lock_not_available THEN
    PERFORM kav_translation_admin.i_bruk(drop_string.id, NULL);
  END;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'no_data_found',
      MESSAGE = format('Fant ikke strengen %s.', drop_string.id);
  END IF;
END
$$;

ALTER SCHEMA kav_translation_admin OWNER TO kav_translation_eigar;
DO $$
DECLARE r record;
BEGIN
  FOR r IN SELECT p.proname, pg_get_function_identity_arguments(p.oid) AS args
           FROM pg_proc p WHERE p.pronamespace = 'kav_translation_admin'::regnamespace LOOP
    EXECUTE format('ALTER ROUTINE kav_translation_admin.%I(%s) OWNER TO kav_translation_eigar', r.proname, r.args);
  END LOOP;
END
$$;
-- Only what the client calls; the checks run inside those.
REVOKE ALL ON ALL ROUTINES IN SCHEMA kav_translation_admin FROM PUBLIC;
GRANT EXECUTE ON PROCEDURE kav_translation_admin.add_string(text, text, text, text),
                           kav_translation_admin.add_translation(text, text, text),
                           kav_translation_admin.replace_translation(text, text, text),
                           kav_translation_admin.drop_translation(text, text),
                           kav_translation_admin.drop_string(text)
  TO kav_skriv;
