#!/usr/bin/env python3
"""Writes the seed inputs of decompress_stream_fuzz next to this script.

Each seed is one control byte (read sizes, seeks, Deflate64) followed by raw
deflate data made with python's zlib. The script itself is also read as an
input; that does no harm.
"""
import os
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def raw_deflate(data, level):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


text = b"".join(b"line %d of the archive member\n" % i for i in range(400))
seeds = {
    "stored_small": bytes([0x03]) + raw_deflate(b"hello, stored", 0),
    "fixed_text": bytes([0x4A]) + raw_deflate(b"abcabcabcabc" * 20, 1),
    "dynamic_text": bytes([0x2C]) + raw_deflate(text, 9),
    "truncated": bytes([0x07]) + raw_deflate(text, 6)[:300],
}
for name, blob in seeds.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(blob)
