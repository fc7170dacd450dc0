#!/usr/bin/env bash
# Continuous archiving and a restore to a point in time, as docs/operations.md
# says (Backup: "Continuous archiving"): the server copies each finished
# write-ahead log file into an archive folder (archive_command), a base
# backup is taken (pg_basebackup), users go on writing; a restore of the
# base backup with the archive (restore_command), stopped at a moment noted
# between two sets of writes, has the writes before that moment, those made
# after the base backup too, and none after it.
#   pitr.sh SOURCE_DIR
# A cluster of the test's own (socket only, on KAV_SCRIPT_TEST_PORT + 3) and
# the restored copy beside it (+ 4). A small table stands for the collection:
# what is tried is the server's archiving and recovery, the same for every
# database of the cluster.
set -euo pipefail
root="$1"
source "$root/scripts/lib.sh"
devdb="$root/scripts/devdb"
dir="$(mktemp -d "${TMPDIR:-/tmp}/kav-pitr.XXXXXX")"
port="$(( ${KAV_SCRIPT_TEST_PORT:-55437} + 3 ))"
restored_port="$(( port + 1 ))"
unset KAV_DEVDB_NAME PGDATABASE PGSERVICE
export KAV_DEVDB_DIR="$dir/primary" KAV_DEVDB_PORT="$port"

fail() { echo "FAIL: $*" >&2; exit 1; }
# As the server's system user (postgres when run as root, as scripts/devdb).
as_server() { if [[ $EUID -eq 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi; }
# The server's folders: the archive, the base backup, the restored copy.
srv="$dir/srv"
mkdir -p "$srv"
chmod 711 "$dir"
if [[ $EUID -eq 0 ]]; then chown postgres: "$srv"; fi
chmod 700 "$srv"

cleanup() {
  if [[ -f "$srv/restored/postmaster.pid" ]]; then
    as_server "$KAV_PG_BIN/pg_ctl" -D "$srv/restored" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  "$devdb" remove >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap cleanup EXIT

"$devdb" cluster
eval "$("$devdb" env)"
unset PGDATABASE
q() { psql -X -qtA -v ON_ERROR_STOP=1 "$@"; }
# Polls until the query answers t, for ten minutes at most.
until_true() { # WHAT PSQL-ARGUMENTS...
  local what="$1" polls=0; shift
  until [[ "$(q "$@" 2>/dev/null)" == t ]]; do
    (( ++polls < 6000 )) || fail "waited ten minutes for: $what"
    sleep 0.1
  done
}

# Archiving on: a file is copied once and never overwritten; the folder is
# quoted for the shell, the command given to the server as a value.
as_server mkdir -m 700 "$srv/archive"
archive="$(printf '%q' "$srv/archive")"
q -d postgres -v cmd="test ! -f $archive/%f && cp %p $archive/%f" <<'SQL'
ALTER SYSTEM SET archive_mode = on;
ALTER SYSTEM SET archive_command = :'cmd';
SQL
"$devdb" stop >/dev/null
"$devdb" start >/dev/null

q -d postgres -c 'CREATE DATABASE kav_pitr'
q -d kav_pitr <<'SQL'
CREATE TABLE hending (id serial PRIMARY KEY, tekst text NOT NULL);
INSERT INTO hending (tekst) VALUES ('før kopien');
SQL

# The base backup, then the writes the archive alone carries.
pg_basebackup -D "$srv/base" -c fast -X stream
if [[ $EUID -eq 0 ]]; then chown -R postgres: "$srv/base"; fi
q -d kav_pitr -c "INSERT INTO hending (tekst) VALUES ('etter kopien')"
target="$(q -d kav_pitr -c 'SELECT clock_timestamp()')"
# The mistake the restore goes back before, and more work after it.
q -d kav_pitr <<'SQL'
DELETE FROM hending;
INSERT INTO hending (tekst) VALUES ('seinare');
SQL
# The last file is archived once it is finished.
segment="$(q -d postgres -c 'SELECT pg_walfile_name(pg_current_wal_lsn())')"
q -d postgres -c 'SELECT pg_switch_wal()' >/dev/null
until_true "the archiving of $segment" -d postgres \
  -c "SELECT coalesce(last_archived_wal >= '$segment', false) FROM pg_stat_archiver"
"$devdb" stop >/dev/null

# The restore: the base backup, the archive, the moment; archiving off in the
# copy, which must not write into the old server's archive.
as_server cp -a "$srv/base" "$srv/restored"
as_server mkdir -m 700 "$srv/restored-socket"
as_server tee -a "$srv/restored/postgresql.auto.conf" >/dev/null <<CONF
restore_command = 'cp $archive/%f %p'
recovery_target_time = '$target'
recovery_target_action = 'promote'
archive_mode = off
port = $restored_port
unix_socket_directories = '$srv/restored-socket'
CONF
as_server touch "$srv/restored/recovery.signal"
as_server "$KAV_PG_BIN/pg_ctl" -D "$srv/restored" -l "$srv/restored.log" -w -t 300 start >/dev/null \
  || fail "the restored server did not start: $(tail -n 20 "$srv/restored.log")"
export PGHOST="$srv/restored-socket" PGPORT="$restored_port"
until_true "the end of the recovery" -d postgres -c 'SELECT NOT pg_is_in_recovery()'
rows="$(q -d kav_pitr -c "SELECT string_agg(tekst, ', ' ORDER BY id) FROM hending")"
[[ "$rows" == "før kopien, etter kopien" ]] \
  || fail "restored to $target the table holds '$rows', not the two writes before that moment"
grep -q "recovery stopping before commit of transaction" "$srv/restored.log" \
  || fail "the recovery did not stop at the moment asked: $(grep -i recovery "$srv/restored.log")"
echo "continuous archiving and a restore to a point in time: passed"
