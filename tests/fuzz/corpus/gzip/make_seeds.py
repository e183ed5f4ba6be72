#!/usr/bin/env python3
# Writes the seed inputs of the gzip and lzw fuzzers, and the gzip-family
# seeds of the lister fuzzer: small gzip files (plain, with every optional
# header field, two members, padded), compress files (ncompress at 16 and 12
# bits), a bzip2 file and a hand-made MsGZ file.
import os, struct, subprocess, zlib

here = os.path.dirname(os.path.abspath(__file__))
lzw = os.path.join(here, '..', 'lzw')
lister = os.path.join(here, '..', 'lister')

def put(folder, name, data):
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)

def member(data, flags=0, extra=b'', name=b'', comment=b'', mtime=0):
    h = b'\x1f\x8b\x08' + bytes([flags]) + struct.pack('<I', mtime) + b'\x00\x03'
    if flags & 4: h += struct.pack('<H', len(extra)) + extra
    if flags & 8: h += name + b'\x00'
    if flags & 16: h += comment + b'\x00'
    if flags & 2: h += struct.pack('<H', zlib.crc32(h) & 0xffff)
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    return h + c.compress(data) + c.flush() + struct.pack('<II', zlib.crc32(data), len(data))

def compress(data, bits):
    return subprocess.run(['compress', '-c', '-b%d' % bits], input=data, capture_output=True).stdout

text = b'the member header and the trailer of the gzip file ' * 40
plain = member(text, 8, name=b'a.txt', mtime=1700000000)
full = member(text[:300], 2 | 4 | 8 | 16, extra=b'AB\x02\x00xy', name=b'dir/b.txt', comment=b'note')
two = member(b'first ' * 30) + member(b'second ' * 30)
z16 = compress(text, 16)
z12 = compress(text * 4, 12)

put(here, 'plain.gz', plain)
put(here, 'full.gz', full)
put(here, 'two_members.gz', two)
put(here, 'padded.gz', plain + b'\x00' * 32)
put(here, 'text.Z', z16)
put(here, 'text12.Z', z12)

# The lzw fuzzer: flags byte, a 16-bit bound, then the codes.
put(lzw, 'block16', bytes([z16[2]]) + b'\x00\x00' + z16[3:])
put(lzw, 'block12_bounded', bytes([z12[2]]) + struct.pack('<H', 500) + z12[3:])
put(lzw, 'noblock9', bytes([0x09]) + b'\x00\x00' + bytes([0x61, 0x00, 0x01]))

put(lister, 'gzip_plain', plain)
put(lister, 'compress_16', z16)
put(lister, 'bzip2_text', subprocess.run(['bzip2', '-c'], input=text, capture_output=True).stdout)
hdr = bytearray(54)
hdr[0:4] = b'\x13\x5d\x65\x8c'
hdr[41:45] = struct.pack('<I', 54)
chain = b'\x00\x00\x00\x00\x00\x00'
recs = b''
for i, n in enumerate([b'A.TXT', b'B.EXE']):
    recs += struct.pack('<HIIIIIHIB', 0, 100, 60, 1000 + i, 0x21ED5800, 0x20, 40 if i == 0 else 0, 0, len(n)) + n
    recs += b'\x00' * (40 - 29 - len(n)) if i == 0 else b''
put(lister, 'msgz_two', bytes(hdr) + chain[:1] + recs)
