#!/usr/bin/env bash
# Sets up, builds and runs every test. Window tests run under Xvfb when no
# display is present.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
fi
exec ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
