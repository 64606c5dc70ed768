#!/usr/bin/env python3
"""Times the asset generator on a synthetic export shaped like the real front
end (2,199 files, about 56 MB decoded: pages, payloads, script chunks, styles,
fonts, pictures).

    python3 bench/context/assets/pack_bench.py build/tools/asset_gen/orvanel_asset_gen [--runs 3]

Prints, with min/median/max over the runs: a serial pack (--jobs 1), a pack on
all cores, and a rebuild when nothing changed (the export written again with
the same bytes and new time stamps). Checks that the serial and the parallel
pack give byte-identical outputs.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

WORDS = ("const return function export default import from class extends props state "
         "useEffect children className div span button metaphysics chart pillar luck "
         "reading classic notes highlight shop order plan points almanac tarot meihua "
         "liuyao qimen ziwei astrology vedic null undefined true false await async").split()


def text_of(rng, size, line_words=12):
    out, length = [], 0
    while length < size:
        line = " ".join(rng.choice(WORDS) for _ in range(line_words)) + f" {rng.randrange(10**6)};\n"
        out.append(line)
        length += len(line)
    return "".join(out)[:size].encode()


def make_export(root):
    rng = random.Random(2199)
    files = []
    for i in range(600):
        files.append((f"pages/route-{i}/index.html", text_of(rng, rng.randrange(9_000, 36_000))))
    for i in range(600):
        files.append((f"pages/route-{i}/index.txt", text_of(rng, rng.randrange(3_000, 12_000))))
    sizes = [rng.randrange(5_000, 60_000) for _ in range(690)] + [600_000, 900_000, 1_200_000,
                                                                   1_600_000, 2_000_000, 2_400_000,
                                                                   800_000, 700_000, 500_000, 450_000]
    for i, size in enumerate(sizes):
        files.append((f"_next/static/chunks/{i:04d}.js", text_of(rng, size)))
    for i in range(50):
        files.append((f"_next/static/css/{i:02d}.css", text_of(rng, rng.randrange(10_000, 60_000), 6)))
    for i in range(100):
        files.append((f"_next/static/media/font-{i:03d}.woff2", rng.randbytes(rng.randrange(15_000, 45_000))))
    while len(files) < 2199:
        files.append((f"images/picture-{len(files)}.png", rng.randbytes(rng.randrange(5_000, 25_000))))
    for path, data in files:
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as out:
            out.write(data)
    return sum(len(data) for _, data in files), len(files)


def rewrite_same_bytes(root):
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as src:
                data = src.read()
            with open(path, "wb") as out:
                out.write(data)


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def figure(name, values):
    print(f"{name:<44} min {min(values):7.3f} s  median {statistics.median(values):7.3f} s  "
          f"max {max(values):7.3f} s  ({len(values)} runs)")
    return statistics.median(values)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("generator")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    generator = os.path.abspath(args.generator)

    with tempfile.TemporaryDirectory(prefix="orvanel-pack-bench-") as work:
        export = os.path.join(work, "out")
        decoded, count = make_export(export)
        print(f"export: {count} files, {decoded / 1e6:.1f} MB decoded; {os.cpu_count()} cores; "
              f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")

        def pack(name, jobs=None):
            out = os.path.join(work, name)
            os.makedirs(out, exist_ok=True)
            command = [generator] + (["--jobs", str(jobs)] if jobs else [])
            return command + [export, os.path.join(out, "assets.cpp"), os.path.join(out, "assets.bin")]

        def fresh(name):
            shutil.rmtree(os.path.join(work, name), ignore_errors=True)

        serial, parallel, unchanged = [], [], []
        for _ in range(args.runs):
            fresh("serial")
            serial.append(timed(pack("serial", jobs=1)))
            fresh("parallel")
            parallel.append(timed(pack("parallel")))
        for _ in range(args.runs):
            rewrite_same_bytes(export)
            unchanged.append(timed(pack("parallel")))

        for ext in ("cpp", "bin"):
            with open(os.path.join(work, "serial", "assets." + ext), "rb") as a, \
                 open(os.path.join(work, "parallel", "assets." + ext), "rb") as b:
                # The source names its own blob's path.
                first = a.read().replace(b"/serial/", b"/parallel/")
                if first != b.read():
                    sys.exit(f"serial and parallel outputs differ: assets.{ext}")
        print("serial and parallel outputs: byte-identical")
        s = figure("serial pack (--jobs 1)", serial)
        p = figure(f"pack on all {os.cpu_count()} cores", parallel)
        u = figure("rebuild with nothing changed", unchanged)
        print(f"parallel / serial: {p / s:.3f} (goal <= 0.25); no-change rebuild {u:.3f} s (goal < 1 s)")
        print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
