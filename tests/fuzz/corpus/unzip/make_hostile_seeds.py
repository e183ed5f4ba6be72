#!/usr/bin/env python3
"""Writes seeds of hostile and damaged zip shapes beside this script and into
the lister's corpus: overlapping entries, data beyond the declared size,
stored sizes that disagree, directories beyond the file or short of their
count, a span marker before a broken header, signatures in a file of spaces,
methods the reader refuses (also inside an AES wrapper), and names from Unix
writers, DOS hosts and Unicode Path fields."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
LISTER = os.path.join(os.path.dirname(HERE), "lister")


def crc(b):
    return zlib.crc32(b) & 0xFFFFFFFF


def deflate(b):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(b) + c.flush()


def local(name, method, crc_, csize, usize, flags=0, extra=b""):
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0, 0x21, crc_, csize, usize,
                       len(name), len(extra)) + name + extra


def central(name, method, crc_, csize, usize, offset, flags=0, extra=b"", made=20):
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, made, 20, flags, method, 0, 0x21, crc_, csize, usize,
                       len(name), len(extra), 0, 0, 0, 0x20, offset) + name + extra


def end(count, size, offset, total=None):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count if total is None else total, size, offset, 0)


def archive(entries, total=None, dir_offset=None, dir_size=None):
    body, cd = b"", b""
    for e in entries:
        packed = e.get("packed", e["data"])
        c = e.get("crc", crc(e["data"]))
        cs, us = e.get("csize", len(packed)), e.get("usize", len(e["data"]))
        m, f, x = e.get("method", 0), e.get("flags", 0), e.get("extra", b"")
        off = len(body)
        body += local(e["name"], m, c, cs, us, f, x) + packed
        cd += central(e["name"], m, c, cs, us, off, f, x, e.get("made", 20))
    return body + cd + end(len(entries), len(cd) if dir_size is None else dir_size,
                           len(body) if dir_offset is None else dir_offset, total)


def unicode_path(header_name, name, good=True):
    data = struct.pack("<BI", 1, crc(header_name) ^ (0 if good else 0xFFFFFFFF)) + name
    return struct.pack("<HH", 0x7075, len(data)) + data


def shapes():
    hello = b"hello, world\n"
    kernel = b"\0" * (1 << 20)
    k = deflate(kernel)
    body = local(b"k0", 8, crc(kernel), len(k), len(kernel)) + k
    cd = b"".join(central(b"k%d" % i, 8, crc(kernel), len(k), len(kernel), 0) for i in range(20))
    yield "hostile_overlap.zip", body + cd + end(20, len(cd), len(body))
    big = b"\0" * (1 << 20)
    yield "hostile_deflate_overrun.zip", archive([dict(name=b"bomb.bin", data=big, packed=deflate(big), method=8,
                                                       usize=1000, crc=crc(big[:1000]))])
    digits = b"0123456789" * 10
    yield "hostile_stored_sizes.zip", archive([dict(name=b"s.bin", data=digits, usize=5, crc=crc(digits[:5]))])
    yield "hostile_dir_offset.zip", archive([dict(name=b"a.txt", data=hello)], dir_offset=1 << 20)
    yield "hostile_dir_size.zip", archive([dict(name=b"a.txt", data=hello)], dir_size=1 << 30)
    yield "hostile_fewer_records.zip", archive([dict(name=b"a.txt", data=hello)], total=65535)
    yield "damaged_span_broken.zip", b"PK\x07\x08" + b"PK\x03\x04" + b"\x14\x00\xff\xff" + bytes(range(200, 216))
    yield "damaged_signature_only.zip", (b"PK\x03\x04" + b" " * 22 + b"\0\0\0\0" + b" " * 64) * 3
    yield "refused_lzma.zip", archive([dict(name=b"l.txt", data=hello, method=14)])
    aes = struct.pack("<HHHHBH", 0x9901, 7, 2, 0x4541, 3, 14)
    yield "refused_aes_lzma.zip", archive([dict(name=b"a.txt", data=b"\0" * 16 + b"vv" + hello + b"m" * 10,
                                                method=99, flags=1, extra=aes, crc=0)])
    name = "café-файл.txt".encode()
    yield "names_unix_utf8.zip", archive([dict(name=name, data=hello, made=0x31E)])
    yield "names_dos_cp850.zip", archive([dict(name="café.txt".encode("cp850"), data=hello, made=20)])
    plain = b"File 2 - xx.txt"
    yield "names_unicode_path.zip", archive([dict(name=plain, data=hello,
                                                  extra=unicode_path(plain, "File 2 - ö.txt".encode()))])
    yield "names_unicode_path_bad.zip", archive([dict(name=plain, data=hello,
                                                      extra=unicode_path(plain, "File 2 - ö.txt".encode(), False))])


for name, data in shapes():
    for folder in (HERE, LISTER):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
