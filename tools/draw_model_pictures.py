#!/usr/bin/env python3
"""Draws the small pictures of the example models (PNG, standard library
only): spin centres as circles, exchange paths as lines, short labels in a
5x7 bitmap font.

Usage: draw_model_pictures.py OUTPUT-FOLDER
"""
import math
import os
import struct
import sys
import zlib

FONT = {
    "J": ["00111", "00010", "00010", "00010", "10010", "10010", "01100"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "u": ["00000", "00000", "10001", "10001", "10001", "10011", "01101"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "e": ["00000", "00000", "01110", "10001", "11111", "10000", "01110"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "n": ["00000", "00000", "10110", "11001", "10001", "10001", "10001"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "=": ["00000", "00000", "11111", "00000", "11111", "00000", "00000"],
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "/": ["00001", "00010", "00010", "00100", "01000", "01000", "10000"],
    ".": ["00000", "00000", "00000", "00000", "00000", "01100", "01100"],
    " ": ["00000"] * 7,
}

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
BLUE = (40, 80, 200)
RED = (200, 40, 40)
GREEN = (30, 140, 60)
ORANGE = (220, 130, 20)


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[WHITE] * w for _ in range(h)]

    def dot(self, x, y, c):
        x, y = int(round(x)), int(round(y))
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def line(self, x0, y0, x1, y1, c, width=2):
        n = int(max(abs(x1 - x0), abs(y1 - y0))) * 2 + 1
        r = width / 2.0
        for i in range(n + 1):
            t = i / n
            x, y = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
            self.disc(x, y, r, c)

    def disc(self, cx, cy, r, c):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.dot(x, y, c)

    def ring(self, cx, cy, r, c, fill):
        self.disc(cx, cy, r, c)
        self.disc(cx, cy, r - 2, fill)

    def text(self, x, y, s, c, scale=2):
        for ch in s:
            glyph = FONT[ch]
            for gy, row in enumerate(glyph):
                for gx, bit in enumerate(row):
                    if bit == "1":
                        for dy in range(scale):
                            for dx in range(scale):
                                self.dot(x + gx * scale + dx,
                                         y + gy * scale + dy, c)
            x += 6 * scale

    def ctext(self, cx, cy, s, c, scale=2):
        w = len(s) * 6 * scale - scale
        self.text(int(cx - w / 2), int(cy - 7 * scale / 2), s, c, scale)

    def arrow(self, x0, y0, x1, y1, c):
        self.line(x0, y0, x1, y1, c, 2)
        a = math.atan2(y1 - y0, x1 - x0)
        for da in (2.6, -2.6):
            self.line(x1, y1, x1 + 7 * math.cos(a + da),
                      y1 + 7 * math.sin(a + da), c, 2)

    def save(self, path):
        raw = b"".join(b"\x00" + bytes(v for p in row for v in p)
                       for row in self.px)

        def chunk(tag, data):
            body = tag + data
            return (struct.pack(">I", len(data)) + body +
                    struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h,
                                               8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
            f.write(chunk(b"IEND", b""))


def centre(cv, x, y, label, col=BLUE, r=13):
    cv.ring(x, y, r, col, WHITE)
    cv.ctext(x, y, label, col, 1)


# Every picture fits the picture box of the fitting panel, 200 x 80 pixels.
def dimer(path):
    cv = Canvas(200, 80)
    cv.line(50, 45, 150, 45, BLACK, 3)
    centre(cv, 50, 45, "Cu", BLUE, 16)
    centre(cv, 150, 45, "Cu", BLUE, 16)
    cv.ctext(100, 30, "J", RED)
    cv.save(path)


def trimer(path):
    cv = Canvas(200, 80)
    cv.line(30, 45, 170, 45, BLACK, 3)
    for x in (30, 100, 170):
        centre(cv, x, 45, "Cu", BLUE, 15)
    cv.ctext(65, 30, "J", RED)
    cv.ctext(135, 30, "J", RED)
    cv.save(path)


def chain(path):
    cv = Canvas(200, 80)
    cv.line(4, 45, 196, 45, BLACK, 3)
    for i in range(5):
        centre(cv, 20 + 40 * i, 45, "Cu", BLUE, 12)
    for i in range(4):
        cv.ctext(40 + 40 * i, 26, "J", RED)
    cv.save(path)


def crossover(path):
    cv = Canvas(200, 80)
    cv.line(10, 62, 70, 62, BLUE, 3)
    cv.ctext(40, 72, "LS", BLUE, 1)
    cv.ctext(40, 52, "S=0", BLUE, 1)
    cv.line(130, 22, 190, 22, RED, 3)
    cv.ctext(160, 12, "HS", RED, 1)
    cv.ctext(160, 32, "S=2", RED, 1)
    cv.arrow(76, 58, 124, 27, BLACK)
    cv.arrow(124, 27, 76, 58, BLACK)
    cv.ctext(100, 70, "Fe", GREEN)
    cv.save(path)


def fisher(path):
    cv = Canvas(200, 80)
    cv.line(4, 50, 196, 50, BLACK, 2)
    angles = (80, 110, 60, 120, 95)
    for i, a in enumerate(angles):
        x = 20 + 40 * i
        centre(cv, x, 50, "", ORANGE, 6)
        r = math.radians(a)
        cv.arrow(x, 50, x + 24 * math.cos(r), 50 - 24 * math.sin(r), ORANGE)
    for i in range(4):
        cv.ctext(40 + 40 * i, 62, "J", RED, 1)
    cv.ctext(100, 73, "S=5/2", BLUE, 1)
    cv.save(path)


def octamer(path):
    cv = Canvas(200, 80)
    xs = (22, 70, 130, 178)
    ys = (16, 64)
    # J3 between the halves, J2 and J4 within each half, J1 in each dimer.
    cv.line(100, 4, 100, 76, GREEN, 2)
    cv.ctext(108, 6, "J3", GREEN, 1)
    cv.line(xs[0], 40, xs[1], 40, ORANGE, 2)
    cv.ctext(46, 48, "J2", ORANGE, 1)
    cv.line(xs[2], 40, xs[3], 40, ORANGE, 2)
    cv.ctext(154, 48, "J4", ORANGE, 1)
    for x in xs:
        cv.line(x, ys[0], x, ys[1], RED, 3)
        for y in ys:
            centre(cv, x, y, "Mn", BLUE, 11)
    cv.ctext(46, 32, "J1", RED, 1)
    cv.save(path)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    dimer(os.path.join(out, "cu-dimer.png"))
    trimer(os.path.join(out, "cu-trimer.png"))
    chain(os.path.join(out, "cu-chain.png"))
    crossover(os.path.join(out, "fe-crossover.png"))
    fisher(os.path.join(out, "mn-chain.png"))
    octamer(os.path.join(out, "kambe-octamer.png"))


if __name__ == "__main__":
    main()
