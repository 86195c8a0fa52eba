#!/usr/bin/env python3
"""Draws the console's about-box logo, a 62x63 8-bit RGB PNG, and prints it
as the base-64 text that library/gui-console.zun holds.

A white Z with an orange bar under it on the about box's backdrop, each
pixel the mean of 4x4 samples so the slanted edge is smooth. Run it again
after changing the drawing and paste its output over the old logo.
"""
import base64
import struct
import zlib

WIDTH, HEIGHT = 62, 63
BACKDROP = (58, 58, 60)
WHITE = (255, 255, 255)
ACCENT = (240, 130, 40)
SAMPLES = 4


def colour_at(x, y):
    """The colour at a point of the drawing (pixel units, 0,0 top left)."""
    if 12 <= x < 50 and 10 <= y < 18:
        return WHITE  # top bar
    if 12 <= x < 50 and 41 <= y < 49:
        return WHITE  # bottom bar
    if 10 <= y < 49:
        # the slant from the top bar's right end to the bottom bar's left end
        centre = 44.5 - (y - 10) * 27 / 39
        if abs(x - centre) < 5.5:
            return WHITE
    if 12 <= x < 50 and 53 <= y < 56:
        return ACCENT
    return BACKDROP


def pixel(px, py):
    total = [0, 0, 0]
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            c = colour_at(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
            for i in range(3):
                total[i] += c[i]
    return bytes(round(t / SAMPLES ** 2) for t in total)


def png():
    rows = b"".join(b"\x00" + b"".join(pixel(x, y) for x in range(WIDTH)) for y in range(HEIGHT))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    text = base64.b64encode(png()).decode()
    print("\n".join(text[i:i + 76] for i in range(0, len(text), 76)))
