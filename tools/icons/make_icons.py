#!/usr/bin/env python3
"""Draws the product icon and writes the bundle icons into config/icons.

The picture: a glowing yellow orb carrying a yin-yang sign, floating over an
unrolled scroll, on a dark blue ground. Every pixel is fully opaque. Each size
is drawn on its own (supersampled) rather than scaled down, so small icons stay
crisp. The output is deterministic; the files are committed and regenerated
only when the drawing changes:

    python3 tools/icons/make_icons.py [--out DIR]
"""

import argparse
import math
import os
import struct
import sys

sys.dont_write_bytecode = True  # keep the source tree clean when the build runs us
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pngio import encode_png  # noqa: E402

# Colours as linear 0..1 triples.
GROUND_TOP = (0.07, 0.11, 0.29)
GROUND_BOTTOM = (0.02, 0.04, 0.14)
PARCHMENT = (0.95, 0.87, 0.67)
INK = (0.58, 0.42, 0.24)
ROLL = (0.84, 0.66, 0.40)
KNOB = (0.42, 0.25, 0.12)
GLOW = (1.0, 0.84, 0.28)
ORB_CORE = (1.0, 0.98, 0.74)
ORB_RIM = (0.95, 0.66, 0.08)
YIN = (0.08, 0.11, 0.30)
YANG = (1.0, 0.97, 0.84)
RING = (0.62, 0.38, 0.04)

# Geometry in units of the icon's side, y pointing down.
ORB_X, ORB_Y, ORB_R = 0.5, 0.37, 0.25
SIGN_R = 0.16
RING_W = 0.018
HIGHLIGHT_X, HIGHLIGHT_Y, HIGHLIGHT_R = 0.37, 0.22, 0.04
SHEET = (0.21, 0.64, 0.79, 0.88)  # left, top, right, bottom
ROLL_HALF_W = 0.045
ROLL_TOP, ROLL_BOTTOM = 0.61, 0.91
KNOB_HALF_W, KNOB_LEN = 0.018, 0.028
TEXT_LINES = ((0.695, 0.29, 0.71), (0.755, 0.29, 0.71), (0.815, 0.29, 0.60))
TEXT_HALF_H = 0.011


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def screen(base, light, amount):
    """Adds light the way a glow does: bright parts saturate instead of clipping."""
    return tuple(1.0 - (1.0 - c) * (1.0 - l * amount) for c, l in zip(base, light))


def ground(u, v):
    colour = mix(GROUND_TOP, GROUND_BOTTOM, v)
    # A slight vignette keeps the corners darker than the middle.
    d = math.hypot(u - 0.5, v - 0.45)
    return tuple(c * (1.0 - 0.35 * min(1.0, d / 0.75) ** 2) for c in colour)


def roll_colour(u, v, centre):
    t = (u - centre) / ROLL_HALF_W
    if abs(t) <= 1.0 and ROLL_TOP <= v <= ROLL_BOTTOM:
        # A cylinder lit from the front: brightest along its axis.
        light = 0.55 + 0.45 * math.sqrt(1.0 - t * t)
        return tuple(c * light for c in ROLL)
    k = (u - centre) / KNOB_HALF_W
    if abs(k) <= 1.0 and (ROLL_TOP - KNOB_LEN <= v < ROLL_TOP or ROLL_BOTTOM < v <= ROLL_BOTTOM + KNOB_LEN):
        light = 0.6 + 0.4 * math.sqrt(1.0 - k * k)
        return tuple(c * light for c in KNOB)
    return None


def scroll(u, v):
    left, top, right, bottom = SHEET
    for centre in (left - 0.02, right + 0.02):
        colour = roll_colour(u, v, centre)
        if colour is not None:
            return colour
    if left <= u <= right and top <= v <= bottom:
        # The sheet darkens a little where it curls into the rolls.
        edge = min(u - left, right - u) / 0.06
        colour = tuple(c * (0.86 + 0.14 * min(1.0, edge)) for c in PARCHMENT)
        for line_v, line_left, line_right in TEXT_LINES:
            if abs(v - line_v) <= TEXT_HALF_H and line_left <= u <= line_right:
                return INK
        return colour
    return None


def yin_yang(x, y):
    """Colour of the sign at (x, y) relative to its centre, radius SIGN_R."""
    half = SIGN_R / 2.0
    dot = SIGN_R / 6.0
    upper = math.hypot(x, y + half)
    lower = math.hypot(x, y - half)
    if upper <= dot:
        return YANG
    if lower <= dot:
        return YIN
    if upper <= half:
        return YIN
    if lower <= half:
        return YANG
    return YANG if x >= 0.0 else YIN


def orb(u, v):
    x, y = u - ORB_X, v - ORB_Y
    d = math.hypot(x, y)
    if d <= SIGN_R:
        return yin_yang(x, y)
    if d <= SIGN_R + RING_W:
        return RING
    # Radial gradient from the lit upper left towards a deeper golden rim.
    t = min(1.0, math.hypot(u - HIGHLIGHT_X, v - HIGHLIGHT_Y) / (ORB_R * 1.7))
    colour = mix(ORB_CORE, ORB_RIM, t)
    h = math.hypot(u - HIGHLIGHT_X, v - HIGHLIGHT_Y) / HIGHLIGHT_R
    return screen(colour, (1.0, 1.0, 1.0), 0.85 * math.exp(-h * h))


def shade(u, v):
    d = math.hypot(u - ORB_X, v - ORB_Y)
    if d <= ORB_R:
        return orb(u, v)
    colour = scroll(u, v) or ground(u, v)
    glow = math.exp(-(d - ORB_R) / 0.075)
    return screen(colour, GLOW, 0.9 * glow)


def render(size: int, samples: int) -> bytes:
    out = bytearray()
    step = 1.0 / (size * samples)
    weight = 1.0 / (samples * samples)
    for py in range(size):
        for px in range(size):
            r = g = b = 0.0
            for sy in range(samples):
                v = (py * samples + sy + 0.5) * step
                for sx in range(samples):
                    u = (px * samples + sx + 0.5) * step
                    cr, cg, cb = shade(u, v)
                    r += cr
                    g += cg
                    b += cb
            for c in (r, g, b):
                out.append(max(0, min(255, int(round(c * weight * 255.0)))))
            out.append(255)
    return bytes(out)


def icns(entries) -> bytes:
    """Apple icon container; entries are (four-letter type, PNG bytes)."""
    body = b"".join(kind + struct.pack(">I", len(png) + 8) + png for kind, png in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def ico(entries) -> bytes:
    """Windows icon container with PNG images; entries are (side, PNG bytes)."""
    header = struct.pack("<HHH", 0, 1, len(entries))
    offset = len(header) + 16 * len(entries)
    directory = b""
    for side, png in entries:
        stored_side = 0 if side >= 256 else side  # 0 stands for 256
        directory += struct.pack("<BBBBHHII", stored_side, stored_side, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
    return header + directory + b"".join(png for _, png in entries)


def main() -> int:
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "..", "config", "icons"))
    args = parser.parse_args()

    pngs = {}
    for size, samples in ((32, 8), (128, 4), (256, 3)):
        pngs[size] = encode_png(size, size, render(size, samples))

    files = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.icns": icns([(b"icp5", pngs[32]), (b"ic07", pngs[128]), (b"ic08", pngs[256])]),
        "icon.ico": ico([(32, pngs[32]), (128, pngs[128]), (256, pngs[256])]),
    }
    os.makedirs(args.out, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
