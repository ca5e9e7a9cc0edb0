#!/usr/bin/env python3
"""Draws the About box's 32 x 32 picture (an envelope with a sealed "@" mark) into
veilmark32.png. Standard library only; run it again after changing a shape."""
import math
import os
import struct
import zlib

SIZE = 32
SCALE = 8  # samples per pixel side, for smooth edges

BLUE = (0x2B, 0x4C, 0x7E)
PAPER = (0xE8, 0xEE, 0xF8)
GOLD = (0xFF, 0xD3, 0x4E)


def seg_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def in_rounded_rect(x, y, left, top, right, bottom, r):
    cx = min(max(x, left + r), right - r)
    cy = min(max(y, top + r), bottom - r)
    return math.hypot(x - cx, y - cy) <= r


def colour_at(x, y):
    """The colour of one sample point, or None for the transparent background."""
    seal = math.hypot(x - 24.0, y - 22.0)
    if seal <= 7.0:
        if 2.6 <= seal <= 4.2 or seal <= 1.2:
            return BLUE
        if seal >= 6.0:
            return BLUE
        return GOLD
    if in_rounded_rect(x, y, 1.5, 6.0, 30.5, 27.0, 3.0):
        if (seg_distance(x, y, 3.5, 8.5, 16.0, 18.0) <= 1.1
                or seg_distance(x, y, 16.0, 18.0, 28.5, 8.5) <= 1.1):
            return PAPER
        return BLUE
    return None


def pixels():
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter type: none
        for px in range(SIZE):
            r = g = b = a = 0
            for sy in range(SCALE):
                for sx in range(SCALE):
                    c = colour_at(px + (sx + 0.5) / SCALE, py + (sy + 0.5) / SCALE)
                    if c:
                        r, g, b, a = r + c[0], g + c[1], b + c[2], a + 1
            n = SCALE * SCALE
            row += bytes((r // a, g // a, b // a, 255 * a // n) if a else (0, 0, 0, 0))
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def main():
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
           + chunk(b"IDAT", zlib.compress(pixels(), 9)) + chunk(b"IEND", b""))
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "veilmark32.png"),
              "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
