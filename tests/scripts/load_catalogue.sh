#!/usr/bin/env bash
# A museum's catalogue loaded with db/load-catalogue, as docs/operations.md
# says: a good file makes every object, through the package, so that the
# invariant check finds nothing; a file with bad rows loads nothing and names
# each refused row by its line and the server's reason; a file without a
# usable header and a role that is no administrator are refused. A user made
# by kav_brukar_admin.ny_brukar is a person at once and saves a revision
# with himself as its reviser.
#   load_catalogue.sh SOURCE_DIR
# It runs on a copy of the test server's template database
# ($KAV_TEST_TEMPLATE) when there is one, else on a cluster of its own.
set -euo pipefail
root="$1"
source "$root/scripts/lib.sh"
devdb="$root/scripts/devdb"
load="$root/db/load-catalogue"
dir="$(mktemp -d "${TMPDIR:-/tmp}/kav-load-catalogue.XXXXXX")"
port="${KAV_SCRIPT_TEST_PORT:-55437}"
db="kav_katalog_$$"
user="kav_katalog_brukar_$$"
template="${KAV_TEST_TEMPLATE:-}"
unset KAV_DEVDB_NAME PGDATABASE PGSERVICE

fail() { echo "FAIL: $*" >&2; exit 1; }
q() { psql -X -qtA -v ON_ERROR_STOP=1 -d "$db" "$@"; }
cleanup() {
  if [[ -n "$template" ]]; then
    psql -X -q -d postgres -v db="$db" -v usr="$user" >/dev/null 2>&1 <<'SQL' || true
DROP DATABASE IF EXISTS :"db" WITH (FORCE);
DROP ROLE IF EXISTS :"usr";
SQL
  elif [[ -d "$dir/cluster" ]]; then
    KAV_DEVDB_DIR="$dir/cluster" "$devdb" remove >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

if [[ -n "$template" ]]; then
  copy_database "$template" "$db"
else
  export KAV_DEVDB_DIR="$dir/cluster" KAV_DEVDB_PORT="$port"
  export KAV_DEVDB_EXTRA_CONF=$'fsync = off\nsynchronous_commit = off\nfull_page_writes = off'
  "$devdb" cluster
  eval "$("$devdb" env)"
  unset PGDATABASE
  "$root/db/load" "$db"
  "$devdb" roles
fi

# What the files name: a storage box by its path and one by its barcode, a
# term of the reference list, and a term the administrator adds to it whose
# text holds the separator, quotes and a backslash.
box_path="$(q -c "SELECT mag_plassering FROM kav_museum.v_magasin_sti v JOIN kav_museum.sted s USING (stedid)
                   WHERE s.stedstype = 'BOKS' ORDER BY stedid LIMIT 1")"
read -r box_code box_code_id < <(q -F ' ' -c "SELECT a.app_verdi, s.stedid FROM kav_museum.appellation a
    JOIN kav_museum.relasjon rb ON rb.til_id = a.appid AND rb.typerelasjon = 'har strekkodeid'
    JOIN kav_museum.relasjon rh ON rh.til_id = rb.fra_id AND rh.typerelasjon = 'har hendelse'
    JOIN kav_museum.sted s ON s.stedid = rh.fra_id AND s.stedstype = 'BOKS'
   WHERE a.app_type = 'strekkode' ORDER BY s.stedid DESC LIMIT 1")
[[ -n "$box_path" && -n "$box_code" ]] || fail "the demo database has no storage box with a path and a barcode"
odd_term='semi;"sitat"\bak'"'"'slash'
PGUSER=kav_admin q -v t="$odd_term" <<<"INSERT INTO kav_museum.typer (avtype, typeverdi) VALUES ('gjenstandsterm', :'t')"
objects="SELECT count(*) FROM kav_museum.object"

# A good file: the byte-order mark and line ends of a spreadsheet's export,
# columns in another order, quoted fields, a place by path and by barcode.
csv_field() { printf '"%s"' "${1//\"/\"\"}"; }
{
  printf '\xef\xbb\xbfMagasinsted;Museumsnr;Undernr;Gjenstandsterm\r\n'
  printf '%s;KAT-1;;kniv\r\n' "$(csv_field "$box_path")"
  printf '%s;kat-2;a;%s\r\n' "$box_code" "$(csv_field "$odd_term")"
  printf ';KAT-2;b;\r\n\r\n'
  printf ';"KAT-3";"";"skål"\r\n'
} >"$dir/good.csv"
before="$(q -c "$objects")"
PGUSER=kav_admin "$load" "$db" "$dir/good.csv" >"$dir/good.out" 2>"$dir/good.err" \
  || { cat "$dir/good.out" "$dir/good.err" >&2; fail "the good file was not loaded"; }
grep -qx 'db/load-catalogue: 4 objects made in "'"$db"'".' "$dir/good.out" \
  || { cat "$dir/good.out" >&2; fail "the load did not say how many objects it made"; }
grep -q 'rows read' "$dir/good.err" || fail "the load showed no progress"
[[ "$(q -c "$objects")" == $(( before + 4 )) ]] || fail "the good file did not make 4 objects"
got="$(q -F '|' -c "SELECT museumsnr, coalesce(unr, ''), coalesce(gjenstandsterm, ''), coalesce(mag_stedid::text, '')
                      FROM kav_museum.dwh_klassifikasjon_morlend WHERE museumsnr LIKE 'KAT-%' ORDER BY objectid")"
box_id="$(q -v p="$box_path" <<<"SELECT stedid FROM kav_museum.v_magasin_sti WHERE mag_plassering = :'p'")"
want="KAT-1||kniv|$box_id
KAT-2|a|$odd_term|$box_code_id
KAT-2|b||
KAT-3||skål|"
[[ "$got" == "$want" ]] || fail "the objects loaded are not the file's:
$got
expected:
$want"
problems="$(PGUSER=kav_admin q -c 'SELECT * FROM kav_invarianter.kontroller()')"
[[ -z "$problems" ]] || fail "the collection breaks its rules after the load: $problems"

# A file with bad rows loads nothing and names each by its line. Each case:
# the line's text, then what the report says of it.
cases=(
  'KAT-10;;kniv;'                      ''
  'KAT-10;;kniv;'                      'linje 3: Museumsnummeret KAT-10 er oppgitt mer enn én gang (første gang på linje 2).'
  'KAT‐10;;kniv;'                      'linje 4: Museumsnummeret KAT‐10 er oppgitt mer enn én gang (første gang på linje 2).'
  'kat-1;;kniv;'                       'linje 5: Museumsnummeret KAT-1 tilhører allerede gjenstanden med id'
  'KAT 11;;kniv;'                      ''
  'KAT+12;;kniv;'                      'linje 7: Museumsnummeret «KAT+12» har tegn som ikke brukes i museumsnumre: «+» (U+2B).'
  'KAT-13;a*;kniv;'                    'linje 8: Undernummeret «a*» har tegn som ikke brukes i museumsnumre: «*» (U+2A).'
  'KAT-14;;ikke en term;'              'linje 9: Gjenstandstermen «ikke en term» står ikke i referanselisten over gjenstandstermer.'
  'KAT-15;;kniv;Hylle 99/Boks 1'       'linje 10: Magasinstedet «Hylle 99/Boks 1» finnes ikke.'
  'KAT-16;;kniv'                       'linje 11: Linjen har 3 felt; overskriften har 4.'
  '"KAT-17"x;;kniv;'                   'linje 12: Felt 1 har tekst etter det avsluttende anførselstegnet.'
  'KAT-1"8;;kniv;'                     'linje 13: Felt 1 har et anførselstegn inne i teksten'
  ';;kniv;'                            'linje 14: Museumsnummeret kan ikke være blankt.'
  "$(printf 'KAT-%060d' 19);;kniv;"    'linje 15: Museumsnummeret «KAT-0000'
  'KAT-20;;"kniv;'                     'linje 16: Et anførselstegn er ikke lukket før filen slutter.'
)
{
  echo 'museumsnr;undernr;gjenstandsterm;magasinsted'
  for (( i = 0; i < ${#cases[@]}; i += 2 )); do printf '%s\n' "${cases[i]}"; done
} >"$dir/bad.csv"
before="$(q -c "$objects")"
status=0
PGUSER=kav_admin "$load" "$db" "$dir/bad.csv" >"$dir/bad.out" 2>"$dir/bad.err" || status=$?
[[ "$status" == 1 ]] || { cat "$dir/bad.out" "$dir/bad.err" >&2; fail "a file with bad rows ended with $status, not 1"; }
[[ "$(q -c "$objects")" == "$before" ]] || fail "a file with bad rows left objects behind"
grep -qx 'db/load-catalogue: nothing was loaded: 13 of 15 rows refused:' "$dir/bad.out" \
  || { cat "$dir/bad.out" >&2; fail "the report does not say that nothing was loaded and how many rows were refused"; }
for (( i = 1; i < ${#cases[@]}; i += 2 )); do
  [[ -z "${cases[i]}" ]] && continue
  grep -qF "  ${cases[i]}" "$dir/bad.out" || { cat "$dir/bad.out" >&2; fail "the report lacks: ${cases[i]}"; }
done
[[ "$(grep -c '^  linje ' "$dir/bad.out")" == 13 ]] || { cat "$dir/bad.out" >&2; fail "the report names other rows too"; }

# A number another session is giving in its open transaction: the load is
# refused and names it, and once that session has saved, the load refuses
# the row whose number its object now holds.
mkfifo "$dir/hold.in"
PGUSER=kav_admin psql -X -qtA -v ON_ERROR_STOP=1 -d "$db" <"$dir/hold.in" >"$dir/hold.out" 2>&1 &
holder=$!
exec 7>"$dir/hold.in"
printf '%s\n' 'BEGIN;' \
  "SELECT count(*) FROM kav_museum_package.last_inn_katalog('{2}', '{KAT-50}', '{NULL}', '{NULL}', '{NULL}');" \
  '\echo =held' >&7
until grep -qs '^=held' "$dir/hold.out"; do
  kill -0 "$holder" 2>/dev/null || { cat "$dir/hold.out" >&2; fail "the other session could not give KAT-50"; }
  sleep 0.2
done
printf 'museumsnr\nKAT-51\nkat-50\n' >"$dir/held.csv"
before="$(q -c "$objects")"
status=0
PGUSER=kav_admin "$load" "$db" "$dir/held.csv" >"$dir/held.out" 2>"$dir/held.err" || status=$?
[[ "$status" != 0 ]] || fail "a number another session was giving was loaded"
grep -q 'En annen bruker holder på å gi museumsnummeret KAT-50' "$dir/held.err" \
  || { cat "$dir/held.out" "$dir/held.err" >&2; fail "the number another session was giving is not named"; }
[[ "$(q -c "$objects")" == "$before" ]] || fail "a refused load left objects behind"
printf '%s\n' 'COMMIT;' '\echo =saved' >&7
exec 7>&-
wait "$holder" || { cat "$dir/hold.out" >&2; fail "the other session could not save KAT-50"; }
grep -q '^=saved' "$dir/hold.out" || { cat "$dir/hold.out" >&2; fail "the other session did not save KAT-50"; }
status=0
PGUSER=kav_admin "$load" "$db" "$dir/held.csv" >"$dir/held.out" 2>"$dir/held.err" || status=$?
[[ "$status" == 1 ]] || { cat "$dir/held.out" "$dir/held.err" >&2; fail "a number saved meanwhile ended the load with $status, not 1"; }
grep -qF '  linje 3: Museumsnummeret KAT-50 tilhører allerede gjenstanden med id' "$dir/held.out" \
  || { cat "$dir/held.out" >&2; fail "the row whose number was saved meanwhile is not refused"; }
[[ "$(q -c "$objects")" == $(( before + 1 )) ]] || fail "the refused load left objects behind"

# Files refused whole: a header the load cannot use, text that is no UTF-8.
printf 'museumsnr;nummer\nKAT-30;1\n' >"$dir/header.csv"
printf 'museumsnr\nKAT-31\nKAT-\xe632\n' >"$dir/latin1.csv"
for f in header latin1; do
  status=0
  PGUSER=kav_admin "$load" "$db" "$dir/$f.csv" >"$dir/$f.out" 2>"$dir/$f.err" || status=$?
  [[ "$status" != 0 ]] || fail "the file $f.csv was loaded"
  grep -q 'nothing was loaded' "$dir/$f.err" || { cat "$dir/$f.err" >&2; fail "$f.csv: no word that nothing was loaded"; }
done
grep -q 'Overskriften på linje 1 har kolonner som ikke kan lastes inn: «nummer»' "$dir/header.err" \
  || { cat "$dir/header.err" >&2; fail "the header's unknown column is not named"; }
grep -q 'line 3' "$dir/latin1.err" || { cat "$dir/latin1.err" >&2; fail "the line that is no UTF-8 is not named"; }

# Only an administrator loads: the command refuses a writer, and the server
# does too when he calls its routines himself.
status=0
PGUSER=kav_bruker "$load" "$db" "$dir/good.csv" >"$dir/writer.out" 2>"$dir/writer.err" || status=$?
[[ "$status" != 0 ]] || fail "a writer loaded a catalogue"
grep -q 'is no administrator' "$dir/writer.err" || { cat "$dir/writer.err" >&2; fail "the writer was not told why"; }
for call in "kav_museum_package.last_inn_katalog('{2}', '{KAT-40}', '{NULL}', '{NULL}', '{NULL}')" \
            "kav_museum_package.katalog_rader('{museumsnr,KAT-40}')"; do
  state="$(PGUSER=kav_bruker psql -X -qtA -d "$db" -v VERBOSITY=sqlstate -c "SELECT * FROM $call" 2>&1 || true)"
  [[ "$state" == *42501* ]] || fail "a writer's own call of $call was not refused (42501): $state"
done
[[ "$(q -c "SELECT count(*) FROM kav_museum.appelations WHERE museumsnr = 'KAT-40'")" == 0 ]] \
  || fail "a writer's call made a number"

# A user made in "Brukere og grupper" is a person at once: his first
# revision names him as its reviser.
PGUSER=kav_admin q -v usr="$user" >/dev/null <<'SQL'
CALL kav_brukar_admin.ny_brukar(NULL, :'usr', 'Kari Katalog',
  'SCRAM-SHA-256$4096:c2FsdHNhbHQ=$c3RvcmVka2V5:c2VydmVya2V5', '{kav_skriv,kavr_morlend_rediger}', '{}');
SQL
[[ "$(q -v usr="$user" <<<"SELECT navn FROM kav_museum.person WHERE username = upper(:'usr')")" == 'Kari Katalog' ]] \
  || fail "the new user is no person"
password="pw-$RANDOM-$RANDOM"
psql -X -q -d postgres -v usr="$user" -v pw="$password" <<<'ALTER ROLE :"usr" PASSWORD :'"'"'pw'"'"';'
object="$(q -c "SELECT objectid FROM kav_museum.dwh_klassifikasjon_morlend WHERE museumsnr = 'KAT-3'")"
reviser="$(PGUSER="$user" PGPASSWORD="$password" PGPASSFILE=/dev/null psql -X -qtA -v ON_ERROR_STOP=1 -d "$db" <<SQL
BEGIN;
SELECT kav_museum_package.ny_klassifikasjon($object) AS hid \gset
CALL kav_museum_package.leggtilactorpaahendelse(:hid, 'ble klassifisert av');
CALL kav_museum_package.oppdater_dwh($object, :hid, 'revidert_av');
COMMIT;
SELECT revidert_av FROM kav_museum.dwh_klassifikasjon_morlend WHERE objectid = $object;
SQL
)" || fail "the new user could not save a revision: $reviser"
[[ "$reviser" == 'Kari Katalog' ]] || fail "the new user's revision names \"$reviser\" as its reviser"
echo "OK: a catalogue loaded whole or not at all, and a new user a person at once"
