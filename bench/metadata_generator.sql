-- A generated application of the given size for the metadata benchmark:
-- p_tables tables of p_fields fields each (ID and F01, F02, ...), p_keys
-- foreign keys from every table to others (every third one usable backwards),
-- ten categories under one top category, and an icon for every tenth table.
--
-- Everything lives in the session's own schema (pg_temp) except the rows,
-- which take ids from 500000 up (fields from 50000000) and the application id
-- p_app; kav_bench_metadata_drop(p_app) removes them again.
--
--   select pg_temp.kav_bench_metadata(9000, 1000, 20, 3);
--   select pg_temp.kav_bench_metadata_drop(9000);

CREATE OR REPLACE FUNCTION pg_temp.kav_bench_metadata_drop(p_app integer) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  DELETE FROM kav_metadata.skjema__tabell WHERE tabell_id >= 500000;  -- fields, keys, links cascade
  DELETE FROM kav_metadata.ma_skjema__tabell_kategori WHERE super_kategori_id >= 500000;
  DELETE FROM kav_metadata.ma_skjema__tabell_kategori WHERE kategori_id >= 500000;
  DELETE FROM kav_metadata.ma_applikasjon WHERE applikasjon_id = p_app;
END
$$;

CREATE OR REPLACE FUNCTION pg_temp.kav_bench_metadata(p_app integer, p_tables integer, p_fields integer,
                                                      p_keys integer) RETURNS integer
LANGUAGE plpgsql AS $$
DECLARE
  icon bytea := (SELECT image FROM kav_metadata.kav__image WHERE format = '16x16' ORDER BY name LIMIT 1);
BEGIN
  PERFORM pg_temp.kav_bench_metadata_drop(p_app);
  INSERT INTO kav_metadata.ma_applikasjon VALUES (p_app, 'Benchmark ' || p_app, NULL);

  INSERT INTO kav_metadata.ma_skjema__tabell_kategori (kategori_id, navn, super_kategori_id)
  VALUES (500000, 'Benchmark', NULL);
  INSERT INTO kav_metadata.ma_skjema__tabell_kategori (kategori_id, navn, super_kategori_id)
  SELECT 500000 + c, 'Gruppe ' || c, 500000 FROM generate_series(1, 10) c;

  INSERT INTO kav_metadata.skjema__tabell (tabell_id, navn, display_navn, tabell_type, primaer_nokkel_felt,
                                           kategori_id, skjema, sekvens, sorteringsnr, beskrivelse_kort, ikon_lite)
  SELECT 500000 + t, 'T_' || lpad(t::text, 5, '0'), 'Tabell ' || t, 1 + (t % 5 = 0)::int, 'ID',
         500001 + t % 10, 'BENCH', 'BENCH.SEQ_' || t, CASE WHEN t % 3 = 0 THEN NULL ELSE t END,
         'Generert tabell ' || t, CASE WHEN t % 10 = 0 THEN icon END
  FROM generate_series(1, p_tables) t;
  INSERT INTO kav_metadata.ma_skjema__tabell_for_appl
  SELECT p_app, 500000 + t FROM generate_series(1, p_tables) t;

  INSERT INTO kav_metadata.skjema__felt (felt_id, tabell_id, navn, display_navn, default_bredde, data_type,
                                         data_lengde, er_obligatorisk, sorteringsnr)
  SELECT 50000000 + t * p_fields + f, 500000 + t,
         CASE WHEN f = 0 THEN 'ID' ELSE 'F' || lpad(f::text, 2, '0') END,
         CASE WHEN f = 0 THEN 'Id' ELSE 'Felt ' || f END,
         80, CASE WHEN f % 4 = 0 THEN 'NUMBER' ELSE 'VARCHAR2' END, CASE WHEN f % 4 = 0 THEN NULL ELSE 200 END,
         (f = 0)::int::text, f
  FROM generate_series(1, p_tables) t, generate_series(0, p_fields - 1) f;

  -- key k of table t points at another table by a fixed stride, through field F0k
  INSERT INTO kav_metadata.skjema__fremmed_nokkel (nokkel_id, navn, display_navn, fra_tabell_id, til_tabell_id,
                                                   bruk_invers, felt_par, ignorer)
  SELECT 500000 + t * p_keys + k, 'FK_BENCH_' || t || '_' || k, NULL, 500000 + t,
         500000 + 1 + (t - 1 + (ARRAY[1, 7, 31, 97, 211])[1 + k % 5]) % p_tables,
         ((t + k) % 3 = 0)::int::text, 'F' || lpad((k + 1)::text, 2, '0') || '#ID', '0'
  FROM generate_series(1, p_tables) t, generate_series(0, p_keys - 1) k;

  -- Fresh statistics, as a database that has been running for a while has:
  -- without them the planner guesses from the tables' sizes before the
  -- insert, and the loader's statements are timed with plans nobody gets.
  ANALYZE kav_metadata.ma_applikasjon, kav_metadata.ma_skjema__tabell_kategori,
          kav_metadata.skjema__tabell, kav_metadata.ma_skjema__tabell_for_appl,
          kav_metadata.skjema__felt, kav_metadata.skjema__fremmed_nokkel;

  RETURN p_tables;
END
$$;
