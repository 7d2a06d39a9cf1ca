#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws Stashpad's icon (a stack of clipboard sheets) and writes it as PNG
files at the sizes of the freedesktop icon theme and as an SVG, and the
tray's icon while capture is paused: the same sheets greyed, with a pause
badge, as stashpad-paused-<size>.png.

    scripts/make-icon.py resources/icons
"""

import struct
import sys
import zlib
from pathlib import Path

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

# Shapes on a 256 x 256 canvas: rounded rectangles (x, y, w, h, radius, RGBA).
SHAPES = [
    (52, 30, 168, 210, 22, (40, 86, 140, 255)),     # sheet at the back
    (40, 22, 168, 214, 22, (58, 120, 190, 255)),    # the board
    (58, 52, 132, 168, 10, (250, 250, 246, 255)),   # the paper
    (92, 10, 64, 34, 12, (120, 126, 134, 255)),     # the clip
    (104, 18, 40, 14, 6, (200, 204, 210, 255)),     # the clip's hole
    (74, 80, 100, 10, 5, (150, 170, 196, 255)),     # lines of text
    (74, 104, 84, 10, 5, (150, 170, 196, 255)),
    (74, 128, 100, 10, 5, (150, 170, 196, 255)),
    (74, 152, 64, 10, 5, (150, 170, 196, 255)),
    (150, 170, 58, 58, 29, (246, 166, 35, 255)),    # the badge: several clips
    (166, 196, 26, 6, 3, (255, 255, 255, 255)),
    (176, 186, 6, 26, 3, (255, 255, 255, 255)),
]


# While capture is paused: the sheets without colour, and a dark badge with
# the two bars of a pause sign in place of the orange one.
def greyed(rgba):
    r, g, b, a = rgba
    level = int(0.3 * r + 0.59 * g + 0.11 * b)
    level = 96 + level * 150 // 255  # lighter and flatter: it reads as idle
    return (level, level, level, a)


PAUSED_SHAPES = [shape[:5] + (greyed(shape[5]),) for shape in SHAPES[:9]] + [
    (146, 166, 66, 66, 33, (64, 68, 74, 255)),      # the badge: paused
    (163, 182, 12, 34, 4, (255, 255, 255, 255)),
    (187, 182, 12, 34, 4, (255, 255, 255, 255)),
]


def inside(px, py, shape):
    x, y, w, h, r, _ = shape
    if not (x <= px < x + w and y <= py < y + h):
        return False
    cx = min(max(px, x + r), x + w - r)
    cy = min(max(py, y + r), y + h - r)
    return (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def render(size, shapes=SHAPES, samples=4):
    scale = 256 / size
    rows = []
    for j in range(size):
        row = bytearray()
        for i in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sj in range(samples):
                for si in range(samples):
                    px = (i + (si + 0.5) / samples) * scale
                    py = (j + (sj + 0.5) / samples) * scale
                    color = (0, 0, 0, 0)
                    for shape in shapes:
                        if inside(px, py, shape):
                            color = shape[5]
                    alpha = color[3] / 255
                    for k in range(3):
                        acc[k] += color[k] * alpha
                    acc[3] += alpha
            n = samples * samples
            a = acc[3] / n
            if a > 0:
                row += bytes(int(acc[k] / acc[3]) for k in range(3)) + bytes([int(a * 255)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(rows, size):
    raw = b"".join(b"\0" + row for row in rows)
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +
                                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def svg():
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" '
             'viewBox="0 0 256 256">']
    for x, y, w, h, r, (cr, cg, cb, ca) in SHAPES:
        parts.append(f'  <rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{r}" '
                     f'fill="rgb({cr},{cg},{cb})" fill-opacity="{ca / 255:.3g}"/>')
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for size in SIZES:
        (out / f"stashpad-{size}.png").write_bytes(png(render(size), size))
        (out / f"stashpad-paused-{size}.png").write_bytes(
            png(render(size, PAUSED_SHAPES), size))
    (out / "stashpad.svg").write_text(svg())


if __name__ == "__main__":
    main()
