#!/usr/bin/env python3
"""Writes the hostile little archives the cross-reader table runs through
every reader, one folder per format, each archive holding one entry with
the bytes of OUTDIR/data.bin:

  traverse.EXT   the entry named "../esc.txt"
  absolute.EXT   the entry named "/z/esc.txt"
  damaged.EXT    a sound archive of "esc.txt" cut inside its data
  refused.EXT    "esc.txt" with a method (or a kind) the reader refuses
  later/...      a volume set, for opening a later volume first

usage: make_reader_cases.py OUTDIR

The formats' own generators write what they can (make_arc.py, make_zoo.py,
make_ace.py, bh_gen.py, make_rar.py's block writers); arj and the zip tools
write sound archives whose names and methods are then patched in place,
with the header checksums made good again.
"""
import binascii
import io
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TRAVERSE = "../esc.txt"
ABSOLUTE = "/z/esc.txt"
PLAIN = "esc.txt"


def run(argv, cwd=None):
    subprocess.run(argv, cwd=cwd, check=True, stdout=subprocess.DEVNULL)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def cut(path, to):
    """damaged: the sound archive cut in the middle of its entry's data
    (stored data is found by its bytes; packed data is most of the file)."""
    archive = open(path, "rb").read()
    payload = open(os.path.join(os.path.dirname(os.path.dirname(path)), "data.bin"), "rb").read()
    at = archive.find(payload[:64])
    end = at + len(payload) // 2 if at >= 0 else len(archive) * 2 // 3
    write(to, archive[:end])


# ---- zip: Info-ZIP's layout through zipfile, the method patched ------------
def zip_one(path, name, data, method=None):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        z.writestr(zipfile.ZipInfo(name, (2024, 5, 17, 13, 45, 30)), data)
    b = bytearray(buf.getvalue())
    if method is not None:
        struct.pack_into("<H", b, 8, method)
        central = b.find(b"PK\x01\x02")
        struct.pack_into("<H", b, central + 10, method)
    write(path, bytes(b))


# ---- tar ---------------------------------------------------------------------
def tar_one(path, name, data, kind=tarfile.REGTYPE):
    with tarfile.open(path, "w", format=tarfile.GNU_FORMAT) as t:
        info = tarfile.TarInfo(name)
        info.mtime = 1715953530
        info.type = kind
        if kind == tarfile.REGTYPE:
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
        else:
            t.addfile(info)


# ---- lha: level-0 headers ------------------------------------------------------
def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def lha_one(path, name, data, method=b"-lh0-"):
    n = name.encode()
    h = method + struct.pack("<IIIBBB", len(data), len(data), 0x5A210000, 0x20, 0, len(n)) + n
    h += struct.pack("<H", crc16(data))
    write(path, bytes([len(h), sum(h) & 0xFF]) + h + data + b"\0")


# ---- gzip: one member with its name --------------------------------------------
def gzip_one(path, name, data, method=8):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    body = c.compress(data) + c.flush()
    head = b"\x1f\x8b" + bytes([method, 0x08]) + struct.pack("<I", 1715953530) + b"\x00\x03"
    write(path, head + name.encode() + b"\0" + body + struct.pack("<II", zlib.crc32(data), len(data)))


# ---- uu --------------------------------------------------------------------------
def uu_one(path, name, data):
    lines = [b"begin 644 " + name.encode() + b"\n"]
    for i in range(0, len(data), 45):
        lines.append(binascii.b2a_uu(data[i:i + 45]))
    lines.append(b"`\nend\n")
    write(path, b"".join(lines))


# ---- arj: the arj program's archive, name or method patched ----------------------
def arj_reseal(b, at):
    basic = struct.unpack_from("<H", b, at + 2)[0]
    struct.pack_into("<I", b, at + 4 + basic, zlib.crc32(bytes(b[at + 4:at + 4 + basic])))


def arj_one(work, path, name, data, method=None):
    src = os.path.join(work, "arjsrc")
    shutil.rmtree(src, ignore_errors=True)
    os.makedirs(os.path.join(src, "zz"))
    write(os.path.join(src, "zz", PLAIN), data)
    tmp = os.path.join(work, "made.arj")
    if os.path.exists(tmp):
        os.remove(tmp)
    run(["arj", "a", "-r", "-y", tmp, "*"], cwd=src)
    b = bytearray(open(tmp, "rb").read())
    at = b.find(b"zz/" + PLAIN.encode())
    if at < 0:
        at = b.find(b"zz\\" + PLAIN.encode())
    stored = name.encode()
    assert len(stored) == len(b"zz/" + PLAIN.encode())
    b[at:at + len(stored)] = stored
    # The entry's header is the second one: find its id before the name.
    head = b.rfind(b"\x60\xea", 0, at)
    if method is not None:
        b[head + 4 + 5] = method
    arj_reseal(b, head)
    write(path, bytes(b))


# ---- cab: the cabinet writer of the cabinet suite ------------------------------------
def csum(b, seed=0):
    c = seed
    n = len(b) // 4
    for i in range(n):
        c ^= struct.unpack_from("<I", b, 4 * i)[0]
    t = b[4 * n:]
    u = 0
    for x in t:
        u = (u << 8) | x
    return c ^ u


def cab_one(path, name, data, comp=0):
    n = name.encode()
    blocks = b""
    hdr = struct.pack("<HH", len(data), len(data))
    blocks = struct.pack("<I", csum(hdr, csum(data))) + hdr + data
    files_off = 36 + 8
    frec = struct.pack("<IIHHHH", len(data), 0, 0, (44 << 9) | (5 << 5) | 17, (13 << 11) | (45 << 5), 0x20) + n + b"\0"
    data_off = files_off + len(frec)
    folder = struct.pack("<IHH", data_off, 1, comp)
    total = data_off + len(blocks)
    h = b"MSCF" + struct.pack("<IIIIIBBHHHHH", 0, total, 0, files_off, 0, 3, 1, 1, 1, 0, 1234, 0)
    write(path, h + folder + frec + blocks)


def main(out):
    data = bytes((i * 7 + (i >> 5)) & 0xFF for i in range(3000))
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "data.bin"), data)
    src = os.path.join(out, "data.bin")
    work = os.path.join(out, "work")
    os.makedirs(work, exist_ok=True)

    def folder(fmt):
        d = os.path.join(out, fmt)
        os.makedirs(d, exist_ok=True)
        return d

    # Formats whose writer takes any name.
    simple = {
        "zip": (zip_one, "zip", lambda p: zip_one(p, PLAIN, data, method=99)),
        "tar": (tar_one, "tar", lambda p: tar_one(p, PLAIN, b"", kind=tarfile.CHRTYPE)),
        "lha": (lha_one, "lzh", lambda p: lha_one(p, PLAIN, data, method=b"-lhx-")),
        "gzip": (gzip_one, "gz", lambda p: gzip_one(p, PLAIN, data, method=9)),
        "uu": (uu_one, "uue", None),
        "cab": (cab_one, "cab", lambda p: cab_one(p, PLAIN, data, comp=0x0F)),
    }
    for fmt, (one, ext, refused) in simple.items():
        d = folder(fmt)
        one(os.path.join(d, "traverse." + ext), TRAVERSE, data)
        one(os.path.join(d, "absolute." + ext), ABSOLUTE, data)
        one(os.path.join(d, "sound." + ext), PLAIN, data)
        cut(os.path.join(d, "sound." + ext), os.path.join(d, "damaged." + ext))
        if refused:
            refused(os.path.join(d, "refused." + ext))

    # arc: make_arc.py (stored, method 2); PAK's own method 10 is refused.
    d = folder("arc")
    for case, name, method in (("traverse", TRAVERSE, 2), ("absolute", ABSOLUTE, 2), ("sound", PLAIN, 2),
                               ("refused", PLAIN, 10)):
        run([sys.executable, os.path.join(HERE, "arc", "make_arc.py"), os.path.join(d, case + ".arc"),
             "%d:%s=%s" % (method, name, src)])
    cut(os.path.join(d, "sound.arc"), os.path.join(d, "damaged.arc"))

    # zoo: make_zoo.py (stored); the method byte of the entry patched.
    d = folder("zoo")
    for case, name in (("traverse", TRAVERSE), ("absolute", ABSOLUTE), ("sound", PLAIN)):
        run([sys.executable, os.path.join(HERE, "zoo", "make_zoo.py"), os.path.join(d, case + ".zoo"),
             "0:%s=%s" % (name, src)])
    cut(os.path.join(d, "sound.zoo"), os.path.join(d, "damaged.zoo"))
    b = bytearray(open(os.path.join(d, "sound.zoo"), "rb").read())
    tag = struct.pack("<I", 0xFDC4A7DC)
    entry = b.find(tag, b.find(tag) + 4)
    b[entry + 5] = 9
    write(os.path.join(d, "refused.zoo"), bytes(b))

    # ace: make_ace.py; an entry with the password flag is refused.
    d = folder("ace")
    gen = os.path.join(HERE, "ace", "make_ace.py")
    for case, name in (("traverse", TRAVERSE), ("absolute", ABSOLUTE), ("sound", PLAIN)):
        run([sys.executable, gen, os.path.join(d, case + ".ace"), "%s=%s" % (name, src)])
    run([sys.executable, gen, os.path.join(d, "refused.ace"), "--password", PLAIN, "%s=%s" % (PLAIN, src)])
    cut(os.path.join(d, "sound.ace"), os.path.join(d, "damaged.ace"))
    os.makedirs(os.path.join(d, "later"), exist_ok=True)
    run([sys.executable, gen, os.path.join(d, "later", "set.ace"), "--volume-size", "1200", "%s=%s" % (PLAIN, src)])

    # bh: bh_gen.py (stored); the method byte of the header patched.
    d = folder("bh")
    for case, name in (("traverse", TRAVERSE), ("absolute", ABSOLUTE), ("sound", PLAIN)):
        run([sys.executable, os.path.join(HERE, "bh", "bh_gen.py"), "bh", os.path.join(d, case + ".bh"),
             '[{"name": "%s", "method": 0, "source": "%s"}]' % (name, src)])
    cut(os.path.join(d, "sound.bh"), os.path.join(d, "damaged.bh"))
    b = bytearray(open(os.path.join(d, "sound.bh"), "rb").read())
    b[10] = 7
    write(os.path.join(d, "refused.bh"), bytes(b))

    # rar: make_rar.py's RAR 4 block writer; an encrypted entry is refused;
    # its volume sets for opening a later volume first.
    d = folder("rar")
    sys.path.insert(0, os.path.join(HERE, "rar"))
    import make_rar as mr
    for case, name, flags in (("traverse", TRAVERSE, 0), ("absolute", ABSOLUTE, 0), ("sound", PLAIN, 0),
                              ("refused", PLAIN, 0x04)):
        write(os.path.join(d, case + ".rar"), mr.RAR4_MARK + mr.rar4_archive_header() +
              mr.rar4_file(name.encode(), data, flags=flags) + mr.rar4_end())
    cut(os.path.join(d, "sound.rar"), os.path.join(d, "damaged.rar"))
    os.makedirs(os.path.join(d, "later"), exist_ok=True)
    mr.main(os.path.join(d, "later"))

    # arj: the arj program's archive, patched; a method it never wrote.
    d = folder("arj")
    arj_one(work, os.path.join(d, "traverse.arj"), TRAVERSE, data)
    arj_one(work, os.path.join(d, "absolute.arj"), ABSOLUTE, data)
    arj_one(work, os.path.join(d, "sound.arj"), "zz/" + PLAIN, data)
    arj_one(work, os.path.join(d, "refused.arj"), "zz/" + PLAIN, data, method=7)
    cut(os.path.join(d, "sound.arj"), os.path.join(d, "damaged.arj"))
    later = os.path.join(d, "later")
    os.makedirs(os.path.join(later, "src"), exist_ok=True)
    write(os.path.join(later, "src", "big.bin"), bytes((i * 131 + (i >> 7) * 17) & 0xFF for i in range(120000)))
    run(["arj", "a", "-y", "-m0", "-v50K", os.path.join(later, "set.arj"), "big.bin"], cwd=os.path.join(later, "src"))

    # cab: a set of two cabinets, the second naming the first.
    d = folder("cab")
    shutil.rmtree(work)


if __name__ == "__main__":
    main(sys.argv[1])
