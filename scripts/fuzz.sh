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

# One target: its seeds one by one (whole, however large), then fuzzing.
run_target() {
  local name="$1" binary="$build/tests/fuzz/fuzz_$1" seeds="tests/fuzz/corpus/$1"
  local corpus="$build/corpus/$1" findings="$build/findings/$1"
  mkdir -p "$corpus" "$findings"
  local options=(-timeout=10 -rss_limit_mb=4096 -artifact_prefix="$findings/")
  if ! "$binary" "${options[@]}" "$seeds"/* >"$logs/$name.seeds.log" 2>&1; then
    echo "$name: a seed input fails (log: $logs/$name.seeds.log)"
    return 1
  fi
  if ! "$binary" "${options[@]}" -max_len=65536 -max_total_time="$seconds" -print_final_stats=1 \
      "$corpus" "$seeds" >"$logs/$name.log" 2>&1; then
    echo "$name: fuzzing found a fault (log: $logs/$name.log, input in $findings/)"
    return 1
  fi
}

echo "fuzz: ${#targets[@]} targets, ${seconds} s each, $jobs at a time"
pids=() names=()
failed=0
for name in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run_target "$name" &
  pids+=("$!") names+=("$name")
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed=1
done

printf '%-20s %14s %10s\n' target executions "exec/s"
for name in "${targets[@]}"; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$name.log" 2>/dev/null | tail -n1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$logs/$name.log" 2>/dev/null | tail -n1)
  printf '%-20s %14s %10s\n' "$name" "${runs:-failed}" "${rate:--}"
done
if ((failed)); then
  for name in "${targets[@]}"; do
    for log in "$logs/$name.seeds.log" "$logs/$name.log"; do
      if [[ -f "$log" ]] && grep -qE "ERROR: (libFuzzer|AddressSanitizer|UndefinedBehaviorSanitizer|LeakSanitizer)|fuzz invariant broken|runtime error" "$log"; then
        echo "---- $log"
        grep -m1 -B2 -A30 -E "ERROR: |fuzz invariant broken|runtime error" "$log" || true
      fi
    done
  done
  echo "fuzz: FAILED"
  exit 1
fi
echo "fuzz: every target ran clean"
