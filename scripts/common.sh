# Shared by the set-up, run and test commands: one progress line per stage,
# the stage's own output kept in a log and shown only when it fails.
# Sourced, not run.

ORVANEL_LOG_DIR="${TMPDIR:-/tmp}"
ORVANEL_SOURCE_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# stage "<what>" <command...>
stage() {
  local what="$1"
  shift
  echo "== $what"
  local log
  log="$(mktemp "$ORVANEL_LOG_DIR/orvanel-stage.XXXXXX.log")"
  if ! "$@" >"$log" 2>&1; then
    echo "!! $what failed: $*" >&2
    tail -n 60 "$log" >&2
    echo "!! full output: $log" >&2
    return 1
  fi
  rm -f "$log"
}

# configure_build <build folder> <front-end folder> [cmake arguments...]
configure_build() {
  local build="$1" frontend="$2"
  shift 2
  cmake -S "$ORVANEL_SOURCE_DIR" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVANEL_FRONTEND_DIST="$frontend" "$@"
}

# The test build always embeds the project's own test pages, whatever front
# end an earlier run chose for the same folder.
configure_test_build() {
  local build="$1"
  shift
  configure_build "$build" "$ORVANEL_SOURCE_DIR/out" "$@"
}
