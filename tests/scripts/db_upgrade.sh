#!/usr/bin/env bash
# The server side as a museum's database administrator runs it, on a cluster
# of its own (socket only):
#  - each release kept in db/releases is loaded as that release made it, the
#    users do their work in it through the packages, and db/upgrade (run by
#    scripts/devdb init, as a developer's demo database is upgraded in place,
#    and again by itself) brings it to this checkout's version: every row is
#    still there, the invariant check
#    and db/check find nothing, its schema is the one a fresh load makes, and
#    the museum package's tests pass against it;
#  - db/install makes a museum's database with no demo in it, whose
#    administrator can do what the demo's administrator can, refuses to
#    install twice, and says what a role without the rights lacks;
#  - the seed files applied again add no row.
#   db_upgrade.sh SOURCE_DIR [PACKAGE_TEST_PROGRAM [PART]]
# PART is one of them: "release-N" (the kept release N, upgraded) or "install"
# (the rest); without it, all of them one after the other. CTest runs each
# part as a test of its own, on a cluster of its own, so that they run side by
# side and each stays far inside its limit on a machine with two loaded cores.
set -euo pipefail
root="$1"
pkgtest="${2:-}"
part="${3:-all}"
devdb="$root/scripts/devdb"
work="$root/tests/scripts/upgrade"
dir="$(mktemp -d "${TMPDIR:-/tmp}/kav-db-upgrade.XXXXXX")"
# KAV_SCRIPT_TEST_PORT moves the script tests' servers off their usual ports.
export KAV_DEVDB_DIR="$dir" KAV_DEVDB_PORT="${KAV_SCRIPT_TEST_PORT:-55437}"
export KAV_DEVDB_EXTRA_CONF=$'fsync = off\nsynchronous_commit = off\nfull_page_writes = off'
unset KAV_DEVDB_NAME
trap '"$devdb" remove >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
q() { psql -X -qtA -v ON_ERROR_STOP=1 "$@"; }
# shellcheck source=../../db/lib.sh
source "$root/db/lib.sh"

"$devdb" cluster
eval "$("$devdb" env)"
unset PGDATABASE
"$root/db/load" kav_fresh
"$devdb" roles >/dev/null

# The database object by object (db/catalogue.sql): each routine, view,
# trigger, check, index, right and role attribute, one a line.
schema_of() {
  q -d "$1" -c "\\i $root/db/catalogue.sql" \
    -c "SELECT kind || ' ' || name || ': ' || replace(detail, E'\\n', E'\\n    ') FROM kav_katalog ORDER BY kind, name"
}
snapshot() { q -d "$1" -f "$work/snapshot.sql"; }
# The rows a step adds on purpose (added_rows.txt) are left out of both sides
# of the comparison, and counted.
added_rows_left_out() {
  # Rows others name (a person a revision names, say) go too: no trigger of
  # the program's and no foreign key fires in the rolled-back transaction.
  echo 'SET LOCAL session_replication_role = replica;'
  while IFS='|' read -r table cond _; do
    [[ -z "$table" || "$table" == \#* ]] || echo "DELETE FROM $table WHERE $cond;"
  done <"$work/added_rows.txt"
}
added_rows_counted() {
  while IFS='|' read -r table cond _; do
    [[ -z "$table" || "$table" == \#* ]] || q -d "$1" -c "SELECT count(*) FROM $table WHERE $cond"
  done <"$work/added_rows.txt"
}
# (Only the releases are held against it.)
[[ "$part" == install ]] || schema_of kav_fresh >"$dir/fresh.schema"

# Each kept release, upgraded with its users' work.
current="$(db_current_version)"
shopt -s nullglob
releases=("$root"/db/releases/*.tar.xz)
(( ${#releases[@]} > 0 )) || fail "no kept release in db/releases"
case "$part" in
  all) ;;
  install) releases=() ;;
  release-*)
    [[ -f "$root/db/releases/${part#release-}.tar.xz" ]] || fail "no kept release ${part#release-} in db/releases"
    releases=("$root/db/releases/${part#release-}.tar.xz") ;;
  *) fail "unknown part '$part' (release-N or install)" ;;
esac
for rel in "${releases[@]}"; do
  n="$(basename "$rel" .tar.xz)"
  db="kav_release_$n"
  mkdir -p "$dir/r$n"
  tar -xJf "$rel" -C "$dir/r$n"
  "$dir/r$n/db/load" "$db" >"$dir/r$n.log" 2>&1 || { tail -n 20 "$dir/r$n.log" >&2; fail "release $n did not load"; }
  [[ "$(db_version_of "$db")" == "$n" ]] || fail "release $n's database reads as version $(db_version_of "$db")"

  # The work registers two objects as the first release's writers did, by
  # inserting their rows; a later release's writers may not (no role of the
  # program makes objects), so what they lack for it is lent for the work
  # and taken back before anything is compared.
  lent=()
  for right in "INSERT ON kav_museum.object|has_table_privilege('kav_skriv', 'kav_museum.object', 'INSERT')" \
               "USAGE ON SEQUENCE kav_museum.kav_id_seq|has_sequence_privilege('kav_skriv', 'kav_museum.kav_id_seq', 'USAGE')"; do
    if [[ "$(q -d "$db" -c "SELECT ${right#*|}")" == f ]]; then
      q -d "$db" -c "GRANT ${right%%|*} TO kav_skriv"; lent+=("${right%%|*}")
    fi
  done
  for f in "$work"/user_work_*.sql; do
    user="$(basename "$f" .sql)"; user="kav_${user#user_work_}"
    PGUSER="$user" q -d "$db" -f "$f" >/dev/null 2>"$dir/work.err" \
      || { cat "$dir/work.err" >&2; fail "release $n: the work of $user failed"; }
  done
  for right in "${lent[@]}"; do q -d "$db" -c "REVOKE $right FROM kav_skriv"; done
  # The rows a step removes on purpose are left out of what there was.
  {
    echo 'BEGIN;'
    while IFS='|' read -r table cond _; do
      [[ -z "$table" || "$table" == \#* ]] || echo "DELETE FROM $table WHERE $cond;"
    done <"$work/removed_rows.txt"
    added_rows_left_out
    echo "\\i $work/snapshot.sql"
    echo 'ROLLBACK;'
  } | q -d "$db" >"$dir/before"
  added_before="$(added_rows_counted "$db")"

  # Upgraded as a developer's demo database of the release is, by
  # scripts/devdb init, which runs db/upgrade: in place, a table of the
  # user's own kept, no copy set aside, and left alone the next time.
  q -d "$db" -c "CREATE TABLE public.users_work AS SELECT 42 AS n"
  KAV_DEVDB_NAME="$db" "$devdb" init >"$dir/upgrade.log" 2>&1 || { cat "$dir/upgrade.log" >&2; fail "release $n: devdb init (db/upgrade) failed"; }
  grep -q "upgrading the demo database $db from version $n" "$dir/upgrade.log" \
    || fail "release $n: devdb init did not upgrade the database: $(cat "$dir/upgrade.log")"
  [[ "$(db_version_of "$db")" == "$current" ]] || fail "release $n upgraded to version $(db_version_of "$db"), not $current"
  [[ "$(q -d "$db" -c "select n from public.users_work")" == 42 ]] || fail "release $n: the upgrade lost the user's own table"
  db_exists "${db}_previous" && fail "release $n: devdb init set the database aside"
  out="$(KAV_DEVDB_NAME="$db" "$devdb" init 2>&1)" || fail "release $n: devdb init after the upgrade failed: $out"
  if grep -q "loading\|upgrading" <<<"$out"; then fail "release $n: an upgraded demo database was touched again: $out"; fi
  "$root/db/upgrade" "$db" | grep -q "nothing to do" || fail "release $n: a second upgrade did something"

  { echo 'BEGIN;'; added_rows_left_out; echo "\\i $work/snapshot.sql"; echo 'ROLLBACK;'; } | q -d "$db" >"$dir/after"
  added_after="$(added_rows_counted "$db")"
  mapfile -t had <<<"$added_before"; mapfile -t has <<<"$added_after"
  for i in "${!had[@]}"; do
    (( ${has[i]} >= ${had[i]} )) || fail "release $n: rows a step adds on purpose became fewer (${had[i]} before, ${has[i]} after)"
  done
  while IFS='|' read -r table cond _; do
    [[ -z "$table" || "$table" == \#* ]] && continue
    [[ "$(q -d "$db" -c "SELECT count(*) FROM $table WHERE $cond")" == 0 ]] \
      || fail "release $n: the rows of $table where $cond should be gone after the upgrade"
  done <"$work/removed_rows.txt"
  # A table a step removes on purpose is named, with its reason, in
  # retired_tables.txt; it must be gone, and every other table unchanged.
  while read -r table _; do
    [[ -z "$table" || "$table" == \#* ]] && continue
    grep -q "^$table|" "$dir/after" && fail "release $n: $table should be gone after the upgrade"
    grep -v "^$table|" "$dir/before" >"$dir/before.kept" || true
    mv "$dir/before.kept" "$dir/before"
  done <"$work/retired_tables.txt"
  # A table a step adds holds nothing from before: the tables there were are compared.
  awk -F'|' 'NR == FNR { had[$1] = 1; next } $1 in had' "$dir/before" "$dir/after" >"$dir/after.kept"
  mv "$dir/after.kept" "$dir/after"
  diff "$dir/before" "$dir/after" >&2 || fail "release $n: the upgrade changed or lost rows (above: < before, > after)"
  # The user's own table stays (db/check below knows it from the upgrade's
  # record); a fresh load has none.
  schema_of "$db" | grep -v 'public\.users_work\b' >"$dir/upgraded.schema" || true
  diff "$dir/upgraded.schema" "$dir/fresh.schema" >&2 \
    || fail "release $n upgraded differs from a fresh load object by object (above: < upgraded, > fresh)"
  problems="$(PGUSER=kav_admin q -d "$db" -c 'SELECT * FROM kav_invarianter.kontroller()')"
  [[ -z "$problems" ]] || fail "release $n: the invariant check after the upgrade: $problems"
  if [[ -x "$root/db/check" ]]; then
    "$root/db/check" "$db" >"$dir/check.log" 2>&1 || { cat "$dir/check.log" >&2; fail "release $n: db/check failed"; }
  fi
  if [[ -n "$pkgtest" ]]; then
    KAV_TEST_TEMPLATE="$db" "$pkgtest" --gtest_brief=1 >"$dir/pkg.log" 2>&1 \
      || { tail -n 40 "$dir/pkg.log" >&2; fail "release $n: the museum package's tests failed on the upgraded database"; }
  fi
  # The users there were have their limits (step 9): the demo's reader a reader's.
  [[ "$(q -d "$db" -c "SELECT array_to_string(s.setconfig, ',') FROM pg_db_role_setting s JOIN pg_database d ON d.oid = s.setdatabase AND d.datname = current_database() WHERE s.setrole = 'kav_lesar'::regrole")" \
     == "idle_in_transaction_session_timeout=12h,statement_timeout=10min,temp_file_limit=1GB" ]] \
    || fail "release $n: the upgrade did not give the reader a reader's limits"
  echo "release $n: upgraded to version $current with every row kept"
  # The users the work made are the cluster's: gone with the database, for
  # the next release's work to make them again.
  q -d postgres -v db="$db" <<<'DROP DATABASE :"db";'
  q -d postgres <<<"DROP ROLE IF EXISTS magasinassistent;"
done

[[ "$part" == release-* ]] && { echo "db upgrade: $part passed"; exit 0; }

# The seed files applied again add nothing.
before="$(snapshot kav_fresh)"
mapfile -t seeds < <(db_files seed)
db_run_parts kav_fresh "${seeds[@]}"
[[ "$(snapshot kav_fresh)" == "$before" ]] || fail "applying the seed files again changed rows"

# A museum's own database.
out="$("$root/db/install" kav_museum museum_admin </dev/null 2>&1)" || fail "db/install failed: $out"
grep -q "museum_admin has no password yet" <<<"$out" || fail "db/install did not say the administrator has no password: $out"
[[ "$(db_version_of kav_museum)" == "$current" ]] || fail "the installed database is not at version $current"
for check in \
  "0|SELECT count(*) FROM kav_museum.object" \
  "0|SELECT count(*) FROM kav_museum.sted" \
  "MUSEUM_ADMIN|SELECT string_agg(username, ',') FROM kav_museum.person" \
  "0|SELECT count(*) FROM kav_felles.media_fil" \
  "0|SELECT count(*) FROM kav_museum.lister__liste" \
  "museum_admin|SELECT string_agg(usr, ',') FROM kav_museum.lister__brukarar" \
  "t|SELECT (SELECT count(*) FROM kav_metadata.skjema__tabell) = (SELECT count(*) FROM kav_fresh_tables)" \
  "t|SELECT count(*) > 0 FROM kav_museum.hendelsetyper" \
  "t|SELECT count(*) > 0 FROM kav_museum.bibl_normarc_feltkode" \
  "t|SELECT pg_has_role('museum_admin', 'kav_metadata_admin', 'MEMBER') AND pg_has_role('museum_admin', 'developer', 'MEMBER')" \
  "f|SELECT rolcreaterole FROM pg_roles WHERE rolname = 'museum_admin'" \
  "25 idle_in_transaction_session_timeout=12h,temp_file_limit=10GB|SELECT r.rolconnlimit || ' ' || array_to_string(s.setconfig, ',') FROM pg_roles r JOIN pg_db_role_setting s ON s.setrole = r.oid JOIN pg_database d ON d.oid = s.setdatabase AND d.datname = current_database() WHERE r.rolname = 'museum_admin'" \
  "false true|SELECT has_database_privilege('public', current_database(), 'TEMP') || ' ' || has_database_privilege('kav_les', current_database(), 'TEMP')"; do
  want="${check%%|*}"; sql="${check#*|}"
  if [[ "$sql" == *kav_fresh_tables* ]]; then
    sql="${sql//kav_fresh_tables/(VALUES $(q -d kav_fresh -c "SELECT string_agg(format('(%s)', tabell_id), ',') FROM kav_metadata.skjema__tabell")) t}"
  fi
  got="$(q -d kav_museum -c "$sql")"
  [[ "$got" == "$want" ]] || fail "the installed database: $sql gave '$got', not '$want'"
done
demo_grants="$(q -d kav_museum <<'SQL'
SELECT count(*) FROM (
  SELECT a.grantee FROM pg_class c, aclexplode(c.relacl) a
  UNION ALL SELECT a.grantee FROM pg_proc p, aclexplode(p.proacl) a
  UNION ALL SELECT a.grantee FROM pg_namespace n, aclexplode(n.nspacl) a) g
WHERE g.grantee IN (SELECT oid FROM pg_roles WHERE rolname IN ('kav_admin', 'kav_bruker', 'kav_lesar'));
SQL
)"
[[ "$demo_grants" == 0 ]] || fail "the installed database grants $demo_grants rights to demo logins"
# Its administrator does what the demo's does: keeps the viewer registry,
# uploads program versions, makes users.
pw="$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')"
q -d postgres -v pw="$pw" <<<"ALTER ROLE museum_admin PASSWORD :'pw';"
printf '*:*:*:museum_admin:%s\n' "$pw" >>"$PGPASSFILE"
PGUSER=museum_admin q -d kav_museum >/dev/null <<'SQL' || fail "the installed administrator could not do an administrator's work"
BEGIN;
INSERT INTO kav_metadata.app__viewer (viewer_namn, prioritet) VALUES ('TProveViewer', 5);
INSERT INTO kav_metadata.app__applikasjon (app_id, app_namn) VALUES ('PROVE.EXE', 'prove.exe');
CALL kav_brukar_admin.ny_brukar(NULL, 'museum_registrar', 'Registrar',
  'SCRAM-SHA-256$4096:a2F2LXVwZ3JhZGUtdGVzdA==$Hq3jLeU72oYBU1NnNwNXaK94jiaPr5dBdnb8/cOOuww=:wz9wJYi2SF9dmA78bBFoV60DePcbRscfZBANU71vAtE=',
  ARRAY['kav_skriv'], NULL);
ROLLBACK;
SQL
out="$("$root/db/install" kav_museum museum_admin </dev/null 2>&1)" && fail "a second install into the same database went through"
grep -q "use db/upgrade" <<<"$out" || fail "a second install did not point to db/upgrade: $out"
# A role without the rights is told what it lacks, and nothing is made.
q -d postgres <<<"CREATE ROLE kav_not_owner LOGIN PASSWORD 'not-owner-pw';"
printf '*:*:*:kav_not_owner:not-owner-pw\n' >>"$PGPASSFILE"
out="$(PGUSER=kav_not_owner "$root/db/install" kav_other museum_admin </dev/null 2>&1)" && fail "an install without rights went through"
for lack in "may not create databases" "may not create roles" "is not a superuser"; do
  grep -q "$lack" <<<"$out" || fail "an install without rights did not say '$lack': $out"
done
db_exists kav_other && fail "an install without rights left a database"

# db/check --quick sees what drifted from what the install made, each undone
# again after: a right given, one opened to PUBLIC, a role attribute, a
# trigger dropped.
"$root/db/check" --quick kav_museum >/dev/null 2>&1 || fail "db/check --quick failed on a fresh install"
trg="$(q -d kav_museum -c "SELECT tgname || '|' || pg_get_triggerdef(oid) FROM pg_trigger WHERE tgrelid = 'kav_museum.object'::regclass AND NOT tgisinternal ORDER BY tgname LIMIT 1")"
for case in \
  "GRANT UPDATE, DELETE, TRUNCATE ON kav_museum.object TO kav_les|REVOKE UPDATE, DELETE, TRUNCATE ON kav_museum.object FROM kav_les|relation kav_museum.object differs" \
  "GRANT USAGE ON SCHEMA dbms_alert TO PUBLIC|REVOKE USAGE ON SCHEMA dbms_alert FROM PUBLIC|extension schema dbms_alert differs" \
  "ALTER ROLE museum_admin CREATEROLE|ALTER ROLE museum_admin NOCREATEROLE|login museum_admin may create roles" \
  "ALTER ROLE kav_metadata_admin CREATEROLE|ALTER ROLE kav_metadata_admin NOCREATEROLE|role kav_metadata_admin differs" \
  "DROP TRIGGER ${trg%%|*} ON kav_museum.object|${trg#*|}|trigger kav_museum.object.${trg%%|*} is missing"; do
  IFS='|' read -r change undo says <<<"$case"
  q -d kav_museum -c "$change"
  out="$("$root/db/check" --quick kav_museum 2>&1)" && fail "db/check --quick passed a database where: $change"
  grep -q "^PROBLEM .*$says" <<<"$out" || fail "db/check --quick did not say '$says' where $change: $out"
  q -d kav_museum -c "$undo"
done
"$root/db/check" --quick kav_museum >/dev/null 2>&1 || fail "db/check --quick failed once the drift was undone"

# A database whose record does not match this checkout's steps is refused,
# naming the steps, before anything is changed: a step of another name under
# a number, one applied from another text, one missing below the highest.
q -d postgres <<<'CREATE DATABASE kav_drift TEMPLATE kav_fresh;'
last="$(db_steps | tail -n 1)"; last_n="$(db_step_number "$last")"; last_name="$(db_step_name "$last")"
for case in \
  "UPDATE kav_metadata.kav_db_steg SET namn = 'other_step' WHERE steg = 3|step 3 is recorded as \"other_step\"" \
  "UPDATE kav_metadata.kav_db_stegfil SET sha256 = repeat('0', 64) WHERE steg = $last_n|step $last_n ($last_name) was applied from another text" \
  "DELETE FROM kav_metadata.kav_db_stegfil WHERE steg = 7; DELETE FROM kav_metadata.kav_db_steg WHERE steg = 7|step 7 ($(db_step_name "$(db_steps | sed -n 6p)")) was never applied"; do
  sql="${case%%|*}"; says="${case#*|}"
  q -d kav_drift -c "$sql" >/dev/null
  before="$(schema_of kav_drift | md5sum)"
  out="$("$root/db/upgrade" kav_drift 2>&1)" && fail "db/upgrade took a database where: $sql"
  grep -qF "$says" <<<"$out" || fail "db/upgrade did not say '$says' where $sql: $out"
  [[ "$(schema_of kav_drift | md5sum)" == "$before" ]] || fail "a refused db/upgrade changed the database ($sql)"
  q -d postgres <<<'DROP DATABASE kav_drift; CREATE DATABASE kav_drift TEMPLATE kav_fresh;'
done
# A step's former text (db/steps/former.sha256) is taken as the step, and a
# later step brings the database where the text now leaves it: step 24 first
# made the record of a step's file without ON DELETE CASCADE.
while read -r sha file; do
  q -d kav_drift -c "UPDATE kav_metadata.kav_db_stegfil SET sha256 = '$sha' WHERE fil = '$file'" >/dev/null
done <"$root/db/steps/former.sha256"
repair="$(db_steps | grep -m1 '_step_record_goes_with_its_step\.sql$')"; repair_n="$(db_step_number "$repair")"
q -d kav_drift >/dev/null <<SQL
ALTER TABLE kav_metadata.kav_db_stegfil DROP CONSTRAINT kav_db_stegfil_steg_fkey,
  ADD CONSTRAINT kav_db_stegfil_steg_fkey FOREIGN KEY (steg) REFERENCES kav_metadata.kav_db_steg;
DELETE FROM kav_metadata.kav_db_stegfil WHERE steg >= $repair_n;
DELETE FROM kav_metadata.kav_db_steg WHERE steg >= $repair_n;
SQL
out="$("$root/db/upgrade" kav_drift 2>&1)" || fail "db/upgrade refused a database upgraded with a step's former text: $out"
[[ "$(q -d kav_drift -c "SELECT confdeltype FROM pg_constraint WHERE conname = 'kav_db_stegfil_steg_fkey'")" == c ]] \
  || fail "the step after a former text did not make the record of a step's file go with its step"
[[ "$(db_version_of kav_drift)" == "$current" ]] || fail "a database upgraded with a step's former text did not reach version $current"
q -d postgres <<<'DROP DATABASE kav_drift;'

# An install is all or nothing, and refuses the name of one of the program's
# own roles before it makes anything.
for role in $(db_program_roles); do
  q -d postgres -v r="$role" <<<"SELECT 1 FROM pg_roles WHERE rolname = :'r'" | grep -q 1 \
    || fail "db_program_roles names $role, which no install made"
done
[[ -z "$(q -d kav_museum -c "SELECT rolname FROM pg_roles r WHERE NOT rolcanlogin AND rolname NOT LIKE 'pg\_%'
      AND EXISTS (SELECT 1 FROM pg_shdepend d WHERE d.refobjid = r.oid AND d.dbid = (SELECT oid FROM pg_database WHERE datname = current_database()))
    EXCEPT SELECT unnest(string_to_array('$(db_program_roles | paste -sd, -)', ','))")" ]] \
  || fail "the install made roles db_program_roles does not name"
out="$("$root/db/install" kav_other kav_brukar_skapar </dev/null 2>&1)" && fail "an install with a program role as administrator went through"
grep -q "one of the program's own roles" <<<"$out" || fail "an install with a program role as administrator did not say why: $out"
db_exists kav_other && fail "a refused install left a database"
# A file that fails at the end leaves nothing: the database it made is gone,
# and an empty one given to it stays empty.
mkdir -p "$dir/broken" && cp -r "$root/db/." "$dir/broken/"
echo 'SELECT 1/0;' >>"$dir/broken/seed/$(ls "$root/db/seed" | tail -n 1)"
out="$("$dir/broken/install" kav_other museum_admin2 </dev/null 2>&1)" && fail "an install with a failing file went through"
db_exists kav_other && fail "a failed install left the database it made"
q -d postgres <<<"SELECT 1 FROM pg_roles WHERE rolname = 'museum_admin2'" | grep -q 1 && fail "a failed install left its administrator"
createdb -T template0 kav_other
"$dir/broken/install" kav_other museum_admin2 </dev/null >/dev/null 2>&1 && fail "an install with a failing file went through"
[[ "$(q -d kav_other -c "SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'kav%'")" == 0 ]] \
  || fail "a failed install into an empty database left schemas in it"
"$root/db/install" kav_other museum_admin2 </dev/null >/dev/null 2>&1 || fail "db/install did not go through after a failed install"
echo "db upgrade: all cases passed"
