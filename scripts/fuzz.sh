#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan, UBSan) in build-fuzz, runs
# every seed input of tests/fuzz/corpus/ once as a regression check, then
# fuzzes each target for a bounded time and prints its executions.
#
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target ...]
# Findings (crashes, time-outs) are kept in build-fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
build="${ORVANEL_FUZZ_BUILD:-build-fuzz}"
jobs=$(( $(nproc) / 2 ))
((jobs >= 1)) || jobs=1

./scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANEL_FUZZ=ON >/dev/null
# The asset generator runs during the build with the sanitizers in it.
ASAN_OPTIONS=detect_leaks=0 cmake --build "$build" --target orvanel_fuzz_targets -j"$(nproc)"

targets=("$@")
if ((${#targets[@]} == 0)); then
  for dir in tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
logs="$build/fuzz-logs"
mkdir -p "$logs"

# One target: its seeds one by one (whole, however large), then fuzzing. The
# outcome goes to <target>.result: "clean", "seed fails" or "fault found".
run_target() {
  local name="$1" binary="$build/tests/fuzz/fuzz_$1" seeds="tests/fuzz/corpus/$1"
  local corpus="$build/corpus/$1" findings="$build/findings/$1"
  mkdir -p "$corpus" "$findings"
  local options=(-timeout=10 -rss_limit_mb=4096 -artifact_prefix="$findings/")
  if ! "$binary" "${options[@]}" "$seeds"/* >"$logs/$name.seeds.log" 2>&1; then
    echo "seed fails" >"$logs/$name.result"
    return
  fi
  if ! "$binary" "${options[@]}" -max_len=65536 -max_total_time="$seconds" -print_final_stats=1 \
      "$corpus" "$seeds" >"$logs/$name.log" 2>&1; then
    echo "fault found" >"$logs/$name.result"
    return
  fi
  echo "clean" >"$logs/$name.result"
}

echo "fuzz: ${#targets[@]} targets, ${seconds} s each, $jobs at a time"
rm -f "$logs"/*.result
for name in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run_target "$name" &
done
wait

failed=0
printf '%-18s %12s %8s  %s\n' target executions exec/s outcome
for name in "${targets[@]}"; do
  result=$(cat "$logs/$name.result" 2>/dev/null || echo "did not run")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$name.log" 2>/dev/null | tail -n1 || true)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$logs/$name.log" 2>/dev/null | tail -n1 || true)
  printf '%-18s %12s %8s  %s\n' "$name" "${runs:--}" "${rate:--}" "$result"
  [[ "$result" == clean ]] || failed=1
done
if ((failed)); then
  for name in "${targets[@]}"; do
    [[ "$(cat "$logs/$name.result" 2>/dev/null)" == clean ]] && continue
    for log in "$logs/$name.seeds.log" "$logs/$name.log"; do
      [[ -f "$log" ]] || continue
      echo "---- $log"
      grep "^Running: " "$log" | tail -n1 || true
      grep -m1 -A20 -E "ERROR: |fuzz invariant broken|runtime error" "$log" || true
      # The failing input itself, so that a run elsewhere can be reproduced.
      grep -E "^Base64: |Test unit written to" "$log" || true
    done
  done
  echo "fuzz: FAILED (inputs that fail are kept in $build/findings/)"
  exit 1
fi
echo "fuzz: every target ran clean"
