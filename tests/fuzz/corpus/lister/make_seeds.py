#!/usr/bin/env python3
# Writes the seed inputs of the lister fuzzer into this folder: small zips
# (stored, deflated, commented, ZIP64, with a damaged directory), cabinets
# (one, and the first of a set) and an uuencoded file.
import io, os, struct, zipfile

here = os.path.dirname(os.path.abspath(__file__))

def put(name, data):
    with open(os.path.join(here, name), 'wb') as f:
        f.write(data)

def zip_bytes(entries, comment=b'', force64=False):
    b = io.BytesIO()
    with zipfile.ZipFile(b, 'w') as z:
        z.comment = comment
        for name, data, method, ecomment in entries:
            i = zipfile.ZipInfo(name, (2020, 1, 2, 3, 4, 6))
            i.comment = ecomment
            i.compress_type = method
            if force64:
                with z.open(i, 'w', force_zip64=True) as w:
                    w.write(data)
            else:
                z.writestr(i, data)
    return b.getvalue()

plain = zip_bytes([('dir/', b'', zipfile.ZIP_STORED, b''),
                   ('dir/a.txt', b'hello ' * 20, zipfile.ZIP_DEFLATED, b'note'),
                   ('b.bin', bytes(range(64)), zipfile.ZIP_STORED, b'')], comment=b'archive')
put('zip_plain', plain)
put('zip_zip64', zip_bytes([('big.txt', b'x' * 100, zipfile.ZIP_STORED, b'')], force64=True))
put('zip_prefixed', b'\0' * 64 + plain)
put('zip_cut_directory', plain[:plain.find(b'PK\x01\x02') + 30])

def cab(files, data, flags, nxt=None):
    names = b''
    if flags & 2:
        names = nxt[0] + b'\0' + nxt[1] + b'\0'
    files_off = 36 + len(names) + 8
    frecs = b''.join(struct.pack('<IIHHHH', len(d), off, 0, 0x5285, 0x6a08, attr) + n + b'\0'
                     for n, d, off, attr in files)
    data_off = files_off + len(frecs)
    blk = struct.pack('<IHH', 0, len(data), len(data)) + data
    total = data_off + len(blk)
    h = b'MSCF' + struct.pack('<IIIIIBBHHHHH', 0, total, 0, files_off, 0, 3, 1, 1, len(files), flags, 7, 0)
    return h + names + struct.pack('<IHH', data_off, 1, 0) + frecs + blk

put('cab_single', cab([(b'a.txt', b'aaaa', 0, 0x20), (b'sub\\b.txt', b'bb', 4, 0x21)], b'aaaabb', 0))
put('cab_set_first', cab([(b'a.txt', b'aaaa', 0, 0x20)], b'aaaa', 2, (b'next.cab', b'Disk 2')))
put('uue', b'begin 644 name.bin\n#:&D*\n`\nend\n')

# Sets: the parts of one input joined by the fuzz target's part separator
# (fuzz_support.h). The first cabinet names a next one; the target's
# next-volume handler hands out the second part for it.
SEPARATOR = b'=VOLUME='
put('cab_set_two', cab([(b'a.txt', b'aaaa', 0, 0x20)], b'aaaa', 2, (b'next.cab', b'Disk 2')) + SEPARATOR +
    cab([(b'b.txt', b'bbb', 0, 0x20)], b'bbb', 0))
