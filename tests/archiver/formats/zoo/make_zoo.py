#!/usr/bin/env python3
"""Writes ZOO archives for the ZOO suites (no ZOO writer is installed here).

usage: make_zoo.py OUT.zoo [options] SPEC...
  SPEC is METHOD:NAME=FILE: the entry NAME (folders with '/') holds FILE's
  bytes, stored (0) or LZW-coded (1) here. NAME=PACKED@ORIGINAL takes the
  packed stream from PACKED as it is (method 2 always) and the sizes and CRC
  from ORIGINAL.
  Options before the specs:
    --comment TEXT       archive comment
    --entry-comment TEXT comment of every entry
    --delete NAME        the entry NAME is written and marked deleted
    --short              names go in the short-name field only (type-1 entries)
"""
import sys

DATE, TIME = 0x5A31, 0x6420  # 2025-01-17 12:33:00
TAG = 0xFDC4A7DC


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.hold = 0
        self.n = 0

    def put(self, code, width):
        self.hold |= code << self.n
        self.n += width
        while self.n >= 8:
            self.out.append(self.hold & 0xFF)
            self.hold >>= 8
            self.n -= 8

    def done(self):
        if self.n:
            self.out.append(self.hold & 0xFF)
        return bytes(self.out)


def lzw(data):
    """Codes of 9 to 13 bits, least significant bit first; 256 clears, 257
    ends. The width follows the reading side, whose table is one string
    behind the writing side's."""
    bits = Bits()
    state = {}

    def reset():
        state.update(table={}, next=258, width=9, limit=512, read=0)

    def emit(code):
        bits.put(code, state["width"])
        if code in (256, 257):
            return
        state["read"] += 1
        if state["read"] >= 2 and state["dec"] < 8192:
            state["dec"] += 1
            if state["dec"] >= state["limit"] and state["width"] < 13:
                state["width"] += 1
                state["limit"] <<= 1

    reset()
    state["dec"] = 258
    emit(256)
    if data:
        w = data[0]
        for c in data[1:]:
            if (w, c) in state["table"]:
                w = state["table"][(w, c)]
                continue
            emit(w)
            if state["next"] < 8192:
                state["table"][(w, c)] = state["next"]
                state["next"] += 1
            else:
                emit(256)
                reset()
                state["dec"] = 258
            w = c
        emit(w)
    emit(257)
    return bits.done()


def main():
    args = sys.argv[2:]
    comment = b""
    entry_comment = b""
    deleted = set()
    short = False
    specs = []
    while args:
        a = args.pop(0)
        if a == "--comment":
            comment = args.pop(0).encode()
        elif a == "--entry-comment":
            entry_comment = args.pop(0).encode()
        elif a == "--delete":
            deleted.add(args.pop(0))
        elif a == "--short":
            short = True
        else:
            specs.append(a)

    out = bytearray(42)
    entries = []
    for spec in specs:
        kind, rest = spec.split(":", 1)
        name, path = rest.split("=", 1)
        method = int(kind)
        if "@" in path:
            path, original = path.split("@", 1)
            packed = open(path, "rb").read()
            data = open(original, "rb").read()
        else:
            data = open(path, "rb").read()
            packed = data if method == 0 else lzw(data)
        entries.append((method, name, data, packed))

    # Comments and data first, then the directory chain.
    acmt = len(out) if comment else 0
    out += comment
    placed = []
    for method, name, data, packed in entries:
        cpos = len(out) if entry_comment else 0
        out += entry_comment
        dpos = len(out)
        out += packed
        placed.append((method, name, data, packed, dpos, cpos))

    first = len(out)
    for i, (method, name, data, packed, dpos, cpos) in enumerate(placed):
        folder, _, base = name.rpartition("/")
        lname = base.encode() + b"\0"
        dname = folder.encode() + b"\0" if folder else b""
        var = b"" if short else bytes([len(lname), len(dname)]) + lname + dname + bytes(2 + 3 + 1 + 2)
        e = TAG.to_bytes(4, "little") + bytes([1 if short else 2, method])
        nxt_at = len(e)
        e += bytes(4)  # next, filled below
        e += dpos.to_bytes(4, "little") + DATE.to_bytes(2, "little") + TIME.to_bytes(2, "little")
        e += crc16(data).to_bytes(2, "little") + len(data).to_bytes(4, "little") + len(packed).to_bytes(4, "little")
        e += bytes([2, 1, 1 if name in deleted else 0, 0])
        e += cpos.to_bytes(4, "little") + len(entry_comment).to_bytes(2, "little")
        e += (base if short else base[:12]).encode().ljust(13, b"\0")[:13]
        e += len(var).to_bytes(2, "little") + bytes([127]) + bytes(2) + var
        e = bytearray(e)
        e[nxt_at:nxt_at + 4] = (len(out) + len(e)).to_bytes(4, "little")
        out += e
    # The terminating entry: a next offset of 0.
    out += TAG.to_bytes(4, "little") + bytes([2, 0]) + bytes(4) + bytes(58 - 10)

    head = b"ZOO 2.10 Archive.\x1a".ljust(20, b"\0")
    head += TAG.to_bytes(4, "little") + first.to_bytes(4, "little") + ((-first) & 0xFFFFFFFF).to_bytes(4, "little")
    head += bytes([2, 0, 1]) + acmt.to_bytes(4, "little") + len(comment).to_bytes(2, "little") + bytes([0])
    out[0:42] = head
    open(sys.argv[1], "wb").write(bytes(out))


main()
