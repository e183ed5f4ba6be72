#!/usr/bin/env python3
"""LHA archives of the shapes real-world archivers write and the reader must
take, each laid out as those archivers lay it out; the suite has the peers
(lhasa, 7zz) read every one first.

Usage: make_lha_cases.py OUTDIR

  l2_crc.lzh        three level-2 entries with the header CRC jlha writes;
  l2_badcrc.lzh     the same with the middle entry's header CRC wrong;
  os9.lzh           a level-2 header as OS-9/68K archivers write it: the
                    header size two bytes short (the last next-size field
                    left out), the header CRC over the whole header;
  amiga.lzh         a level-0 name field "a.txt" NUL comment;
  dir0.lzh          empty folders stored as -lh0- entries named "dir\\" (level
                    0) and "sub/" (level 1), then a file;
  big64.lzh         (sparse, 4 GiB + 16 bytes) a level-2 -lh0- entry whose
                    extended header 0x42 holds 64-bit sizes, the 32-bit
                    fields their low halves, then a small entry after.txt;
  damaged_tail.lzh  two good level-0 entries and a third header cut short;
  sfx_pe.exe        an executable stub of 20000 bytes carrying "-lh5-" in its
                    text at 17500, then the archive of l2_crc.lzh;
  sfx_small.exe     a 3000-byte Windows 3.x (NE) stub with "-lh5-" in its
                    text, then the archive of l2_crc.lzh;
  sfx_empty.exe     a stub whose DOS image ends in a method id with no
                    archive behind it.
"""
import os
import struct
import sys

DATA = b"hello world\n"
STAMP = 1735689600  # 2025-01-01 00:00 UTC
DOS_STAMP = 0x5A210000


def crc16(data, crc=0):
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def level0(method, name, data, packed, attr=0x20, level=0):
    """A level-0 header, or a level-1 one without extended headers."""
    h = method + struct.pack("<IIIBB", len(packed), len(data), DOS_STAMP, attr, level)
    h += bytes([len(name)]) + name + struct.pack("<H", crc16(data))
    if level == 1:
        h += b"U\0\0"
    return bytes([len(h), sum(h) & 0xFF]) + h + packed


def level2(method, name, data_crc, packed_len, unpacked_len, os_id=b"U", folder=None, sizes64=None,
           short=False, bad_crc=False):
    """A level-2 header as jlha writes it (header CRC first, then the name)."""
    exts = [b"\x00\x00\x00", b"\x01" + name]
    if folder is not None:
        exts.append(b"\x02" + folder)
    if sizes64 is not None:
        exts.append(b"\x42" + struct.pack("<QQ", *sizes64))
    h = b"\0\0" + method + struct.pack("<IIIBB", packed_len & 0xFFFFFFFF, unpacked_len & 0xFFFFFFFF, STAMP, 0x20, 2)
    h += struct.pack("<H", data_crc) + os_id
    for e in exts:
        h += struct.pack("<H", len(e) + 2) + e
    h += b"\0\0"
    h = bytearray(h)
    h[0:2] = struct.pack("<H", len(h) - (2 if short else 0))
    crc = crc16(bytes(h))
    h[27:29] = struct.pack("<H", crc ^ (0x1234 if bad_crc else 0))
    return bytes(h)


def stored2(name, data, **kw):
    return level2(b"-lh0-", name, crc16(data), len(data), len(data), **kw) + data


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def mz_stub(size, text_at, ne=False):
    """An executable stub: MZ header whose DOS image is the first 512 bytes,
    a "-lh5-" method id in its text, padded to `size`."""
    stub = bytearray(size)
    stub[0:2] = b"MZ"
    # The DOS image's size as the header counts it: 2 pages, the last one
    # counted as none, so the image ends at 512.
    stub[2:4] = struct.pack("<H", 0)
    stub[4:6] = struct.pack("<H", 2)
    if ne:
        stub[0x3C:0x40] = struct.pack("<I", 0x80)
        stub[0x80:0x82] = b"NE"
    text = b"This program extracts -lh5- archives."
    stub[text_at:text_at + len(text)] = text
    return bytes(stub)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    three = [(b"one.txt", b"first\n"), (b"two.txt", b"second\n"), (b"three.txt", b"third\n")]
    archive = b"".join(stored2(n, d) for n, d in three) + b"\0"
    write(os.path.join(out, "l2_crc.lzh"), archive)
    write(os.path.join(out, "l2_badcrc.lzh"),
          b"".join(stored2(n, d, bad_crc=(i == 1)) for i, (n, d) in enumerate(three)) + b"\0")
    write(os.path.join(out, "os9.lzh"), stored2(b"os9.txt", DATA, os_id=b"K", short=True) + stored2(b"next.txt", DATA)
          + b"\0")
    write(os.path.join(out, "amiga.lzh"), level0(b"-lh0-", b"a.txt\0an Amiga comment", DATA, DATA) + b"\0")
    write(os.path.join(out, "dir0.lzh"),
          level0(b"-lh0-", b"dir\\", b"", b"", attr=0x10) + level0(b"-lh0-", b"sub/", b"", b"", level=1)
          + stored2(b"f.txt", DATA) + b"\0")
    big = 4 * 1024 ** 3 + 16
    with open(os.path.join(out, "big64.lzh"), "wb") as f:
        f.write(level2(b"-lh0-", b"big.bin", 0, big, big, sizes64=(big, big)))
        f.seek(big, os.SEEK_CUR)
        f.write(stored2(b"after.txt", DATA) + b"\0")
    good = level0(b"-lh0-", b"a.txt", DATA, DATA) + level0(b"-lh0-", b"b.txt", DATA, DATA)
    write(os.path.join(out, "damaged_tail.lzh"), good + level0(b"-lh0-", b"c.txt", DATA, DATA)[:15])
    write(os.path.join(out, "sfx_pe.exe"), mz_stub(20000, 17500) + archive)
    write(os.path.join(out, "sfx_small.exe"), mz_stub(3000, 1000, ne=True) + archive)
    empty = bytearray(mz_stub(2048, 1000))
    empty[512:519] = b"\0\0-lh5-"
    write(os.path.join(out, "sfx_empty.exe"), bytes(empty))


if __name__ == "__main__":
    main()
