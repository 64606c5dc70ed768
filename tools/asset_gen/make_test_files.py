#!/usr/bin/env python3
"""Writes the small binary files of the test front end (pictures and fonts).

Standard library only, so the files can be rebuilt anywhere:
    python3 tools/asset_gen/make_test_files.py out
"""
import os
import struct
import sys
import zlib


def png(width, height):
    rows = b""
    for y in range(height):
        row = b"\x00"  # filter: none
        for x in range(width):
            row += bytes((40 + 12 * x, 60 + 10 * y, 160, 255))
        rows += row

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def jpeg_flat(y, cb, cr):
    """A baseline JPEG of one 8x8 block per component, one flat colour: every AC
    coefficient is zero, so each block is a DC difference and an end-of-block."""

    def segment(marker, payload):
        return b"\xff" + bytes((marker,)) + struct.pack(">H", len(payload) + 2) + payload

    app0 = segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    dqt = segment(0xDB, b"\x00" + bytes([8] * 64))  # a flat block's DC is 8 * (value - 128)
    sof = segment(0xC0, struct.pack(">BHHB", 8, 8, 8, 3) + bytes((1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0)))
    # DC table: the standard luminance table; AC table: the end-of-block symbol only.
    dc_bits = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]
    dc_values = list(range(12))
    ac_bits = [1] + [0] * 15
    dht = segment(0xC4, bytes([0x00] + dc_bits + dc_values) + bytes([0x10] + ac_bits + [0]))
    sos = segment(0xDA, bytes((3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0)))

    codes = {}
    code = 0
    symbols = iter(dc_values)
    for length, count in enumerate(dc_bits, start=1):
        for _ in range(count):
            codes[next(symbols)] = (code, length)
            code += 1
        code <<= 1

    bits = []

    def put(value, length):
        bits.extend((value >> (length - 1 - i)) & 1 for i in range(length))

    for value in (y, cb, cr):
        diff = value - 128  # each component's predictor starts at 0
        size = abs(diff).bit_length()
        put(*codes[size])
        if size:
            put(diff if diff > 0 else diff + (1 << size) - 1, size)
        put(0, 1)  # end of block
    bits.extend([1] * (-len(bits) % 8))
    data = bytearray()
    for i in range(0, len(bits), 8):
        byte = int("".join(map(str, bits[i:i + 8])), 2)
        data.append(byte)
        if byte == 0xFF:
            data.append(0)
    return b"\xff\xd8" + app0 + dqt + sof + dht + sos + bytes(data) + b"\xff\xd9"


def ico(size):
    """An icon file holding one 32-bit bitmap image."""
    pixels = b""
    for y in range(size):  # rows bottom to top, BGRA
        for x in range(size):
            inside = (x - size / 2 + 0.5) ** 2 + (y - size / 2 + 0.5) ** 2 <= (size / 2) ** 2
            pixels += bytes((40, 200, 250, 255)) if inside else bytes((90, 30, 20, 255))
    mask = bytes(((size + 31) // 32) * 4 * size)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = info + pixels + mask
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16)
    return header + entry + image


def checksum(data):
    data += b"\x00" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def ttf():
    """A TrueType font with .notdef, space and a square for "A"."""
    square = struct.pack(">hhhhhHH", 1, 100, 0, 400, 700, 3, 0) + bytes([1] * 4) \
        + struct.pack(">4h", 100, 0, 300, 0) + struct.pack(">4h", 0, 700, 0, -700)
    glyphs = [square, b"", square]
    glyf = b""
    loca = b""
    for glyph in glyphs:
        loca += struct.pack(">H", len(glyf) // 2)
        glyf += glyph + b"\x00" * (len(glyph) % 2)
    loca += struct.pack(">H", len(glyf) // 2)

    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, 1000,
                       0, 0, 100, 0, 400, 700, 0, 8, 2, 0, 0)
    hhea = struct.pack(">IhhhHhhhhhh4hhH", 0x00010000, 800, -200, 0, 500, 0, 100, 400, 1, 0, 0,
                       0, 0, 0, 0, 0, 3)
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, 3, 4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)
    os2 = struct.pack(">HhHHHhhhhhhhhhhh10sIIII4sHHHhhhHHII", 4, 500, 400, 5, 0, 650, 600, 0, 75,
                      650, 600, 0, 350, 50, 300, 0, bytes(10), 1, 0, 0, 0, b"NONE", 0x0040, 0x20,
                      0x41, 800, -200, 0, 800, 200, 1, 0) + struct.pack(">hhHHH", 500, 700, 0, 0x20, 0)
    hmtx = struct.pack(">HhHhHh", 500, 100, 250, 0, 500, 100)

    ends, starts = [0x20, 0x41, 0xFFFF], [0x20, 0x41, 0xFFFF]
    deltas = [(1 - 0x20) & 0xFFFF, (2 - 0x41) & 0xFFFF, 1]
    body = struct.pack(">3H", *ends) + b"\x00\x00" + struct.pack(">3H", *starts) \
        + struct.pack(">3H", *deltas) + struct.pack(">3H", 0, 0, 0)
    subtable = struct.pack(">7H", 4, 14 + len(body), 0, 6, 4, 1, 2) + body
    cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + subtable

    names = [(1, "Orvanel Test"), (2, "Regular"), (3, "Orvanel Test Regular 1.0"),
             (4, "Orvanel Test Regular"), (5, "Version 1.0"), (6, "OrvanelTest-Regular")]
    records = b""
    strings = b""
    for name_id, text in names:
        encoded = text.encode("utf-16-be")
        records += struct.pack(">6H", 3, 1, 0x409, name_id, len(encoded), len(strings))
        strings += encoded
    name = struct.pack(">3H", 0, len(names), 6 + len(records)) + records + strings
    post = struct.pack(">IIhhIIIII", 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0)

    tables = sorted({b"OS/2": os2, b"cmap": cmap, b"glyf": glyf, b"head": head, b"hhea": hhea,
                     b"hmtx": hmtx, b"loca": loca, b"maxp": maxp, b"name": name,
                     b"post": post}.items())
    count = len(tables)
    power = 1 << (count.bit_length() - 1)
    directory = struct.pack(">IHHHH", 0x00010000, count, power * 16, power.bit_length() - 1,
                            count * 16 - power * 16)
    offset = 12 + 16 * count
    data = b""
    for tag, table in tables:
        directory += tag + struct.pack(">III", checksum(table), offset + len(data), len(table))
        data += table + b"\x00" * (-len(table) % 4)
    font = bytearray(directory + data)
    head_offset = offset + sum(len(t) + (-len(t) % 4) for tag, t in tables if tag < b"head")
    adjustment = (0xB1B0AFBA - checksum(bytes(font))) & 0xFFFFFFFF
    font[head_offset + 8:head_offset + 12] = struct.pack(">I", adjustment)
    return bytes(font), tables


def woff(font, tables):
    """WOFF 1.0: the same tables, each zlib-compressed when that is smaller."""
    count = len(tables)
    offset = 44 + 20 * count
    directory = b""
    data = b""
    sfnt = bytes(font)
    for index, (tag, _) in enumerate(tables):
        _, table_checksum, table_offset, length = struct.unpack(
            ">4sIII", sfnt[12 + 16 * index:28 + 16 * index])
        original = sfnt[table_offset:table_offset + length]
        packed = zlib.compress(original, 9)
        if len(packed) >= len(original):
            packed = original
        directory += tag + struct.pack(">IIII", offset + len(data), len(packed), length, table_checksum)
        data += packed + b"\x00" * (-len(packed) % 4)
    total = offset + len(data)
    header = struct.pack(">4sIIHHIHHIIIII", b"wOFF", 0x00010000, total, count, 0, len(sfnt), 1, 0,
                         0, 0, 0, 0, 0)
    return header + directory + data


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "out"
    font, tables = ttf()
    files = {
        "images/logo.png": png(16, 16),
        "images/photo.jpg": jpeg_flat(150, 80, 180),
        "favicon.ico": ico(16),
        "_next/static/media/KaTeX_Test-Regular.ttf": font,
        "_next/static/media/KaTeX_Test-Regular.woff": woff(font, tables),
    }
    for path, data in files.items():
        target = os.path.join(root, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
