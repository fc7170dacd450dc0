#!/usr/bin/env bash
# scripts/devdb init loads a demo database that no upgrade reaches (loaded
# from files between releases) anew, keeping the old one aside, so that the
# client of this checkout does not start on routines and tables it does not
# know; one loaded from this checkout's db/ it leaves as it is. How it
# upgrades one of an earlier release in place is checked by
# test_db_upgrade_release_N, on the releases those tests load anyway.
#   devdb_reload.sh SOURCE_DIR
set -euo pipefail
root="$1"
devdb="$root/scripts/devdb"
dir="$(mktemp -d "${TMPDIR:-/tmp}/kav-devdb-reload.XXXXXX")"
export KAV_DEVDB_DIR="$dir" KAV_DEVDB_PORT="$(( ${KAV_SCRIPT_TEST_PORT:-55429} + 2 ))"
unset KAV_DEVDB_NAME
# A throwaway cluster: nothing here needs its writes on disk, and the load
# of this checkout costs most of the time.
export KAV_DEVDB_EXTRA_CONF=$'fsync = off\nsynchronous_commit = off\nfull_page_writes = off'
trap '"$devdb" remove >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
q() { psql -X -qtA -v ON_ERROR_STOP=1 "$@"; }
comment_of() {
  q -d postgres -v db="$1" <<<"select shobj_description(oid, 'pg_database') from pg_database where datname = :'db';"
}

# An old demo database: here an empty one with a table of the user's own and
# another db/sql's fingerprint (a full load of an old checkout is not needed).
"$devdb" cluster
eval "$("$devdb" env)"
q -d postgres -c "CREATE DATABASE kav_demo"
q -d postgres -c "COMMENT ON DATABASE kav_demo IS 'Loaded by db/load from db/sql 0000000000000000'"
q -c "CREATE TABLE public.users_own ()"

out="$("$devdb" init 2>&1)" || fail "init failed: $out"
grep -q "keeping the old one as kav_demo_previous" <<<"$out" \
  || fail "a demo database from another db/sql was not loaded anew: $out"
[[ -z "$(q -c "select to_regclass('public.users_own')")" ]] \
  || fail "the reloaded demo database still holds the old one's table"
[[ "$(q -d kav_demo_previous -c "select to_regclass('public.users_own')")" == users_own ]] \
  || fail "the old demo database was not kept as kav_demo_previous"
[[ "$(comment_of kav_demo)" == "Loaded by db/load from db/ $("$root/db/load" --fingerprint)" ]] \
  || fail "the reloaded demo database records '$(comment_of kav_demo)'"
PGUSER=kav_bruker q -c "select 1" >/dev/null || fail "kav_bruker cannot log on to the reloaded database"

out="$("$devdb" init 2>&1)" || fail "the second init failed: $out"
if grep -q "loading" <<<"$out"; then fail "a current demo database was loaded again: $out"; fi

echo "devdb reload: all cases passed"
