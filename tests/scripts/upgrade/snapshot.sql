SELECT format('SELECT %L || ''|'' || count(*) || ''|'' || coalesce(md5(string_agg(t::text, E''\n'' ORDER BY t::text)), '''') FROM %s t',
              c.oid::regclass::text, c.oid::regclass)
FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
WHERE c.relkind IN ('r', 'p') AND n.nspname NOT IN ('pg_catalog', 'information_schema', 'oracle', 'pg_toast')
  AND n.nspname NOT LIKE 'pg_temp%' AND c.oid IS DISTINCT FROM to_regclass('kav_metadata.kav_db_steg') AND c.oid IS DISTINCT FROM to_regclass('kav_metadata.kav_db_grunndata')
  AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_class'::regclass AND d.objid = c.oid AND d.deptype = 'e')
ORDER BY 1 \gexec
