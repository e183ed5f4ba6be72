#!/usr/bin/env python3
# Writes the seed inputs of the inflate fuzzer next to this script. Each seed
# is a config byte (bit 0 Deflate64, bit 1 zlib wrapper, bits 2-4 narrow the
# window from 15 bits down to 8, bit 5 a 16-bit Deflate64 window; 0x80
# whole-entry decoders with 0x20 gzip members and 0x40 explode), a chunking
# byte (low nibble input chunk, high nibble output buffer 1 << (n - 1)), then
# the stream.
import random
import gzip
import os
import zlib

here = os.path.dirname(os.path.abspath(__file__))
text = b"the archive of entries, the window of the deflate block; " * 40


def raw(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
    return c.compress(data) + c.flush()


class Bits:
    def __init__(self):
        self.acc, self.n, self.out = 0, 0, bytearray()

    def put(self, v, n):
        for i in range(n):
            self.acc |= ((v >> i) & 1) << self.n
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc, self.n = 0, 0

    def code(self, c, n):
        for i in reversed(range(n)):
            self.put((c >> i) & 1, 1)

    def bytes(self):
        return bytes(self.out) + (bytes([self.acc]) if self.n else b"")


# Deflate64: 'x' then length code 285 with 16 extra bits at distance 1.
b = Bits()
b.put(1, 1)
b.put(1, 2)
b.code(0x30 + ord("x"), 8)
b.code(0xC0 + 5, 8)
b.put(0xFFFF, 16)
b.code(0, 5)
b.code(0, 7)
d64 = b.bytes()

# Matches 1000 bytes back: more than narrow windows hold once a match is
# resumed on a later call.
rng = random.Random(31)
half = bytes(rng.randrange(256) for _ in range(1000))

seeds = {
    "narrow_window_resumed_match": bytes([0x1C, 0x10]) + raw(half + half),
    "window_10_bits_tiny_out": bytes([0x14, 0x25]) + raw(text + half + text),
    "zlib_window_9_bits": bytes([0x1A, 0x30]) + zlib.compress(half + text + half, 6),
    "deflate64_window_16_bits": bytes([0x21, 0x40]) + d64,
    "raw_text": bytes([0x00, 0x00]) + raw(text),
    "zlib_text_chunked": bytes([0x02, 0x37]) + zlib.compress(text, 9),
    "fixed_rle": bytes([0x00, 0x13]) + raw(b"a" * 500 + b"bc" * 100, 9, zlib.Z_FIXED),
    "deflate64_long_match": bytes([0x01, 0x00]) + d64,
    # Exploder with three trees (flags 6): 256 literals, 64 lengths and 64
    # distances, all of equal length, then some symbols.
    "entry_explode": bytes([0xC6, 0x00, 15]) + bytes([0xF7] * 16) + bytes([3, 0xF5, 0xF5, 0xF5, 0xF5]) * 2
    + bytes(range(0, 256, 7)),
    "entry_gzip_members": bytes([0xA0, 0x00]) + gzip.compress(text)[10:] + gzip.compress(b"second member"),
}
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
