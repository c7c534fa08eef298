#!/usr/bin/env python3
"""Renders the battery's avalanche heat-map data as one PNG, with nothing but
the standard library.

usage: quality/render.py HEATMAP.txt OUT.png

One panel per (hash, key length): input bits left to right, output bits top
(bit 0) to bottom; the colour is |P(flip) - 0.5| from white (0) to dark red
(SCALE and above). Rows are key lengths, columns hashes, in the data's order.
"""
import struct
import sys
import zlib

SCALE = 0.02
PANEL_W, PANEL_H, GAP = 512, 192, 12


def read_panels(path):
    panels = []
    with open(path) as data:
        for line in data:
            if line.startswith("panel "):
                name, length, in_bits, out_bits, keys = line[6:].strip().split("|")
                panels.append({"name": name, "length": int(length), "in": int(in_bits),
                               "out": int(out_bits), "keys": int(keys), "bias": []})
            else:
                panels[-1]["bias"].append(abs(float(line)))
    return panels


def colour(v):
    t = min(v / SCALE, 1.0)
    return (255 - int(t * 116), 255 - int(t * 255), 255 - int(t * 255))


def png(width, height, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + bytes(row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    panels = read_panels(sys.argv[1])
    names = list(dict.fromkeys(p["name"] for p in panels))
    lengths = sorted({p["length"] for p in panels})
    width = len(names) * PANEL_W + (len(names) + 1) * GAP
    height = len(lengths) * PANEL_H + (len(lengths) + 1) * GAP
    image = [[60, 60, 60] * width for _ in range(height)]
    for p in panels:
        col, row = names.index(p["name"]), lengths.index(p["length"])
        x0, y0 = GAP + col * (PANEL_W + GAP), GAP + row * (PANEL_H + GAP)
        for y in range(PANEL_H):
            j = y * p["out"] // PANEL_H
            line = image[y0 + y]
            for x in range(PANEL_W):
                i = x * p["in"] // PANEL_W
                line[3 * (x0 + x):3 * (x0 + x) + 3] = colour(p["bias"][i * p["out"] + j])
    with open(sys.argv[2], "wb") as out:
        out.write(png(width, height, image))
    print(f"{sys.argv[2]}: columns {', '.join(names)}; rows {lengths} bytes")


main()
