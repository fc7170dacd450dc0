#!/usr/bin/env bash
# A registrar's writes on two databases of one server, side by side: the
# number edit, the merge of two objects, a move, an attribute saved with its
# warehouse refresh and an object added to a list, each as the client calls
# the server's routines, in a transaction of its own and committed.
#   bench/registrar_writes.sh BEFORE AFTER [TRANSACTIONS] [ROUNDS]
# BEFORE and AFTER are databases on the server libpq's environment names
# (PGHOST, PGPORT, PGPASSFILE), each a demo database grown by
# generate_collection (the release kept in db/releases and this checkout,
# say). Each round runs every write TRANSACTIONS times (default 50) on BEFORE
# and then on AFTER with pgbench; the rounds (default 5) interleave them. It
# prints each write's median of the rounds' mean latency on either side, the
# ratio AFTER/BEFORE and the load average (1 minute) at the start and end.
# The writes run as the demo's registrar, kav_bruker (whose list takes the
# objects). They change the databases: run it on copies.
set -euo pipefail
before="$1"
after="$2"
n="${3:-50}"
rounds="${4:-5}"
dir="$(mktemp -d "${TMPDIR:-/tmp}/kav-writes.XXXXXX")"
trap 'rm -rf "$dir"' EXIT

# An object picked at random by its place among the ids (the same
# distribution on either side whatever ids the database gave).
pick_object() {
  cat <<SQL
\\set r random(0, 1000000000)
SELECT d.objectid AS $1 $2 FROM kav_museum.dwh_klassifikasjon_morlend d
 WHERE $3 d.objectid >= (SELECT min(objectid) + (:r % greatest(max(objectid) - min(objectid), 1))
                            FROM kav_museum.object)
 ORDER BY d.objectid LIMIT 1 \\gset
SQL
}

{
  pick_object o "" "d.museumsnr IS NOT NULL AND"
  cat <<'SQL'
BEGIN;
SELECT kav_museum_package.lag_identifierassigm_hendelse(:o) AS h \gset
SELECT kav_museum_package.lag_museumsnummer('MO-B-' || txid_current(), NULL) AS a \gset
CALL kav_museum_package.harmuseumsnr_relasjon(:h, :a);
CALL kav_museum_package.finn_appid_til_hid(:h);
CALL kav_museum_package.avslutt_hendelse(:h);
CALL kav_museum_package.oppdater_dwh_mnr(CAST(:o AS text), CAST(:h AS text));
COMMIT;
SQL
} >"$dir/number.sql"

{
  pick_object o "" ""
  cat <<'SQL'
SELECT min(objectid) AS p FROM kav_museum.dwh_klassifikasjon_morlend WHERE objectid > :o \gset
BEGIN;
CALL kav_museum_package.slaa_sammen_objekter(:o || '#' || :p || '#', 'MO-S-' || txid_current() || '##', NULL);
COMMIT;
SQL
} >"$dir/merge.sql"

{
  pick_object o ", d.mag_stedid AS fra" "d.mag_stedid IS NOT NULL AND"
  cat <<'SQL'
SELECT min(stedid) AS til FROM kav_museum.sted WHERE stedstype = 'BOKS' AND stedid <> :fra
   AND stedid >= (SELECT min(stedid) + (:r % greatest(max(stedid) - min(stedid), 1))
                    FROM kav_museum.sted WHERE stedstype = 'BOKS') \gset
BEGIN;
CALL strekkoder.flyttobject(:o, :fra, :til, false);
COMMIT;
SQL
} >"$dir/move.sql"

{
  pick_object o ", d.klass_hid AS h" "d.avsluttet = '0' AND d.klass_hid IS NOT NULL AND"
  cat <<'SQL'
BEGIN;
SELECT kav_museum_package.lag_attributt_i_hendelse(:h, 'behandling', 'Rens ' || txid_current());
CALL kav_museum_package.oppdater_dwh(:o, :h, 'behandling');
COMMIT;
SQL
} >"$dir/attribute.sql"

{
  pick_object o "" ""
  cat <<'SQL'
SELECT min(liste_id) AS l FROM kav_museum.lister__liste WHERE tabell_id = 102 \gset
BEGIN;
SELECT * FROM lister__pakke.liste_sett_inn(:l, 102, ARRAY[CAST(:o AS bigint)]);
COMMIT;
SQL
} >"$dir/list.sql"

load() { cut -d' ' -f1 /proc/loadavg; }
echo "load at the start: $(load)"
writes=(number merge move attribute list)
for ((i = 1; i <= rounds; i++)); do
  for w in "${writes[@]}"; do
    for db in "$before" "$after"; do
      ms="$({ PGUSER=kav_bruker pgbench -n -M simple -c 1 -t "$n" -f "$dir/$w.sql" "$db" 2>"$dir/err" || true; } \
            | sed -n 's/^latency average = \([0-9.]*\) ms$/\1/p')"
      [[ -n "$ms" ]] || { cat "$dir/err" >&2; echo "$w on $db failed" >&2; exit 1; }
      echo "$ms" >>"$dir/$w.$db"
    done
  done
done
echo "load at the end: $(load)"
median() { sort -g "$1" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
printf '%-10s %12s %12s %7s\n' write "$before ms" "$after ms" ratio
for w in "${writes[@]}"; do
  b="$(median "$dir/$w.$before")"
  a="$(median "$dir/$w.$after")"
  printf '%-10s %12.2f %12.2f %6.2fx\n' "$w" "$b" "$a" "$(awk -v a="$a" -v b="$b" 'BEGIN {print a / b}')"
done
