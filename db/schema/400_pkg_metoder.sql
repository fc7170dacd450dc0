-- Package metoder: generic operations on the rows of meta tables.
--
-- merge_entities merges rows of a (reference) table into one target row:
-- every row that refers to a merged row through a foreign key of the
-- database is made to refer to the target instead, then the merged rows are
-- deleted. It is one statement for the caller: when anything fails (a
-- unique constraint on a referring table, a missing privilege), nothing of it
-- stays. The caller commits.
CREATE SCHEMA metoder;
GRANT USAGE ON SCHEMA metoder TO kav_les;

CREATE FUNCTION metoder.merge_entities(p_schema text, p_tabell_id integer, p_ids text, p_target text)
RETURNS void
LANGUAGE plpgsql
SET search_path = kav_metadata, public, pg_temp
AS $fn$
DECLARE
  t          record;
  v_schema   text;
  v_table    text;
  v_rel      regclass;
  v_pk       text;
  v_ids      text[];
  fk         record;
  v_refcol   text;
  v_fkcol    text;
  n          bigint;
BEGIN
  SELECT tabell_id, navn, skjema, primaer_nokkel_felt INTO t FROM skjema__tabell WHERE tabell_id = p_tabell_id;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Fant ingen metatabell med id %', p_tabell_id USING ERRCODE = 'P0002';
  END IF;
  -- NAVN may carry the schema in front; SKJEMA wins when both are there.
  v_table := lower(CASE WHEN position('.' IN t.navn) > 0 THEN substr(t.navn, position('.' IN t.navn) + 1) ELSE t.navn END);
  v_schema := lower(coalesce(nullif(t.skjema, ''), CASE WHEN position('.' IN t.navn) > 0 THEN split_part(t.navn, '.', 1) END));
  IF v_schema IS NULL OR lower(coalesce(p_schema, '')) <> v_schema THEN
    RAISE EXCEPTION 'Tabell % ligger i skjema %, ikke i %', t.navn, coalesce(v_schema, '(ukjent)'), coalesce(p_schema, '(tomt)')
      USING ERRCODE = '22023';
  END IF;
  v_rel := to_regclass(quote_ident(v_schema) || '.' || quote_ident(v_table));
  IF v_rel IS NULL THEN
    RAISE EXCEPTION 'Tabellen %.% finnes ikke', v_schema, v_table USING ERRCODE = '42P01';
  END IF;
  v_pk := lower(t.primaer_nokkel_felt);
  IF coalesce(v_pk, '') = '' OR position(',' IN v_pk) > 0 THEN
    RAISE EXCEPTION 'Tabell % har ikke en primærnøkkel av ett felt', t.navn USING ERRCODE = '22023';
  END IF;
  IF coalesce(p_target, '') = '' THEN
    RAISE EXCEPTION 'Mangler raden det skal slås sammen til' USING ERRCODE = '22023';
  END IF;

  -- The ids come joined as a#b#c#; the target itself is never merged away.
  SELECT coalesce(array_agg(DISTINCT x), '{}') INTO v_ids
  FROM unnest(string_to_array(coalesce(p_ids, ''), '#')) AS x
  WHERE x <> '' AND x <> p_target;
  IF cardinality(v_ids) = 0 THEN
    RETURN;
  END IF;
  -- Rows that relations name, not foreign keys, are merged by their own
  -- routine, which moves the relations (735).
  IF v_rel IN ('kav_museum.folkegrupper'::regclass, 'kav_museum.materialer'::regclass,
               'kav_museum.typer'::regclass) THEN
    PERFORM metoder.slaa_sammen_relaterte(v_rel, v_ids::bigint[], p_target::bigint);
    RETURN;
  END IF;

  EXECUTE format('SELECT count(*) FROM %s WHERE %I::text = $1', v_rel, v_pk) INTO n USING p_target;
  IF n = 0 THEN
    RAISE EXCEPTION 'Fant ikke raden % i %', p_target, t.navn USING ERRCODE = 'P0002';
  END IF;

  -- Every single-column foreign key of the database that refers to the
  -- table, by its key or by another unique column (a name, for instance).
  FOR fk IN
    SELECT c.conrelid::regclass AS referring, c.conkey, c.confkey, c.conname
    FROM pg_constraint c
    WHERE c.contype = 'f' AND c.confrelid = v_rel
  LOOP
    IF cardinality(fk.conkey) <> 1 THEN
      RAISE EXCEPTION 'Fremmednøkkelen % har flere kolonner; sammenslåing støttes ikke', fk.conname
        USING ERRCODE = '0A000';
    END IF;
    SELECT attname INTO v_fkcol FROM pg_attribute WHERE attrelid = fk.referring AND attnum = fk.conkey[1];
    SELECT attname INTO v_refcol FROM pg_attribute WHERE attrelid = v_rel AND attnum = fk.confkey[1];
    EXECUTE format('UPDATE %s r SET %I = (SELECT s.%I FROM %s s WHERE s.%I::text = $1) '
                   'WHERE r.%I IN (SELECT s.%I FROM %s s WHERE s.%I::text = ANY ($2))',
                   fk.referring, v_fkcol, v_refcol, v_rel, v_pk, v_fkcol, v_refcol, v_rel, v_pk)
      USING p_target, v_ids;
  END LOOP;

  -- A writer deletes from the reference tables every user shares through
  -- the server's delete routine (he holds no DELETE right on them, which
  -- would let him lock the table against everybody).
  IF has_table_privilege(v_rel, 'DELETE') THEN
    EXECUTE format('DELETE FROM %s WHERE %I::text = ANY ($1)', v_rel, v_pk) USING v_ids;
  ELSE
    PERFORM kav_sletting.slett(v_rel, v_pk, x) FROM unnest(v_ids) x;
  END IF;
END
$fn$;
COMMENT ON FUNCTION metoder.merge_entities(text, integer, text, text) IS
  'Merges the rows p_ids (joined as a#b#c#) of meta table p_tabell_id (in schema p_schema) into row p_target: references are moved to the target, the merged rows deleted.';
REVOKE ALL ON FUNCTION metoder.merge_entities(text, integer, text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION metoder.merge_entities(text, integer, text, text) TO kav_skriv;
