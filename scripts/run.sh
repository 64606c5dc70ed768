#!/usr/bin/env bash
# Sets up, builds and starts the client; under Xvfb when no display is present.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target orvanel
# Registers the orvanel:// scheme with the desktop, for deep links.
./scripts/install-desktop-entry.sh "$PWD/build/orvanel"
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" build/orvanel "$@"
fi
exec build/orvanel "$@"
