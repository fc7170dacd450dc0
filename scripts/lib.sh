# Shared helpers of the scripts; sourced, not run.
KAV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KAV_BUILD_DIR="${KAV_BUILD_DIR:-$KAV_ROOT/build}"
KAV_PG_BIN="${KAV_PG_BIN:-/usr/lib/postgresql/15/bin}"
# The server's own client programs first: Debian's psql, pg_dump, ... in
# /usr/bin are a Perl wrapper that costs about 0.1-0.2 s of CPU a call before
# the program starts, and db/load alone calls psql once per file of db/
# (a load took 16 s of client CPU through it, 7-9 s without).
if [[ -d "$KAV_PG_BIN" && ":$PATH:" != *":$KAV_PG_BIN:"* ]]; then
  export PATH="$KAV_PG_BIN:$PATH"
fi

say() { printf '%s\n' "$*" >&2; }
die() { say "$(basename "$0"): $*"; exit 1; }

# Runs a command as root: directly when we are root, else through sudo.
as_root() {
  if [[ $EUID -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

# Configures the build folder as scripts/build does: Ninja when present (unless
# the folder was made for make), the build type, and any -D options.
#   configure_build TYPE [-DNAME=VALUE ...]
configure_build() {
  local type="$1"
  shift
  local gen=()
  command -v ninja >/dev/null && [[ ! -f "$KAV_BUILD_DIR/Makefile" ]] && gen=(-G Ninja)
  cmake -S "$KAV_ROOT" -B "$KAV_BUILD_DIR" "${gen[@]}" -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
}

# Starts a throwaway PostgreSQL cluster for the calling script: a fresh folder
# under $TMPDIR, the server on PORT (socket only), DATABASE loaded from db/ and
# the demo roles given passwords. The cluster goes when the script exits. The
# libpq environment (PGHOST, PGPORT, PGUSER, PGPASSFILE) stays exported, with
# no PGDATABASE: callers name the database they mean.
#   throwaway_cluster NAME PORT DATABASE [EXTRA_CONF]
# NAME tags the folder (kav-NAME.XXXXXX); EXTRA_CONF goes into postgresql.conf.
throwaway_cluster() {
  local name="$1" port="$2" database="$3" extra="${4:-}"
  export KAV_DEVDB_DIR KAV_DEVDB_PORT="$port"
  KAV_DEVDB_DIR="$(mktemp -d "${TMPDIR:-/tmp}/kav-$name.XXXXXX")"
  if [[ -n "$extra" ]]; then export KAV_DEVDB_EXTRA_CONF="$extra"; fi
  trap '"$KAV_ROOT/scripts/devdb" remove >/dev/null 2>&1 || true' EXIT

  "$KAV_ROOT/scripts/devdb" cluster
  eval "$("$KAV_ROOT/scripts/devdb" env)"
  unset PGDATABASE
  "$KAV_ROOT/db/load" "$database"
  "$KAV_ROOT/scripts/devdb" roles
}

# Waits until no session is connected to DATABASE (a client that has gone
# may leave its server process a moment longer, a pg_dump longer still), for
# at most about ten minutes; fails after that.
#   wait_for_no_sessions DATABASE
wait_for_no_sessions() {
  local polls=0
  until [[ "$(psql -X -qtA -d postgres -v db="$1" \
               <<<"SELECT count(*) FROM pg_stat_activity WHERE datname = :'db'")" == 0 ]]; do
    (( ++polls < 6000 )) || { say "database $1 still has sessions after ten minutes"; return 1; }
    sleep 0.1
  done
}

# Copies database FROM into a new database TO, with FROM's own settings
# (ALTER DATABASE ... SET, such as the search_path db/load gives it) and its
# rights (CONNECT, TEMPORARY, ...): CREATE DATABASE ... TEMPLATE copies the
# contents but not those, and gives the copy the server's default rights. A copy meets a
# session on FROM that the server's own wait (5 s) did not see go with "is
# being accessed by other users": it then waits until FROM has none and tries
# again. STRATEGY is the server's (WAL_LOG, the default, or FILE_COPY).
#   copy_database FROM TO [STRATEGY]
copy_database() {
  local from="$1" to="$2" strategy="${3:-WAL_LOG}" err
  err="$(mktemp)"
  until psql -X -q -v ON_ERROR_STOP=1 -d postgres -v from="$from" -v to="$to" \
          -v strategy="$strategy" 2>"$err" <<<'CREATE DATABASE :"to" TEMPLATE :"from" STRATEGY :strategy;'; do
    if ! grep -q 'is being accessed by other users' "$err"; then
      cat "$err" >&2; rm -f "$err"; return 1
    fi
    wait_for_no_sessions "$from" || { rm -f "$err"; return 1; }
  done
  rm -f "$err"
  psql -X -q -v ON_ERROR_STOP=1 -d postgres -v from="$from" -v to="$to" <<'SQL'
SELECT format('ALTER DATABASE %I SET %I = %s', :'to', split_part(c, '=', 1),
              substr(c, strpos(c, '=') + 1))
  FROM pg_db_role_setting s JOIN pg_database d ON d.oid = s.setdatabase,
       unnest(s.setconfig) c
 WHERE d.datname = :'from' AND s.setrole = 0
\gexec
SELECT format('REVOKE ALL ON DATABASE %I FROM PUBLIC', :'to')
\gexec
SELECT format('GRANT %s ON DATABASE %I TO %s', a.privilege_type, :'to',
              CASE WHEN a.grantee = 0 THEN 'PUBLIC' ELSE quote_ident(a.grantee::regrole::text) END)
  FROM pg_database d, aclexplode(coalesce(d.datacl, acldefault('d', d.datdba))) a
 WHERE d.datname = :'from'
\gexec
SQL
}
