# Shared by db/install, db/load, db/upgrade and db/check; sourced, not run.
# Connection settings come from the usual libpq environment (PGHOST, PGPORT,
# PGUSER, PGPASSFILE, PGSERVICE).
KAV_DB_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
psql_base=(psql -X -q -v ON_ERROR_STOP=1 --no-psqlrc)
# The files' notices ("role ... is already a member") say nothing to act on.
export PGOPTIONS="${PGOPTIONS:-} -c client_min_messages=warning"

db_say() { printf '%s\n' "$*" >&2; }
db_die() { db_say "$(basename "$0"): $*"; exit 1; }

# The SQL files of the named parts (schema, seed, demo), in the one order of
# their names across the parts: a part's file runs where its number puts it.
db_files() {
  local part
  for part in "$@"; do
    for f in "$KAV_DB_DIR/$part"/[0-9]*.sql; do [[ -e "$f" ]] && printf '%s\t%s\n' "$(basename "$f")" "$f"; done
  done | LC_ALL=C sort -t $'\t' -k1,1 | cut -f2
}

# The upgrade steps, in order: db/steps/NNNN_name.sql. Step 1 is the first
# release itself and has no file.
db_steps() {
  for f in "$KAV_DB_DIR"/steps/[0-9][0-9][0-9][0-9]_*.sql; do [[ -e "$f" ]] && printf '%s\n' "$f"; done | LC_ALL=C sort
}
db_step_number() { local b; b="$(basename "$1" .sql)"; echo $((10#${b%%_*})); }
db_step_name() { local b; b="$(basename "$1" .sql)"; echo "${b#*_}"; }
# The version this checkout installs: its highest step.
db_current_version() {
  local last; last="$(db_steps | tail -n 1)"
  if [[ -n "$last" ]]; then db_step_number "$last"; else echo 1; fi
}

# The fingerprint of the SQL a database is installed from: the parts' and
# steps' names and contents. db/load records it as the database's comment, so
# that scripts/devdb can tell a demo database made from another checkout.
db_fingerprint() {
  { db_files schema seed demo; db_steps; } | while read -r f; do
    printf '%s\n' "${f#"$KAV_DB_DIR"/}"; cat "$f"
  done | sha256sum | cut -c1-16
}

# Runs the files given, each in one transaction, in database $1.
db_run_files() {
  local db="$1"; shift
  local f
  for f in "$@"; do
    "${psql_base[@]}" -d "$db" -v dbname="$db" -1 -f "$f" >/dev/null \
      || db_die "${f#"$KAV_DB_DIR"/} failed"
  done
}

# Runs the files given, each in one transaction, in database $1: a file of
# db/seed only once (kav_metadata.kav_db_grunndata records it in the same
# transaction), any other every time.
db_run_parts() {
  local db="$1"; shift
  local f b
  for f in "$@"; do
    if [[ "$f" == "$KAV_DB_DIR/seed/"* ]]; then
      b="$(basename "$f")"
      {
        echo 'BEGIN;'
        echo "SELECT EXISTS (SELECT 1 FROM kav_metadata.kav_db_grunndata WHERE fil = '$b') AS applied \gset"
        echo '\if :applied'
        echo '\else'
        echo "\i $f"
        echo "INSERT INTO kav_metadata.kav_db_grunndata (fil) VALUES ('$b');"
        echo '\endif'
        echo 'COMMIT;'
      } | "${psql_base[@]}" -d "$db" -v dbname="$db" >/dev/null || db_die "${f#"$KAV_DB_DIR"/} failed"
    else
      db_run_files "$db" "$f"
    fi
  done
}

db_sha256() { sha256sum "$1" | cut -d' ' -f1; }

# Steps up to this one were written when a step carried its own copies of
# the routines, views and triggers it changed; they stay as they landed.
# Later steps carry none: db/schema defines them, and db/upgrade applies its
# definitions (db/definitions) before each such step and after the last.
KAV_DB_LAST_STEP_WITH_ROUTINES=23

# The repeatable definitions of db/schema (db/definitions; options go to it).
db_definitions() {
  local files; mapfile -t files < <(db_files schema)
  "$KAV_DB_DIR/definitions" "$@" "${files[@]}"
}
db_definitions_sha256() { { db_definitions; db_demo_definitions; } | sha256sum | cut -d' ' -f1; }

# The repeatable definitions of db/demo (its collection generator), which
# db/upgrade applies, after db/schema's, to a database that has the demo.
db_demo_definitions() {
  local files; mapfile -t files < <(db_files demo)
  "$KAV_DB_DIR/definitions" "$@" "${files[@]}"
}

# SQL that records, in the transaction it runs in, what the database is now
# made of (db/catalogue.sql), so that db/check can tell what drifted since,
# and the checksum of the definitions applied.
db_record_sql() {
  printf '\\i %s\n' "$KAV_DB_DIR/catalogue.sql"
  cat <<SQL
DELETE FROM kav_metadata.kav_db_katalog;
INSERT INTO kav_metadata.kav_db_katalog (kind, name, md5) SELECT kind, name, md5(detail) FROM kav_katalog;
DROP VIEW kav_katalog;
RESET search_path;
INSERT INTO kav_metadata.kav_db_definisjonar (sha256) VALUES ('$(db_definitions_sha256)')
  ON CONFLICT (id) DO UPDATE SET sha256 = EXCLUDED.sha256, utfort = now();
SQL
}

# SQL that records every step of this checkout as installed, with its file.
db_installed_steps_sql() {
  local f n
  echo "INSERT INTO kav_metadata.kav_db_steg (steg, namn, maate) VALUES (1, 'utgave_1', 'installert');"
  db_steps | while read -r f; do
    n="$(db_step_number "$f")"
    printf "INSERT INTO kav_metadata.kav_db_steg (steg, namn, maate) VALUES (%d, '%s', 'installert');\n" \
      "$n" "$(db_step_name "$f")"
    printf "INSERT INTO kav_metadata.kav_db_stegfil (steg, fil, sha256) VALUES (%d, '%s', '%s');\n" \
      "$n" "$(basename "$f")" "$(db_sha256 "$f")"
  done
}

# Records every step of this checkout as installed, and what the database is
# made of.
db_record_installed_steps() {
  local db="$1"
  { db_installed_steps_sql; db_record_sql; } | "${psql_base[@]}" -d "$db" --single-transaction -f - >/dev/null
}

# The database's version: its highest step, 1 for a database of the first
# release (which had no record), empty when it is no database of this program.
# It only reads, in READ ONLY transactions, as db_definer_problems does
# (db/check changes nothing).
db_version_of() {
  local kind
  kind="$("${psql_base[@]}" -d "$1" -At <<'SQL'
BEGIN READ ONLY;
SELECT CASE
  WHEN to_regprocedure('kav_metadata.kav_db_versjon()') IS NOT NULL THEN 'record'
  WHEN to_regnamespace('kav_metadata') IS NOT NULL AND to_regnamespace('kav_museum') IS NOT NULL THEN 'first'
  ELSE 'none' END;
ROLLBACK;
SQL
)"
  case "$kind" in
    record) "${psql_base[@]}" -d "$1" -At -c 'BEGIN READ ONLY' -c 'SELECT kav_metadata.kav_db_versjon()' -c 'ROLLBACK' ;;
    first) echo 1 ;;
    *) echo ;;
  esac
}

# Rights live in the server, so a routine that runs with its owner's rights
# must belong to a package's own role that nobody logs on as (never the
# superuser) and must fix its search_path with pg_temp last (else the
# session's temporary tables and views are read before its own). Prints each
# one that does not, with what is wrong: "f(integer) (owner postgres, a
# superuser)".
db_definer_problems() {
  "${psql_base[@]}" -d "$1" -At <<'SQL'
BEGIN READ ONLY;
SELECT format('%s (owner %s%s%s)', p.oid::regprocedure, r.rolname,
              CASE WHEN r.rolsuper THEN ', a superuser' WHEN r.rolcanlogin THEN ', a login role' ELSE '' END,
              CASE WHEN s.c IS NULL THEN ', search_path not fixed'
                   WHEN s.c !~ '(=|, )"?pg_temp"?$' THEN ', pg_temp not last in its search_path'
                   ELSE '' END)
FROM pg_proc p
JOIN pg_roles r ON r.oid = p.proowner
JOIN pg_namespace n ON n.oid = p.pronamespace
LEFT JOIN LATERAL (SELECT c FROM unnest(p.proconfig) c WHERE c LIKE 'search_path=%') s ON true
WHERE p.prosecdef
  AND n.nspname NOT IN ('pg_catalog', 'information_schema')
  AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_proc'::regclass AND d.objid = p.oid
                  AND d.deptype = 'e')
  AND (r.rolsuper OR r.rolcanlogin OR s.c IS NULL OR s.c !~ '(=|, )"?pg_temp"?$')
ORDER BY p.oid::regprocedure::text;
ROLLBACK;
SQL
}

# Stops the calling script when a definer routine breaks that rule.
db_require_sound_definers() {
  local bad
  bad="$(db_definer_problems "$1" | paste -sd, - | sed 's/,/, /g')"
  [[ -z "$bad" ]] || db_die "definer routines must belong to a NOLOGIN package owner and fix search_path, pg_temp last: $bad"
}

# The first release kept no version record; its load left this comment on the
# database (the fingerprint of its db/sql), by which db/upgrade and
# scripts/devdb know a database it made.
KAV_DB_RELEASE1_COMMENT="Loaded by db/load from db/sql 242bd10a9e86edbc"

# The database's comment (db/load's and db/install's mark); empty when it has
# none or is missing.
db_comment() {
  "${psql_base[@]}" -d postgres -At -v db="$1" <<'SQL'
SELECT coalesce(shobj_description(oid, 'pg_database'), '') FROM pg_database WHERE datname = :'db';
SQL
}

db_exists() {
  [[ "$("${psql_base[@]}" -d postgres -At -v db="$1" <<'SQL'
SELECT count(*) FROM pg_database WHERE datname = :'db';
SQL
)" == 1 ]]
}

db_create() {
  "${psql_base[@]}" -d postgres -v db="$1" <<'SQL'
CREATE DATABASE :"db" ENCODING 'UTF8' LC_COLLATE 'C.UTF-8' LC_CTYPE 'C.UTF-8' TEMPLATE template0;
SQL
}

# The roles the files of db/schema make (the groups and package owners),
# one a line: by their CREATE ROLE statements and the lists of role names
# the files make them from.
db_program_roles() {
  local files; mapfile -t files < <(db_files schema)
  {
    grep -ohE 'CREATE ROLE [a-z_][a-z0-9_]*' "${files[@]}" | awk '{ print $3 }'
    # A list counts when the loop over it makes roles.
    awk '/FOREACH [a-z_]+ IN ARRAY ARRAY\[/ { list = $0; left = 4; next }
         left > 0 { left--; if (/CREATE ROLE %I/) { print list; left = 0 } }' "${files[@]}" \
      | grep -oE "'[a-z_][a-z0-9_]*'" | tr -d "'"
  } | LC_ALL=C sort -u
}
