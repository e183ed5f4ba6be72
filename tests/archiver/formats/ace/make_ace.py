#!/usr/bin/env python3
"""Writes ACE archives for the ACE reader's and the catalogue's tests, from
the published layout of the ACE headers (no ACE writer runs on Linux).

usage: make_ace.py OUT.ace [options] SPEC...
  SPEC is one of
    NAME=FILE      a file entry NAME (folders with '/') holding FILE's bytes,
                   stored (compression type 0)
    NAME=PACKED@ORIGINAL:TYPE:QUALITY:BITS
                   the packed stream PACKED taken as it is, with the sizes
                   and the CRC of ORIGINAL, compression TYPE (1 ACE 1.0,
                   2 ACE 2.0), QUALITY (0-4) and dictionary BITS (10-22)
    NAME/          a folder entry
  Options before the specs:
    --lz77             file entries are compressed with ACE 1.0's LZ77 by the
                       codec tests' encoder (tests/archiver/codecs/ace_encode.py)
    --dict-bits N      its dictionary bits (10-22, default 15)
    --store NAME       the entry NAME stays stored all the same
    --solid            the main header and every file header after the first
                       say "solid": one encoder runs over all entries, stored
                       ones joining its dictionary
    --volume-size N    volumes of at most N bytes each: OUT.ace, OUT.c00,
                       OUT.c01 ... (a file's data is split between them)
    --password NAME    the entry NAME carries the password flag (its bytes
                       are scrambled, as no ACE cipher is written here)
    --attr NAME=HEX    the attributes of the entry NAME (default 20, folders 10)
    --bad-crc NAME     the entry NAME carries a CRC its data does not have
    --host N           the host byte of the main header (0 MS-DOS, 2 Win32,
                       3 Unix); names are OEM (code page 850) for 0 and 2
    --version N        the version needed to extract (10 or 20)
    --damage KIND      spoils the first file header: size0 (header size 0),
                       namepast (name length past the header), dictbits
                       (dictionary bits 25), headercrc (a wrong header CRC),
                       bigpacked (packed size past the end of the file),
                       truncate (the last volume ends inside the data of its
                       last entry)
    --sfx N            N bytes of a stub ("MZ" and zeros) in front of the main
                       header; ACE self-extractors are found from 17000 on

Headers: every header is CRC (2), size (2), then `size` bytes from the type
on. The CRC is the low half of ACE's CRC-32 register over those bytes, and a
file's CRC is the register itself: the CRC-32 of the data without the final
complement. unace 1.2 takes a file header only when at least four bytes
follow the name inside it, so every file header ends with four zero bytes.
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "codecs"))

DOS_TIME = (2024 - 1980) << 25 | 5 << 21 | 17 << 16 | 13 << 11 | 45 << 5 | 30 // 2

FLAG_ADDSIZE = 0x0001
MAIN_MULTIVOLUME = 0x0800
MAIN_SOLID = 0x8000
FILE_CONT_PREV = 0x1000
FILE_CONT_NEXT = 0x2000
FILE_PASSWORD = 0x4000
FILE_SOLID = 0x8000


def ace_crc(data):
    """ACE's CRC-32: the register after the data, not complemented."""
    return (~zlib.crc32(data)) & 0xFFFFFFFF


def block(body, crc_fix=0):
    return struct.pack("<HH", (ace_crc(body) ^ crc_fix) & 0xFFFF, len(body)) + body


def main_header(flags, version, host, volume):
    body = struct.pack("<BH", 0, flags) + b"**ACE**"
    body += bytes([version, 20, host, volume & 0xFF]) + struct.pack("<I", DOS_TIME) + b"\0" * 8
    body += b"\0"  # the length of the (empty) AV string
    return block(body)


def file_header(entry, flags, packed, *, name_len=None, dict_override=None, crc_fix=0, size0=False):
    tech = entry["type"] | entry["quality"] << 8
    bits = entry["bits"] if dict_override is None else dict_override
    tech |= ((bits - 10) & 0x0F) << 16
    name = entry["stored"]
    n = len(name) if name_len is None else name_len
    body = struct.pack("<BHIIIIIIHH", 1, flags | FLAG_ADDSIZE, packed, entry["size"], DOS_TIME, entry["attr"],
                       entry["crc"], tech, 0, n) + name + b"\0" * 4
    if size0:
        return struct.pack("<HH", ace_crc(body) & 0xFFFF, 0) + body
    return block(body, crc_fix)


def parse_args(argv):
    opts = {"lz77": False, "dictbits": 15, "store": set(), "solid": False, "volume": 0, "password": set(), "host": 2, "version": 10, "damage": None, "sfx": 0,
            "attr": {}, "badcrc": set()}
    i = 0
    while i < len(argv) and argv[i].startswith("--"):
        o = argv[i]
        if o in ("--solid", "--lz77"):
            opts[o[2:]] = True
            i += 1
            continue
        val = argv[i + 1]
        if o == "--dict-bits":
            opts["dictbits"] = int(val)
        elif o == "--store":
            opts["store"].add(val)
        elif o == "--volume-size":
            opts["volume"] = int(val)
        elif o == "--password":
            opts["password"].add(val)
        elif o == "--attr":
            name, value = val.split("=", 1)
            opts["attr"][name] = int(value, 16)
        elif o == "--bad-crc":
            opts["badcrc"].add(val)
        elif o == "--host":
            opts["host"] = int(val)
        elif o == "--version":
            opts["version"] = int(val)
        elif o == "--damage":
            opts["damage"] = val
        elif o == "--sfx":
            opts["sfx"] = int(val)
        else:
            raise SystemExit("unknown option " + o)
        i += 2
    return opts, argv[i:]


def stored_name(name, host):
    text = name.replace("/", "\\")
    return text.encode("cp850") if host in (0, 2) else text.encode("utf-8")


def make_entries(specs, opts):
    entries = []
    for spec in specs:
        if spec.endswith("/"):
            name = spec[:-1]
            # The CRC of no data, which is what unace checks a folder against.
            entries.append({"name": name, "data": b"", "size": 0, "crc": ace_crc(b""), "attr": 0x10, "type": 0,
                            "quality": 0, "bits": 10})
            continue
        name, src = spec.split("=", 1)
        if "@" in src:
            packed_file, rest = src.split("@", 1)
            original, kind, quality, bits = rest.rsplit(":", 3)
            raw = open(original, "rb").read()
            data = open(packed_file, "rb").read()
            entries.append({"name": name, "data": data, "size": len(raw), "crc": ace_crc(raw), "attr": 0x20,
                            "type": int(kind), "quality": int(quality), "bits": int(bits)})
            continue
        raw = open(src, "rb").read()
        entries.append({"name": name, "data": raw, "size": len(raw), "crc": ace_crc(raw), "attr": 0x20,
                        "type": 0, "quality": 0, "bits": 10})
    encoder = None
    for e in entries:
        if not opts["lz77"] or e["attr"] & 0x10 or e["type"] != 0:
            continue
        import ace_encode
        if encoder is None or not opts["solid"]:
            encoder = ace_encode.Lz77Encoder(opts["dictbits"])
        if e["name"] in opts["store"]:
            if opts["solid"] and e["data"]:
                encoder.append_history(e["data"])
            e["bits"] = opts["dictbits"]
            continue
        e["data"] = encoder.encode(e["data"])
        e.update(type=1, quality=2, bits=opts["dictbits"])
    for e in entries:
        e["stored"] = stored_name(e["name"], opts["host"])
        e["encrypted"] = e["name"] in opts["password"]
        e["attr"] = opts["attr"].get(e["name"], e["attr"])
        if e["name"] in opts["badcrc"]:
            e["crc"] ^= 0x00010000
        if e["encrypted"]:
            e["data"] = bytes(b ^ 0xA5 for b in e["data"])
    return entries


def write_archive(out, entries, opts):
    multi = opts["volume"] > 0
    main_flags = (MAIN_MULTIVOLUME if multi else 0) | (MAIN_SOLID if opts["solid"] else 0)
    volumes = [bytearray(b"MZ" + b"\0" * (opts["sfx"] - 2) if opts["sfx"] else b"")]
    volumes[0] += main_header(main_flags, opts["version"], opts["host"], 0)
    damage = opts["damage"]
    first = True
    for index, e in enumerate(entries):
        data = e["data"]
        cont_prev = False
        while True:
            flags = (FILE_SOLID if opts["solid"] and index > 0 else 0) | (FILE_PASSWORD if e["encrypted"] else 0)
            if cont_prev:
                flags |= FILE_CONT_PREV
            head_len = len(file_header(e, flags, 0))
            part = data
            if multi and len(volumes[-1]) + head_len + len(data) > opts["volume"]:
                # A volume ends inside a file's data (at least one byte of it
                # stays here), so the next volume always goes on with a part.
                room = opts["volume"] - len(volumes[-1]) - head_len
                part = data[:max(room, 1)]
            more = len(part) < len(data)
            if more:
                flags |= FILE_CONT_NEXT
            kw = {}
            if first and damage == "size0":
                kw["size0"] = True
            elif first and damage == "namepast":
                kw["name_len"] = len(e["stored"]) + 200
            elif first and damage == "dictbits":
                kw["dict_override"] = 25
            elif first and damage == "headercrc":
                kw["crc_fix"] = 0x5A5A
            packed = len(part) + (1 << 20 if first and damage == "bigpacked" else 0)
            volumes[-1] += file_header(e, flags, packed, **kw) + part
            first = False
            data = data[len(part):]
            if not more:
                break
            volumes.append(bytearray(main_header(main_flags, opts["version"], opts["host"], len(volumes))))
            cont_prev = True
    if damage == "truncate":
        last = entries[-1]
        volumes[-1] = volumes[-1][:len(volumes[-1]) - max(1, len(last["data"]) // 2)]
    stem = out[:-4] if out.lower().endswith(".ace") else out
    names = [out] + ["%s.c%02d" % (stem, k - 1) for k in range(1, len(volumes))]
    for name, body in zip(names, volumes):
        with open(name, "wb") as f:
            f.write(bytes(body))
    return names


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    out = argv[1]
    opts, specs = parse_args(argv[2:])
    write_archive(out, make_entries(specs, opts), opts)


if __name__ == "__main__":
    main(sys.argv)
