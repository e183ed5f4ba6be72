#!/usr/bin/env python3
"""Writes the unzip fuzzer's seeds beside this script: small zips of every
layout the reader takes apart without a peer tool (stored, deflated, data
descriptors, no directory, data in front, a shrunk entry, a reduced one)."""
import io
import os
import struct
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TEXT = b"the quick brown fox jumps over the lazy dog\n" * 8


def save(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def zip_bytes(compression, stream=False):
    raw = io.BytesIO()

    class Unseekable(io.RawIOBase):
        def writable(self):
            return True

        def write(self, b):
            return raw.write(b)

    target = Unseekable() if stream else raw
    with zipfile.ZipFile(target, "w", compression=compression) as z:
        z.writestr("a.txt", TEXT)
        z.writestr("d/", b"")
        z.writestr("d/b.bin", bytes(range(200)))
    return raw.getvalue()


def one_entry(method, data, packed, flags=0):
    crc = zlib.crc32(data) & 0xFFFFFFFF
    name = b"x.bin"
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, flags, method, 0, 0x21, crc, len(packed), len(data),
                        len(name), 0) + name + packed
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 10, 10, flags, method, 0, 0x21, crc, len(packed),
                          len(data), len(name), 0, 0, 0, 0, 0x20, 0) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
    return local + central + end


def bits(codes):
    out, hold, count = bytearray(), 0, 0
    for value, width in codes:
        hold |= value << count
        count += width
        while count >= 8:
            out.append(hold & 0xFF)
            hold >>= 8
            count -= 8
    if count:
        out.append(hold & 0xFF)
    return bytes(out)


save("stored.zip", zip_bytes(zipfile.ZIP_STORED))
save("deflated.zip", zip_bytes(zipfile.ZIP_DEFLATED))
save("descriptors.zip", zip_bytes(zipfile.ZIP_DEFLATED, stream=True))
plain = zip_bytes(zipfile.ZIP_STORED)
save("no_directory.zip", plain[:plain.find(b"PK\x01\x02")])
save("prefixed.zip", b"\x00" * 64 + zip_bytes(zipfile.ZIP_DEFLATED))
# "abababa": a, b, 257 (ab), 259 (the undefined-code case: "aba"), then widen.
save("shrunk.zip", one_entry(1, b"abababa", bits([(97, 9), (98, 9), (257, 9), (259, 9), (256, 9), (1, 9)])))
# Factor 1, every follower set empty, "A" then a copy of 4 from 1 back.
save("reduced.zip", one_entry(2, b"AAAAA", bits([(0, 6)] * 256 + [(65, 8), (0x90, 8), (1, 8), (0, 8)])))

# ---- Seeds that reach the ciphers, ZIP64 values, "PL" headers and sets -----
# The encrypted seeds use the fuzz target's fixed test password "pw". They need
# the peers zip and 7zz.
import sys

sys.path.insert(0, os.path.dirname(HERE))
from zip_seed_tools import SEPARATOR, peer_zip, two_part_set, with_pl_headers  # noqa: E402

PASSWORD = "pw"


SMALL = {"a.txt": TEXT, "b.bin": bytes(range(100))}
save("aes256.zip", peer_zip(["7zz", "a", "-tzip", "-mem=AES256", "-p" + PASSWORD], SMALL))
save("aes128_stored.zip", peer_zip(["7zz", "a", "-tzip", "-mx=0", "-mem=AES128", "-p" + PASSWORD],
                                   {"s.txt": b"stored and encrypted\n"}))
save("traditional.zip", peer_zip(["zip", "-q", "-P", PASSWORD], SMALL))
save("zip64.zip", peer_zip(["zip", "-q", "-fz"], SMALL))


save("header_encrypted.zip", with_pl_headers(zip_bytes(zipfile.ZIP_DEFLATED)))


save("split_set", b"SPLIT" + SEPARATOR.join(two_part_set()))
save("spanned_set", b"SPAN" + SEPARATOR.join(two_part_set()))
