#!/usr/bin/env python3
"""A small ACE writer for tests: an ACE 1.0 LZ77 encoder and a wrapper that
puts its streams (or stored data) into a minimal .ace archive.

unace 1.2b accepts and extracts what this writes byte for byte; the codec
tests check that before they trust a stream (see ace_decode_test.cpp).

Functions (import this file, or run it; see `usage` at the bottom):

  ace_crc32(data, crc=0xFFFFFFFF) -> int
      ACE's CRC-32: the reflected 0xEDB88320 register, started at all ones
      and stored WITHOUT the final inversion (file CRCs and header CRCs).
  header_crc(body) -> int
      The 16-bit header check: the low half of ace_crc32 over the header
      bytes behind the size field.

  class Lz77Encoder(dict_bits=15, block_symbols=0x7FFF, literals_only=False,
                    max_chain=48, use_cache=True)
      encode(data) -> bytes
          One entry's packed stream (ACE 1.0 LZ77, technical type 1). The
          encoder keeps its history and its recent-distance cache between
          calls, so consecutive calls make the entries of a solid archive;
          call reset() (or make a new encoder) for a non-solid entry. The
          recent-distance cache starts empty for every entry, solid or not.
      append_history(data)
          A stored entry of a solid archive: its bytes join the dictionary.
      Streams are padded to whole 32-bit words, as the bit reader takes them.

  type_code_stream() -> bytes
      A block whose main tree holds only the ACE 2.0 type code, then that
      symbol (an ACE 1.0 decoder must refuse it).

  class Entry(name, data=b'', method='lz77', dict_bits=15, is_dir=False,
              attributes=None, dos_time=..., flags=0, block_symbols=0x7FFF,
              literals_only=False, packed=None, crc=None, tech_type=None)
      One file header and its data. method: 'store' or 'lz77'. `packed`
      forces the packed bytes (hand-built or damaged streams, ACE 2.0 data),
      `crc` forces the stored CRC, `tech_type` the technical-information
      type byte (0 stored, 1 LZ77, 2 blocked).

  make_archive(entries, solid=False, volume=0, main_flags=0,
               ver_extract=10) -> (bytes, [EntryInfo])
      A main header and the entries' file headers with their data. With
      `solid` one encoder runs over all entries (the main header and every
      file header after the first carry the solid flag 0x8000). EntryInfo
      gives each entry's data offset, packed and unpacked size, the stored
      CRC, the technical type and dictionary bits, and whether it is solid.

  self_check(folder) -> [problems]
      Has unace extract an archive of each kind above and compares.

  make_volumes(entries, split_at, ...) -> [bytes, bytes]
      A two-volume set: the packed data of the entry that crosses `split_at`
      is cut in two; the first part's header carries 0x2000 (continued in
      the next volume), the second's 0x1000 (continued from the previous);
      the main header of both carries 0x0800 (multi-volume) and the volume
      number.

File header layout written here (little-endian): CRC16, header size, type 1,
flags (bit 0 always: the packed size is present), packed size, unpacked
size, DOS date and time, attributes, CRC-32, technical information (type,
quality, dictionary bits - 10 as a 16-bit parameter), 2 reserved bytes, the
name length and the name, then 4 zero bytes: unace 1.2b refuses a file header
of bit 0 whose size does not reach 4 bytes past the name.
"""
import struct
import sys
import zlib

MAX_MAIN_WIDTH = 11
MAX_LEN_WIDTH = 11
MAX_PRE_WIDTH = 7
NUM_MAIN = 284          # 256 literals, 4 recent distances, 23 distance widths, the ACE 2.0 type code
NUM_LEN = 255
MAX_DIST_AT_LEN2 = 255
MAX_DIST_AT_LEN3 = 8191


def ace_crc32(data, crc=0xFFFFFFFF):
    return zlib.crc32(bytes(data), crc ^ 0xFFFFFFFF) ^ 0xFFFFFFFF


def header_crc(body):
    return ace_crc32(body) & 0xFFFF


class BitWriter:
    """Bits go most significant first into 32-bit words stored little-endian."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, width):
        for i in range(width - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 32:
                self.out += struct.pack('<I', self.acc)
                self.acc = 0
                self.n = 0

    def finish(self):
        if self.n:
            self.out += struct.pack('<I', (self.acc << (32 - self.n)) & 0xFFFFFFFF)
            self.acc = 0
            self.n = 0
        return bytes(self.out)


def _sort_range(keys, org, left, right):
    # Descending partition sort; the order it leaves among equal widths fixes
    # which code each symbol gets, so encoder and decoder must share it.
    zl, zr = left, right
    pivot = keys[right]
    while True:
        while keys[zl] > pivot:
            zl += 1
        while keys[zr] < pivot:
            zr -= 1
        if zl <= zr:
            keys[zl], keys[zr] = keys[zr], keys[zl]
            org[zl], org[zr] = org[zr], org[zl]
            zl += 1
            zr -= 1
        if not zl < zr:
            break
    if left < zr:
        if left < zr - 1:
            _sort_range(keys, org, left, zr)
        elif keys[left] < keys[zr]:
            keys[left], keys[zr] = keys[zr], keys[left]
            org[left], org[zr] = org[zr], org[left]
    if right > zl:
        if zl < right - 1:
            _sort_range(keys, org, zl, right)
        elif keys[zl] < keys[right]:
            keys[zl], keys[right] = keys[right], keys[zl]
            org[zl], org[right] = org[right], org[zl]


def make_codes(widths, max_width):
    """The codes a decoder derives from `widths`: {symbol: (code, width)}.
    Shorter codes come first; the partition sort orders equal widths. A tree
    of fewer than two symbols gets one symbol of width 1 (code 0)."""
    n = len(widths)
    keys = list(widths)
    org = list(range(n))
    if n > 1:
        _sort_range(keys, org, 0, n - 1)
    used = sum(1 for k in keys if k)
    codes = {}
    if used < 2:
        return {org[0]: (0, 1)}
    c = 0
    for i in range(used - 1, -1, -1):
        w = keys[i]
        codes[org[i]] = (c >> (max_width - w), w)
        c += 1 << (max_width - w)
    assert c <= 1 << max_width
    return codes


def huffman_widths(freqs, limit):
    """Code widths for the frequencies, none longer than `limit`."""
    import heapq
    freqs = list(freqs)
    while True:
        items = [(f, i) for i, f in enumerate(freqs) if f > 0]
        widths = [0] * len(freqs)
        if len(items) == 0:
            return widths
        if len(items) == 1:
            widths[items[0][1]] = 1
            return widths
        heap = [(f, k, [i]) for k, (f, i) in enumerate(items)]
        heapq.heapify(heap)
        k = len(heap)
        while len(heap) > 1:
            f1, _, s1 = heapq.heappop(heap)
            f2, _, s2 = heapq.heappop(heap)
            for i in s1 + s2:
                widths[i] += 1
            heapq.heappush(heap, (f1 + f2, k, s1 + s2))
            k += 1
        if max(widths) <= limit:
            return widths
        freqs = [(f + 1) // 2 if f else 0 for f in freqs]


def write_widths(bw, widths, max_width):
    """Transmits a tree: the count, the width range, the width tree and the
    delta-coded widths with runs of unchanged widths. Returns the codes the
    decoder will derive."""
    widths = list(widths)
    used = [i for i, w in enumerate(widths) if w]
    if len(used) < 2:
        # One symbol (or none): it decodes with one bit whatever its width.
        sym = used[0] if used else 0
        widths = [0] * len(widths)
        widths[sym] = 1
        used = [sym]
    last = max(used)
    widths = widths[:last + 1]
    nz = [w for w in widths if w]
    lo = min(nz) - 1
    up = max(nz) - lo + 1
    stored = [w - lo if w else 0 for w in widths]
    deltas = [stored[0]] + [(stored[i] - stored[i - 1]) % up for i in range(1, len(stored))]
    # Width-tree symbols: 0 .. up-1 a delta, up a run of 4..19 zero deltas.
    syms = []
    i = 0
    while i < len(deltas):
        if deltas[i] == 0:
            j = i
            while j < len(deltas) and deltas[j] == 0 and j - i < 19:
                j += 1
            if j - i >= 4:
                syms.append((up, j - i - 4))
                i = j
                continue
        syms.append((deltas[i], None))
        i += 1
    freq = [0] * (up + 1)
    for s, _ in syms:
        freq[s] += 1
    pre = huffman_widths(freq, MAX_PRE_WIDTH)
    if sum(1 for w in pre if w) < 2:
        only = [s for s, f in enumerate(freq) if f][0]
        pre = [0] * (up + 1)
        pre[only] = 1
    pcodes = make_codes(pre, MAX_PRE_WIDTH)
    bw.put(last, 9)
    bw.put(lo, 4)
    bw.put(up, 4)
    for w in pre:
        bw.put(w, 3)
    for s, run in syms:
        code, w = pcodes[s]
        bw.put(code, w)
        if run is not None:
            bw.put(run, 4)
    return make_codes(widths, max_width)


class Lz77Encoder:
    def __init__(self, dict_bits=15, block_symbols=0x7FFF, literals_only=False, max_chain=48, use_cache=True,
                 max_distance=None):
        assert 10 <= dict_bits <= 22
        assert 1 <= block_symbols <= 0x7FFF
        self.dict_bits = dict_bits
        self.block_symbols = block_symbols
        self.literals_only = literals_only
        self.max_chain = max_chain
        self.use_cache = use_cache
        self.max_distance = max_distance or (1 << dict_bits)
        self.reset()

    def reset(self):
        self.history = bytearray()
        self.cache = [0, 0, 0, 0]   # distance - 1, newest first
        self.chains = {}

    @staticmethod
    def _base_new(v):
        return 2 + (v > MAX_DIST_AT_LEN2) + (v > MAX_DIST_AT_LEN3)

    def _insert(self, pos):
        h = self.history
        if pos + 1 < len(h):
            self.chains.setdefault(h[pos] | h[pos + 1] << 8, []).append(pos)

    def _tokens(self, data):
        h = self.history
        start = len(h)
        h += data
        end = len(h)
        toks = []
        pos = start
        # Positions of earlier entries are already in the chains; the last
        # one of the previous entry lacked its second byte until now.
        if start:
            self._insert(start - 1)
        while pos < end:
            best_len, best_tok = 0, None
            if not self.literals_only:
                limit = end - pos
                # Recent distances first: they cost no distance bits.
                if self.use_cache:
                    for idx, v in enumerate(self.cache):
                        d = v + 1
                        if d > pos:
                            continue
                        base = 2 if idx < 2 else 3
                        maxl = min(254 + base, limit)
                        n = 0
                        while n < maxl and h[pos + n] == h[pos + n - d]:
                            n += 1
                        if n >= base and n > best_len:
                            best_len, best_tok = n, ('rep', idx, n)
                if pos + 1 < end:
                    cands = self.chains.get(h[pos] | h[pos + 1] << 8, [])
                    tried = 0
                    for cand in reversed(cands):
                        d = pos - cand
                        if d > self.max_distance:
                            break
                        tried += 1
                        if tried > self.max_chain:
                            break
                        v = d - 1
                        base = self._base_new(v)
                        maxl = min(254 + base, limit)
                        if best_len >= maxl:
                            continue
                        n = 0
                        while n < maxl and h[pos + n] == h[cand + n]:
                            n += 1
                        if n >= base and n > best_len + (1 if best_tok and best_tok[0] == 'rep' else 0):
                            best_len, best_tok = n, ('new', v, n)
            if best_tok is None:
                toks.append(('lit', h[pos]))
                self._insert(pos)
                pos += 1
                continue
            if best_tok[0] == 'rep':
                idx = best_tok[1]
                v = self.cache.pop(idx)
                self.cache.insert(0, v)
            else:
                self.cache.pop()
                self.cache.insert(0, best_tok[1])
            toks.append(best_tok)
            for p in range(pos, pos + best_len):
                self._insert(p)
            pos += best_len
        return toks

    def append_history(self, data):
        """A stored entry of a solid archive: its bytes join the dictionary."""
        start = len(self.history)
        self.history += bytes(data)
        for p in range(max(0, start - 1), len(self.history)):
            self._insert(p)

    def encode(self, data):
        # Every entry starts with an empty recent-distance cache, solid or
        # not; only the dictionary carries over.
        self.cache = [0, 0, 0, 0]
        toks = self._tokens(bytes(data))
        bw = BitWriter()
        for b0 in range(0, max(len(toks), 1), self.block_symbols):
            block = toks[b0:b0 + self.block_symbols]
            mfreq = [0] * NUM_MAIN
            lfreq = [0] * NUM_LEN
            for t in block:
                if t[0] == 'lit':
                    mfreq[t[1]] += 1
                elif t[0] == 'rep':
                    mfreq[256 + t[1]] += 1
                    lfreq[t[2] - (2 if t[1] < 2 else 3)] += 1
                else:
                    mfreq[260 + t[1].bit_length()] += 1
                    lfreq[t[2] - self._base_new(t[1])] += 1
            mcodes = write_widths(bw, huffman_widths(mfreq, MAX_MAIN_WIDTH), MAX_MAIN_WIDTH)
            lcodes = write_widths(bw, huffman_widths(lfreq, MAX_LEN_WIDTH), MAX_LEN_WIDTH)
            bw.put(len(block), 15)
            for t in block:
                if t[0] == 'lit':
                    bw.put(*mcodes[t[1]])
                elif t[0] == 'rep':
                    bw.put(*mcodes[256 + t[1]])
                    bw.put(*lcodes[t[2] - (2 if t[1] < 2 else 3)])
                else:
                    v = t[1]
                    c = v.bit_length()
                    bw.put(*mcodes[260 + c])
                    if c >= 2:
                        bw.put(v - (1 << (c - 1)), c - 1)
                    bw.put(*lcodes[t[2] - self._base_new(v)])
        return bw.finish()


def type_code_stream():
    """A block whose main tree holds only the ACE 2.0 type code (283), then
    that symbol: no ACE 1.0 symbol, so an ACE 1.0 decoder must refuse it."""
    bw = BitWriter()
    widths = [0] * NUM_MAIN
    widths[283] = 1
    write_widths(bw, widths, MAX_MAIN_WIDTH)
    write_widths(bw, [1] + [0] * (NUM_LEN - 1), MAX_LEN_WIDTH)
    bw.put(1, 15)
    bw.put(0, 1)
    return bw.finish()


DOS_TIME_2020 = (2020 - 1980) << 25 | 1 << 21 | 1 << 16


class Entry:
    def __init__(self, name, data=b'', method='lz77', dict_bits=15, is_dir=False, attributes=None,
                 dos_time=DOS_TIME_2020, flags=0, block_symbols=0x7FFF, literals_only=False, packed=None,
                 crc=None, tech_type=None, quality=2):
        self.name = name.encode('utf-8') if isinstance(name, str) else bytes(name)
        self.data = bytes(data)
        self.method = 'store' if is_dir else method
        self.dict_bits = dict_bits
        self.is_dir = is_dir
        self.attributes = attributes if attributes is not None else (0x10 if is_dir else 0x20)
        self.dos_time = dos_time
        self.flags = flags
        self.block_symbols = block_symbols
        self.literals_only = literals_only
        self.packed = packed
        self.crc = crc
        self.tech_type = tech_type
        self.quality = quality


class EntryInfo:
    def __init__(self, **kw):
        self.__dict__.update(kw)

    def line(self):
        return '%d %d %d %08x %d %d %d %s' % (self.offset, self.packed_size, self.unpacked_size, self.crc,
                                              self.tech_type, self.dict_bits, int(self.solid),
                                              self.name.decode('utf-8', 'replace'))


def main_header(flags=0, volume=0, ver_extract=10, ver_created=10, host=2, av=b''):
    body = struct.pack('<BH', 0, flags) + b'**ACE**' + bytes([ver_extract, ver_created, host, volume])
    body += struct.pack('<I', DOS_TIME_2020) + bytes(8) + bytes([len(av)]) + av
    return struct.pack('<HH', header_crc(body), len(body)) + body


def file_header(e, packed, unpacked_size, crc, tech_type, flags):
    body = struct.pack('<BHIIIIIBBHHH', 1, flags | 1, len(packed), unpacked_size, e.dos_time, e.attributes, crc,
                       tech_type, e.quality if tech_type else 0, e.dict_bits - 10, 0, len(e.name))
    body += e.name + bytes(4)
    return struct.pack('<HH', header_crc(body), len(body)) + body


def _pack(entries, solid):
    """Packed bytes, tech type, crc and flags of each entry."""
    enc = None
    out = []
    first_solid = True
    for e in entries:
        tech = e.tech_type
        flags = e.flags
        # In a solid archive every entry after the first continues the
        # dictionary, stored ones included.
        is_solid = solid and not first_solid
        first_solid = False
        if e.packed is not None:
            packed = e.packed
            if tech is None:
                tech = 1
        elif e.method == 'store' or e.is_dir:
            packed = e.data
            tech = 0 if tech is None else tech
            if solid and e.data:
                if enc is None:
                    enc = Lz77Encoder(e.dict_bits, e.block_symbols, e.literals_only)
                enc.append_history(e.data)
        else:
            if enc is None or not solid:
                enc = Lz77Encoder(e.dict_bits, e.block_symbols, e.literals_only)
            else:
                enc.block_symbols = e.block_symbols
                enc.literals_only = e.literals_only
            packed = enc.encode(e.data)
            tech = 1 if tech is None else tech
        if solid and is_solid:
            flags |= 0x8000
        crc = e.crc if e.crc is not None else ace_crc32(e.data)
        out.append((packed, tech, crc, flags, is_solid))
    return out


def make_archive(entries, solid=False, volume=0, main_flags=0, ver_extract=10):
    mflags = main_flags | (0x8000 if solid else 0)
    blob = bytearray(main_header(mflags, volume, ver_extract))
    infos = []
    for e, (packed, tech, crc, flags, is_solid) in zip(entries, _pack(entries, solid)):
        blob += file_header(e, packed, len(e.data), crc, tech, flags)
        infos.append(EntryInfo(name=e.name, offset=len(blob), packed_size=len(packed), unpacked_size=len(e.data),
                               crc=crc, tech_type=tech, dict_bits=e.dict_bits, solid=is_solid))
        blob += packed
    return bytes(blob), infos


def make_volumes(entries, split_at, solid=False):
    """Two volumes; the entry whose packed data crosses `split_at` bytes of
    the first volume is cut there."""
    packs = _pack(entries, solid)
    vols = [bytearray(main_header(0x0800 | (0x8000 if solid else 0), 0)),
            bytearray(main_header(0x0800 | (0x8000 if solid else 0), 1))]
    v = 0
    for e, (packed, tech, crc, flags, _) in zip(entries, packs):
        if v == 0:
            room = split_at - len(vols[0])
            hdr_len = len(file_header(e, packed, len(e.data), crc, tech, flags))
            if room - hdr_len < len(packed):
                cut = max(0, room - hdr_len)
                vols[0] += file_header(e, packed[:cut], len(e.data), crc, tech, flags | 0x2000)
                vols[0] += packed[:cut]
                vols[1] += file_header(e, packed[cut:], len(e.data), crc, tech, flags | 0x1000)
                vols[1] += packed[cut:]
                v = 1
                continue
        vols[v] += file_header(e, packed, len(e.data), crc, tech, flags)
        vols[v] += packed
    return [bytes(vols[0]), bytes(vols[1])]


def self_check(folder):
    """Has unace extract archives of every kind this file writes (stored and
    LZ77 entries, folders, an empty file, a non-ASCII name, several blocks,
    a solid chain through a stored entry, a two-volume set) and compares the
    files byte for byte. Returns a list of problems (empty when all agree)."""
    import os
    import random
    import subprocess
    rnd = random.Random(17)
    noise = bytes(rnd.getrandbits(8) for _ in range(4000))
    text = b''.join(b'line %d of the self check, with words that repeat\n' % (i % 23) for i in range(400))
    sets = {
        'plain': ([Entry('dir1', is_dir=True), Entry('dir1\\a.txt', text), Entry('empty.txt', b''),
                   Entry('stored.bin', noise, method='store'), Entry('caf\xe9.txt'.encode('cp850'), b'non-ascii'),
                   Entry('blocks.txt', text, block_symbols=50, dict_bits=10), Entry('dir2\\sub', is_dir=True)], False),
        'solid': ([Entry('s1.txt', text[:5000], dict_bits=12), Entry('s2.bin', noise[:700], method='store'),
                   Entry('s3.txt', noise[:700] + text[2000:6000]), Entry('s4.txt', b'')], True),
    }
    problems = []

    def extract(name, blobs, entries):
        base = os.path.join(folder, name)
        out = os.path.join(base, 'x')
        os.makedirs(out)
        names = [name + '.ace'] + ['%s.c%02d' % (name, i) for i in range(len(blobs) - 1)]
        for n, b in zip(names, blobs):
            with open(os.path.join(base, n), 'wb') as f:
                f.write(b)
        r = subprocess.run(['unace', 'x', '-y', os.path.join('..', names[0])], cwd=out, capture_output=True)
        if r.returncode != 0 or b'CRC-check error' in r.stdout:
            problems.append('%s: unace says %r' % (name, r.stdout[-300:]))
        for e in entries:
            p = os.path.join(out.encode(), e.name.replace(b'\\', b'/'))
            if e.is_dir:
                if not os.path.isdir(p):
                    problems.append('%s: folder %r missing' % (name, e.name))
                continue
            # unace writes names as stored (OEM bytes).
            if not os.path.exists(p) or open(p, 'rb').read() != e.data:
                problems.append('%s: %r differs' % (name, e.name))

    for name, (entries, solid) in sets.items():
        blob, _ = make_archive(entries, solid=solid)
        extract(name, [blob], entries)
    vol_entries = [Entry('v1.bin', noise), Entry('v2.txt', text[:3000]), Entry('v3.txt', b'tail')]
    extract('volumes', make_volumes(vol_entries, 2500), vol_entries)
    return problems


usage = """usage:
  ace_encode.py archive OUT.ace [options] NAME=FILE ...
      options (apply to the entries after them): --solid (whole archive),
      --dict-bits N, --block-symbols N, --literals-only, --store, --lz77,
      --dir NAME (a folder entry)
      Prints one line per entry: data offset, packed size, unpacked size,
      stored CRC (hex), technical type, dictionary bits, solid flag, name.
  ace_encode.py stream OUT.bin IN [--dict-bits N] [--block-symbols N] [--literals-only]
      The bare packed stream of one non-solid entry.
  ace_encode.py selfcheck FOLDER
      Runs self_check in FOLDER (empty, writable); exit 0 when unace agrees.
"""


def _main(argv):
    if len(argv) == 2 and argv[0] == 'selfcheck':
        problems = self_check(argv[1])
        for p in problems:
            print(p)
        return 1 if problems else 0
    if len(argv) < 3:
        sys.stderr.write(usage)
        return 2
    cmd, out = argv[0], argv[1]
    opts = {'dict_bits': 15, 'block_symbols': 0x7FFF, 'literals_only': False, 'method': 'lz77'}
    solid = False
    entries = []
    args = argv[2:]
    i = 0
    src = None
    while i < len(args):
        a = args[i]
        if a == '--solid':
            solid = True
        elif a == '--dict-bits':
            i += 1
            opts['dict_bits'] = int(args[i])
        elif a == '--block-symbols':
            i += 1
            opts['block_symbols'] = int(args[i])
        elif a == '--literals-only':
            opts['literals_only'] = True
        elif a == '--store':
            opts['method'] = 'store'
        elif a == '--lz77':
            opts['method'] = 'lz77'
        elif a == '--dir':
            i += 1
            entries.append(Entry(args[i], is_dir=True))
        elif cmd == 'archive':
            name, path = a.split('=', 1)
            entries.append(Entry(name, open(path, 'rb').read(), **opts))
        else:
            src = a
        i += 1
    if cmd == 'stream':
        enc = Lz77Encoder(opts['dict_bits'], opts['block_symbols'], opts['literals_only'])
        open(out, 'wb').write(enc.encode(open(src, 'rb').read()))
        return 0
    if cmd != 'archive':
        sys.stderr.write(usage)
        return 2
    blob, infos = make_archive(entries, solid=solid)
    open(out, 'wb').write(blob)
    for info in infos:
        print(info.line())
    return 0


if __name__ == '__main__':
    sys.exit(_main(sys.argv[1:]))
