#!/usr/bin/env python3
"""Writes the editor's eight texture images as 8-bit RGB PNG files.

The pixels come from a fixed-seed xorshift generator, so every run writes the same bytes on every
machine. Only the Python standard library is used (zlib and struct for the PNG container).

    make_textures.py <output folder>
"""

import math
import os
import struct
import sys
import zlib


class XorShift32:
    """A small deterministic generator; the same seed gives the same sequence everywhere."""

    def __init__(self, seed):
        self.state = (seed & 0xFFFFFFFF) or 0x9E3779B9

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x

    def uniform(self):
        """A value in [-1, 1)."""
        return self.next() / 2147483648.0 - 1.0

    def table(self, count, amount):
        return [int(round(self.uniform() * amount)) for _ in range(count)]


def clamp_byte(v):
    return 0 if v < 0 else 255 if v > 255 else int(v)


def write_png(path, width, height, rows):
    """rows: one bytes object of width * 3 RGB values per row."""
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(png)
    os.replace(tmp, path)


def grain(width, height, base, seed, row_amount, pixel_amount, streak_len=24):
    """A horizontal grain: each row has its own brightness, each pixel a little noise that is
    smeared along the row, so the texture reads as brushed metal."""
    rng = XorShift32(seed)
    noise = rng.table(width * 4, pixel_amount)
    # Smear the noise along x with a running average, giving streaks rather than dots.
    smeared = []
    acc = 0.0
    for v in noise:
        acc += (v - acc) / streak_len
        smeared.append(int(round(acc * 2.0)))
    br, bg, bb = base
    rows = []
    row_offset = 0.0
    for y in range(height):
        row_offset += (rng.uniform() * row_amount - row_offset) * 0.35
        start = rng.next() % (len(smeared) - width)
        ro = int(round(row_offset))
        fine = smeared[start:start + width]
        row = bytearray(width * 3)
        for x in range(width):
            d = ro + fine[x]
            row[3 * x] = clamp_byte(br + d)
            row[3 * x + 1] = clamp_byte(bg + d)
            row[3 * x + 2] = clamp_byte(bb + d)
        rows.append(bytes(row))
    return rows


def speckle(width, height, base, seed, amount):
    """Fine isotropic noise around a base colour."""
    rng = XorShift32(seed)
    br, bg, bb = base
    rows = []
    for _ in range(height):
        row = bytearray(width * 3)
        for x in range(width):
            d = int(round(rng.uniform() * amount))
            row[3 * x] = clamp_byte(br + d)
            row[3 * x + 1] = clamp_byte(bg + d)
            row[3 * x + 2] = clamp_byte(bb + d)
        rows.append(bytes(row))
    return rows


def spun(width, height, base, seed, amount):
    """Concentric 'spun metal' rings: brightness depends on the distance from the centre, with a
    soft sheen along one diagonal."""
    rng = XorShift32(seed)
    ring_count = int(math.hypot(width, height)) + 2
    rings = rng.table(ring_count, amount)
    br, bg, bb = base
    cx, cy = (width - 1) / 2.0, (height - 1) / 2.0
    rows = []
    for y in range(height):
        row = bytearray(width * 3)
        dy = y - cy
        for x in range(width):
            dx = x - cx
            r = math.sqrt(dx * dx + dy * dy)
            sheen = 0.0
            if r > 0.0:
                c = (dx - dy) / (r * 1.4142135623730951)
                sheen = c * c * amount * 0.6
            d = rings[int(r)] + sheen
            row[3 * x] = clamp_byte(br + d)
            row[3 * x + 1] = clamp_byte(bg + d)
            row[3 * x + 2] = clamp_byte(bb + d)
        rows.append(bytes(row))
    return rows


def band(width, height, base, seed, amount):
    """A horizontal band that is lighter in its middle, over a fine grain."""
    rows = grain(width, height, base, seed, 2, amount)
    out = []
    for y, r in enumerate(rows):
        t = 1.0 - abs((y + 0.5) / height * 2.0 - 1.0)
        lift = int(round(t * 10))
        out.append(bytes(clamp_byte(v + lift) for v in r))
    return out


TEXTURES = [
    # file name, width, height, maker
    ("tex_brushed_dark.png", 256, 256, lambda w, h: grain(w, h, (30, 34, 42), 0x51A7E001, 3, 5)),
    ("tex_brand_band.png", 256, 96, lambda w, h: band(w, h, (26, 29, 35), 0x51A7E002, 4)),
    ("tex_noise_overlay.png", 128, 128, lambda w, h: speckle(w, h, (128, 128, 128), 0x51A7E003, 60)),
    ("tex_anodized_dark.png", 256, 256, lambda w, h: speckle(w, h, (24, 27, 33), 0x51A7E004, 4)),
    ("tex_spun_metal.png", 256, 256, lambda w, h: spun(w, h, (92, 96, 102), 0x51A7E005, 12)),
    ("tex_header_brushed.png", 1024, 256, lambda w, h: grain(w, h, (34, 37, 44), 0x51A7E006, 3, 6)),
    ("tex_panel_anodized_v2.png", 1024, 1024, lambda w, h: grain(w, h, (58, 60, 64), 0x51A7E007, 4, 6)),
    ("tex_knob_cap.png", 512, 512, lambda w, h: spun(w, h, (20, 21, 24), 0x51A7E008, 6)),
]


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_textures.py <output folder>\n")
        return 2
    out_dir = argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for name, w, h, make in TEXTURES:
        write_png(os.path.join(out_dir, name), w, h, make(w, h))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
