#!/usr/bin/env python3
"""Draws the message-box icon strips: 32x32 frames side by side, 24-bit BMP,
pure green (00FF00) where the box's background shows through.
Run from this folder: python3 make_strips.py"""
import math
import struct

GREEN = (0, 255, 0)


def write_bmp(name, width, height, pixels):
    row = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for x in range(width):
            r, g, b = pixels[y][x]
            line += bytes((b, g, r))
        line += b"\0" * (row - len(line))
        data += line
    header = b"BM" + struct.pack("<IHHI", 14 + 40 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(name, "wb") as f:
        f.write(header + info + data)


def strip(name, frames, draw):
    w, h = 32 * frames, 32
    pixels = [[GREEN] * w for _ in range(h)]
    for n in range(frames):
        for y in range(32):
            for x in range(32):
                c = draw(n, frames, x + 0.5, y + 0.5)
                if c is not None:
                    pixels[y][32 * n + x] = c
    write_bmp(name, w, h, pixels)


def pulse(n, frames):
    return 0.5 + 0.5 * math.sin(2 * math.pi * n / frames)


def warning(n, frames, x, y):
    # A yellow triangle whose "!" fades in and out.
    if y < 3 or y > 29:
        return None
    half = (y - 3) * 14 / 26
    if abs(x - 16) > half:
        return None
    if abs(x - 16) > half - 2 or y > 27:
        return (0, 0, 0)
    k = pulse(n, frames)
    mark = (int(80 * k), int(40 * k), 0)
    if abs(x - 16) < 1.6 and (11 < y < 21 or 23 < y < 26):
        return mark
    return (255, 214, 0)


def circle(fill, mark_fn):
    def draw(n, frames, x, y):
        d = math.hypot(x - 16, y - 16)
        if d > 14.5:
            return None
        if d > 13:
            return (0, 0, 0)
        if mark_fn(n, frames, x, y):
            return (255, 255, 255)
        k = 0.75 + 0.25 * pulse(n, frames)
        return tuple(int(c * k) for c in fill)
    return draw


def cross(n, frames, x, y):
    w = 1.5 + 0.8 * pulse(n, frames)
    return abs(x - 16) < 8 and abs(y - 16) < 8 and (abs((x - 16) - (y - 16)) < w or abs((x - 16) + (y - 16)) < w)


def info_mark(n, frames, x, y):
    dy = round(2 * pulse(n, frames))
    return abs(x - 16) < 2 and (13 + dy < y < 25 or 7 + dy < y < 10 + dy)


def question_mark(n, frames, x, y):
    dx = round(2 * math.sin(2 * math.pi * n / frames))
    cx = 16 + dx
    d = math.hypot(x - cx, y - 12)
    top = 3.5 < d < 6.5 and (y < 12 or x > cx)
    stem = abs(x - cx) < 1.6 and 17 < y < 21 and True
    link = abs(x - cx - 1.5) < 1.6 and 14 < y < 18
    dot = abs(x - cx) < 1.6 and 22.5 < y < 25.5
    return top or stem or link or dot


strip("excldlg.dat", 4, warning)
strip("errodlg.dat", 6, circle((210, 30, 30), cross))
strip("infdlg.dat", 6, circle((30, 90, 210), info_mark))
strip("intdlg.dat", 7, circle((40, 150, 60), question_mark))
