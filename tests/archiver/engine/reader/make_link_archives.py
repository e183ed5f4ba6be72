#!/usr/bin/env python3
"""Writes one archive of link members in each format that has links.

    make_link_archives.py FORMAT OUT MEMBERS_JSON

FORMAT is tar, zip, lha or rar; MEMBERS_JSON a list of members in order:
["file", name, text], ["dir", name], ["sym", name, target] or
["hard", name, target]. Zip has no hard links and the LHA level-2 writer
here no folder entries: the tests do not ask for them. RAR 5 archives come
from make_rar.py beside the RAR reader's tests.
"""
import io
import json
import os
import struct
import sys
import tarfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../formats/rar"))

MTIME = 1600000000


def write_tar(out, members):
    with tarfile.open(out, "w", format=tarfile.GNU_FORMAT) as t:
        for m in members:
            i = tarfile.TarInfo(m[1])
            i.mtime = MTIME
            if m[0] == "file":
                data = m[2].encode()
                i.size = len(data)
                i.mode = 0o644
                t.addfile(i, io.BytesIO(data))
                continue
            if m[0] == "dir":
                i.type, i.mode = tarfile.DIRTYPE, 0o755
            elif m[0] == "sym":
                i.type, i.linkname, i.mode = tarfile.SYMTYPE, m[2], 0o777
            else:
                i.type, i.linkname, i.mode = tarfile.LNKTYPE, m[2], 0o644
            t.addfile(i)


def write_zip(out, members):
    with zipfile.ZipFile(out, "w") as z:
        for m in members:
            name = m[1] + ("/" if m[0] == "dir" else "")
            i = zipfile.ZipInfo(name, (2020, 9, 13, 12, 26, 40))
            i.create_system = 3
            if m[0] == "file":
                i.external_attr = 0o100644 << 16
                z.writestr(i, m[2])
            elif m[0] == "dir":
                i.external_attr = (0o40755 << 16) | 0x10
                z.writestr(i, b"")
            elif m[0] == "sym":
                i.external_attr = 0o120777 << 16
                z.writestr(i, m[2])
            else:
                raise SystemExit("zip has no hard links")


def crc16(data):
    c = 0
    for b in data:
        c ^= b
        for _ in range(8):
            c = (c >> 1) ^ 0xA001 if c & 1 else c >> 1
    return c


def lha_ext(kind, data):
    # Type, data, then the size of the next extended header (filled later).
    return bytes([kind]) + data


def lha_entry(method, folder, name, data, mode):
    exts = [lha_ext(0x01, name)]
    if folder:
        exts.append(lha_ext(0x02, folder.replace(b"/", b"\xff") + b"\xff"))
    exts.append(lha_ext(0x50, struct.pack("<H", mode)))
    body = b""
    for k, e in enumerate(exts):
        # Each extended header: its bytes, then the size of the next one.
        nxt = len(exts[k + 1]) + 2 if k + 1 < len(exts) else 0
        body += e + struct.pack("<H", nxt)
    first = len(exts[0]) + 2
    size = 26 + len(body)
    head = struct.pack("<H5sIIIBBHBH", size, method, len(data), len(data), MTIME, 0x20, 2, crc16(data),
                       ord("U"), first)
    return head + body + data


def write_lha(out, members):
    blob = b""
    for m in members:
        path = m[1].encode()
        folder, _, base = path.rpartition(b"/")
        if m[0] == "file":
            blob += lha_entry(b"-lh0-", folder, base, m[2].encode(), 0o100644)
        elif m[0] == "sym":
            blob += lha_entry(b"-lhd-", folder, base + b"|" + m[2].encode(), b"", 0o120777)
        else:
            raise SystemExit("no %s members in LHA here" % m[0])
    with open(out, "wb") as f:
        f.write(blob + b"\0")


def write_rar(out, members):
    import make_rar as r
    blob = r.RAR5_MARK + r.rar5_main()
    for m in members:
        name = m[1].encode()
        if m[0] == "file":
            blob += r.rar5_file(name, m[2].encode())
        elif m[0] == "dir":
            blob += r.rar5_file(name, b"", folder=True)
        else:
            target = m[2].encode()
            # Redirection record: 1 Unix symlink, 4 hard link.
            rec = r.vint(1 if m[0] == "sym" else 4) + r.vint(0) + r.vint(len(target)) + target
            extra = r.vint(len(rec) + 1) + r.vint(5) + rec
            attr = 0o120777 if m[0] == "sym" else 0o100644
            blob += r.rar5_file(name, b"", attr=attr, extra=extra)
    blob += r.rar5_end()
    with open(out, "wb") as f:
        f.write(blob)


def main():
    fmt, out, members = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
    {"tar": write_tar, "zip": write_zip, "lha": write_lha, "rar": write_rar}[fmt](out, members)


if __name__ == "__main__":
    main()
