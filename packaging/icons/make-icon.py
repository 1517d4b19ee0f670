#!/usr/bin/env python3
"""Writes pelmora.xpm: our 32 x 32, 16-colour application icon, a thin winding line on a
light grey ground, drawn in runs of black, blue, green, cyan, magenta, red and white."""
import math

SIZE = 32
palette = {
    ".": "#C0C0C0",  # light grey ground
    "k": "#000000", "b": "#0000FF", "g": "#00FF00", "c": "#00FFFF",
    "m": "#FF00FF", "r": "#FF0000", "w": "#FFFFFF", "d": "#808080",
}
runs = "kbgcmrw"
grid = [["." for _ in range(SIZE)] for _ in range(SIZE)]

# A winding path: a sine wave travelling down in a gentle S, sampled densely.
points = []
steps = 400
for i in range(steps + 1):
    t = i / steps
    x = 3 + t * 26
    y = 16 + 10 * math.sin(t * 2.6 * math.pi) * (1 - 0.35 * t)
    points.append((x, y))

for i, (x, y) in enumerate(points):
    colour = runs[min(len(runs) - 1, i * len(runs) // (steps + 1))]
    px, py = int(round(x)), int(round(y))
    for dx, dy in ((0, 0), (0, 1)):  # two pixels thick: thin but visible
        if 0 <= px + dx < SIZE and 0 <= py + dy < SIZE:
            grid[py + dy][px + dx] = colour

# A one-pixel darker frame keeps the light ground from melting into light panels.
for i in range(SIZE):
    for (x, y) in ((i, 0), (i, SIZE - 1), (0, i), (SIZE - 1, i)):
        grid[y][x] = "d"

with open("pelmora.xpm", "w") as out:
    out.write("/* XPM */\nstatic const char *pelmora_icon[] = {\n")
    out.write(f'"{SIZE} {SIZE} {len(palette)} 1",\n')
    for key, value in palette.items():
        out.write(f'"{key} c {value}",\n')
    out.write(",\n".join(f'"{"".join(row)}"' for row in grid))
    out.write("\n};\n")

# The same picture as PNG files for the desktop's icon theme, scaled up pixel for pixel.
import struct
import zlib


def write_png(path, scale):
    def rgb(key):
        value = palette[key].lstrip("#")
        return bytes(int(value[i:i + 2], 16) for i in (0, 2, 4))

    rows = b""
    for row in grid:
        line = b"".join(rgb(key) * scale for key in row)
        rows += (b"\0" + line) * scale
    side = SIZE * scale

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        out.write(chunk(b"IEND", b""))


write_png("pelmora-32.png", 1)
write_png("pelmora-128.png", 4)
