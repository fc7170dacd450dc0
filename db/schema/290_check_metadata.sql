-- Consistency of the metadata with the database: every row must name tables,
-- columns, sequences, symbols and statements that exist, so that a client
-- never meets a dangling name. metadata_problems() lists what is wrong, one
-- line per problem; loading fails here when it finds anything.
SET search_path TO kav_metadata, public;

CREATE FUNCTION metadata_problems() RETURNS SETOF text
LANGUAGE plpgsql
SET search_path = kav_metadata, kav_museum, public, oracle, pg_temp
AS $fn$
DECLARE
  r record;
  sql text;
  part text[];
  i integer;
BEGIN
  -- Tables and views.
  CREATE TEMP TABLE IF NOT EXISTS mp_tabell (tabell_id integer, navn text, skjema text, relnavn text) ON COMMIT DROP;
  TRUNCATE mp_tabell;
  INSERT INTO mp_tabell
  SELECT t.tabell_id, t.navn,
         lower(coalesce(nullif(t.skjema, ''), CASE WHEN position('.' IN t.navn) > 0 THEN split_part(t.navn, '.', 1) END)),
         lower(CASE WHEN position('.' IN t.navn) > 0 THEN substr(t.navn, position('.' IN t.navn) + 1) ELSE t.navn END)
  FROM skjema__tabell t;

  RETURN QUERY
  SELECT format('Tabell %s (%s): finnes ikke i databasen', t.tabell_id, t.navn)
  FROM mp_tabell t
  WHERE NOT EXISTS (SELECT 1 FROM information_schema.tables it
                    WHERE it.table_name = t.relnavn AND (t.skjema IS NULL OR it.table_schema = t.skjema));

  RETURN QUERY
  SELECT format('Tabell %s (%s): mangler skjema', t.tabell_id, t.navn) FROM mp_tabell t WHERE t.skjema IS NULL;

  -- Fields: the column exists, and the Oracle type name fits the column.
  RETURN QUERY
  SELECT format('Felt %s (%s.%s): kolonnen finnes ikke', f.felt_id, t.navn, f.navn)
  FROM skjema__felt f JOIN mp_tabell t USING (tabell_id)
  WHERE NOT EXISTS (SELECT 1 FROM information_schema.columns c
                    WHERE c.table_schema = t.skjema AND c.table_name = t.relnavn AND c.column_name = lower(f.navn));

  RETURN QUERY
  SELECT format('Felt %s (%s.%s): datatypen %s passer ikke til kolonnetypen %s', f.felt_id, t.navn, f.navn,
                f.data_type, c.data_type)
  FROM skjema__felt f JOIN mp_tabell t USING (tabell_id)
  JOIN information_schema.columns c
    ON c.table_schema = t.skjema AND c.table_name = t.relnavn AND c.column_name = lower(f.navn)
  WHERE NOT (
       (upper(f.data_type) IN ('NUMBER', 'FLOAT', 'INTEGER') AND c.data_type IN ('bigint', 'integer', 'smallint', 'numeric', 'real', 'double precision'))
    OR (upper(f.data_type) IN ('VARCHAR2', 'CHAR', 'ROWID') AND c.data_type IN ('character varying', 'character', 'text'))
    OR (upper(f.data_type) IN ('CLOB', 'LONG', 'XMLTYPE') AND c.data_type IN ('text', 'character varying', 'xml'))
    OR (upper(f.data_type) = 'DATE' AND c.data_type IN ('date', 'timestamp without time zone', 'timestamp with time zone'))
    OR (upper(f.data_type) IN ('BLOB', 'BFILE', 'LONG RAW', 'ORDIMAGE') AND c.data_type = 'bytea')
    OR (upper(f.data_type) IN ('BOOLEAN') AND c.data_type = 'boolean'));

  RETURN QUERY
  SELECT format('Felt %s (%s.%s): DATA_LENGDE %s, kolonnen tar %s tegn', f.felt_id, t.navn, f.navn,
                f.data_lengde, c.character_maximum_length)
  FROM skjema__felt f JOIN mp_tabell t USING (tabell_id)
  JOIN information_schema.columns c
    ON c.table_schema = t.skjema AND c.table_name = t.relnavn AND c.column_name = lower(f.navn)
  WHERE c.character_maximum_length IS NOT NULL AND f.data_lengde IS DISTINCT FROM c.character_maximum_length;

  RETURN QUERY
  SELECT format('Felt %s (%s.%s): %s', f.felt_id, t.navn, f.navn, v.feil)
  FROM skjema__felt f JOIN mp_tabell t USING (tabell_id)
  CROSS JOIN LATERAL (VALUES
    (CASE WHEN coalesce(f.ignorer, '0') NOT IN ('0', '1') THEN 'IGNORER er ikke 0 eller 1' END),
    (CASE WHEN coalesce(f.er_kontekst_felt, '0') NOT IN ('0', '1') THEN 'ER_KONTEKST_FELT er ikke 0 eller 1' END),
    (CASE WHEN coalesce(f.inkluder_i_kopiering, '0') NOT IN ('0', '1') THEN 'INKLUDER_I_KOPIERING er ikke 0 eller 1' END),
    (CASE WHEN coalesce(f.er_obligatorisk, '0') NOT IN ('0', '1') THEN 'ER_OBLIGATORISK er ikke 0 eller 1' END),
    (CASE WHEN coalesce(f.bokstav_type, 0) NOT BETWEEN 0 AND 2 THEN 'BOKSTAV_TYPE er ikke 0-2' END),
    (CASE WHEN coalesce(f.default_soeke_type, 0) NOT BETWEEN 0 AND 3 THEN 'DEFAULT_SOEKE_TYPE er ikke 0-3' END),
    (CASE WHEN coalesce(f.popup_type, 0) NOT BETWEEN 0 AND 2 THEN 'POPUP_TYPE er ikke 0-2' END),
    (CASE WHEN coalesce(f.popup_type, 0) > 0 AND coalesce(f.popup_query, '') = '' THEN 'POPUP_TYPE uten POPUP_QUERY' END),
    (CASE WHEN f.display_navn IS NULL THEN 'mangler DISPLAY_NAVN' END)
  ) AS v(feil)
  WHERE v.feil IS NOT NULL;

  -- Keys, search fields and sequences of the tables.
  RETURN QUERY
  SELECT format('Tabell %s (%s): %s %s er ikke et felt i tabellen', t.tabell_id, t.navn, v.kolonne, v.felt)
  FROM skjema__tabell t
  CROSS JOIN LATERAL (VALUES ('PRIMAER_NOKKEL_FELT', t.primaer_nokkel_felt), ('PRIMAER_SOEKE_FELT', t.primaer_soeke_felt)) AS v(kolonne, felt)
  WHERE coalesce(v.felt, '') <> ''
    AND NOT EXISTS (SELECT 1 FROM skjema__felt f WHERE f.tabell_id = t.tabell_id AND upper(f.navn) = upper(v.felt));

  RETURN QUERY
  SELECT format('Tabell %s (%s): mangler PRIMAER_NOKKEL_FELT', t.tabell_id, t.navn)
  FROM skjema__tabell t WHERE coalesce(t.primaer_nokkel_felt, '') = '';

  -- A base table's key field must be its one-column primary key.
  RETURN QUERY
  SELECT format('Tabell %s (%s): %s er ikke tabellens primærnøkkel', t.tabell_id, t.navn, s.primaer_nokkel_felt)
  FROM mp_tabell t JOIN skjema__tabell s USING (tabell_id)
  JOIN pg_class c ON c.relname = t.relnavn AND c.relkind = 'r'
  JOIN pg_namespace n ON n.oid = c.relnamespace AND n.nspname = t.skjema
  WHERE coalesce(s.primaer_nokkel_felt, '') <> ''
    AND NOT EXISTS (SELECT 1 FROM pg_index x JOIN pg_attribute a ON a.attrelid = x.indrelid AND a.attnum = x.indkey[0]
                    WHERE x.indrelid = c.oid AND x.indisprimary AND x.indnatts = 1
                      AND a.attname = lower(s.primaer_nokkel_felt));

  RETURN QUERY
  SELECT format('Tabell %s (%s): sekvensen %s finnes ikke', t.tabell_id, t.navn, t.sekvens)
  FROM skjema__tabell t
  WHERE coalesce(t.sekvens, '') <> ''
    AND to_regclass(CASE WHEN position('.' IN t.sekvens) > 0 THEN t.sekvens ELSE coalesce(t.skjema || '.', '') || t.sekvens END) IS NULL;

  RETURN QUERY
  SELECT format('Tabell %s (%s): i ingen applikasjon', t.tabell_id, t.navn)
  FROM skjema__tabell t WHERE NOT EXISTS (SELECT 1 FROM ma_skjema__tabell_for_appl a WHERE a.tabell_id = t.tabell_id);

  -- Foreign keys: pairs of fields that exist on both ends.
  FOR r IN SELECT k.*, ft.navn AS fra_navn, tt.navn AS til_navn
           FROM skjema__fremmed_nokkel k
           JOIN skjema__tabell ft ON ft.tabell_id = k.fra_tabell_id
           JOIN skjema__tabell tt ON tt.tabell_id = k.til_tabell_id
           ORDER BY k.nokkel_id LOOP
    IF coalesce(r.bruk_invers, '0') NOT IN ('0', '1') OR coalesce(r.ignorer, '0') NOT IN ('0', '1') THEN
      RETURN NEXT format('Fremmednøkkel %s (%s): BRUK_INVERS og IGNORER må være 0 eller 1', r.nokkel_id, r.navn);
    END IF;
    part := string_to_array(coalesce(r.felt_par, ''), '#');
    IF coalesce(array_length(part, 1), 0) = 0 OR array_length(part, 1) % 2 <> 0 THEN
      RETURN NEXT format('Fremmednøkkel %s (%s): FELT_PAR "%s" er ikke par av felt', r.nokkel_id, r.navn, r.felt_par);
      CONTINUE;
    END IF;
    FOR i IN 1 .. array_length(part, 1) / 2 LOOP
      IF NOT EXISTS (SELECT 1 FROM skjema__felt f WHERE f.tabell_id = r.fra_tabell_id AND upper(f.navn) = upper(part[2 * i - 1])) THEN
        RETURN NEXT format('Fremmednøkkel %s (%s): %s er ikke et felt i %s', r.nokkel_id, r.navn, part[2 * i - 1], r.fra_navn);
      END IF;
      IF NOT EXISTS (SELECT 1 FROM skjema__felt f WHERE f.tabell_id = r.til_tabell_id AND upper(f.navn) = upper(part[2 * i])) THEN
        RETURN NEXT format('Fremmednøkkel %s (%s): %s er ikke et felt i %s', r.nokkel_id, r.navn, part[2 * i], r.til_navn);
      END IF;
    END LOOP;
  END LOOP;

  -- Categories: no loops (the trigger guards changes; rows loaded around it
  -- are caught here).
  RETURN QUERY
  WITH RECURSIVE opp AS (
    SELECT k.kategori_id AS start, k.super_kategori_id AS node, 1 AS steg
    FROM ma_skjema__tabell_kategori k WHERE k.super_kategori_id IS NOT NULL
    UNION ALL
    SELECT opp.start, k.super_kategori_id, opp.steg + 1
    FROM opp JOIN ma_skjema__tabell_kategori k ON k.kategori_id = opp.node
    WHERE k.super_kategori_id IS NOT NULL AND opp.node <> opp.start AND opp.steg < 1000
  )
  SELECT DISTINCT format('Kategori %s ligger under seg selv', start) FROM opp WHERE node = start;

  -- Operations: flags the client can read as truth values.
  RETURN QUERY
  SELECT format('Operasjon %s (%s): %s er ikke en sannhetsverdi', o.operasjon_id, o.navn, v.kolonne)
  FROM skjema__operasjon o
  CROSS JOIN LATERAL (VALUES ('RAD_MOT_RAD', o.rad_mot_rad), ('RAD_MOT_TABELL', o.rad_mot_tabell),
                             ('OPERASJON_PAA_RAD', o.operasjon_paa_rad),
                             ('ALLE_RADER_I_RESULTATSETT', o.alle_rader_i_resultatsett),
                             ('ER_DRASTISK', o.er_drastisk)) AS v(kolonne, verdi)
  WHERE upper(coalesce(v.verdi, '')) NOT IN ('YES', 'TRUE', '1', 'NO', 'FALSE', '0');

  -- Icons: the two formats the client needs, and content in every image.
  RETURN QUERY
  SELECT format('Grafikkformatet %s mangler', v.navn)
  FROM (VALUES ('16x16'), ('32x32')) AS v(navn)
  WHERE NOT EXISTS (SELECT 1 FROM kav__image_format f WHERE lower(f.name) = v.navn);
  RETURN QUERY
  SELECT format('Bildet %s (%s) har ikke innhold', i.name, i.format)
  FROM kav__image i WHERE i.image IS NULL OR length(i.image) = 0;

  -- Tree views: symbols exist, markup balances, the statements compile.
  RETURN QUERY
  SELECT format('Nodetype %s (%s): bildet %s finnes ikke', n.nodetype_id, n.navn, n.bilde_navn)
  FROM tre__nodetype n
  WHERE coalesce(n.bilde_navn, '') <> ''
    AND NOT EXISTS (SELECT 1 FROM kav__image i WHERE lower(i.name) = lower(n.bilde_navn));
  FOR r IN SELECT b.barn_for_nodetype_id AS id, v.kolonne, v.sql
           FROM tre__barn_for_nodetype b
           CROSS JOIN LATERAL (VALUES ('BARN_QUERY', b.barn_query), ('HAR_BARN_QUERY', b.har_barn_query)) AS v(kolonne, sql)
           WHERE coalesce(v.sql, '') <> '' ORDER BY 1, 2 LOOP
    IF (length(r.sql) - length(replace(r.sql, '[%%', ''))) <> (length(r.sql) - length(replace(r.sql, '%%]', ''))) THEN
      RETURN NEXT format('Trerelasjon %s: %s har ubalansert [%%%%...%%%%]', r.id, r.kolonne);
      CONTINUE;
    END IF;
    sql := replace(replace(r.sql, '[%%', ''), '%%]', '');
    sql := regexp_replace(regexp_replace(sql, '\[%ParentID%\]', '0', 'gi'), '\[%ID%\]', '0', 'gi');
    BEGIN
      EXECUTE 'EXPLAIN ' || sql;
    EXCEPTION WHEN OTHERS THEN
      RETURN NEXT format('Trerelasjon %s: %s kan ikke kjøres: %s', r.id, r.kolonne, SQLERRM);
    END;
  END LOOP;

  -- Pick lists, list queries and reports compile.
  FOR r IN SELECT format('Felt %s (%s.%s): POPUP_QUERY', f.felt_id, t.navn, f.navn) AS hva, f.popup_query AS sql
           FROM skjema__felt f JOIN skjema__tabell t USING (tabell_id) WHERE coalesce(f.popup_query, '') <> ''
           UNION ALL
           SELECT format('Tabell %s (%s): LISTE_QUERY', t.tabell_id, t.navn),
                  regexp_replace(t.liste_query, ':liste_objekt', '0', 'gi')
           FROM skjema__tabell t WHERE coalesce(t.liste_query, '') <> ''
           UNION ALL
           SELECT format('Rapport %s: IMPLEMENTASJON', p.rapportnavn),
                  regexp_replace(regexp_replace(regexp_replace(p.implementasjon,
                    '\[%ObjektIDListe%\]', 'ARRAY[]::text[]', 'gi'), '\[%ObjektTypeID%\]', '0', 'gi'),
                    '\[%Resultatobjekt%\]', 'NULL', 'gi')
           FROM rapport__rapport p WHERE coalesce(p.implementasjon, '') <> '' LOOP
    BEGIN
      EXECUTE 'EXPLAIN ' || r.sql;
    EXCEPTION WHEN OTHERS THEN
      RETURN NEXT r.hva || ' kan ikke kjøres: ' || SQLERRM;
    END;
  END LOOP;

  -- Stored layouts name fields of the tables they say.
  RETURN QUERY
  SELECT format('Feltoppsett %s (%s): %s', o.felt_oppsett_id, o.navn, x.feil)
  FROM skjema__felt_oppsett o
  CROSS JOIN LATERAL (
    SELECT 'Node med ukjent TableID ' || n.tabell_id AS feil
    FROM unnest(xpath('//Node/@TableID', o.felt_oppsett_innhold::xml)::text[]) AS n(tabell_id)
    WHERE NOT EXISTS (SELECT 1 FROM skjema__tabell t WHERE t.tabell_id::text = n.tabell_id)
    UNION ALL
    SELECT 'Field med ukjent ID ' || fi.felt_id
    FROM unnest(xpath('//Field/@ID', o.felt_oppsett_innhold::xml)::text[]) AS fi(felt_id)
    WHERE NOT EXISTS (SELECT 1 FROM skjema__felt f WHERE f.felt_id::text = fi.felt_id)
  ) x
  WHERE coalesce(o.felt_oppsett_innhold, '') <> '';
  RETURN QUERY
  SELECT format('Feltoppsett %s (%s): rotnoden er ikke tabell %s', o.felt_oppsett_id, o.navn, o.tabell_id)
  FROM skjema__felt_oppsett o
  WHERE coalesce(o.felt_oppsett_innhold, '') <> ''
    AND (xpath('(//Node)[1]/@TableID', o.felt_oppsett_innhold::xml))[1]::text IS DISTINCT FROM o.tabell_id::text;

  RETURN QUERY
  SELECT format('Søkeoppsett %s (%s): %s', s.soeke_oppsett_id, s.navn, x.feil)
  FROM skjema__soeke_oppsett s
  CROSS JOIN LATERAL (
    SELECT 'Node med ukjent TableID ' || n.tabell_id AS feil
    FROM unnest(xpath('//Node/@TableID', s.soeke_oppsett_innhold::xml)::text[]) AS n(tabell_id)
    WHERE NOT EXISTS (SELECT 1 FROM skjema__tabell t WHERE t.tabell_id::text = n.tabell_id)
    UNION ALL
    SELECT 'Field med ukjent ID ' || fi.felt_id
    FROM unnest(xpath('//Field/@ID', s.soeke_oppsett_innhold::xml)::text[]) AS fi(felt_id)
    WHERE NOT EXISTS (SELECT 1 FROM skjema__felt f WHERE f.felt_id::text = fi.felt_id)
  ) x
  WHERE coalesce(s.soeke_oppsett_innhold, '') <> '';

  RETURN QUERY
  SELECT format('Kopioppsett %s (%s): %s', k.kopi_oppsett_id, k.navn, x.feil)
  FROM kopi_oppsett__oppsett k
  CROSS JOIN LATERAL (
    SELECT 'ukjent tabell ' || tb.skjema || '.' || tb.navn AS feil
    FROM xmltable('//tabell' PASSING CAST(k.kopi_oppsett_innhold AS xml)
                  COLUMNS navn text PATH '@navn', skjema text PATH '@skjema') tb
    WHERE NOT EXISTS (SELECT 1 FROM skjema__tabell t WHERE upper(t.navn) = upper(tb.navn)
                      AND upper(coalesce(t.skjema, '')) = upper(coalesce(tb.skjema, '')))
    UNION ALL
    SELECT 'ukjent felt ' || fe.tabell || '.' || fe.navn
    FROM xmltable('//tabell/felt' PASSING CAST(k.kopi_oppsett_innhold AS xml)
                  COLUMNS navn text PATH '@navn', tabell text PATH '../@navn', skjema text PATH '../@skjema') fe
    WHERE NOT EXISTS (SELECT 1 FROM skjema__felt f JOIN skjema__tabell t USING (tabell_id)
                      WHERE upper(t.navn) = upper(fe.tabell) AND upper(coalesce(t.skjema, '')) = upper(coalesce(fe.skjema, ''))
                        AND upper(f.navn) = upper(fe.navn))
  ) x
  WHERE coalesce(k.kopi_oppsett_innhold, '') <> '';

  -- Reports: every report has a format, and a format other than XHTML is
  -- never offered (the client refuses it).
  RETURN QUERY
  SELECT format('Rapport %s: har ingen format', p.rapportnavn)
  FROM rapport__rapport p WHERE NOT EXISTS (SELECT 1 FROM rapport__rapport_med_format m WHERE m.rapportnavn = p.rapportnavn);
  RETURN QUERY
  SELECT format('Stilark %s: LANDSKAP er ikke 0 eller 1', s.navn)
  FROM rapport__stylesheet s WHERE coalesce(s.landskap, '0') NOT IN ('0', '1');
END
$fn$;
COMMENT ON FUNCTION metadata_problems() IS 'Every inconsistency between the metadata and the database, one line each; empty when all is well.';

-- Fails with every problem listed; db/load calls it once everything is loaded.
CREATE PROCEDURE check_metadata()
LANGUAGE plpgsql AS $$
DECLARE problems text;
BEGIN
  SELECT string_agg(p, E'\n') INTO problems FROM kav_metadata.metadata_problems() AS p;
  IF problems IS NOT NULL THEN
    RAISE EXCEPTION E'The metadata does not match the database:\n%', problems;
  END IF;
END
$$;
