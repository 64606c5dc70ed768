#!/usr/bin/env bash
# Sets up, builds and starts the client; under Xvfb when no display is present.
#
#   scripts/run.sh [--frontend <dir>] [orvanel://... URL]
#
# --frontend embeds another static front end (an export folder) instead of the
# project's test pages. Each run registers this build's executable as the
# desktop's handler of orvanel: URLs (scripts/install-desktop-entry.sh
# --uninstall undoes it).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

frontend="$PWD/out"
if [[ "${1:-}" == "--frontend" ]]; then
  [[ $# -ge 2 ]] || { echo "usage: $0 [--frontend <dir>] [URL...]" >&2; exit 64; }
  frontend="$(realpath -e -- "$2")" || { echo "no such front-end folder: $2" >&2; exit 66; }
  shift 2
fi

./scripts/setup.sh
stage "configuring (front end: $frontend)" configure_build build "$frontend"
stage "building the client" cmake --build build -j"$(nproc)" --target orvanel
stage "registering the orvanel: URL handler" ./scripts/install-desktop-entry.sh "$PWD/build/orvanel"
echo "== starting build/orvanel (log file: ~/.local/share/com.orvanel.nuvell/logs/Orvanel.log)"
if [[ -z "${DISPLAY:-}" ]]; then
  echo "== no display: running under Xvfb, nothing is shown; Ctrl-C stops it"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" build/orvanel "$@"
fi
exec build/orvanel "$@"
