#!/usr/bin/env python3
"""Cuts the packed data of the first entry out of an LHA (header levels 0,
1 and 2) or ARJ archive that a peer tool wrote.

usage: lzh_cut.py lha|arj ARCHIVE OUT
Writes the packed bytes to OUT and prints one line:
    <method> <unpacked size> <stored CRC in hex>
The method is the LHA method id ("-lh5-") or the ARJ method number.
"""
import struct
import sys


def cut_lha(b):
    level = b[20]
    method = b[2:7].decode('ascii')
    packed, unpacked = struct.unpack_from('<II', b, 7)
    if level == 0 or level == 1:
        size = b[0]
        name_len = b[21]
        (crc,) = struct.unpack_from('<H', b, 22 + name_len)
        start = 2 + size
        if level == 1:
            # Extended headers follow the base header; the packed size
            # counts them, each starting with the size of the next.
            (nxt,) = struct.unpack_from('<H', b, start - 2)
            while nxt:
                this = nxt
                (nxt,) = struct.unpack_from('<H', b, start + this - 2)
                start += this
                packed -= this
    elif level == 2:
        (size,) = struct.unpack_from('<H', b, 0)
        (crc,) = struct.unpack_from('<H', b, 21)
        start = size
    else:
        raise SystemExit('unknown LHA header level %d' % level)
    return method, unpacked, crc, b[start:start + packed]


def arj_header(b, at):
    magic, size = struct.unpack_from('<HH', b, at)
    if magic != 0xEA60 or size == 0:
        raise SystemExit('no ARJ header at %d' % at)
    basic = b[at + 4:at + 4 + size]
    at += 4 + size + 4  # basic header and its CRC-32
    while True:  # extended headers, each with its CRC-32
        (ext,) = struct.unpack_from('<H', b, at)
        at += 2
        if ext == 0:
            break
        at += ext + 4
    return basic, at


def cut_arj(b):
    _, at = arj_header(b, 0)  # the archive's main header
    basic, at = arj_header(b, at)
    method = basic[5]
    packed, unpacked, crc = struct.unpack_from('<III', basic, 12)
    return str(method), unpacked, crc, b[at:at + packed]


def main():
    kind, archive, out = sys.argv[1:4]
    with open(archive, 'rb') as f:
        b = f.read()
    method, unpacked, crc, data = (cut_lha if kind == 'lha' else cut_arj)(b)
    with open(out, 'wb') as f:
        f.write(data)
    print('%s %d %x' % (method, unpacked, crc))


if __name__ == '__main__':
    main()
