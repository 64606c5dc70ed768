#!/usr/bin/env python3
"""Turns the runs of scripts/bench.sh into figures: min/median/max over runs
for the client and the engine floor, their ratio, and the goals.

usage: report.py <runs folder> <digests file>
"""
import json
import pathlib
import statistics
import sys

PROGRAMS = ("ours", "floor")


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def read_clock(path):
    stamps = {"reply": []}
    for line in path.read_text().split("\n"):
        if not line:
            continue
        key, value = line.split()
        if key == "reply":
            stamps["reply"].append(int(value))
        else:
            stamps[key] = int(value)
    return stamps


def read_page(path):
    for line in path.read_text(errors="replace").split("\n"):
        at = line.find("BENCH ")
        if at >= 0:
            return json.loads(line[at + 6:])
    raise ValueError(f"{path}: no BENCH line")


def run_figures(clock, page, digests):
    if "error" in page:
        raise ValueError("page error: " + page["error"])
    for size in ("small", "large"):
        got = page[size]
        want = digests[size]
        lengths = (got["parsedLength"], got["arrayLength"])
        if (got["length"], got["digest"]) != (want["length"], want["digest"]) or lengths != (want["length"],) * 2:
            raise ValueError(f"{size} file: page has {got['length']} bytes {got['digest']}, "
                             f"file has {want['length']} bytes {want['digest']}")
    replies = clock["reply"]
    first = page["calls"]["firstSequentialReply"]
    count = page["calls"]["sequential"]
    concurrent = page["calls"]["concurrent"]
    per_call = [(replies[i] - replies[i - 1]) / 1e3 for i in range(first, first + count)]
    last_sequential = first + count - 1
    # Each burst runs from the reply before it to its own last reply.
    burst_ends = [last_sequential + k * concurrent for k in range(page["calls"]["concurrentBursts"] + 1)]
    bursts = [replies[end] - replies[begin] for begin, end in zip(burst_ends, burst_ends[1:])]
    ms = lambda ns: ns / 1e6
    return {
        "before main (ms)": ms(clock["main"] - clock["exec"]),
        "start-up: exec to first page message (ms)": ms(replies[0] - clock["exec"]),
        "  main to gtk_init_check (ms)": ms(clock["gtk"] - clock["main"]),
        "  gtk_init_check to page load (ms)": ms(clock["load"] - clock["gtk"]),
        "  page load to first page message (ms)": ms(replies[0] - clock["load"]),
        "per call, median (us)": statistics.median(per_call),
        "per call, p99 (us)": percentile(per_call, 0.99),
        "2,000 sequential (ms)": ms(replies[last_sequential] - replies[first - 1]),
        "2,000 concurrent, median burst (ms)": ms(statistics.median(bursts)),
        "1 MiB reply in the page (ms)": page["small"]["replyMs"],
        "1 MiB JSON.parse in the page (ms)": page["small"]["parseMs"],
        "25 MiB reply in the page (ms)": page["large"]["replyMs"],
        "25 MiB JSON.parse in the page (ms)": page["large"]["parseMs"],
        "25 MiB reply / its JSON.parse": page["large"]["replyMs"] / max(page["large"]["parseMs"], 1e-3),
        "  25 MiB: the array alone in the page (ms)": page["large"]["arrayMs"],
        "  25 MiB: the array alone / its JSON.parse": page["large"]["arrayMs"] / max(page["large"]["parseMs"], 1e-3),
    }


GOALS = [
    ("per call, median (us)", "ratio", 1.10),
    ("per call, p99 (us)", "ratio", 1.20),
    ("2,000 concurrent, median burst (ms)", "ratio", 1.20),
    ("start-up: exec to first page message (ms)", "ratio", 1.05),
    ("25 MiB reply / its JSON.parse", "ours", 0.50),
]


def main():
    runs = pathlib.Path(sys.argv[1])
    digests = json.loads(pathlib.Path(sys.argv[2]).read_text())
    figures = {p: [] for p in PROGRAMS}
    failed = 0
    for clock_path in sorted(runs.glob("*.clock")):
        program = clock_path.stem.split("-")[0]
        try:
            figures[program].append(run_figures(read_clock(clock_path), read_page(clock_path.with_suffix(".out")), digests))
        except (ValueError, KeyError, IndexError) as error:
            failed += 1
            print(f"!! run {clock_path.stem} left out: {error}")
    if not all(figures[p] for p in PROGRAMS):
        print("!! no complete run of both programs")
        return 1
    print(f"runs: {len(figures['ours'])} of ours, {len(figures['floor'])} of the floor (interleaved); "
          f"figures min / median / max over runs; ratio = median ours / median floor")
    header = f"{'figure':44} {'ours':>26} {'floor':>26} {'ratio':>6}"
    print(header)
    print("-" * len(header))
    medians = {}
    for name in figures["ours"][0]:
        cells = []
        for program in PROGRAMS:
            values = [run[name] for run in figures[program]]
            medians[(program, name)] = statistics.median(values)
            cells.append(f"{min(values):8.3f} {statistics.median(values):8.3f} {max(values):8.3f}")
        # A ratio of a figure near zero says nothing.
        floor_median = medians[("floor", name)]
        ratio = f"{medians[('ours', name)] / floor_median:6.2f}" if floor_median >= 1 else "     -"
        print(f"{name:44} {cells[0]:>26} {cells[1]:>26} {ratio}")
    print()
    print("goals:")
    missed = 0
    for name, kind, limit in GOALS:
        if kind == "ratio":
            value = medians[("ours", name)] / medians[("floor", name)]
            text = f"{name}: ours / floor = {value:.2f} (goal <= {limit})"
        else:
            value = medians[("ours", name)]
            text = f"{name}: ours = {value:.2f} (goal <= {limit})"
        met = value <= limit
        missed += not met
        print(f"  [{'met' if met else 'MISSED'}] {text}")
    if failed:
        print(f"!! {failed} run(s) left out")
    return 0


if __name__ == "__main__":
    sys.exit(main())
