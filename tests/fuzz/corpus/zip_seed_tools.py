"""What the zip seed scripts of the fuzz targets share: building an archive
with a peer tool, and the "PL" form of a plain zip."""
import os
import struct
import subprocess
import tempfile
import zlib

SEPARATOR = b"=VOLUME="  # fuzz_support.h's kPartSeparator


def peer_zip(argv, files):
    """Runs a peer in a fresh folder holding `files`; returns out.zip."""
    with tempfile.TemporaryDirectory() as d:
        for name, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(d, name)), exist_ok=True)
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)
        subprocess.run(argv + ["out.zip"] + sorted(files), cwd=d, check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(d, "out.zip"), "rb") as f:
            return f.read()


# The header cipher of "PL" archives: the traditional cipher started from
# the header keys for every record, running on into the name behind it.
def crc_step(crc, b):
    crc ^= b
    for _ in range(8):
        crc = (crc >> 1) ^ (0xEDB88320 if crc & 1 else 0)
    return crc


def header_encrypt(plain):
    k = [0x564F524E, 0x49581A2B, 0x48445231]
    out = bytearray()
    for p in plain:
        t = (k[2] | 2) & 0xFFFF
        out.append(p ^ (((t * (t ^ 1)) >> 8) & 0xFF))
        k[0] = crc_step(k[0], p)
        k[1] = ((k[1] + (k[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        k[2] = crc_step(k[2], k[1] >> 24)
    return bytes(out)


def with_pl_headers(data):
    """Rewrites every local, central and end record of a zip without data
    descriptors in the "PL" form; extra fields and comments stay plain."""
    out = bytearray(data)
    pos = 0
    while pos + 4 <= len(out):
        sig = bytes(out[pos:pos + 4])
        if sig == b"PK\x03\x04":
            n, extra = struct.unpack_from("<HH", out, pos + 26)
            size = struct.unpack_from("<I", out, pos + 18)[0]
            out[pos + 4:pos + 30 + n] = header_encrypt(out[pos + 4:pos + 30 + n])
            out[pos + 1] = ord("L")
            pos += 30 + n + extra + size
        elif sig == b"PK\x01\x02":
            n, extra, comment = struct.unpack_from("<HHH", out, pos + 28)
            out[pos + 4:pos + 46 + n] = header_encrypt(out[pos + 4:pos + 46 + n])
            out[pos + 1] = ord("L")
            pos += 46 + n + extra + comment
        elif sig == b"PK\x05\x06":
            out[pos + 4:pos + 22] = header_encrypt(out[pos + 4:pos + 22])
            out[pos + 1] = ord("L")
            break
        else:
            raise ValueError("unexpected record at %d" % pos)
    return bytes(out)


# A set of two parts as split writers lay it out: the span marker, a stored
# entry whose data runs on into the last part, and the directory and end
# record on the last part.
def two_part_set():
    data = bytes(range(256)) * 2
    crc = zlib.crc32(data) & 0xFFFFFFFF
    name = b"span.bin"
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, 0, 0, 0x21, crc, len(data), len(data),
                        len(name), 0) + name
    first = b"PK\x07\x08" + local + data[:200]
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 10, 10, 0, 0, 0, 0x21, crc, len(data), len(data),
                          len(name), 0, 0, 0, 0, 0x20, 4) + name
    last = data[200:]
    end = struct.pack("<IHHHHIIH", 0x06054B50, 1, 1, 1, 1, len(central), len(last), 0)
    return [first, last + central + end]
