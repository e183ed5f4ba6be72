#pragma once
// Zip shapes for the fault tests, made at test time: peer tools (zip, 7zz)
// for real archives, python3's zipfile and struct for shapes no tool writes
// (hostile and damaged ones), and a small patcher for fields of a peer's
// archive (method, flags, sizes, CRC, "version made by").
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "rtl/le.h"
#include "tests/support/test_support.h"

namespace zipfixtures {

namespace fs = std::filesystem;

// Writes the shape `shape` to `out` with the python builder below; the
// arguments after the shape name are the shape's own.
inline void PythonShape(const std::string& shape, const fs::path& out, const std::vector<std::string>& args = {}) {
    // One script for every hand-made shape, so each reads as a few lines of
    // struct.pack next to its name.
    static const char* kScript = R"PY(
import struct, sys, zlib
shape, out = sys.argv[1], sys.argv[2]
args = sys.argv[3:]
def crc(b): return zlib.crc32(b) & 0xffffffff
def deflate(b):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(b) + c.flush()
def local(name, method, crc_, csize, usize, flags=0, extra=b'', ver=20):
    return struct.pack('<IHHHHHIIIHH', 0x04034b50, ver, flags, method, 0, 0x21, crc_, csize, usize,
                       len(name), len(extra)) + name + extra
def central(name, method, crc_, csize, usize, offset, flags=0, extra=b'', made=20, attr=0x20):
    return struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, made, 20, flags, method, 0, 0x21, crc_, csize, usize,
                       len(name), len(extra), 0, 0, 0, attr, offset) + name + extra
def end(count, size, offset, total=None):
    return struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count, count if total is None else total, size, offset, 0)
def archive(entries, total=None, dir_offset=None, dir_size=None):
    # entries: dicts with name, data, and optionally method, packed, csize,
    # usize, crc, flags, lextra, cextra, made, lname
    body, cd = b'', b''
    for e in entries:
        packed = e.get('packed', e['data'])
        c = e.get('crc', crc(e['data']))
        cs, us = e.get('csize', len(packed)), e.get('usize', len(e['data']))
        m, f = e.get('method', 0), e.get('flags', 0)
        off = len(body)
        body += local(e.get('lname', e['name']), m, c, cs, us, f, e.get('lextra', b'')) + packed
        cd += central(e['name'], m, c, cs, us, off, f, e.get('cextra', b''), e.get('made', 20))
    n = len(entries)
    return body + cd + end(n, len(cd) if dir_size is None else dir_size,
                           len(body) if dir_offset is None else dir_offset, total)
def unicode_path(header_name, name, good=True):
    c = crc(header_name) ^ (0 if good else 0xffffffff)
    data = struct.pack('<BI', 1, c) + name
    return struct.pack('<HH', 0x7075, len(data)) + data
hello = b'hello, world\n'
if shape == 'names':
    # name bytes (hex), "version made by", flags, then an optional Unicode
    # Path name (hex) and whether its CRC matches.
    raw = bytes.fromhex(args[0]); made = int(args[1]); flags = int(args[2])
    extra = b''
    if len(args) > 3:
        extra = unicode_path(raw, bytes.fromhex(args[3]), args[4] == '1')
    z = archive([dict(name=raw, data=b'hello\n', made=made, flags=flags, lextra=extra, cextra=extra)])
elif shape == 'overlap':
    # One deflated kernel that every central record points at.
    kernel = b'\0' * (1 << 20)
    d = deflate(kernel)
    body = local(b'k0', 8, crc(kernel), len(d), len(kernel)) + d
    cd = b''.join(central(b'k%d' % i, 8, crc(kernel), len(d), len(kernel), 0) for i in range(int(args[0])))
    z = body + cd + end(int(args[0]), len(cd), len(body))
elif shape == 'deflate_overrun':
    # Inflates to 10 MiB, declares 1000 bytes with the CRC of its first 1000.
    data = b'\0' * (10 << 20)
    z = archive([dict(name=b'bomb.bin', data=data, packed=deflate(data), method=8, usize=1000, crc=crc(data[:1000]))])
elif shape == 'stored_sizes':
    # Stored, with an unpacked size that is not the packed one.
    data = b'0123456789' * 10
    z = archive([dict(name=b'stored.bin', data=data, usize=int(args[0]), crc=crc(data[:int(args[0])]))])
elif shape == 'dir_offset_beyond':
    z = archive([dict(name=b'a.txt', data=hello)], dir_offset=1 << 20)
elif shape == 'dir_size_beyond':
    z = archive([dict(name=b'a.txt', data=hello)], dir_size=1 << 30)
elif shape == 'fewer_records':
    z = archive([dict(name=b'a.txt', data=hello)], total=int(args[0]))
elif shape == 'span_broken':
    # A span marker, then a local header cut short with garbage.
    z = b'PK\x07\x08' + b'PK\x03\x04' + b'\x14\x00\xff\xff' + bytes(range(200, 216))
elif shape == 'signature_only':
    # Local signatures in a file of spaces: entries with empty names and
    # sizes of 0x20202020, and no directory.
    rec = b'PK\x03\x04' + b' ' * 22 + b'\0\0\0\0'
    z = (rec + b' ' * 64) * 3
else:
    sys.exit('unknown shape ' + shape)
open(out, 'wb').write(z)
)PY";
    std::vector<std::string> argv{"python3", "-c", kScript, shape, out.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = testsupport::Run(argv);
    ASSERT_EQ(r.exitCode, 0) << shape << ": " << r.output;
}

// Calls `patch` with each local header (central = false) and each central
// header (central = true) of a zip without ZIP64 records, in place.
inline void ForEachHeader(std::string& zip, const std::function<void(uint8_t* header, bool central)>& patch) {
    auto* p = reinterpret_cast<uint8_t*>(zip.data());
    size_t e = zip.size() >= 22 ? zip.size() - 22 : 0;
    while (e > 0 && rtl::GetLE32(p + e) != 0x06054b50u) --e;
    ASSERT_EQ(rtl::GetLE32(p + e), 0x06054b50u) << "no end record";
    const unsigned count = rtl::GetLE16(p + e + 10);
    size_t c = rtl::GetLE32(p + e + 16);
    for (unsigned i = 0; i < count; ++i) {
        ASSERT_EQ(rtl::GetLE32(p + c), 0x02014b50u);
        const size_t local = rtl::GetLE32(p + c + 42);
        ASSERT_EQ(rtl::GetLE32(p + local), 0x04034b50u);
        patch(p + local, false);
        patch(p + c, true);
        c += 46u + rtl::GetLE16(p + c + 28) + rtl::GetLE16(p + c + 30) + rtl::GetLE16(p + c + 32);
    }
}

// Offsets of the fields both headers carry, for `ForEachHeader` patches.
inline size_t FlagsAt(bool central) { return central ? 8 : 6; }
inline size_t MethodAt(bool central) { return central ? 10 : 8; }
inline size_t CrcAt(bool central) { return central ? 16 : 14; }
inline size_t UnpackedAt(bool central) { return central ? 24 : 22; }

// Runs a peer that must succeed.
inline void Peer(const std::vector<std::string>& argv, const fs::path& cwd = {}) {
    const auto r = testsupport::Run(argv, cwd);
    ASSERT_EQ(r.exitCode, 0) << argv[0] << ": " << r.output;
}

}  // namespace zipfixtures
