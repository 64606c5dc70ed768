#!/usr/bin/env bash
# Sets up, builds and runs every test. Window tests run under Xvfb when no
# display is present. Always builds the project's own test pages: a front end
# chosen for scripts/run.sh does not carry over.
#
#   scripts/test.sh [ctest arguments, e.g. -R plugins_ or -L gui]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

./scripts/setup.sh
stage "configuring" configure_test_build build -DORVANEL_WERROR="${ORVANEL_WERROR:-OFF}"
stage "building the client, tests and benchmarks" cmake --build build -j"$(nproc)"
echo "== running the tests"
ctest_args=(--test-dir build --output-on-failure -j"$(nproc)" --timeout 600 "$@")
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" ctest "${ctest_args[@]}"
fi
exec ctest "${ctest_args[@]}"
