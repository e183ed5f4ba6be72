#!/usr/bin/env python3
"""Seeds for reader_base_fuzz: masks, a zero byte, then an archive of the
tests' length-prefixed format (see tests/archiver/engine/reader/test_format_reader.h)."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def entry(name, data, crc=None, flags=0, dos=0x5A210000, attr=0x20, aes=0):
    if crc is None:
        crc = zlib.crc32(data) & 0xFFFFFFFF
    n = name.encode()
    return struct.pack('<H', len(n)) + n + struct.pack('<IIHIIB', len(data), crc, flags, dos, attr, aes) + data


def write(name, masks, entries):
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(masks.encode() + b'\0' + b''.join(entries))


write('plain', '*.*', [entry('README', b'read me\n'), entry('docs/a.txt', b'alpha'), entry('docs/', b'', attr=0x10)])
write('masks', 'docs\\*.txt\n*.bak\n*', [entry('docs/sub/a.txt', b'x'), entry('b.bak', b'y'), entry('../up', b'z')])
write('traditional', '*', [entry('enc.txt', bytes(range(12)) + b'cipher', flags=9)])
write('aes', '*', [entry('aes.txt', bytes(16) + b'\x01\x02' + b'data' + bytes(10), flags=1, aes=3)])
write('bad_crc', '*.*', [entry('bad.txt', b'data', crc=1), entry('short.txt', b'', crc=0xFFFFFFFE)])
