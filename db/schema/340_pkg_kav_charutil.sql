-- Package kav_charutil: text functions for searching names and texts.
-- The search composes SQL such as
--   substr(kav_charutil.nor_soundex(t.navn), 1, 4) = (select kav_charutil.nor_soundex('hansen') from dual)
--   substr(kav_charutil.normalize(t.navn), 1, 200) like (select substr(kav_charutil.normalize_arg('aa'), 1, 200) from dual)
--   substr(kav_charutil.reverse(t.navn), 1, 200) like (select substr(kav_charutil.reverse('%sen'), 1, 200) from dual)
--   kav_charutil.contains(t.tekst, 'bolle & kaffe') > 0          (text search of a context field)
-- All functions are immutable, so they can back expression indexes.
CREATE SCHEMA kav_charutil;

-- Folds case and accents the Norwegian way: lower case; æ and ä become "ae",
-- ø, ö and œ "oe", å "aa" (the old spelling, so Åsen and Aasen are equal),
-- ü "y", ß "ss", þ "th"; every other accented Latin letter loses its accent.
-- Everything else is kept as it is.
CREATE FUNCTION kav_charutil.fold(p_text text)
RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
AS $$
  SELECT pg_catalog.lower(pg_catalog.translate(
    pg_catalog.regexp_replace(pg_catalog.regexp_replace(pg_catalog.regexp_replace(
    pg_catalog.regexp_replace(pg_catalog.regexp_replace(pg_catalog.regexp_replace(
    pg_catalog.regexp_replace(p_text,
      '[ÆæÄäǼǽ]', 'ae', 'g'), '[ØøÖöŒœŐő]', 'oe', 'g'), '[Åå]', 'aa', 'g'),
      '[ÜüŰű]', 'y', 'g'), '[ßẞ]', 'ss', 'g'), '[Þþ]', 'th', 'g'), '[Ĳĳ]', 'ij', 'g'),
    'ÀÁÂÃĀĂĄàáâãāăą' || 'ÇĆĈĊČçćĉċč' || 'ĎĐďđÐð' || 'ÈÉÊËĒĔĖĘĚèéêëēĕėęě'
      || 'ĜĞĠĢĝğġģ' || 'ĤĦĥħ' || 'ÌÍÎÏĨĪĬĮİìíîïĩīĭįı' || 'Ĵĵ' || 'Ķķĸ'
      || 'ĹĻĽĿŁĺļľŀł' || 'ÑŃŅŇŊñńņňŉŋ' || 'ÒÓÔÕŌŎòóôõōŏ' || 'ŔŖŘŕŗř'
      || 'ŚŜŞŠśŝşšſ' || 'ŢŤŦţťŧ' || 'ÙÚÛŨŪŬŮŲùúûũūŭůų' || 'Ŵŵ' || 'ÝŸŶýÿŷ' || 'ŹŻŽźżž',
    pg_catalog.repeat('a', 14) || pg_catalog.repeat('c', 10) || pg_catalog.repeat('d', 6)
      || pg_catalog.repeat('e', 18) || pg_catalog.repeat('g', 8) || pg_catalog.repeat('h', 4)
      || pg_catalog.repeat('i', 18) || pg_catalog.repeat('j', 2) || pg_catalog.repeat('k', 3)
      || pg_catalog.repeat('l', 10) || pg_catalog.repeat('n', 11) || pg_catalog.repeat('o', 12)
      || pg_catalog.repeat('r', 6) || pg_catalog.repeat('s', 9) || pg_catalog.repeat('t', 6)
      || pg_catalog.repeat('u', 16) || pg_catalog.repeat('w', 2) || pg_catalog.repeat('y', 6)
      || pg_catalog.repeat('z', 6)))
$$;

-- A sound code for Norwegian names: a letter and three digits.
-- The name is folded (above) and upper-cased, everything but A-Z dropped,
-- and spellings that sound alike are made alike:
--   W -> V;  initial HV -> V, HJ -> J, GJ -> J;  SCH -> SJ;  CH -> K;
--   PH -> F;  TH -> T;  CK -> K;  C before E, I, Y -> S, other C -> K;
--   Q -> K;  Z -> S;  X -> KS.
-- Then the classic coding: the first letter is kept, the others become
--   B F P V -> 1,  C G J K Q S X Z -> 2,  D T -> 3,  L -> 4,  M N -> 5,  R -> 6;
-- the vowels A E I O U Y give no digit but separate equal digits, H gives no
-- digit and does not separate them, equal neighbouring digits count once
-- (also after the first letter); the code is cut or filled with 0 to four.
-- So Kristiansen = Christiansen (K623), Olsen = Olsson (O425),
-- Pedersen = Petersen (P362), Aasen = Åsen, Ødegård = Odegaard.
-- NULL when the name has no letter.
CREATE FUNCTION kav_charutil.nor_soundex(p_text text)
RETURNS text
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE
AS $$
DECLARE
  s      text := pg_catalog.upper(kav_charutil.fold(p_text));
  v_code text;
  v_prev text;
  v_dig  text;
  c      text;
BEGIN
  s := pg_catalog.regexp_replace(s, '[^A-Z]', '', 'g');
  IF s = '' THEN
    RETURN NULL;
  END IF;
  s := pg_catalog.replace(s, 'W', 'V');
  s := pg_catalog.regexp_replace(s, '^H([VJ])', '\1');
  s := pg_catalog.regexp_replace(s, '^GJ', 'J');
  s := pg_catalog.replace(s, 'SCH', 'SJ');
  s := pg_catalog.replace(s, 'CH', 'K');
  s := pg_catalog.replace(s, 'PH', 'F');
  s := pg_catalog.replace(s, 'TH', 'T');
  s := pg_catalog.replace(s, 'CK', 'K');
  s := pg_catalog.regexp_replace(s, 'C([EIY])', 'S\1', 'g');
  s := pg_catalog.translate(s, 'CQZ', 'KKS');
  s := pg_catalog.replace(s, 'X', 'KS');

  v_code := pg_catalog.left(s, 1);
  v_prev := NULL;
  FOR i IN 1 .. pg_catalog.length(s) LOOP
    c := pg_catalog.substr(s, i, 1);
    v_dig := CASE
      WHEN c IN ('B', 'F', 'P', 'V') THEN '1'
      WHEN c IN ('C', 'G', 'J', 'K', 'Q', 'S', 'X', 'Z') THEN '2'
      WHEN c IN ('D', 'T') THEN '3'
      WHEN c = 'L' THEN '4'
      WHEN c IN ('M', 'N') THEN '5'
      WHEN c = 'R' THEN '6'
      WHEN c = 'H' THEN 'h'
      ELSE ''
    END;
    IF v_dig = 'h' THEN
      CONTINUE;                       -- H neither codes nor separates
    ELSIF v_dig = '' THEN
      v_prev := '';                   -- a vowel separates equal digits
    ELSE
      IF i > 1 AND v_dig IS DISTINCT FROM v_prev THEN
        v_code := v_code || v_dig;
      END IF;
      v_prev := v_dig;
    END IF;
    EXIT WHEN pg_catalog.length(v_code) >= 4;
  END LOOP;
  RETURN pg_catalog.rpad(v_code, 4, '0');
END
$$;

-- Normalised text of a column for searching: folded (above), with blanks and
-- punctuation removed, so "Aa-sen", "Åsen" and "aasen" are all "aasen".
CREATE FUNCTION kav_charutil.normalize(p_text text)
RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
AS $$
  SELECT pg_catalog.regexp_replace(kav_charutil.fold(p_text),
           '[\s\x21-\x2F\x3A-\x40\x5B-\x60\x7B-\x7E\u00A0-\u00BF\u00D7\u00F7\u2000-\u206F\u3000]', '', 'g')
$$;

-- Normalised search argument, to be compared with "like" against normalize()
-- of a column: normalised the same way, but the wildcards % and _ are kept,
-- and * and ? are taken as % and _.
CREATE FUNCTION kav_charutil.normalize_arg(p_text text)
RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
AS $$
  SELECT pg_catalog.regexp_replace(pg_catalog.translate(kav_charutil.fold(p_text), '*?', '%_'),
           '[\s\x21-\x24\x26-\x2F\x3A-\x40\x5B-\x5E\x60\x7B-\x7E\u00A0-\u00BF\u00D7\u00F7\u2000-\u206F\u3000]', '', 'g')
$$;

-- The text backwards, so that "ends with" becomes a "like 'x%'" that an index
-- on reverse(column) can serve.
CREATE FUNCTION kav_charutil.reverse(p_text text)
RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
AS $$ SELECT pg_catalog.reverse(p_text) $$;

-- Text search of context fields.
-- The query language is the usual one of text indexes:
--   words next to each other    a phrase (the words in that order)
--   a AND b,  a & b             both
--   a OR b,   a | b             either
--   a NOT b,  a ~ b             a but not b;  NOT a alone: not a
--   ( )                         grouping
--   word% or word*              words that begin with "word"
-- NOT binds tighter than AND, AND tighter than OR. Case and accents do not
-- matter (both sides are folded as above). Other wildcards inside a word are
-- not supported and are dropped; malformed queries (dangling operators,
-- unbalanced brackets) are read as far as they make sense, never refused.
-- A query without any word matches nothing.
CREATE FUNCTION kav_charutil.context_query(p_query text)
RETURNS tsquery
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE
AS $$
DECLARE
  v_tokens  text[] := '{}';   -- 'w:<word>' or one of ( ) & | ! <->
  v_out     text[] := '{}';   -- the tokens in postfix order
  v_ops     text[] := '{}';   -- operator stack
  v_stack   tsquery[] := '{}';
  v_word    text;
  v_tok     text;
  v_prev    text;
  v_q       tsquery;
  v_a       tsquery;
  v_b       tsquery;
  v_top     text;
  v_prefix  boolean;
  n         integer;
BEGIN
  -- 1. Words and operators. A word is a run of characters other than blanks
  --    and ( ) & | ~ , ; brackets, quotes and braces are mere separators.
  FOR v_tok IN
    SELECT m[1] FROM pg_catalog.regexp_matches(p_query, '([()&|~]|[^\s()&|~{}"\[\],;]+)', 'g') AS m
  LOOP
    IF v_tok IN ('(', ')', '&', '|') THEN
      v_tokens := v_tokens || v_tok;
    ELSIF v_tok = '~' OR pg_catalog.upper(v_tok) = 'NOT' THEN
      v_tokens := v_tokens || '~'::text;
    ELSIF pg_catalog.upper(v_tok) = 'AND' THEN
      v_tokens := v_tokens || '&'::text;
    ELSIF pg_catalog.upper(v_tok) = 'OR' THEN
      v_tokens := v_tokens || '|'::text;
    ELSE
      v_prefix := v_tok ~ '[%*]$';
      v_word := kav_charutil.fold(pg_catalog.regexp_replace(v_tok, '[%*_?]', '', 'g'));
      IF pg_catalog.to_tsvector('simple', pg_catalog.replace(v_word, '-', ' ')) = ''::tsvector THEN
        CONTINUE;                     -- no lexeme in it (punctuation only)
      END IF;
      -- The parts of a hyphenated word as a phrase, so "sankt-hans" is found
      -- in "Sankt-Hans-aften" as in "Sankt Hans".
      v_q := pg_catalog.phraseto_tsquery('simple', pg_catalog.replace(v_word, '-', ' '));
      IF v_prefix THEN
        v_q := (v_q::text || ':*')::tsquery;
      END IF;
      v_tokens := v_tokens || ('w:' || v_q::text);
    END IF;
  END LOOP;

  -- 2. Make the implicit operators explicit: a phrase between neighbouring
  --    words, AND between an operand and a following group; a NOT after an
  --    operand means AND NOT. Dangling binary operators are dropped.
  v_prev := NULL;                     -- kind of the last token kept: 'operand', 'op', '(' or NULL
  DECLARE
    v_fixed text[] := '{}';
  BEGIN
    FOREACH v_tok IN ARRAY v_tokens LOOP
      IF v_tok LIKE 'w:%' OR v_tok = '(' THEN
        IF v_prev = 'operand' THEN
          v_fixed := v_fixed || CASE WHEN v_tok LIKE 'w:%' AND v_fixed[cardinality(v_fixed)] LIKE 'w:%'
                                     THEN '<->' ELSE '&' END;
        END IF;
        v_fixed := v_fixed || v_tok;
        v_prev := CASE WHEN v_tok = '(' THEN '(' ELSE 'operand' END;
      ELSIF v_tok = ')' THEN
        v_fixed := v_fixed || v_tok;
        v_prev := 'operand';
      ELSIF v_tok = '~' THEN
        IF v_prev = 'operand' THEN
          v_fixed := v_fixed || '&'::text;
        END IF;
        v_fixed := v_fixed || '!'::text;
        v_prev := 'op';
      ELSE                            -- & or |
        IF v_prev = 'operand' THEN
          v_fixed := v_fixed || v_tok;
          v_prev := 'op';
        END IF;                       -- else: nothing to join, drop it
      END IF;
    END LOOP;
    v_tokens := v_fixed;
  END;

  -- 3. Shunting-yard to postfix. Precedence: ! 4 (unary, right), <-> 3, & 2, | 1.
  FOREACH v_tok IN ARRAY v_tokens LOOP
    IF v_tok LIKE 'w:%' THEN
      v_out := v_out || v_tok;
    ELSIF v_tok = '(' OR v_tok = '!' THEN
      v_ops := v_ops || v_tok;
    ELSIF v_tok = ')' THEN
      WHILE cardinality(v_ops) > 0 AND v_ops[cardinality(v_ops)] <> '(' LOOP
        v_out := v_out || v_ops[cardinality(v_ops)];
        v_ops := v_ops[1:cardinality(v_ops) - 1];
      END LOOP;
      IF cardinality(v_ops) > 0 THEN
        v_ops := v_ops[1:cardinality(v_ops) - 1];   -- the matching (
      END IF;                                        -- else an unmatched ): ignored
    ELSE
      WHILE cardinality(v_ops) > 0 LOOP
        v_top := v_ops[cardinality(v_ops)];
        EXIT WHEN v_top = '('
          OR (CASE v_top WHEN '!' THEN 4 WHEN '<->' THEN 3 WHEN '&' THEN 2 ELSE 1 END)
             < (CASE v_tok WHEN '<->' THEN 3 WHEN '&' THEN 2 ELSE 1 END);
        v_out := v_out || v_top;
        v_ops := v_ops[1:cardinality(v_ops) - 1];
      END LOOP;
      v_ops := v_ops || v_tok;
    END IF;
  END LOOP;
  WHILE cardinality(v_ops) > 0 LOOP
    IF v_ops[cardinality(v_ops)] <> '(' THEN        -- unclosed ( are ignored
      v_out := v_out || v_ops[cardinality(v_ops)];
    END IF;
    v_ops := v_ops[1:cardinality(v_ops) - 1];
  END LOOP;

  -- 4. Evaluate. An operator short of operands keeps what there is.
  FOREACH v_tok IN ARRAY v_out LOOP
    n := cardinality(v_stack);
    IF v_tok LIKE 'w:%' THEN
      v_stack := v_stack || pg_catalog.substr(v_tok, 3)::tsquery;
    ELSIF v_tok = '!' THEN
      IF n >= 1 THEN
        v_stack[n] := !! v_stack[n];
      END IF;
    ELSIF n >= 2 THEN
      v_a := v_stack[n - 1];
      v_b := v_stack[n];
      v_stack := v_stack[1:n - 2] || CASE v_tok
        WHEN '<->' THEN pg_catalog.tsquery_phrase(v_a, v_b)
        WHEN '&' THEN v_a && v_b
        ELSE v_a || v_b END;
    END IF;
  END LOOP;

  n := cardinality(v_stack);
  IF n = 0 THEN
    RETURN NULL;
  END IF;
  -- Operands left over (only after a malformed query) must all match.
  v_q := v_stack[1];
  FOR i IN 2 .. n LOOP
    v_q := v_q && v_stack[i];
  END LOOP;
  RETURN v_q;
END
$$;

-- 1 when the text matches the context query, else 0 (also for NULL).
-- Generated SQL uses it where a text index search would read
-- Contains(column, 'query') > 0.
CREATE FUNCTION kav_charutil.contains(p_text text, p_query text)
RETURNS integer
LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$
  SELECT coalesce((pg_catalog.to_tsvector('simple', kav_charutil.fold(p_text))
                   @@ kav_charutil.context_query(p_query))::integer, 0)
$$;

COMMENT ON SCHEMA kav_charutil IS
  'Search helpers: nor_soundex, normalize, normalize_arg, reverse, fold, context_query, contains(text, query).';

REVOKE ALL ON ALL ROUTINES IN SCHEMA kav_charutil FROM PUBLIC;
GRANT USAGE ON SCHEMA kav_charutil TO kav_les;
GRANT EXECUTE ON ALL ROUTINES IN SCHEMA kav_charutil TO kav_les;
