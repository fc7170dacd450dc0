# Shared helpers of the scripts; sourced, not run.
KAV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KAV_BUILD_DIR="${KAV_BUILD_DIR:-$KAV_ROOT/build}"
KAV_PG_BIN="${KAV_PG_BIN:-/usr/lib/postgresql/15/bin}"

say() { printf '%s\n' "$*" >&2; }
die() { say "$(basename "$0"): $*"; exit 1; }

# Runs a command as root: directly when we are root, else through sudo.
as_root() {
  if [[ $EUID -eq 0 ]]; then "$@"; else sudo "$@"; fi
}
