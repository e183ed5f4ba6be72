#!/usr/bin/env python3
"""Writes ARC and PAK archives with the methods the arc program no longer
writes: stored with the short header (1), crunched with the old hash without
and with run-length coding (5, 6), crunched with the new hash (7), and PAK
folders (30 opens a folder, 31 closes it).

usage: make_arc.py OUT.arc SPEC...
  SPEC is METHOD:NAME=FILE (the entry NAME holds FILE's bytes),
  "dir:NAME" opens a folder and "end" closes it. Methods 10 and 11 (PAK's
  own) take FILE's bytes as they are, for readers to refuse.
"""
import sys

DATE, TIME = 0x5A31, 0x6420  # 2025-01-17 12:33:00


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def rle(data):
    out = bytearray()
    i = 0
    while i < len(data):
        b = data[i]
        if b == 0x90:
            out += b"\x90\x00"
            i += 1
            continue
        n = 1
        while i + n < len(data) and data[i + n] == b and n < 255:
            n += 1
        if n >= 3:
            out += bytes([b, 0x90, n])
        else:
            out += bytes([b]) * n
        i += n
    return bytes(out)


class Table:
    def __init__(self, new_hash):
        self.new = new_hash
        self.used = [False] * 4096
        self.next = [0] * 4096
        self.key = {}

    def hash(self, pred, c):
        s = (pred + c) & 0xFFFF
        if self.new:
            return (s * 15073) & 0xFFF
        k = (s | 0x800) & 0xFFFF
        return ((k * k) >> 6) & 0xFFF

    def insert(self, pred, c):
        h = self.hash(pred, c)
        if self.used[h]:
            while self.next[h]:
                h = self.next[h]
            t = (h + 101) & 0xFFF
            while self.used[t]:
                t = (t + 1) & 0xFFF
            self.next[h] = t
            h = t
        self.used[h] = True
        self.next[h] = 0
        self.key[(pred, c)] = h


def crunch(data, new_hash):
    t = Table(new_hash)
    for c in range(256):
        t.insert(0xFFFF, c)
    free = 4096 - 256
    codes = []
    if data:
        w = t.key[(0xFFFF, data[0])]
        for c in data[1:]:
            k = (w, c)
            if k in t.key:
                w = t.key[k]
                continue
            codes.append(w)
            if free:
                t.insert(w, c)
                free -= 1
            w = t.key[(0xFFFF, c)]
        codes.append(w)
    out = bytearray()
    for i in range(0, len(codes), 2):
        a = codes[i]
        if i + 1 < len(codes):
            b = codes[i + 1]
            out += bytes([a >> 4, ((a & 0xF) << 4) | (b >> 8), b & 0xFF])
        else:
            out += bytes([a >> 4, (a & 0xF) << 4])
    return bytes(out)


def encode(method, data):
    if method in (1, 2):
        return data
    if method in (10, 11):
        # PAK's own methods: the bytes stand in for data no reader here decodes.
        return data
    if method == 3:
        return rle(data)
    if method == 5:
        return crunch(data, False)
    if method == 6:
        return crunch(rle(data), False)
    if method == 7:
        return crunch(rle(data), True)
    raise SystemExit("method %d is not written here" % method)


def header(method, name, packed, crc, size):
    h = bytes([0x1A, method]) + name.encode().ljust(13, b"\0")[:13]
    h += packed.to_bytes(4, "little") + DATE.to_bytes(2, "little") + TIME.to_bytes(2, "little")
    h += crc.to_bytes(2, "little")
    if method != 1:
        h += size.to_bytes(4, "little")
    return h


def main():
    out = bytearray()
    for spec in sys.argv[2:]:
        if spec == "end":
            out += bytes([0x1A, 31])
            continue
        kind, rest = spec.split(":", 1)
        if kind == "dir":
            out += header(30, rest, 0, 0, 0)
            continue
        name, path = rest.split("=", 1)
        data = open(path, "rb").read()
        method = int(kind)
        packed = encode(method, data)
        out += header(method, name, len(packed), crc16(data), len(data)) + packed
    out += b"\x1A\x00"
    open(sys.argv[1], "wb").write(out)


main()
