#!/usr/bin/env bash
# A catalogue file for db/load-catalogue's figures: N rows (default 10000) of
# new museum numbers (PREFIX-1 ... PREFIX-N, sub-number empty), each with a
# term of the object terms' reference list and a storage box by its path, the
# terms and boxes taken in turn from those the database DB holds.
#   bench/catalogue_file.sh DB [N] [PREFIX] > katalog.csv
# DB is a database on the server libpq's environment names (a copy of the
# demo database, say); it is only read.
set -euo pipefail
db="$1"
n="${2:-10000}"
prefix="${3:-BENCH}"
q() { psql -X -qtA -v ON_ERROR_STOP=1 -d "$db" -c "$1"; }
terms="$(mktemp)"
boxes="$(mktemp)"
trap 'rm -f "$terms" "$boxes"' EXIT
q "SELECT typeverdi FROM kav_museum.typer WHERE avtype = 'gjenstandsterm'
    AND typeverdi !~ '[;\"\\n\\r]' ORDER BY typeid LIMIT 50" >"$terms"
q "SELECT v.mag_plassering FROM kav_museum.v_magasin_sti v JOIN kav_museum.sted s USING (stedid)
    WHERE s.stedstype = 'BOKS' ORDER BY s.stedid" >"$boxes"
[[ -s "$terms" && -s "$boxes" ]] || { echo "catalogue_file.sh: $db has no object terms or no storage boxes" >&2; exit 1; }
awk -v n="$n" -v prefix="$prefix" '
  FNR == NR { term[t++] = $0; next }
  { box[b++] = $0 }
  END {
    print "museumsnr;undernr;gjenstandsterm;magasinsted"
    for (i = 1; i <= n; i++) {
      p = box[i % b]; gsub(/"/, "\"\"", p)
      printf "%s-%d;;%s;\"%s\"\n", prefix, i, term[i % t], p
    }
  }' "$terms" "$boxes"
