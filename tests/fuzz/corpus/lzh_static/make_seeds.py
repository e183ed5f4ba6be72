#!/usr/bin/env python3
"""Writes the static-LZH fuzz seeds: one byte naming the caller's parameter
set (0 -lh4-, 1 -lh5-, 2 -lh6-, 3 -lh7-, 4 ZOO 2, 5 BH 1, 6 BH 3, 7 ARJ; plus
8 for the encryption switch, and 0x50 to also round-trip through the
encoder), 3 bytes of unpacked size (little-endian), then the packed data.
Streams are cut out of archives made here by jlha and arj (needs both, and
tests/archiver/codecs/lzh_cut.py). Run from this folder."""
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CUT = os.path.join(HERE, '..', '..', '..', 'archiver', 'codecs', 'lzh_cut.py')
TEXT = b''.join(b'static huffman block %d of the lzh family, window and tree\n' % (i % 17) for i in range(40))


def cut(kind, cmd, data):
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, 'f.dat'), 'wb') as f:
            f.write(data)
        subprocess.run(cmd + ['made', 'f.dat'], cwd=d, check=True, stdout=subprocess.DEVNULL)
        archive = os.path.join(d, 'made')
        if kind == 'arj':
            archive += '.arj'
        subprocess.run(['python3', CUT, kind, archive, os.path.join(d, 'out')], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(d, 'out'), 'rb') as f:
            return f.read()


def seed(name, head, data, packed):
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(bytes([head]) + len(data).to_bytes(3, 'little') + packed)


seed('jlha_lh5', 0x01, TEXT, cut('lha', ['jlha', 'a0o5'], TEXT))
seed('jlha_lh6_roundtrip', 0x52, TEXT, cut('lha', ['jlha', 'a1o6'], TEXT))
seed('jlha_lh7', 0x03, TEXT, cut('lha', ['jlha', 'a2o7'], TEXT))
seed('arj_m1', 0x07, TEXT, cut('arj', ['arj', 'a', '-m1', '-y'], TEXT))
seed('arj_m3_garbled', 0x0F, TEXT, cut('arj', ['arj', 'a', '-m3', '-y'], TEXT))
# A block of 5 codes with count-0 tables: pre-code 0, literal 'Q', position 0.
def bits(fields):
    s = ''.join(format(v, '0%db' % n) for v, n in fields)
    s += '0' * (-len(s) % 8)
    return bytes(int(s[i:i + 8], 2) for i in range(0, len(s), 8))


seed('single_values', 0x01, b'QQQQQ', bits([(5, 16), (0, 5), (0, 5), (0, 9), (ord('Q'), 9), (0, 4), (0, 4)]))
