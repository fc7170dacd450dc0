-- What a database holds, one line per table, so that two states of it can be
-- compared line by line (before and after db/upgrade, say):
--   schema.table|number of rows|md5 of the rows
-- for every table of the program's own schemas (not the system's, not those
-- of an extension, nor a table an extension made elsewhere), leaving out
-- the version record (kav_metadata.kav_db_steg, kav_db_grunndata and the
-- record of step files, definitions and catalogue beside them, the
-- steps and the seed files applied), which an upgrade makes and writes. The
-- md5 is taken over the rows' text forms, one a line, in their sort order,
-- so it does not depend on where the rows lie in the table. The last line
-- is the large objects' (pg_largeobject|count|md5 over each one's oid and
-- the md5 of its content).
--
-- The rows are read whatever the row-level policies and grants say, and
-- pg_largeobject is the superuser's alone: run it as the superuser.
--   psql -X -At -v ON_ERROR_STOP=1 -d DBNAME -f tests/scripts/upgrade/snapshot.sql
-- It reads only (each table's rows through query_to_xml, in one query).
--
-- The text forms of dates, times, numbers and bytes follow the session's
-- settings; they are fixed here, so that a default the database was given
-- meanwhile changes no line.

\set QUIET on
SET DateStyle = 'ISO, YMD';
SET IntervalStyle = 'postgres';
SET TimeZone = 'UTC';
SET extra_float_digits = 1;
SET bytea_output = 'hex';
SET xmloption = 'content';

WITH tabeller AS (
  SELECT n.nspname, c.relname, format('%I.%I', n.nspname, c.relname) AS navn
    FROM pg_catalog.pg_class c
    JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
   WHERE c.relkind IN ('r', 'p')
     AND NOT c.relispartition          -- a partitioned table's rows are read through it
     AND c.relpersistence <> 't'
     AND n.nspname NOT IN ('pg_catalog', 'information_schema', 'pg_toast')
     AND n.nspname NOT LIKE 'pg\_temp\_%'
     AND n.nspname NOT LIKE 'pg\_toast\_temp\_%'
     AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d
                      WHERE d.classid = 'pg_catalog.pg_namespace'::regclass AND d.objid = n.oid
                        AND d.deptype = 'e')
     AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d
                      WHERE d.classid = 'pg_catalog.pg_class'::regclass AND d.objid = c.oid
                        AND d.deptype = 'e')
     AND NOT (n.nspname = 'kav_metadata'
              AND c.relname IN ('kav_db_steg', 'kav_db_grunndata', 'kav_db_stegfil', 'kav_db_definisjonar', 'kav_db_katalog'))
), linjer AS (
  SELECT t.nspname AS skjema, t.relname AS tabell,
         t.navn || '|' || (pg_catalog.xpath('/row/n/text()', x.x))[1]::text
                || '|' || (pg_catalog.xpath('/row/h/text()', x.x))[1]::text AS linje
    FROM tabeller t
   CROSS JOIN LATERAL (
     SELECT pg_catalog.query_to_xml(
              format('SELECT count(*) AS n, '
                     'pg_catalog.md5(coalesce(pg_catalog.string_agg(r::text, E''\n'' ORDER BY r::text), '''')) AS h '
                     'FROM %s r', t.navn),
              false, true, '') AS x) x
  UNION ALL
  -- The large objects, after every table. Empty ones have no pages.
  SELECT NULL, NULL,
         'pg_largeobject|' || count(*) || '|'
         || pg_catalog.md5(coalesce(pg_catalog.string_agg(l.oid::text || ' ' || l.innhold, E'\n' ORDER BY l.oid), ''))
    FROM (SELECT m.oid,
                 pg_catalog.md5(coalesce((SELECT pg_catalog.string_agg(p.data, ''::bytea ORDER BY p.pageno)
                                            FROM pg_catalog.pg_largeobject p WHERE p.loid = m.oid),
                                         ''::bytea)) AS innhold
            FROM pg_catalog.pg_largeobject_metadata m) l
)
SELECT linje FROM linjer ORDER BY skjema NULLS LAST, tabell;
