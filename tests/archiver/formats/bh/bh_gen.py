#!/usr/bin/env python3
"""Writes BH archives for the BH suites (no tool of ours or of anyone else
writes them). Each entry's packed data comes from an independent coder:

  method 0      the source bytes
  method 1      the -lh5- stream of a level-0 jlha archive of the source
  method 3      the -lh6- stream of a level-0 jlha archive of the source
  method 2, 8   zlib raw deflate (window bits -15)

An entry with a password is encrypted with this script's own traditional
zip cipher: a 12-byte header (ten fixed bytes, then the high two bytes of
the CRC-32) in front of the data, everything encrypted.

usage: bh_gen.py bh OUT ENTRIES_JSON
         ENTRIES_JSON: a list of {"name", "method", "source", "password"?,
         "version"? (default 0xD5; below 3 the old key rules), "extra"? (hex), "attr"? (default 0x20),
         "folder"? (no data)}
       bh_gen.py zip OUT NAME PASSWORD SOURCE
         a one-entry stored zip encrypted with the same cipher, so that
         `unzip -P` can vouch for the cipher first.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

CRC_TABLE = []
for n in range(256):
    c = n
    for _ in range(8):
        c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
    CRC_TABLE.append(c)


class Cipher:
    def __init__(self, password):
        self.k = [0x12345678, 0x23456789, 0x34567890]
        for ch in password.encode('utf-8'):
            self.update(ch)

    def update(self, c):
        k0, k1, k2 = self.k
        k0 = CRC_TABLE[(k0 ^ c) & 0xFF] ^ (k0 >> 8)
        k1 = ((k1 + (k0 & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        k2 = CRC_TABLE[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8)
        self.k = [k0, k1, k2]

    def encrypt(self, data):
        out = bytearray()
        for c in data:
            t = (self.k[2] | 2) & 0xFFFF
            out.append(c ^ (((t * (t ^ 1)) >> 8) & 0xFF))
            self.update(c)
        return bytes(out)


def encrypt(password, crc, data):
    c = Cipher(password)
    head = bytes(range(0x31, 0x3B)) + bytes([(crc >> 16) & 0xFF, (crc >> 24) & 0xFF])
    return c.encrypt(head + data)


def lzh_stream(data, method_option):
    """The packed data of jlha's level-0 archive of `data`."""
    d = tempfile.mkdtemp()
    try:
        with open(os.path.join(d, 'f.bin'), 'wb') as f:
            f.write(data)
        subprocess.run(['jlha', 'a0o%sq' % method_option, 'x.lzh', 'f.bin'], cwd=d, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        b = open(os.path.join(d, 'x.lzh'), 'rb').read()
    finally:
        shutil.rmtree(d)
    size = b[0]
    packed, = struct.unpack_from('<I', b, 7)
    method = b[2:7].decode('ascii')
    if method != '-lh%s-' % method_option:
        raise SystemExit('jlha stored the data as %s' % method)
    return b[2 + size:2 + size + packed]


def pack(method, data):
    if method == 0:
        return data
    if method == 1:
        return lzh_stream(data, '5')
    if method == 3:
        return lzh_stream(data, '6')
    if method in (2, 8):
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        return c.compress(data) + c.flush()
    raise SystemExit('no coder for method %d' % method)


DOS_DATE = (45 << 25) | (6 << 21) | (15 << 16) | (12 << 11) | (30 << 5) | 10


def bh_entry(e):
    name = e['name'].encode('utf-8')
    data = b'' if e.get('folder') else open(e['source'], 'rb').read()
    crc = zlib.crc32(data) & 0xFFFFFFFF
    method = e['method']
    packed = pack(method, data) if data else b''
    flags = 0
    password = e.get('password')
    version = e.get('version', 0xD5)
    if password and data:
        if version >= 3:
            packed = encrypt(password, crc, packed)
        else:
            # Old versions: the data keys start from the password again
            # behind the header, and stored data stays plain.
            head12 = encrypt(password, crc, b'')
            packed = head12 + (packed if method == 0 else Cipher(password).encrypt(packed))
        flags |= 1
    extra = bytes.fromhex(e.get('extra', ''))
    attr = e.get('attr', 0x10 if e.get('folder') else 0x20)
    head = struct.pack('<IHBBBBBIIIIHIHH', 0x07054842, 37 + len(name) + len(extra), 37, version, 0,
                       flags, method, DOS_DATE, len(packed), len(data), crc, attr, 0, len(name), len(extra))
    assert len(head) == 37
    return head + name + extra + packed


def write_zip(out, name, password, source):
    data = open(source, 'rb').read()
    crc = zlib.crc32(data) & 0xFFFFFFFF
    body = encrypt(password, crc, data)
    n = name.encode('utf-8')
    local = struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, 1, 0, 0, 0x21, crc, len(body), len(data), len(n), 0) + n
    central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 20, 20, 1, 0, 0, 0x21, crc, len(body), len(data),
                          len(n), 0, 0, 0, 0, 0, 0) + n
    end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(body), 0)
    with open(out, 'wb') as f:
        f.write(local + body + central + end)


def main():
    if sys.argv[1] == 'zip':
        write_zip(*sys.argv[2:7])
        return
    entries = json.loads(sys.argv[3])
    with open(sys.argv[2], 'wb') as f:
        for e in entries:
            f.write(bh_entry(e))


if __name__ == '__main__':
    main()
