#!/usr/bin/env python3
"""Writes the seed inputs of the detect fuzz target into this folder.

Run from anywhere: python3 make_seeds.py. Every seed is small and made here,
so the binary files can be regenerated and reviewed from this script.
"""
import io
import os
import struct
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def small_zip(force64=False, comment=b""):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        # Fixed dates keep the seeds the same on every run.
        with z.open(zipfile.ZipInfo("a.txt", (2020, 1, 1, 0, 0, 0)), "w", force_zip64=force64) as f:
            f.write(b"hello " * 20)
        info = zipfile.ZipInfo("dir/b.bin", (2020, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, bytes(range(64)))
        z.comment = comment
    return buf.getvalue()


def pe_with_string(offset_text, payload_at, payload):
    """A PE32 image whose string 1 is offset_text, with payload at payload_at."""
    block = b""
    for i in range(16):
        s = offset_text if i == 1 else ""
        block += struct.pack("<H", len(s)) + s.encode("utf-16-le")
    rsrc = bytearray(0x58)
    struct.pack_into("<HI I", rsrc, 14, 1, 6, 0x18 | 0x80000000)
    struct.pack_into("<HI I", rsrc, 0x18 + 14, 1, 1, 0x30 | 0x80000000)
    struct.pack_into("<HI I", rsrc, 0x30 + 14, 1, 0x409, 0x48)
    struct.pack_into("<II", rsrc, 0x48, 0x1000 + 0x58, len(block))
    rsrc = bytes(rsrc) + block
    img = bytearray(0x200 + len(rsrc))
    img[0:2] = b"MZ"
    struct.pack_into("<I", img, 0x3C, 0x40)
    img[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HH", img, 0x44, 0x14C, 1)
    struct.pack_into("<H", img, 0x54, 224)
    struct.pack_into("<H", img, 0x58, 0x10B)
    struct.pack_into("<I", img, 0x58 + 92, 16)
    struct.pack_into("<II", img, 0x58 + 96 + 16, 0x1000, len(rsrc))
    sec = 0x58 + 224
    img[sec:sec + 5] = b".rsrc"
    struct.pack_into("<IIII", img, sec + 8, len(rsrc), 0x1000, len(rsrc), 0x200)
    img[0x200:] = rsrc
    img = bytes(img).ljust(payload_at, b"\0")
    return img + payload


def main():
    plain = small_zip(comment=b"seed comment")
    write("zip", plain)
    write("zip64_local", small_zip(force64=True))
    write("prefixed_zip", b"#!/bin/sh\nexit 0\n" + plain)
    write("empty_zip", b"PK\x05\x06" + b"\0" * 18)
    write("pe_rar", pe_with_string("2048", 2048, b"Rar!\x1a\x07\x00" + b"x" * 32))
    write("pe_zip", pe_with_string("1024", 1024, plain))
    tar = bytearray(1024)
    tar[0:5] = b"LABEL"
    tar[156:157] = b"V"
    tar[148:156] = b"        "
    struct.pack_into("8s", tar, 148, ("%06o\0 " % sum(tar[:512])).encode())
    write("tar_volume", bytes(tar))
    write("uue", b"header line\nbegin 644 a.txt\nM86)C\n`\nend\n")
    write("lha_arj", b"\0\0-lh5-" + b"q" * 40 + b"\x60\xea\x04\x00abcd" + b"\0" * 6 + b"\x60\xea")


if __name__ == "__main__":
    main()
