#!/usr/bin/env bash
# Sanitizer runs of the test suite:
#   asan  every test, built with ORVANEL_SANITIZE (AddressSanitizer, LeakSanitizer
#         and UBSan) in build-asan; window tests under Xvfb.
#   tsan  the threaded tests (async runtime, bridge, channels and events, the
#         plugins, the updater, the context thread) built with ThreadSanitizer
#         in build-tsan.
# Usage: scripts/sanitize.sh [asan|tsan|all]   (default all)
# Leaks inside GTK, WebKit, fontconfig and GLib are suppressed by
# tests/sanitizers/lsan.supp; nothing else is.
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-all}"
jobs="$(nproc)"
supp="$PWD/tests/sanitizers"
threaded='^(framework_test|plugins_.*|updater_.*|lib_test|logging_test)$'

./scripts/setup.sh

run_ctest() {
  local build="$1"
  shift
  if [[ -z "${DISPLAY:-}" ]]; then
    xvfb-run -a -s "-screen 0 1920x1080x24" \
      ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 900 "$@"
  else
    ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 900 "$@"
  fi
}

if [[ "$mode" == asan || "$mode" == all ]]; then
  echo "sanitize: AddressSanitizer + UBSan, every test"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANEL_SANITIZE=ON >/dev/null
  # The build runs the asset generator, which is instrumented too.
  ASAN_OPTIONS=detect_leaks=0 cmake --build build-asan -j"$jobs"
  ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1" \
  LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    run_ctest build-asan
fi

if [[ "$mode" == tsan || "$mode" == all ]]; then
  echo "sanitize: ThreadSanitizer, threaded tests"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
  mapfile -t targets < <(ctest --test-dir build-tsan -N -R "$threaded" | sed -n 's/^ *Test *#[0-9]*: //p')
  ((${#targets[@]})) || { echo "sanitize: no threaded test found" >&2; exit 1; }
  cmake --build build-tsan -j"$jobs" --target "${targets[@]}"
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" run_ctest build-tsan -R "$threaded"
fi
echo "sanitize: clean"
