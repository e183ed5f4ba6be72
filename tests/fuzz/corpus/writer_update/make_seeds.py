#!/usr/bin/env python3
"""Seeds for writer_update_fuzz: archives of the tests' small format (see
tests/archiver/engine/writer/test_format_writer.h): entries
"TFWE" method:u16 nameLen:u16 crc:u32 packed:u64 unpacked:u64 dosDate:u32
attr:u32 extraLen:u16 encryption:u8 reserved:u8, name, extra, data, then
"TFWZ" count:u32."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def entry(name, data, method=0, packed=None, extra=b"", dos=0x5A210000, attr=0x20):
    stored = data if packed is None else packed
    n = name.encode()
    head = b"TFWE" + struct.pack("<HHIQQIIHBB", method, len(n), zlib.crc32(data) & 0xFFFFFFFF, len(stored),
                                 len(data), dos, attr, len(extra), 0, 0)
    return head + n + extra + stored


def archive(entries, stub=b""):
    return stub + b"".join(entries) + b"TFWZ" + struct.pack("<I", len(entries))


def save(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


text = b"the quick brown fox jumps over the lazy dog\n" * 4
deflater = zlib.compressobj(9, zlib.DEFLATED, -15)
deflated = deflater.compress(text) + deflater.flush()
save("three", archive([entry("a.txt", b"old a\n"), entry("b.txt", b"bee\n"), entry("c.bin", bytes(range(64)))]))
save("deflated_sfx", archive([entry("b.txt", text, 8, deflated), entry("d.txt", b"dee", extra=b"\x01\x00\x00\x00")],
                             stub=b"MZ stub in front\0"))
save("empty", archive([]))
