#pragma once
// Peer-made gzip-family files for the gzip suites (reader, catalogue,
// writer, and the tester and search suites): gzip, ncompress and python3
// run at test time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace testgzip {

namespace fs = std::filesystem;

// Text with repeats, long enough for several deflate blocks.
inline std::string Text(size_t n, uint32_t seed = 1) {
    static const char* words[] = {"member", "header", "trailer", "name", "crc", "deflate", "the", "of", "gzip"};
    std::string s;
    uint32_t x = seed;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        s += words[(x >> 16) % 9];
        s += (x >> 8) % 9 == 0 ? '\n' : ' ';
    }
    s.resize(n);
    return s;
}

// Writes `data` to dir/name and runs `gzip <options> -c name`; the result
// goes to dir/gzName. Returns its path.
inline fs::path GzipFile(const fs::path& dir, const std::string& name, const std::string& data,
                         const std::vector<std::string>& options, const std::string& gzName) {
    testsupport::WriteFile(dir / name, data);
    std::vector<std::string> argv = {"gzip", "-f", "-k"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(name);
    const auto r = testsupport::Run(argv, dir);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    if (name + ".gz" != gzName) fs::rename(dir / (name + ".gz"), dir / gzName);
    fs::remove(dir / name);
    return dir / gzName;
}

// `compress -b<bits>` of `data`, renamed to zName.
inline fs::path CompressFile(const fs::path& dir, const std::string& data, unsigned bits, const std::string& zName) {
    testsupport::WriteFile(dir / "compress.in", data);
    const auto r = testsupport::Run({"compress", "-f", "-b" + std::to_string(bits), "compress.in"}, dir);
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 2) << r.output;
    fs::rename(dir / "compress.in.Z", dir / zName);
    return dir / zName;
}

// One member built by python3's zlib with the given header fields:
// FEXTRA bytes, FNAME, FCOMMENT, FHCRC, the text flag and extra flags.
struct MemberSpec {
    std::string data;
    std::string extra;     // FEXTRA payload; empty: no FEXTRA
    std::string name;      // FNAME; empty: none
    std::string comment;   // FCOMMENT; empty: none
    bool headerCrc = false;
    bool textFlag = false;
    unsigned mtime = 0;
};

inline std::string PythonMember(const MemberSpec& m) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "data", m.data);
    testsupport::WriteFile(dir / "extra", m.extra);
    testsupport::WriteFile(dir / "name", m.name);
    testsupport::WriteFile(dir / "comment", m.comment);
    const std::string script = R"(
import struct, sys, zlib
d = open('data', 'rb').read(); extra = open('extra', 'rb').read()
name = open('name', 'rb').read(); comment = open('comment', 'rb').read()
hcrc, text, mtime = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
flags = (1 if text else 0) | (2 if hcrc else 0) | (4 if extra else 0) | (8 if name else 0) | (16 if comment else 0)
h = b'\x1f\x8b\x08' + bytes([flags]) + struct.pack('<I', mtime) + b'\x00\x03'
if extra: h += struct.pack('<H', len(extra)) + extra
if name: h += name + b'\x00'
if comment: h += comment + b'\x00'
if hcrc: h += struct.pack('<H', zlib.crc32(h) & 0xffff)
c = zlib.compressobj(6, zlib.DEFLATED, -15)
body = c.compress(d) + c.flush()
open('out', 'wb').write(h + body + struct.pack('<II', zlib.crc32(d), len(d) & 0xffffffff))
)";
    testsupport::WriteFile(dir / "make.py", script);
    const auto r = testsupport::Run({"python3", "make.py", std::to_string(m.headerCrc), std::to_string(m.textFlag),
                                     std::to_string(m.mtime)},
                                    dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return testsupport::ReadFile(dir / "out");
}

}  // namespace testgzip
