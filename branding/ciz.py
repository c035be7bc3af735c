#!/usr/bin/env python3
"""Draws the brand's logo.png and icon.png (1024 x 1024 RGBA) in the colours of
brand.json beside this file, so that a changed palette can be redrawn:

    python3 branding/ciz.py [branding folder]

The motif is a screen on its stand with an N on it. The icon sets it on a
rounded square of the primary colour (it must stand out in a tray and a task
bar); the logo draws it alone on a transparent ground, for the windows' light
or dark surfaces. Only the standard library is used: the shapes are signed
distance fields, each pixel covered by the fraction its distance gives (smooth
edges without supersampling), and the PNG is written with zlib.
"""

import json
import math
import struct
import sys
import zlib
from pathlib import Path

SIZE = 1024


def colour(text):
    """A brand colour text ("#RRGGBB") as an (r, g, b) tuple."""
    value = int(text.strip().lstrip("#"), 16) & 0xFFFFFF
    return (value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF)


def rounded_box(cx, cy, hw, hh, radius):
    def distance(x, y):
        qx = abs(x - cx) - (hw - radius)
        qy = abs(y - cy) - (hh - radius)
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius

    return distance, (cx - hw, cy - hh, cx + hw, cy + hh)


def outline(shape, width):
    distance, (x0, y0, x1, y1) = shape
    half = width / 2
    return (lambda x, y: abs(distance(x, y)) - half), (x0 - half, y0 - half, x1 + half, y1 + half)


def capsule(ax, ay, bx, by, width):
    radius = width / 2
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def distance(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - radius

    return distance, (min(ax, bx) - radius, min(ay, by) - radius, max(ax, bx) + radius, max(ay, by) + radius)


def motif(screen, letter):
    """The screen, its stand and the N, as (shape, colour) in painting order."""
    shapes = [
        (outline(rounded_box(512, 430, 300, 200, 48), 48), screen),
        (capsule(512, 654, 512, 734, 48), screen),
        (capsule(392, 754, 632, 754, 48), screen),
    ]
    for stroke in ((422, 340, 422, 520), (422, 340, 602, 520), (602, 340, 602, 520)):
        shapes.append((capsule(*stroke, 52), letter))
    return shapes


def paint(shapes):
    """Straight-alpha RGBA rows, each shape laid over the ones before."""
    rows = []
    for y in range(SIZE):
        row = bytearray(SIZE * 4)
        py = y + 0.5
        for (distance, (x0, y0, x1, y1)), (r, g, b) in shapes:
            if py < y0 - 1 or py > y1 + 1:
                continue
            for x in range(max(0, int(x0) - 1), min(SIZE, int(x1) + 2)):
                cover = 0.5 - distance(x + 0.5, py)
                if cover <= 0:
                    continue
                cover = min(cover, 1.0)
                i = 4 * x
                below = row[i + 3] / 255
                alpha = cover + below * (1 - cover)
                for c, value in enumerate((r, g, b)):
                    mixed = (value * cover + row[i + c] * below * (1 - cover)) / alpha
                    row[i + c] = round(mixed)
                row[i + 3] = round(alpha * 255)
        rows.append(bytes(row))
    return rows


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    pixels = zlib.compress(b"".join(b"\x00" + row for row in rows), 9)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent
    brand = json.loads((folder / "brand.json").read_text(encoding="utf-8"))
    primary, accent, on_primary = (colour(brand[k]) for k in ("primary", "accent", "primary_text"))

    ground = (rounded_box(512, 512, 448, 448, 200), primary)
    (folder / "icon.png").write_bytes(png(paint([ground] + motif(accent, on_primary))))
    (folder / "logo.png").write_bytes(png(paint(motif(primary, accent))))


if __name__ == "__main__":
    main()
