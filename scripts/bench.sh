#!/usr/bin/env bash
# The webview benchmark: the shipped client, built with the bench page as its
# front end, against the engine floor (a bare WebKitGTK window answering the
# same calls the same way), in interleaved runs under Xvfb with a session bus.
#
#   scripts/bench.sh [runs per program, default 20]
#
# Prints every figure as min / median / max over runs for both programs, the
# ratio, the goals and whether each is met, and the load average around it.
# Runs use their own warm HOME under build-bench/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

runs="${1:-20}"
build="$PWD/build-bench"
bench="$PWD/bench/webview"

if [[ -z "${BENCH_UNDER_XVFB:-}" ]]; then
  stage "configuring build-bench (front end: bench/webview/frontend)" \
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVANEL_FRONTEND_DIST="$bench/frontend"
  stage "building the client, the engine floor and the clocks" \
    cmake --build "$build" -j"$(nproc)" --target orvanel engine_floor reply_clock exec_clock
  # A display and a session bus of their own that live across all runs, as a
  # user's desktop does: no run pays for starting them.
  BENCH_UNDER_XVFB=1 exec dbus-run-session -- \
    xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

# A warm HOME with the two clippings files where the Kindle application keeps
# them; random bytes so every byte value travels.
home="$build/bench-home"
kindle="$home/Library/Containers/com.amazon.Kindle/Data/Library/Application Support/Kindle/My Kindle Content"
digests="$build/bench-digests.json"
if [[ ! -s "$digests" ]]; then
  echo "== writing the 1 MiB and 25 MiB clippings files"
  mkdir -p "$kindle/small" "$kindle/large"
  head -c $((1 << 20)) /dev/urandom >"$kindle/small/My Clippings.txt"
  head -c $((25 << 20)) /dev/urandom >"$kindle/large/My Clippings.txt"
  printf '{"small": %s, "large": %s}\n' \
    "$(python3 "$bench/digest.py" "$kindle/small/My Clippings.txt")" \
    "$(python3 "$bench/digest.py" "$kindle/large/My Clippings.txt")" >"$digests"
fi

out="$build/bench-runs"
rm -rf "$out"
mkdir -p "$out"
ours="$build/orvanel"
floor="$build/bench/webview/engine_floor"
clock="$build/bench/webview/libreply_clock.so"
launch="$build/bench/webview/exec_clock"

# run <program name> <executable> <run id>
run() {
  env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME \
    HOME="$home" BENCH_CLOCK_OUT="$out/$1-$3.clock" LD_PRELOAD="$clock" \
    timeout 300 "$launch" "$2" >"$out/$1-$3.out" 2>"$out/$1-$3.err" ||
    echo "!! $1 run $3 ended with status $?" >&2
}

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
echo "== warm-up run of each (not counted)"
run ours "$ours" warm
run floor "$floor" warm
rm -f "$out"/*-warm.*
echo "== $runs interleaved runs of each"
for ((i = 1; i <= runs; ++i)); do
  id="$(printf '%02d' "$i")"
  # Alternate who goes first, so neither always follows the other.
  if ((i % 2)); then
    run ours "$ours" "$id"
    run floor "$floor" "$id"
  else
    run floor "$floor" "$id"
    run ours "$ours" "$id"
  fi
done
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "machine: $(nproc) CPUs; load average (1, 5, 15 min) before: $load_before, after: $load_after"
python3 "$bench/report.py" "$out" "$digests"
echo "runs kept in $out"
