#!/usr/bin/env python3
"""Writes the ACE decoder's fuzz seeds (layout in ace_decode_fuzz.cpp): a
type byte (bit 2: a solid second entry follows), a dictionary-bits byte
(10 + value % 14), 3 bytes of unpacked size, 2 bytes where the first
entry's packed data ends, then the packed data, made by the test-side
encoder tests/archiver/codecs/ace_encode.py. Run from this folder."""
import os
import random
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'archiver', 'codecs'))
import ace_encode as A  # noqa: E402

TEXT = b''.join(b'ace seed line %d: literals, matches and recent distances\n' % (i % 13) for i in range(60))


def seed(name, type_byte, bits, unpacked, first, second=b''):
    head = bytes([type_byte, bits - 10]) + struct.pack('<I', unpacked)[:3] + struct.pack('<H', len(first))
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(head + first + second)


rnd = random.Random(5)
noise = bytes(rnd.getrandbits(8) for _ in range(600))
seed('text_lz77', 1, 12, len(TEXT), A.Lz77Encoder(12).encode(TEXT))
seed('blocks_lz77', 1, 10, len(TEXT), A.Lz77Encoder(10, block_symbols=40).encode(TEXT))
seed('noise_lz77', 1, 15, len(noise), A.Lz77Encoder(15).encode(noise))
seed('stored', 0, 10, len(noise), noise)
enc = A.Lz77Encoder(13)
one = enc.encode(TEXT[:1500])
two = enc.encode(TEXT[700:2000])
seed('solid_pair', 1 | 4, 13, 1300, one, two)
seed('type_code', 2, 15, 10, A.type_code_stream())

for name, bits, entries, status in A.blocked_cases():
    if name not in ('delta-then-plain', 'exe-after-text', 'exe-switch-edge', 'solid-pair', 'mode-3', 'delta-cut-by-end'):
        continue
    (p1, e1) = entries[0]
    second = entries[1][0] if len(entries) > 1 else b''
    size = len(e1) if len(entries) == 1 else max(len(e1), len(entries[1][1]))
    seed('blocked_' + name.replace('-', '_'), 2 | (4 if second else 0), bits, size, p1, second)
