#!/usr/bin/env python3
"""Turns a PNG into a C++ source file holding its raw RGBA pixels.

Run by the build so that the window icon compiled into the executable is
always the one in config/icons:

    python3 png_to_cpp.py INPUT.png OUTPUT.cpp --symbol NAME --namespace NS
        --include HEADER --size WIDTHxHEIGHT

The PNG must have exactly the stated size and every pixel must be opaque:
the icon is drawn on a solid ground, and a stray transparent pixel would show
as a hole in the window's icon.
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean when the build runs us
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pngio import decode_png  # noqa: E402


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--symbol", required=True)
    parser.add_argument("--namespace", required=True)
    parser.add_argument("--include", required=True)
    parser.add_argument("--size", required=True, help="WIDTHxHEIGHT")
    args = parser.parse_args()

    want_w, want_h = (int(x) for x in args.size.split("x"))
    with open(args.input, "rb") as f:
        try:
            width, height, rgba = decode_png(f.read())
        except ValueError as e:
            print("%s: %s" % (args.input, e), file=sys.stderr)
            return 1
    if (width, height) != (want_w, want_h):
        print("%s: expected %dx%d pixels, found %dx%d" % (args.input, want_w, want_h, width, height),
              file=sys.stderr)
        return 1
    if any(rgba[i] != 255 for i in range(3, len(rgba), 4)):
        print("%s: every pixel must be fully opaque" % args.input, file=sys.stderr)
        return 1

    lines = []
    for row in range(0, len(rgba), 16):
        lines.append("    " + ", ".join("0x%02x" % b for b in rgba[row:row + 16]) + ",")
    text = (
        "// Generated from %s by png_to_cpp.py; do not edit.\n"
        "#include \"%s\"\n\n"
        "namespace %s {\n\n"
        "const std::array<std::uint8_t, %d> %s = {\n%s\n};\n\n"
        "}  // namespace %s\n"
        % (os.path.basename(args.input), args.include, args.namespace, len(rgba), args.symbol,
           "\n".join(lines), args.namespace))

    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
