#!/usr/bin/env bash
# The upgrade steps as files, without a database: numbered 2, 3, ... with
# none twice and none skipped; each one as db/steps/manifest.sha256 has it
# (a step never changes once it is on main; a new one is added there when it
# is written); the checksums step 24 records for the steps before it are
# the manifest's; and a step after the last that carried its own routines
# carries no routine, view or trigger text (db/schema defines them).
#   db_steps.sh SOURCE_DIR
set -euo pipefail
root="$1"
source "$root/db/lib.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$root/db/steps"

expect=2
while read -r f; do
  n="$(db_step_number "$f")"
  [[ "$(basename "$f")" =~ ^[0-9]{4}_[a-z0-9_]+\.sql$ ]] || fail "$(basename "$f"): a step is named NNNN_name.sql (small letters, digits, _)"
  (( n >= expect )) || fail "two steps are numbered $n: $(ls "$(printf '%04d' "$n")"_*.sql | paste -sd' ' -)"
  (( n == expect )) || fail "no step is numbered $expect (the next after $((expect - 1)) is $(basename "$f"))"
  expect=$((n + 1))
done < <(db_steps)

# Every step in the manifest with its checksum, and every manifest line a step.
sha256sum --quiet --strict -c manifest.sha256 2>&1 \
  || fail "a step differs from db/steps/manifest.sha256 (above); a step on main never changes: write a new step"
listed="$(awk '{ print $2 }' manifest.sha256 | LC_ALL=C sort)"
present="$(ls [0-9][0-9][0-9][0-9]_*.sql | LC_ALL=C sort)"
[[ "$listed" == "$present" ]] \
  || fail "db/steps/manifest.sha256 and db/steps differ: $(diff <(echo "$listed") <(echo "$present") | grep '^[<>]' | paste -sd' ' -)"

# A step's former text (former.sha256) is one it had on main before it was
# mended: a database may have been upgraded with it, and db/upgrade takes it
# as the same step. Each names a step there is, and not its text now.
while read -r sha file; do
  [[ -f "$file" ]] || fail "former.sha256 names $file, which is no step"
  [[ "$sha" != "$(db_sha256 "$file")" ]] || fail "former.sha256 gives $file's text now as a former one"
done <former.sha256

# The record of the steps applied before names each with the manifest's checksum.
record="$(grep -l 'INSERT INTO kav_metadata.kav_db_stegfil' [0-9]*.sql | head -n 1)"
while read -r sha file; do
  n="$(db_step_number "$file")"
  (( n <= KAV_DB_LAST_STEP_WITH_ROUTINES )) || continue
  grep -qF "('$(db_step_name "$file")', '$sha')" "$record" || fail "$record does not record $file with its checksum $sha"
done <manifest.sha256

while read -r f; do
  (( $(db_step_number "$f") > KAV_DB_LAST_STEP_WITH_ROUTINES )) || continue
  if grep -qiE '^\s*CREATE\s+(OR\s+REPLACE\s+)?((CONSTRAINT\s+)?TRIGGER|FUNCTION|PROCEDURE|(RECURSIVE\s+)?VIEW)\b' "$f"; then
    fail "$(basename "$f") makes a routine, view or trigger: define it in db/schema, which db/upgrade applies (db/README.md)"
  fi
done < <(db_steps)
echo "db steps: all cases passed"
