-- What the program's part of a database is made of, object by object, as a
-- temporary view kav_katalog(kind, name, detail): one row an object, detail
-- its whole definition as the server gives it back (pg_get_functiondef,
-- pg_get_viewdef, pg_get_constraintdef, pg_get_indexdef, pg_get_triggerdef),
-- with its owner and its rights. Two databases that give the same rows have
-- the same schemas, routines, views, triggers, checks, indexes, rights and
-- role attributes, whatever order they were made in; columns are compared by
-- name, as an added column stands last in a table that had it added.
--   \i db/catalogue.sql
--   SELECT kind, name, detail FROM kav_katalog ORDER BY kind, name;
-- Used by tests/scripts/db_upgrade.sh (an upgraded database against a fresh
-- one), and by db/install and db/upgrade, which record each row's md5 in
-- kav_metadata.kav_db_katalog, and db/check, which compares the database
-- with that record.
--
-- What belongs to the program: every schema but the system's and those of
-- an extension, and every object in them that no extension made; of the
-- roles, those nobody logs on as (the groups and package owners) and their
-- memberships. Users' logins come and go through the program and are not
-- part of it; db/check judges them by rule instead.
-- Names and expressions are written out in full (they depend on the path).
SET search_path = pg_catalog, pg_temp;
-- An expression as the server writes it back, in the one form it takes
-- whether made from the files or restored from a dump (which writes
-- ARRAY['a'::character varying]::text[] as ARRAY['a'::character varying::text]).
CREATE OR REPLACE FUNCTION pg_temp.kav_uttrykk(t text) RETURNS text
LANGUAGE sql IMMUTABLE
AS $$ SELECT regexp_replace(regexp_replace(t, '::character varying::text', '::character varying', 'g'),
                            '\]::text\[\]', ']', 'g') $$;
CREATE OR REPLACE TEMPORARY VIEW kav_katalog AS
WITH ns AS (
  SELECT n.oid, n.nspname
    FROM pg_catalog.pg_namespace n
   WHERE n.nspname NOT IN ('pg_catalog', 'information_schema', 'pg_toast')
     AND n.nspname NOT LIKE 'pg\_temp\_%' AND n.nspname NOT LIKE 'pg\_toast\_temp\_%'
     AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d
                      WHERE d.classid = 'pg_catalog.pg_namespace'::regclass AND d.objid = n.oid AND d.deptype = 'e')
), rel AS (
  SELECT c.*, format('%I.%I', ns.nspname, c.relname) AS navn
    FROM pg_catalog.pg_class c JOIN ns ON ns.oid = c.relnamespace
   WHERE c.relkind IN ('r', 'p', 'v', 'm', 'S', 'f', 'c')
     AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d
                      WHERE d.classid = 'pg_catalog.pg_class'::regclass AND d.objid = c.oid AND d.deptype = 'e')
     AND NOT (c.relkind = 'c' AND EXISTS (SELECT 1 FROM pg_catalog.pg_type t
                                           WHERE t.typrelid = c.oid AND EXISTS (
                                             SELECT 1 FROM pg_catalog.pg_depend d
                                              WHERE d.classid = 'pg_catalog.pg_type'::regclass
                                                AND d.objid = t.oid AND d.deptype = 'e')))
), fn AS (
  SELECT p.*, p.oid::regprocedure::text AS navn
    FROM pg_catalog.pg_proc p JOIN ns ON ns.oid = p.pronamespace
   WHERE NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d
                      WHERE d.classid = 'pg_catalog.pg_proc'::regclass AND d.objid = p.oid AND d.deptype = 'e')
)
-- Rights as "grantee=privilege[*]", sorted; NULL (never granted or revoked)
-- as what the owner has by default.
, acl(oid, kind, rettar) AS (
  SELECT x.oid, x.kind,
         (SELECT coalesce(string_agg(coalesce(nullif(a.grantee::regrole::text, '-'), 'PUBLIC')
                                     || '=' || a.privilege_type || CASE WHEN a.is_grantable THEN '*' ELSE '' END,
                                     ' ' ORDER BY coalesce(nullif(a.grantee::regrole::text, '-'), 'PUBLIC') || '=' || a.privilege_type || CASE WHEN a.is_grantable THEN '*' ELSE '' END), '')
            FROM pg_catalog.aclexplode(x.acl) a)
    FROM (SELECT c.oid, 'rel' AS kind, coalesce(c.relacl, pg_catalog.acldefault((CASE c.relkind WHEN 'S' THEN 's' ELSE 'r' END)::"char", c.relowner)) AS acl FROM rel c
          UNION ALL SELECT p.oid, 'fn', coalesce(p.proacl, pg_catalog.acldefault('f'::"char", p.proowner)) FROM fn p
          UNION ALL SELECT n.oid, 'ns', coalesce(n.nspacl, pg_catalog.acldefault('n'::"char", n.nspowner)) FROM pg_catalog.pg_namespace n JOIN ns USING (oid)
          UNION ALL SELECT d.oid, 'db', coalesce(d.datacl, pg_catalog.acldefault('d'::"char", d.datdba)) FROM pg_catalog.pg_database d
                     WHERE d.datname = pg_catalog.current_database()) x
)
SELECT 'schema' AS kind, ns.nspname::text AS name,
       'owner ' || n.nspowner::regrole || '; rights ' || acl.rettar
       || coalesce('; comment ' || pg_catalog.obj_description(n.oid, 'pg_namespace'), '') AS detail
  FROM ns JOIN pg_catalog.pg_namespace n USING (oid) JOIN acl ON acl.oid = n.oid AND acl.kind = 'ns'
UNION ALL
-- The schemas of the extensions: who may use them (the program closes some).
SELECT 'extension schema', n.nspname::text,
       (SELECT coalesce(string_agg(coalesce(nullif(a.grantee::regrole::text, '-'), 'PUBLIC') || '=' || a.privilege_type, ' ' ORDER BY coalesce(nullif(a.grantee::regrole::text, '-'), 'PUBLIC') || '=' || a.privilege_type), '')
          FROM pg_catalog.aclexplode(coalesce(n.nspacl, pg_catalog.acldefault('n'::"char", n.nspowner))) a)
  FROM pg_catalog.pg_namespace n
 WHERE EXISTS (SELECT 1 FROM pg_catalog.pg_depend d
                WHERE d.classid = 'pg_catalog.pg_namespace'::regclass AND d.objid = n.oid AND d.deptype = 'e')
UNION ALL
SELECT 'relation', c.navn,
       'kind ' || c.relkind::text || '; owner ' || c.relowner::regrole || '; rights ' || acl.rettar
       || '; persistence ' || c.relpersistence::text
       || CASE WHEN c.relrowsecurity THEN '; row security' ELSE '' END
       || CASE WHEN c.relforcerowsecurity THEN ' forced' ELSE '' END
       || coalesce('; options ' || (SELECT string_agg(o, ',' ORDER BY o) FROM unnest(c.reloptions) o), '')
       || CASE WHEN c.relkind IN ('v', 'm') THEN '; query ' || pg_temp.kav_uttrykk(pg_catalog.pg_get_viewdef(c.oid, true)) ELSE '' END
       || CASE WHEN c.relkind = 'p' THEN '; partitioned by ' || pg_catalog.pg_get_partkeydef(c.oid) ELSE '' END
       || CASE WHEN c.relispartition THEN '; partition ' || pg_catalog.pg_get_expr(c.relpartbound, c.oid) ELSE '' END
       || coalesce('; comment ' || pg_catalog.obj_description(c.oid, 'pg_class'), '')
  FROM rel c JOIN acl ON acl.oid = c.oid AND acl.kind = 'rel'
UNION ALL
SELECT 'sequence', c.navn,
       format('%s from %s by %s, %s..%s, cache %s%s', s.seqtypid::regtype, s.seqstart, s.seqincrement,
              s.seqmin, s.seqmax, s.seqcache, CASE WHEN s.seqcycle THEN ', cycle' ELSE '' END)
       || coalesce('; owned by ' || (SELECT d.refobjid::regclass || '.' || quote_ident(a.attname)
                                       FROM pg_catalog.pg_depend d
                                       JOIN pg_catalog.pg_attribute a ON a.attrelid = d.refobjid AND a.attnum = d.refobjsubid
                                      WHERE d.classid = 'pg_catalog.pg_class'::regclass AND d.objid = c.oid
                                        AND d.refclassid = 'pg_catalog.pg_class'::regclass AND d.deptype IN ('a', 'i')), '')
  FROM rel c JOIN pg_catalog.pg_sequence s ON s.seqrelid = c.oid
UNION ALL
SELECT 'column', c.navn || '.' || quote_ident(a.attname),
       pg_catalog.format_type(a.atttypid, a.atttypmod)
       || CASE WHEN a.attnotnull THEN ' not null' ELSE '' END
       || coalesce(' default ' || pg_catalog.pg_get_expr(ad.adbin, ad.adrelid), '')
       || CASE a.attidentity WHEN 'a' THEN ' identity always' WHEN 'd' THEN ' identity by default' ELSE '' END
       || CASE a.attgenerated WHEN 's' THEN ' generated' ELSE '' END
       || CASE WHEN a.attcollation <> 0 AND a.attcollation <> t.typcollation
               THEN ' collate ' || a.attcollation::regcollation ELSE '' END
       || coalesce('; rights ' || (SELECT string_agg(coalesce(nullif(x.grantee::regrole::text, '-'), 'PUBLIC')
                                                     || '=' || x.privilege_type, ' ' ORDER BY coalesce(nullif(x.grantee::regrole::text, '-'), 'PUBLIC') || '=' || x.privilege_type)
                                     FROM pg_catalog.aclexplode(a.attacl) x), '')
       || coalesce('; comment ' || pg_catalog.col_description(c.oid, a.attnum), '')
  FROM rel c
  JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
  JOIN pg_catalog.pg_type t ON t.oid = a.atttypid
  LEFT JOIN pg_catalog.pg_attrdef ad ON ad.adrelid = a.attrelid AND ad.adnum = a.attnum
 WHERE c.relkind <> 'S'
UNION ALL
SELECT 'constraint', coalesce(c.navn, t.typnamespace::regnamespace || '.' || quote_ident(t.typname)) || '.' || quote_ident(k.conname),
       pg_temp.kav_uttrykk(pg_catalog.pg_get_constraintdef(k.oid, true))
       || CASE WHEN k.condeferrable THEN ' deferrable' ELSE '' END
       || CASE WHEN k.condeferred THEN ' initially deferred' ELSE '' END
       || CASE WHEN NOT k.convalidated THEN ' not valid' ELSE '' END
  FROM pg_catalog.pg_constraint k
  LEFT JOIN rel c ON c.oid = k.conrelid
  LEFT JOIN pg_catalog.pg_type t ON t.oid = k.contypid
 WHERE c.oid IS NOT NULL OR t.typnamespace IN (SELECT oid FROM ns)
UNION ALL
SELECT 'index', format('%I.%I', ns.nspname, i.relname),
       pg_temp.kav_uttrykk(pg_catalog.pg_get_indexdef(i.oid))
       || CASE WHEN NOT x.indisvalid THEN ' (invalid)' ELSE '' END
  FROM pg_catalog.pg_index x
  JOIN pg_catalog.pg_class i ON i.oid = x.indexrelid
  JOIN ns ON ns.oid = i.relnamespace
  JOIN rel c ON c.oid = x.indrelid
UNION ALL
SELECT 'trigger', c.navn || '.' || quote_ident(g.tgname),
       pg_temp.kav_uttrykk(pg_catalog.pg_get_triggerdef(g.oid, true)) || '; enabled ' || g.tgenabled::text
  FROM pg_catalog.pg_trigger g JOIN rel c ON c.oid = g.tgrelid
 WHERE NOT g.tgisinternal
UNION ALL
SELECT 'policy', c.navn || '.' || quote_ident(p.polname),
       format('%s for %s to %s using %s check %s', CASE WHEN p.polpermissive THEN 'permissive' ELSE 'restrictive' END,
              p.polcmd::text, (SELECT string_agg(CASE r WHEN 0 THEN 'PUBLIC' ELSE r::regrole::text END, ',' ORDER BY CASE r WHEN 0 THEN 'PUBLIC' ELSE r::regrole::text END)
                           FROM unnest(p.polroles) r),
              pg_catalog.pg_get_expr(p.polqual, p.polrelid), pg_catalog.pg_get_expr(p.polwithcheck, p.polrelid))
  FROM pg_catalog.pg_policy p JOIN rel c ON c.oid = p.polrelid
UNION ALL
SELECT 'routine', p.navn,
       'owner ' || p.proowner::regrole || '; rights ' || acl.rettar || '; '
       || CASE WHEN p.prokind = 'a' THEN 'aggregate of ' || (SELECT a.aggtransfn::regproc || ' ' || a.aggfinalfn::regproc
                                                               FROM pg_catalog.pg_aggregate a WHERE a.aggfnoid = p.oid)
               ELSE pg_catalog.pg_get_functiondef(p.oid) END
       || coalesce('; comment ' || pg_catalog.obj_description(p.oid, 'pg_proc'), '')
  FROM fn p JOIN acl ON acl.oid = p.oid AND acl.kind = 'fn'
UNION ALL
SELECT 'type', format('%I.%I', ns.nspname, t.typname),
       'kind ' || t.typtype::text || '; owner ' || t.typowner::regrole
       || CASE WHEN t.typtype = 'e' THEN '; labels ' || (SELECT string_agg(e.enumlabel, ',' ORDER BY e.enumsortorder)
                                                         FROM pg_catalog.pg_enum e WHERE e.enumtypid = t.oid)
               WHEN t.typtype = 'd' THEN '; over ' || pg_catalog.format_type(t.typbasetype, t.typtypmod)
                                         || CASE WHEN t.typnotnull THEN ' not null' ELSE '' END
               ELSE '' END
  FROM pg_catalog.pg_type t JOIN ns ON ns.oid = t.typnamespace
 WHERE t.typtype IN ('e', 'd')
   AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d
                    WHERE d.classid = 'pg_catalog.pg_type'::regclass AND d.objid = t.oid AND d.deptype = 'e')
UNION ALL
SELECT 'default privileges',
       d.defaclrole::regrole || coalesce(' in ' || d.defaclnamespace::regnamespace, '') || ' on ' || d.defaclobjtype::text,
       (SELECT string_agg(coalesce(nullif(a.grantee::regrole::text, '-'), 'PUBLIC') || '=' || a.privilege_type, ' ' ORDER BY coalesce(nullif(a.grantee::regrole::text, '-'), 'PUBLIC') || '=' || a.privilege_type)
          FROM pg_catalog.aclexplode(d.defaclacl) a)
  FROM pg_catalog.pg_default_acl d
 WHERE d.defaclnamespace = 0 OR d.defaclnamespace IN (SELECT oid FROM ns)
UNION ALL
SELECT 'extension', e.extname, 'version ' || e.extversion || ' in ' || e.extnamespace::regnamespace
  FROM pg_catalog.pg_extension e
UNION ALL
SELECT 'database', 'rights', acl.rettar FROM acl WHERE acl.kind = 'db'
UNION ALL
-- Settings of the database, and of the roles nobody logs on as, in it.
SELECT 'database', 'settings of ' || coalesce(nullif(s.setrole, 0)::regrole::text, 'the database'),
       (SELECT string_agg(c, ', ' ORDER BY c) FROM unnest(s.setconfig) c)
  FROM pg_catalog.pg_db_role_setting s
  JOIN pg_catalog.pg_database d ON d.oid = s.setdatabase AND d.datname = pg_catalog.current_database()
 WHERE s.setrole = 0 OR s.setrole IN (SELECT oid FROM pg_catalog.pg_roles WHERE NOT rolcanlogin)
UNION ALL
SELECT 'role', r.rolname::text,
       concat_ws(' ', CASE WHEN r.rolsuper THEN 'superuser' END, CASE WHEN r.rolcreaterole THEN 'createrole' END,
                 CASE WHEN r.rolcreatedb THEN 'createdb' END, CASE WHEN r.rolreplication THEN 'replication' END,
                 CASE WHEN r.rolbypassrls THEN 'bypassrls' END, CASE WHEN NOT r.rolinherit THEN 'noinherit' END,
                 'connection limit ' || r.rolconnlimit)
       || '; member of ' || coalesce((SELECT string_agg(m.roleid::regrole::text
                                                       || CASE WHEN m.admin_option THEN ' with admin' ELSE '' END, ', ' ORDER BY m.roleid::regrole::text || CASE WHEN m.admin_option THEN ' with admin' ELSE '' END)
                                        FROM pg_catalog.pg_auth_members m WHERE m.member = r.oid), '')
  FROM pg_catalog.pg_roles r
 WHERE NOT r.rolcanlogin AND r.rolname NOT LIKE 'pg\_%'
   AND (EXISTS (SELECT 1 FROM pg_catalog.pg_shdepend d
                 WHERE d.refclassid = 'pg_catalog.pg_authid'::regclass AND d.refobjid = r.oid
                   AND d.dbid = (SELECT oid FROM pg_catalog.pg_database WHERE datname = pg_catalog.current_database()))
        OR EXISTS (SELECT 1 FROM pg_catalog.pg_auth_members m
                    JOIN pg_catalog.pg_shdepend d ON d.refobjid = m.roleid AND d.refclassid = 'pg_catalog.pg_authid'::regclass
                   WHERE m.member = r.oid
                     AND d.dbid = (SELECT oid FROM pg_catalog.pg_database WHERE datname = pg_catalog.current_database())));
