#!/usr/bin/env python3
"""Writes RAR 4 and RAR 5 archives with stored entries, from the published
block layouts of both versions, for the RAR reader's tests.

    make_rar.py OUTDIR

No free tool writes RAR, so the tests build their archives here and have
lsar and unar confirm each one before it is used. Only stored data is
written: the compression formats are not published.
"""
import os
import struct
import sys
import zlib

DOS_TIME = (2024 - 1980) << 25 | 5 << 21 | 17 << 16 | 13 << 11 | 45 << 5 | 30 // 2
UNIX_TIME = 1715953530  # 2024-05-17 13:45:30 UTC
T_UNIX = 1600000001     # 2020-09-13 12:26:41 UTC
T_NANOS = 1500000003    # 2017-07-14 02:40:03 UTC
T_WINDOWS = 1400000005  # 2014-05-13 16:53:25 UTC
T4_DOS = (2021 - 1980) << 25 | 3 << 21 | 4 << 16 | 5 << 11 | 6 << 5 | 8 // 2  # 2021-03-04 05:06:08


def crc(data):
    return zlib.crc32(data) & 0xFFFFFFFF


# ---- RAR 4 -------------------------------------------------------------------
RAR4_MARK = b"Rar!\x1a\x07\x00"


def rar4_block(kind, flags, body):
    head = struct.pack("<BHH", kind, flags, 7 + len(body)) + body
    return struct.pack("<H", crc(head) & 0xFFFF) + head


def rar4_archive_header(flags=0):
    return rar4_block(0x73, flags, b"\0" * 6)


def rar4_unicode_name(oem, text):
    """The 0x200 name field: the OEM name, a zero byte, then the name in the
    compact Unicode form, every character written as a full 16-bit value."""
    units = text.encode("utf-16-le")
    out = bytearray([0])  # high byte, unused by the full-value form
    chars = [units[i:i + 2] for i in range(0, len(units), 2)]
    for i in range(0, len(chars), 4):
        group = chars[i:i + 4]
        out.append(0xAA if len(group) == 4 else (0xAA << (2 * (4 - len(group)))) & 0xFF)
        for c in group:
            out += c
    return oem + b"\0" + bytes(out)


def rar4_file(name, data, *, flags=0, attr=0x20, host=2, folder=False, crc_value=None,
              unpacked=None, packed_override=None, big=False, name_field=None, extra=b"", dos_time=None):
    flags |= 0x8000
    if folder:
        flags |= 0xE0
    name_bytes = name_field if name_field is not None else name
    if big:
        flags |= 0x100
    unp = len(data) if unpacked is None else unpacked
    pack = len(data) if packed_override is None else packed_override
    body = struct.pack("<IIBIIBBHI", pack & 0xFFFFFFFF, unp & 0xFFFFFFFF, host,
                       crc(data) if crc_value is None else crc_value, DOS_TIME if dos_time is None else dos_time, 20, 0x30,
                       len(name_bytes), attr)
    if big:
        body += struct.pack("<II", pack >> 32, unp >> 32)
    body += name_bytes + extra
    return rar4_block(0x74, flags, body) + data


def rar4_end(flags=0):
    return rar4_block(0x7B, flags, b"")


# ---- RAR 5 -------------------------------------------------------------------
RAR5_MARK = b"Rar!\x1a\x07\x01\x00"


def vint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        out.append(b | (0x80 if n else 0))
        if not n:
            return bytes(out)


def rar5_block(kind, flags, fields, extra=b"", data_size=None, padding=0):
    if extra:
        flags |= 0x0001
    if data_size is not None:
        flags |= 0x0002
    rest = vint(kind) + vint(flags)
    if extra:
        rest += vint(len(extra))
    if data_size is not None:
        rest += vint(data_size)
    # Padding: the header size counts bytes behind the extra area.
    rest += fields + extra + bytes(padding)
    sized = vint(len(rest)) + rest
    return struct.pack("<I", crc(sized)) + sized


def rar5_main(flags=0, volume=None, padding=0):
    fields = vint(flags | (0x0002 if volume else 0))
    if volume:
        fields += vint(volume)
    return rar5_block(1, 0, fields, padding=padding)


def rar5_file(name, data, *, folder=False, host=1, attr=None, header_flags=0, crc_value=None,
              unpacked=None, extra=b"", compression=0, fixed_time=True, padding=0):
    file_flags = (0x0002 if fixed_time else 0) | (0x0001 if folder else 0x0004)
    if attr is None:
        attr = (0o40755 if folder else 0o100644) if host == 1 else (0x10 if folder else 0x20)
    fields = vint(file_flags) + vint(len(data) if unpacked is None else unpacked) + vint(attr)
    if fixed_time:
        fields += struct.pack("<I", UNIX_TIME)
    if not folder:
        fields += struct.pack("<I", crc(data) if crc_value is None else crc_value)
    fields += vint(compression) + vint(host)  # 0: stored, smallest dictionary
    fields += vint(len(name)) + name
    # Folders carry an empty data area, as RAR itself writes them.
    return rar5_block(2, header_flags, fields, extra, data_size=len(data), padding=padding) + data


def rar5_time_record(seconds, nanos=None, windows=False):
    """The file-time extra record with the modification time only: Unix
    seconds (with nanoseconds when given) or a Windows file time."""
    if windows:
        body = vint(0x02) + struct.pack("<Q", (seconds + 11644473600) * 10000000 + (nanos or 0) // 100)
    else:
        body = vint(0x01 | 0x02 | (0x10 if nanos is not None else 0)) + struct.pack("<I", seconds)
        if nanos is not None:
            body += struct.pack("<I", nanos)
    rec = vint(3) + body
    return vint(len(rec)) + rec


def rar5_end(more_volumes=False):
    return rar5_block(5, 0, vint(1 if more_volumes else 0))


def rar5_encryption_record():
    # File encryption record: AES-256, password check present, KDF count 15,
    # salt, IV, check value.
    rec = vint(0) + vint(1) + bytes([15]) + bytes(range(16)) + bytes(range(16, 32)) + bytes(12)
    return vint(len(rec) + 1) + vint(1) + rec


# ---- The fixtures ------------------------------------------------------------
ALPHA = b"alpha line\n" * 40
BETA = bytes((i * 7 + 3) & 0xFF for i in range(3000))
BIG = bytes((i * 13) & 0xFF for i in range(70000))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main(out):
    os.makedirs(out, exist_ok=True)
    # RAR 4: a folder, files in it, an empty file, an OEM name (code page 850
    # "café.txt") and one with the Unicode flag.
    uname = "naïve-日本.txt"
    write(os.path.join(out, "basic4.rar"), RAR4_MARK + rar4_archive_header() +
          rar4_file(b"docs", b"", folder=True, attr=0x10) +
          rar4_file(b"docs\\alpha.txt", ALPHA) +
          rar4_file(b"docs\\beta.bin", BETA) +
          rar4_file(b"empty.txt", b"") +
          rar4_file(b"caf\x82.txt", b"cafe\n") +
          rar4_file(uname.encode(), b"unicode\n", flags=0x200,
                    name_field=rar4_unicode_name(b"naive-__.txt", uname)) +
          rar4_end())
    # The same from a Unix host: modes in the attributes.
    write(os.path.join(out, "unix4.rar"), RAR4_MARK + rar4_archive_header() +
          rar4_file(b"tree", b"", folder=True, host=3, attr=0o40755) +
          rar4_file(b"tree/alpha.txt", ALPHA, host=3, attr=0o100644) +
          rar4_end())
    # RAR 5: UTF-8 names.
    write(os.path.join(out, "basic5.rar"), RAR5_MARK + rar5_main() +
          rar5_file(b"docs", b"", folder=True) +
          rar5_file(b"docs/alpha.txt", ALPHA) +
          rar5_file(b"docs/beta.bin", BETA) +
          rar5_file(b"empty.txt", b"") +
          rar5_file("café-日本.txt".encode(), b"unicode\n") +
          rar5_end())
    # Two-volume sets with an entry crossing the volumes: old naming for
    # RAR 4 (.rar, .r00), the partN form for RAR 5.
    cut = 30000
    write(os.path.join(out, "vol4.rar"), RAR4_MARK + rar4_archive_header(0x0001 | 0x0100) +
          rar4_file(b"first.txt", ALPHA) +
          rar4_file(b"big.bin", BIG[:cut], flags=0x02, crc_value=crc(BIG[:cut]), unpacked=len(BIG)) +
          rar4_end(0x0001))
    write(os.path.join(out, "vol4.r00"), RAR4_MARK + rar4_archive_header(0x0001) +
          rar4_file(b"big.bin", BIG[cut:], flags=0x01, crc_value=crc(BIG), unpacked=len(BIG)) +
          rar4_file(b"last.txt", b"the end\n") +
          rar4_end())
    write(os.path.join(out, "vol5.part1.rar"), RAR5_MARK + rar5_main(0x0001) +
          rar5_file(b"first.txt", ALPHA) +
          rar5_file(b"big.bin", BIG[:cut], header_flags=0x0010, crc_value=crc(BIG[:cut]), unpacked=len(BIG)) +
          rar5_end(True))
    write(os.path.join(out, "vol5.part2.rar"), RAR5_MARK + rar5_main(0x0001, volume=1) +
          rar5_file(b"big.bin", BIG[cut:], header_flags=0x0008, crc_value=crc(BIG), unpacked=len(BIG)) +
          rar5_file(b"last.txt", b"the end\n") +
          rar5_end())
    # Encrypted entries beside plain ones, and archives with encrypted headers.
    write(os.path.join(out, "enc4.rar"), RAR4_MARK + rar4_archive_header() +
          rar4_file(b"plain.txt", b"plain\n") +
          rar4_file(b"secret.txt", bytes(range(16)), flags=0x04 | 0x400, unpacked=7, extra=bytes(8)) +
          rar4_file(b"after.txt", b"after\n") +
          rar4_end())
    write(os.path.join(out, "enc5.rar"), RAR5_MARK + rar5_main() +
          rar5_file(b"plain.txt", b"plain\n") +
          rar5_file(b"secret.txt", bytes(range(16)), unpacked=7, extra=rar5_encryption_record()) +
          rar5_file(b"after.txt", b"after\n") +
          rar5_end())
    # Compressed entries we cannot prove here: one declaring a 4 GiB
    # dictionary (method 3, dictionary bits 15), one whose data is noise.
    write(os.path.join(out, "bigdict5.rar"), RAR5_MARK + rar5_main() +
          rar5_file(b"huge.bin", bytes(64), unpacked=1 << 20, compression=3 << 7 | 15 << 10) +
          rar5_file(b"after.txt", b"after\n") + rar5_end())
    write(os.path.join(out, "noise5.rar"), RAR5_MARK + rar5_main() +
          rar5_file(b"noise.bin", bytes((i * 37 + 11) & 0xFF for i in range(512)), unpacked=4096,
                    compression=3 << 7) + rar5_end())
    # 64-bit sizes in a RAR 4 header: a 5 GiB file (its data is not here;
    # only the catalogue reads this one).
    write(os.path.join(out, "big4.rar"), RAR4_MARK + rar4_archive_header() +
          rar4_file(b"huge.bin", b"0123456789", big=True, unpacked=5 << 30, crc_value=0) + rar4_end())
    # A self-extractor: the archive behind a stub of 20 KiB.
    write(os.path.join(out, "sfx5.exe"), b"MZ" + bytes(20478) + RAR5_MARK + rar5_main() +
          rar5_file(b"alpha.txt", ALPHA) + rar5_end())
    write(os.path.join(out, "henc4.rar"), RAR4_MARK + rar4_archive_header(0x0080) + bytes(range(64)))
    write(os.path.join(out, "henc5.rar"), RAR5_MARK +
          rar5_block(4, 0, vint(0) + vint(1) + bytes([15]) + bytes(16) + bytes(12)) + bytes(range(64)))
    # Names that try to leave the output folder, and links (never made).
    write(os.path.join(out, "traverse4.rar"), RAR4_MARK + rar4_archive_header() +
          rar4_file(b"..\\..\\evil4.txt", b"evil\n") +
          rar4_file(b"\\abs4.txt", b"abs\n") +
          rar4_file(b"ok4.txt", b"ok\n") +
          rar4_end())
    write(os.path.join(out, "traverse5.rar"), RAR5_MARK + rar5_main() +
          rar5_file(b"../../evil5.txt", b"evil\n") +
          rar5_file(b"a/../../x5.txt", b"x\n") +
          rar5_file(b"ok5.txt", b"ok\n") +
          rar5_end())
    # File headers padded behind their fields (and behind the extra area),
    # and a padded main header (which libarchive 3.6 cannot read).
    write(os.path.join(out, "pad5.rar"), RAR5_MARK + rar5_main() +
          rar5_file(b"padded.txt", b"padded\n", padding=7,
                    extra=rar5_time_record(UNIX_TIME + 3600)) +
          rar5_file(b"plain.txt", b"plain\n", padding=3) +
          rar5_end())
    write(os.path.join(out, "padmain5.rar"), RAR5_MARK + rar5_main(padding=5) +
          rar5_file(b"plain.txt", b"plain\n") + rar5_end())
    # Modification times only in the file-time record: Unix seconds, Unix
    # with nanoseconds, a Windows file time.
    write(os.path.join(out, "time5.rar"), RAR5_MARK + rar5_main() +
          rar5_file(b"unix.txt", b"u\n", fixed_time=False, extra=rar5_time_record(T_UNIX)) +
          rar5_file(b"nanos.txt", b"n\n", fixed_time=False, extra=rar5_time_record(T_NANOS, nanos=500000000)) +
          rar5_file(b"windows.txt", b"w\n", fixed_time=False, extra=rar5_time_record(T_WINDOWS, windows=True)) +
          rar5_end())
    # RAR 4's extended time: the modification time one second past its
    # (even) DOS time, plus a fraction of 0x123456 * 100 ns.
    ext_time = struct.pack("<H", 0x8000 | 0x4000 | 0x3000 | 0x0000) + bytes([0x56, 0x34, 0x12])
    write(os.path.join(out, "time4.rar"), RAR4_MARK + rar4_archive_header() +
          rar4_file(b"odd.txt", b"odd\n", flags=0x1000, extra=ext_time, dos_time=T4_DOS) +
          rar4_end())
    # A damaged compressed entry between good ones.
    write(os.path.join(out, "badmid5.rar"), RAR5_MARK + rar5_main() +
          rar5_file(b"before.txt", b"before\n") +
          rar5_file(b"noise.bin", bytes((i * 37 + 11) & 0xFF for i in range(512)), unpacked=4096,
                    compression=3 << 7) +
          rar5_file(b"after1.txt", b"after one\n") +
          rar5_file(b"after2.txt", b"after two\n") +
          rar5_end())
    write(os.path.join(out, "link4.rar"), RAR4_MARK + rar4_archive_header() +
          rar4_file(b"link", b"/etc/passwd", host=3, attr=0o120777) +
          rar4_file(b"ok.txt", b"ok\n") +
          rar4_end())
    redirection = vint(1) + vint(0) + vint(11) + b"/etc/passwd"  # Unix symlink to /etc/passwd
    write(os.path.join(out, "link5.rar"), RAR5_MARK + rar5_main() +
          rar5_file(b"link", b"", attr=0o120777,
                    extra=vint(len(redirection) + 1) + vint(5) + redirection) +
          rar5_file(b"ok.txt", b"ok\n") +
          rar5_end())


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
