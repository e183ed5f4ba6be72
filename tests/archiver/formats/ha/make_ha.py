#!/usr/bin/env python3
"""Writes an HA archive of stored entries for the HA catalogue suite (no HA
archiver is installed here).

usage: make_ha.py OUT.ha SPEC...
  SPEC is NAME=FILE@UNIXTIME: the entry NAME (folders with '/', stored with
  HA's 0xFF separator) holds FILE's bytes, stored (method 0, version 2).
  "dir:NAME@UNIXTIME" writes a folder entry (method 14).
"""
import sys
import zlib


def entry(method, path, name, data, stamp):
    h = bytes([0x20 | method])
    h += len(data).to_bytes(4, "little") + len(data).to_bytes(4, "little")
    h += (zlib.crc32(data) & 0xFFFFFFFF).to_bytes(4, "little") + stamp.to_bytes(4, "little")
    h += path + b"\0" + name + b"\0"
    # Machine information: its length, then the Unix mode.
    h += bytes([2]) + (0o644).to_bytes(2, "little")
    return h + data


def split(name):
    folder, _, base = name.rpartition("/")
    path = folder.replace("/", "\xff").encode("latin-1") + (b"\xff" if folder else b"")
    return path, base.encode()


def main():
    specs = sys.argv[2:]
    out = b"HA" + len(specs).to_bytes(2, "little")
    for spec in specs:
        if spec.startswith("dir:"):
            name, stamp = spec[4:].split("@")
            path, base = split(name)
            out += entry(14, path, base, b"", int(stamp))
            continue
        name, rest = spec.split("=", 1)
        path_, stamp = rest.split("@")
        path, base = split(name)
        out += entry(0, path, base, open(path_, "rb").read(), int(stamp))
    open(sys.argv[1], "wb").write(out)


main()
