#!/usr/bin/env bash
# The administrator's commands while users are logged on (docs/operations.md):
#  - db/upgrade meets a session that holds a lock a step needs (a transaction
#    left open after it read the table the step alters): it undoes the step,
#    names that session and tries again; with too few tries it gives up,
#    naming it, and the database stays at its version; once the session ends,
#    the step is applied;
#  - the full db/check runs while another session edits an object and its
#    warehouse row, waits for none of it and holds nothing that session
#    waits for, and says how far it has come.
# The upgrade's step is one of the test's own: a copy of db/ with a step
# after the last that adds a column to kav_museum.object.
#   db_online.sh SOURCE_DIR
# It works on a copy of the test server's template database
# ($KAV_TEST_TEMPLATE) when there is one, else on a cluster it loads itself.
# Every wait is for a condition on the server or in a command's output.
set -euo pipefail
root="$1"
source "$root/scripts/lib.sh"
devdb="$root/scripts/devdb"
dir="$(mktemp -d "${TMPDIR:-/tmp}/kav-db-online.XXXXXX")"
port="$(( ${KAV_SCRIPT_TEST_PORT:-55437} + 2 ))"
db="kav_online_$$"
template="${KAV_TEST_TEMPLATE:-}"
unset KAV_DEVDB_NAME PGDATABASE PGSERVICE

fail() { echo "FAIL: $*" >&2; exit 1; }
q() { psql -X -qtA -v ON_ERROR_STOP=1 -d "$db" "$@"; }

holder_pid=""
cleanup() {
  exec 7>&- 2>/dev/null || true
  if [[ -n "$holder_pid" ]]; then kill "$holder_pid" 2>/dev/null || true; wait "$holder_pid" 2>/dev/null || true; fi
  if [[ -d "$dir/cluster" ]]; then
    KAV_DEVDB_DIR="$dir/cluster" KAV_DEVDB_PORT="$port" "$devdb" remove >/dev/null 2>&1 || true
  elif [[ -n "$template" ]]; then
    psql -X -q -d postgres -v db="$db" <<<'DROP DATABASE IF EXISTS :"db" WITH (FORCE);' >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

if [[ -n "$template" ]]; then
  copy_database "$template" "$db" FILE_COPY
else
  export KAV_DEVDB_DIR="$dir/cluster" KAV_DEVDB_PORT="$port"
  export KAV_DEVDB_EXTRA_CONF=$'fsync = off\nsynchronous_commit = off\nfull_page_writes = off'
  "$devdb" cluster
  eval "$("$devdb" env)"
  unset PGDATABASE
  "$root/db/load" "$db" >/dev/null
  "$devdb" roles >/dev/null
fi

# Polls until the query on the database answers t, for ten minutes at most.
until_true() {
  local polls=0
  until [[ "$(q -c "$1")" == t ]]; do
    (( ++polls < 6000 )) || fail "waited ten minutes for: $2"
    sleep 0.1
  done
}
# Polls until the command succeeds, for ten minutes at most.
until_ok() {
  local what="$1" polls=0; shift
  until "$@"; do
    (( ++polls < 6000 )) || fail "waited ten minutes for: $what"
    sleep 0.1
  done
}

# A user's session that runs the statements it is given (on descriptor 7)
# and keeps its transaction open between them. $holder_backend is its
# server process.
start_session() { # APPLICATION_NAME
  rm -f "$dir/session.in"
  mkfifo "$dir/session.in"
  PGAPPNAME="$1" psql -X -q -v ON_ERROR_STOP=1 -d "$db" <"$dir/session.in" >"$dir/session.out" 2>&1 &
  holder_pid=$!
  exec 7>"$dir/session.in"
  until_true "SELECT count(*) = 1 FROM pg_stat_activity WHERE application_name = '$1'" "the session $1 to log on"
  holder_backend="$(q -c "SELECT pid FROM pg_stat_activity WHERE application_name = '$1'")"
}
end_session() {
  echo 'COMMIT;' >&7
  exec 7>&-
  wait "$holder_pid" || fail "the user's session failed: $(cat "$dir/session.out")"
  holder_pid=""
}
# The session has run what it was given and is idle in its transaction.
until_idle_in_transaction() {
  until_true "SELECT state = 'idle in transaction' FROM pg_stat_activity WHERE pid = $holder_backend" \
    "session $holder_backend to be idle in its transaction"
}

# ---------------------------------------------------------------------------
# db/upgrade and a session holding a table a step alters.

cp -r "$root/db" "$dir/db"
have="$(source "$root/db/lib.sh"; db_current_version)"
step=$(( have + 1 ))
printf -- '-- A column for the test of an upgrade among logged-on users.\nALTER TABLE kav_museum.object ADD COLUMN laas_prove integer;\n' \
  >"$dir/db/steps/$(printf '%04d' "$step")_laas_prove.sql"
column="SELECT EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = 'kav_museum.object'::regclass
                        AND attname = 'laas_prove' AND NOT attisdropped)"
version="SELECT max(steg) FROM kav_metadata.kav_db_steg"

start_session kav_laas_holder
echo 'BEGIN; SELECT count(*) FROM kav_museum.object;' >&7
until_idle_in_transaction
user="$(q -c "SELECT usename FROM pg_stat_activity WHERE pid = $holder_backend")"
holder_line="pid $holder_backend, $user (kav_laas_holder), idle in transaction for "

# Too few tries: it gives up, names the session each time, and keeps nothing.
status=0
KAV_UPGRADE_LOCK_TIMEOUT=100ms KAV_UPGRADE_LOCK_TRIES=2 "$dir/db/upgrade" "$db" >"$dir/upgrade1.out" 2>&1 || status=$?
out="$(cat "$dir/upgrade1.out")"
[[ $status != 0 ]] || fail "the upgrade went through a held lock: $out"
grep -qx "  step $step waits for a lock (try 1 of 2); held by:" <<<"$out" || fail "no word of the wait: $out"
grep -qx "  step $step gave up after 2 tries without its lock; held by:" <<<"$out" || fail "no word of giving up: $out"
[[ "$(grep -cF "    $holder_line" <<<"$out")" == 2 ]] || fail "the holder ($holder_line) was not named twice: $out"
grep -qF "SELECT count(*) FROM kav_museum.object;" <<<"$out" || fail "what the holder ran was not shown: $out"
grep -q "step $step (laas_prove) failed; \"$db\" is left at the version before it" <<<"$out" \
  || fail "the failure was not said: $out"
[[ "$(q -c "$version")" == "$have" ]] || fail "the database left version $have"
[[ "$(q -c "$column")" == f ]] || fail "the failed step's column was kept"

# Enough tries: it waits, saying who holds it, and goes on once he is gone.
KAV_UPGRADE_LOCK_TIMEOUT=100ms KAV_UPGRADE_LOCK_TRIES=100000 "$dir/db/upgrade" "$db" >"$dir/upgrade2.out" 2>&1 &
upgrade=$!
until_ok "the upgrade to name the holder" grep -qF "    $holder_line" "$dir/upgrade2.out"
[[ "$(q -c "$version")" == "$have" ]] || fail "the step was applied while its table was held"
end_session
status=0
wait "$upgrade" || status=$?
out="$(cat "$dir/upgrade2.out")"
[[ $status == 0 ]] || fail "the upgrade failed after the holder ended: $out"
grep -q "step $step waits for a lock (try 1 of 100000)" <<<"$out" || fail "no word of the wait: $out"
[[ "$(q -c "$version")" == "$step" ]] || fail "the database is not at step $step after the upgrade"
[[ "$(q -c "$column")" == t ]] || fail "the step's column is missing after the upgrade"
echo "db/upgrade among logged-on users: passed"

# ---------------------------------------------------------------------------
# The full db/check beside a user who holds every object and warehouse row
# (as a viewer's unsaved edit holds its object's): it finishes while he
# holds them, so it locks none of them and waits for none, and it says how
# far it has come.

start_session kav_redigering
echo 'BEGIN;
SELECT count(*) FROM (SELECT 1 FROM kav_museum.object FOR UPDATE) o;
SELECT count(*) FROM (SELECT 1 FROM kav_museum.dwh_klassifikasjon_morlend FOR UPDATE) d;' >&7
until_idle_in_transaction
objects="$(q -c "SELECT count(*) FROM kav_invarianter.gjeldende_objekter()")"
status=0
"$dir/db/check" "$db" >"$dir/check.out" 2>"$dir/check.err" || status=$?
out="$(cat "$dir/check.out")"
progress="$(cat "$dir/check.err")"
[[ $status == 0 ]] || fail "db/check failed beside the user's edit ($status): $out $progress"
grep -q "^OK: $db: .*the collection's rules are as they must be" <<<"$out" || fail "db/check said no OK: $out"
# Each rule as it begins, in order, and the objects compared.
[[ "$(grep -c "^db/check: the collection's rules: [a-z_]* ([0-9]* of 10)$" <<<"$progress")" == 10 ]] \
  || fail "db/check did not say each rule as it began: $progress"
grep -qx "db/check: the collection's rules: dwh_lik_graf (2 of 10)" <<<"$progress" \
  || fail "db/check did not name the warehouse comparison: $progress"
grep -qx "db/check:   $objects of $objects objects" <<<"$progress" \
  || fail "db/check did not say it compared the $objects objects: $progress"
[[ "$(q -c "SELECT state FROM pg_stat_activity WHERE pid = $holder_backend")" == "idle in transaction" ]] \
  || fail "the user's edit did not stay open through the check"
end_session
echo "db/check beside a user's edit: passed"
