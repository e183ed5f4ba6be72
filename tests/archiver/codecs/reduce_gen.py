#!/usr/bin/env python3
"""Writes the Reduce known-answer fixtures (zip methods 2-5, compression
factors 1-4) into tests/fixtures/reduce/:

    plain.bin          the data every fixture holds
    reduce_f1.zip ...  one-entry zips "plain.bin" reduced with factor 1-4

No peer tool here decodes Reduce, so the fixtures come from this encoder,
written from PKWARE's APPNOTE ("Reducing"), independently of the decoder
under test:

  stage 1: literal bytes, 0x90 written as 0x90 0x00, and copies written as
           0x90, V, [extra length byte], low distance byte, where the low
           8 - F bits of V hold length - 3 (all ones: the extra byte adds
           to it) and the high F bits hold bits 8.. of distance - 1;
  stage 2: every stage-1 byte coded against the byte before it: a follower
           set of up to 63 bytes per preceding byte (sent first, byte 255
           down to 0, as a 6-bit count and 8-bit members), then for each
           byte either "0" and its index in the set or "1" and the 8-bit
           byte (just the 8 bits when the set is empty); bits LSB first.

Run from anywhere: python3 tests/archiver/codecs/reduce_gen.py
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "..", "fixtures", "reduce"))


def plain_data():
    words = ["reduce", "follower", "set", "zip", "entry", "copy", "distance", "length", "escape",
             "probabilistic", "archive", "the", "of", "and", "byte", "window"]
    seed = 20240517
    out = bytearray()
    while len(out) < 14000:
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        out += words[(seed >> 16) % len(words)].encode() + b" "
        if (seed >> 8) % 13 == 0:
            out += b"\n"
    # The escape byte in every position a copy or literal can put it.
    out += bytes([0x90, 0x90, 0x00, 0x90, 0x41, 0x90]) * 40
    out += bytes(range(256)) * 4
    out += b"\x90" * 700
    # Long runs: copies longer than the extra length byte reaches, overlapping
    # their own output.
    out += b"z" * 1500
    for i in range(3000):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((seed >> 16) & 0xFF)
    return bytes(out)


def stage1(data, factor):
    mask = 0xFF >> factor
    max_dist = 256 << factor
    max_len = mask + 255 + 3
    chains = {}
    out = bytearray()
    i, n = 0, len(data)

    def remember(pos):
        if pos + 3 <= n:
            chains.setdefault(data[pos:pos + 3], []).append(pos)

    while i < n:
        best_len, best_dist = 0, 0
        if i + 3 <= n:
            for cand in reversed(chains.get(data[i:i + 3], [])[-96:]):
                dist = i - cand
                if dist > max_dist:
                    break
                length = 0
                while i + length < n and length < max_len and data[cand + length] == data[i + length]:
                    length += 1
                if length > best_len:
                    best_len, best_dist = length, dist
        if best_len >= 3:
            high = (best_dist - 1) >> 8
            low = (best_dist - 1) & 0xFF
            if high == 0 and best_len == 3:
                # V would be 0, which stands for the literal 0x90.
                best_len = 0
        if best_len >= 3:
            field = best_len - 3
            if field >= mask:
                out += bytes([0x90, (high << (8 - factor)) | mask, field - mask, low])
            else:
                out += bytes([0x90, (high << (8 - factor)) | field, low])
            for k in range(best_len):
                remember(i + k)
            i += best_len
        else:
            out += b"\x90\x00" if data[i] == 0x90 else bytes([data[i]])
            remember(i)
            i += 1
    return bytes(out)


def index_bits(n):
    for limit, bits in ((2, 1), (4, 2), (8, 3), (16, 4), (32, 5)):
        if n <= limit:
            return bits
    return 6


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.hold = 0
        self.count = 0

    def put(self, value, bits):
        self.hold |= value << self.count
        self.count += bits
        while self.count >= 8:
            self.out.append(self.hold & 0xFF)
            self.hold >>= 8
            self.count -= 8

    def finish(self):
        if self.count:
            self.out.append(self.hold & 0xFF)
        return bytes(self.out)


def stage2(symbols):
    freq = [dict() for _ in range(256)]
    prev = 0
    for s in symbols:
        freq[prev][s] = freq[prev].get(s, 0) + 1
        prev = s
    sets = []
    for j in range(256):
        ranked = sorted(freq[j].items(), key=lambda kv: (-kv[1], kv[0]))
        total = sum(c for _, c in ranked)
        best_k, best_cost = 0, 8 * total
        for k in range(1, min(63, len(ranked)) + 1):
            inside = sum(c for _, c in ranked[:k])
            cost = 8 * k + inside * (1 + index_bits(k)) + (total - inside) * 9
            if cost < best_cost:
                best_k, best_cost = k, cost
        sets.append([s for s, _ in ranked[:best_k]])
    bits = Bits()
    for j in range(255, -1, -1):
        bits.put(len(sets[j]), 6)
        for s in sets[j]:
            bits.put(s, 8)
    prev = 0
    for s in symbols:
        members = sets[prev]
        if not members:
            bits.put(s, 8)
        elif s in members:
            bits.put(0, 1)
            bits.put(members.index(s), index_bits(len(members)))
        else:
            bits.put(1, 1)
            bits.put(s, 8)
        prev = s
    return bits.finish()


def one_entry_zip(name, method, data, packed):
    name = name.encode()
    crc = zlib.crc32(data) & 0xFFFFFFFF
    dos_time, dos_date = 0, (44 << 9) | (5 << 5) | 17
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, method, dos_time, dos_date, crc, len(packed),
                        len(data), len(name), 0) + name + packed
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 10, 10, 0, method, dos_time, dos_date, crc,
                          len(packed), len(data), len(name), 0, 0, 0, 0, 0x20, 0) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
    return local + central + end


def main():
    os.makedirs(OUT, exist_ok=True)
    data = plain_data()
    with open(os.path.join(OUT, "plain.bin"), "wb") as f:
        f.write(data)
    for factor in range(1, 5):
        packed = stage2(stage1(data, factor))
        with open(os.path.join(OUT, "reduce_f%d.zip" % factor), "wb") as f:
            f.write(one_entry_zip("plain.bin", factor + 1, data, packed))
        print("factor %d: %d -> %d bytes" % (factor, len(data), len(packed)))


if __name__ == "__main__":
    main()
