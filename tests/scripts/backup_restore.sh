#!/usr/bin/env bash
# A database backed up and restored as docs/operations.md says (the roles with
# pg_dumpall --roles-only, the database with pg_dump -Fc, then the roles and
# pg_restore -C on the new server) is the same database: db/check passes on it
# and its photos (large objects) are the same. A definer routine left to the
# superuser, as a restore without the roles leaves every one of them, and a
# database without its search_path setting, as createdb + pg_restore leaves
# it, are named by db/check, which fails on the first; a museum number stored
# before the rule on a number's characters is named in a warning. db/check
# also says so when it cannot check at all.
#   backup_restore.sh SOURCE_DIR
# The backup is made on the test server from a copy of its template database
# ($KAV_TEST_TEMPLATE) when there is one, else on a cluster the test loads
# itself; it is restored into a cluster of the test's own (socket only).
set -euo pipefail
root="$1"
source "$root/scripts/lib.sh"
devdb="$root/scripts/devdb"
check="$root/db/check"
dir="$(mktemp -d "${TMPDIR:-/tmp}/kav-backup-restore.XXXXXX")"
# KAV_SCRIPT_TEST_PORT moves the two servers off their usual ports (and the next).
port="${KAV_SCRIPT_TEST_PORT:-55437}"
db="kav_backup_$$"
template="${KAV_TEST_TEMPLATE:-}"
export KAV_DEVDB_EXTRA_CONF=$'fsync = off\nsynchronous_commit = off\nfull_page_writes = off'
unset KAV_DEVDB_NAME PGDATABASE PGSERVICE

fail() { echo "FAIL: $*" >&2; exit 1; }

# Each server's libpq environment lives in a file; `on SERVER command` runs the
# command with it.
on() { local server="$1"; shift; (source "$dir/$server.env"; "$@"); }
q() { psql -X -qtA -v ON_ERROR_STOP=1 "$@"; }
write_env() { # NAME HOST PORT USER PASSFILE
  printf 'export PGHOST=%q PGPORT=%q PGUSER=%q PGPASSFILE=%q\n' "$2" "$3" "$4" "$5" >"$dir/$1.env"
}
# Makes and starts a cluster in $dir/NAME on PORT and writes its environment.
cluster() {
  KAV_DEVDB_DIR="$dir/$1" KAV_DEVDB_PORT="$2" "$devdb" cluster
  (eval "$(KAV_DEVDB_DIR="$dir/$1" KAV_DEVDB_PORT="$2" "$devdb" env)"
   write_env "$1" "$PGHOST" "$PGPORT" "$PGUSER" "$PGPASSFILE")
}
cleanup() {
  local c
  for c in old new; do
    if [[ -d "$dir/$c" ]]; then KAV_DEVDB_DIR="$dir/$c" "$devdb" remove >/dev/null 2>&1 || true; fi
  done
  if [[ -n "$template" && -f "$dir/old.env" ]]; then
    on old q -d postgres -v db="$db" <<<'DROP DATABASE IF EXISTS :"db" WITH (FORCE);' >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

# The server the backup is made on.
if [[ -n "$template" ]]; then
  write_env old "${PGHOST:-}" "${PGPORT:-}" "${PGUSER:-}" "${PGPASSFILE:-}"
  # A copy, so that the dump holds no connection to the template that the
  # other tests copy meanwhile; the copy takes the template's settings and
  # rights too.
  on old copy_database "$template" "$db" FILE_COPY
else
  cluster old "$(( port + 1 ))"
  on old "$root/db/load" "$db"
  KAV_DEVDB_DIR="$dir/old" KAV_DEVDB_PORT="$(( port + 1 ))" "$devdb" roles
fi

# The backup, as the guide makes it.
(umask 077
 on old pg_dumpall --roles-only -f "$dir/roles.sql"
 on old pg_dump -Fc -f "$dir/kav.dump" -d "$db")
photos="SELECT count(*) || ' ' || coalesce(string_agg(oid || ':' || md5(lo_get(oid)), ',' ORDER BY oid), '')
          FROM pg_largeobject_metadata"
photos_before="$(on old q -d "$db" -c "$photos")"
[[ "$photos_before" != "0 "* ]] || fail "the database backed up has no photos to compare"

# The new server: the roles first (the superuser takes the old server's
# password with them), then the database with its settings, and statistics.
cluster new "$port"
on new psql -X -q -d postgres -f "$dir/roles.sql" >"$dir/roles.log" 2>&1 || true
new_pass="$(source "$dir/old.env"; printf %s "$PGPASSFILE")"
(source "$dir/new.env"; write_env new "$PGHOST" "$PGPORT" "$PGUSER" "$new_pass")
on new pg_restore -C -d postgres "$dir/kav.dump" 2>"$dir/restore.log" \
  || fail "pg_restore -C after the roles failed: $(cat "$dir/restore.log")"
on new vacuumdb -q --analyze-only -d "$db"

# The restored database: db/check passes, with the database's search path, and
# the photos are the ones backed up. It is reached as a client reaches it,
# through a service that asks for a server taking writes (and names another
# database, which the one asked for must win over).
(source "$dir/new.env"
 printf '[kav_test]\nhost=%s\nport=%s\ndbname=postgres\ntarget_session_attrs=read-write\n' \
   "$PGHOST" "$PGPORT" >"$dir/pg_service.conf")
out="$(on new env -u PGHOST -u PGPORT PGSERVICEFILE="$dir/pg_service.conf" PGSERVICE=kav_test \
  "$check" "$db" 2>&1)" || fail "db/check failed on the restored database: $out"
grep -q "^OK: $db:" <<<"$out" || fail "db/check said no OK: $out"
grep -q "^$db: search_path kav_museum, kav_metadata" <<<"$out" || fail "the search_path setting was lost: $out"
if grep -q "^WARNING\|^PROBLEM" <<<"$out"; then fail "db/check warned on the restored database: $out"; fi
[[ "$(on new q -d "$db" -c "$photos")" == "$photos_before" ]] \
  || fail "the restored photos differ from those backed up"

# A museum number stored before the rule on a number's characters, as a
# database of an earlier release may hold it (written here past the rule, the
# object's warehouse row with it): db/check names it in a WARNING and finds
# nothing wrong with the database.
old_number="$(on new q -d "$db" <<'SQL'
SET session_replication_role = replica;
CREATE TEMPORARY TABLE gammelt_nummer AS
  SELECT a.appid, d.objectid
    FROM kav_museum.dwh_klassifikasjon_morlend d
    JOIN kav_museum.relasjon r
      ON r.fra_id = kav_museum_package.dwh_finnhendelse_for_objekt(d.objectid, 'IDENTIFIERASSIGNMENT')
     AND r.typerelasjon = 'har museumsnummer'
    JOIN kav_museum.appelations a ON a.appid = r.til_id
   WHERE a.unr IS NULL
   ORDER BY d.objectid LIMIT 1;
UPDATE kav_museum.appelations a SET museumsnr = 'MO+T9300' FROM gammelt_nummer g WHERE a.appid = g.appid;
UPDATE kav_museum.dwh_klassifikasjon_morlend d SET museumsnr = 'MO+T9300'
  FROM gammelt_nummer g WHERE d.objectid = g.objectid;
SELECT count(*) FROM gammelt_nummer;
SQL
)"
[[ "$old_number" == 1 ]] || fail "no object's museum number to store past the rule: $old_number"
status=0
out="$(on new "$check" "$db" 2>&1)" || status=$?
[[ $status == 0 ]] || fail "db/check exited $status on a number stored before the rule: $out"
grep -q "^WARNING museum numbers with characters new numbers may not hold .*: 'MO+T9300'$" <<<"$out" \
  || fail "db/check did not name the number stored before the rule: $out"
if grep -q "^PROBLEM" <<<"$out"; then fail "db/check found a problem in a number stored before the rule: $out"; fi

# What a restore without the roles and createdb + pg_restore leave behind: a
# definer routine of the superuser's and no search_path setting.
super="$(source "$dir/new.env"; printf %s "$PGUSER")"
on new q -d "$db" -v super="$super" <<'SQL'
ALTER FUNCTION kav_invarianter.kontroller() OWNER TO :"super";
SELECT format('ALTER DATABASE %I RESET search_path', current_database()) \gexec
SQL
status=0
out="$(on new "$check" "$db" 2>&1)" || status=$?
[[ $status == 1 ]] || fail "db/check exited $status, not 1, on a definer routine of the superuser's: $out"
grep -qx "PROBLEM definer routine kav_invarianter.kontroller() (owner $super, a superuser): .*" <<<"$out" \
  || fail "db/check did not name the routine and its owner: $out"
grep -qx "PROBLEM routine kav_invarianter.kontroller() differs from what the program made" <<<"$out" \
  || fail "db/check did not say the routine differs from what the install made: $out"
grep -qx "PROBLEM database settings of the database is missing" <<<"$out" \
  || fail "db/check did not say the database lost its settings: $out"
[[ "$(grep -c '^PROBLEM' <<<"$out")" == 3 ]] || fail "db/check found more than the routine's and the settings' problems: $out"
grep -q "^WARNING $db has no search_path setting" <<<"$out" || fail "db/check did not warn of the missing search_path: $out"

# When it cannot check: the exit status 2 and why.
while IFS='|' read -r user name want; do
  status=0
  out="$(on new env ${user:+PGUSER="$user"} "$check" "$name" 2>&1)" || status=$?
  [[ $status == 2 && "$out" == *"$want"* ]] \
    || fail "db/check $name as ${user:-the superuser}: exit $status, '$out' (wanted 2 and '$want')"
done <<CASES
|${db}_missing|there is no database "${db}_missing" on this server
|postgres|"postgres" is not a KAV database
kav_lesar|$db|kav_lesar may not check "$db"
CASES
echo "backup and restore: all cases passed"
