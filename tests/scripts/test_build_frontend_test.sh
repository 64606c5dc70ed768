#!/usr/bin/env bash
# A build folder that the run command configured with another front end is
# configured by the test command with the project's own test pages again.
set -euo pipefail
source "$(dirname "$0")/../../scripts/common.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/other-frontend"
echo '<!doctype html><title>other</title>' >"$work/other-frontend/index.html"

configure_build "$work/build" "$work/other-frontend" >/dev/null
grep -qx "ORVANEL_FRONTEND_DIST:PATH=$work/other-frontend" "$work/build/CMakeCache.txt" ||
  { echo "the run configuration did not take the other front end" >&2; exit 1; }

configure_test_build "$work/build" >/dev/null
if ! grep -qx "ORVANEL_FRONTEND_DIST:PATH=$ORVANEL_SOURCE_DIR/out" "$work/build/CMakeCache.txt"; then
  echo "the test configuration kept another front end:" >&2
  grep ORVANEL_FRONTEND_DIST "$work/build/CMakeCache.txt" >&2
  exit 1
fi
echo "test build embeds $ORVANEL_SOURCE_DIR/out"
