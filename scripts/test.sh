#!/usr/bin/env bash
# Sets up, builds and runs every test, then checks the format. Window tests
# run under Xvfb when no display is present. Always builds the project's own
# test pages: a front end chosen for scripts/run.sh does not carry over.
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
status=0
if [[ -z "${DISPLAY:-}" ]]; then
  xvfb-run -a -s "-screen 0 1920x1080x24" ctest "${ctest_args[@]}" || status=$?
else
  ctest "${ctest_args[@]}" || status=$?
fi
# A file that differs from .clang-format fails the run like a failing test.
echo "== checking the format"
./scripts/check-format.sh || status=1
exit "$status"
