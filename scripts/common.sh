# Shared by the set-up, run and test commands: one progress line per stage,
# the stage's own output kept in a log and shown only when it fails.
# Sourced, not run.

ORVANEL_LOG_DIR="${TMPDIR:-/tmp}"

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
