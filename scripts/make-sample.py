#!/usr/bin/env python3
"""Writes samples/sample.png: the image zo-host filters when run without
arguments. 320 x 240 RGB, 8 bits, with several distinct colour regions (sky,
grass, a sun, a red house with a dark roof and a window, a purple lake with a
soft vertical shade) so the clustering has clear dominant colours to find.

Usage: python3 scripts/make-sample.py [OUTPUT]   (default samples/sample.png)
Needs only the Python standard library; the output is the same on every run.
"""
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 320, 240

SKY = (120, 180, 235)
GRASS = (60, 150, 60)
SUN = (250, 210, 40)
WALL = (200, 40, 40)
ROOF = (70, 40, 30)
WINDOW = (240, 240, 240)
LAKE = (90, 50, 140)


def pixel(x, y):
    if (x - 260) ** 2 + (y - 50) ** 2 <= 28 ** 2:
        return SUN
    # Roof: a triangle above the house.
    if 100 <= y < 140 and abs(x - 110) <= (y - 100) * 60 // 40:
        return ROOF
    if 140 <= y < 200 and 50 <= x < 170:
        if 80 <= x < 110 and 155 <= y < 180:
            return WINDOW
        return WALL
    if y >= 170:
        if 200 <= x < 300 and 185 <= y < 225:
            shade = y - 185  # darker toward the bottom
            return (LAKE[0] - shade // 2, LAKE[1] - shade // 4, LAKE[2] - shade // 2)
        return GRASS
    return SKY


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "samples", "sample.png")
    rows = bytearray()
    for y in range(HEIGHT):
        rows.append(0)  # filter: none
        for x in range(WIDTH):
            rows.extend(pixel(x, y))
    png = b"\x89PNG\r\n\x1a\n"
    png += png_chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0))
    png += png_chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += png_chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
