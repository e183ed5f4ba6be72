#!/usr/bin/env python3
# Writes the seeds of the sfx_block fuzz target: a settings block (magic,
# version, length, CRC-32, the fields) followed by a small zip whose offsets
# count the block in front of it, as the self-extractor writer lays them out
# behind the program's 64-byte ELF header.
import io, os, struct, zipfile, zlib

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'sfx_block')

def text(s):
    b = s.encode()
    return struct.pack('<I', len(b)) + b

def block(password=''):
    p = b''.join(text('s%d' % i) for i in range(5))
    p += b''.join(text('m%d %%e %%d %%f' % i) for i in range(13))
    p += b''.join(text('&B%d' % i) for i in range(13))
    p += text('%t/x') + struct.pack('<I', 0) + text('G') + text('%d/a|A\r\n') + text('D|xyz|%d/a\r')
    p += text('') + text('"%d/a"|-x\r\n') + struct.pack('<I', 1) + text('i.ico') + text('ICON')
    p += text(password) + struct.pack('<I', 10000)
    return b'VXSFXBLK' + struct.pack('<HHII', 1, 0, len(p), zlib.crc32(p)) + p

def zip_after(prefix_len):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w') as z:
        z.writestr('a.txt', 'alpha')
        z.writestr('d/', '')
        z.writestr('../x', 'bad')
    data = bytearray(buf.getvalue())
    # Rebase the directory offsets by the prefix, as the writer does.
    end = data.rfind(b'PK\x05\x06')
    count, cd_size, cd_off = struct.unpack_from('<HII', data, end + 10)
    at = cd_off
    for _ in range(count):
        n, x, c = struct.unpack_from('<HHH', data, at + 28)
        off, = struct.unpack_from('<I', data, at + 42)
        struct.pack_into('<I', data, at + 42, off + prefix_len)
        at += 46 + n + x + c
    struct.pack_into('<I', data, end + 16, cd_off + prefix_len)
    return bytes(data)

b = block()
with open(os.path.join(here, 'block_and_zip'), 'wb') as f:
    f.write(b + zip_after(64 + len(b)))
b = block('pw')
with open(os.path.join(here, 'block_only'), 'wb') as f:
    f.write(b)
with open(os.path.join(here, 'cut_block'), 'wb') as f:
    f.write(b[:40])
