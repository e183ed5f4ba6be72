/*
 * Checks running CRC-32 and CRC-16 updates against fixed values, zlib and Python run as a child
 * process. A CRC-32 running value starts at all ones and is complemented by the caller at the end,
 * while Crc32Of returns the finished value; CRC-16 starts at zero and needs no final step. The
 * early tests go through the default entry points, the later ones name a Crc32Path so that each
 * implementation is compared with zlib by itself. The x86-64 test at the end reads the processor's
 * features directly and checks which path gets chosen.
 */
#include "archiver/codecs/crc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::RandomBytes;

namespace {

// CRC-16/ARC computed bit by bit by python, as an independent oracle.
const char* kPyCrc16 =
    "import sys\n"
    "c=0\n"
    "for b in open(sys.argv[1],'rb').read():\n"
    "    c^=b\n"
    "    for _ in range(8): c=(c>>1)^0xA001 if c&1 else c>>1\n"
    "print(c)\n";

// A bad exit code only records a failure, so execution still reaches std::stoul, which throws if
// the output does not start with a number. The newline that print adds is ignored by stoul.
uint32_t PyValue(const std::vector<std::string>& argv) {
    auto r = testsupport::Run(argv);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return uint32_t(std::stoul(r.output));
}

}  // namespace

TEST(Crc, PublishedCheckValues) {
    const std::string digits = "123456789";
    uint32_t c = 0xFFFFFFFFu;
    UpdateCrc32(digits.data(), digits.size(), c);
    EXPECT_EQ(~c, 0xCBF43926u);
    uint32_t c16 = 0;
    UpdateCrc16(digits.data(), digits.size(), c16);
    EXPECT_EQ(c16, 0xBB3Du);
    EXPECT_EQ(Crc32Of(digits.data(), digits.size()), 0xCBF43926u);
}

TEST(Crc, RandomBuffersMatchPythonAndZlib) {
    REQUIRE_PEER("python3");
    testsupport::TempDir dir;
    // Size 0 must leave both running values untouched, and 7, 8 and 9 lie around an eight-byte
    // step.
    for (size_t size : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(4095), size_t(100003)}) {
        std::string data = RandomBytes(size, uint32_t(size * 31 + 7));
        auto path = dir / ("buf" + std::to_string(size));
        testsupport::WriteFile(path, data);
        uint32_t expected32 =
            PyValue({"python3", "-c", "import sys,zlib;print(zlib.crc32(open(sys.argv[1],'rb').read()))",
                     path.string()});
        EXPECT_EQ(Crc32Of(data.data(), data.size()), expected32) << size;
        EXPECT_EQ(Crc32Of(data.data(), data.size()),
                  uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()))));
        uint32_t c16 = 0;
        UpdateCrc16(data.data(), data.size(), c16);
        EXPECT_EQ(c16, PyValue({"python3", "-c", kPyCrc16, path.string()})) << size;
    }
}

TEST(Crc, ChunkedUpdatesEqualOneUpdate) {
    std::string data = RandomBytes(10000, 5);
    uint32_t whole = 0xFFFFFFFFu, parts = 0xFFFFFFFFu;
    UpdateCrc32(data.data(), data.size(), whole);
    // The steps go 1, 4, 13, 40, 121, 364, 92 and so on. Adding 1 after the modulo keeps the step
    // between 1 and 1001, so it cannot become zero and stall the loop.
    for (size_t off = 0, step = 1; off < data.size(); off += step, step = step * 3 % 1001 + 1)
        UpdateCrc32(data.data() + off, std::min(step, data.size() - off), parts);
    EXPECT_EQ(whole, parts);
    uint32_t b = 0xFFFFFFFFu;
    for (char ch : data) b = Crc32Byte(uint8_t(ch), b);
    EXPECT_EQ(b, whole);
}

TEST(Crc, FoldingPathAgreesWithTheTable) {
    // Lengths around the folding thresholds and the 16-byte tail, at every
    // alignment, from running values other than the usual start.
    std::string data = RandomBytes(5000, 99);
    // The largest read is offset 15 plus 4984 bytes, ending at 4999, just inside the 5000-byte
    // buffer. A longer length here needs a larger buffer.
    for (size_t align = 0; align < 16; ++align)
        for (size_t len : {size_t(255), size_t(256), size_t(257), size_t(271), size_t(319), size_t(320),
                           size_t(1024), size_t(4095), size_t(4984)}) {
            for (uint32_t start : {0xFFFFFFFFu, 0u, 0x12345678u}) {
                uint32_t a = start, b = start;
                UpdateCrc32(data.data() + align, len, a);
                UpdateCrc32Table(data.data() + align, len, b);
                ASSERT_EQ(a, b) << "align " << align << " len " << len;
            }
        }
#if defined(__x86_64__)
    // Every x86-64 machine this runs on has carry-less multiply; the check
    // keeps the comparison above from testing the table against itself.
    EXPECT_TRUE(Crc32HasClmul());
#endif
}

namespace {

constexpr Crc32Path kPaths[] = {Crc32Path::Table, Crc32Path::Clmul128, Crc32Path::Vpclmul256, Crc32Path::Vpclmul512};

const char* PathName(Crc32Path path) {
    switch (path) {
        case Crc32Path::Table: return "table";
        case Crc32Path::Clmul128: return "clmul128";
        case Crc32Path::Vpclmul256: return "vpclmul256";
        case Crc32Path::Vpclmul512: return "vpclmul512";
    }
    return "?";
}

// zlib's crc32 does both complements itself, so this is a finished value and is compared with ~c,
// not with c.
uint32_t ZlibCrc(const uint8_t* p, size_t n) { return uint32_t(crc32(0, p, uInt(n))); }

}  // namespace

TEST(Crc, EveryPathMatchesZlibAtEveryLengthAndAlignment) {
    // Every length 0..4096 from a start that walks through every offset
    // within a cache line, and every alignment at lengths around the
    // register widths and thresholds of the folding paths.
    const std::string random = RandomBytes(4096 + 128, 2024);
    const auto* data = reinterpret_cast<const uint8_t*>(random.data());
    for (Crc32Path path : kPaths) {
        SCOPED_TRACE(PathName(path));
        for (size_t len = 0; len <= 4096; ++len) {
            // 7 and 64 share no factor, so 64 consecutive lengths visit all 64 offsets; length 10,
            // for example, starts at 70 % 64 = 6. The last byte read is below 63 + 4096, within
            // the 128 spare bytes of the buffer.
            const size_t off = (len * 7) % 64;
            uint32_t c = 0xFFFFFFFFu;
            UpdateCrc32Using(path, data + off, len, c);
            ASSERT_EQ(~c, ZlibCrc(data + off, len)) << "len " << len << " offset " << off;
        }
        for (size_t off = 0; off < 64; ++off)
            for (size_t len : {size_t(127), size_t(128), size_t(255), size_t(256), size_t(257), size_t(271),
                               size_t(383), size_t(511), size_t(512), size_t(527), size_t(767), size_t(1023),
                               size_t(1024), size_t(1040), size_t(4096)}) {
                // A running value other than the start one, as for a buffer
                // in the middle of a stream.
                const uint32_t before = ZlibCrc(data, off);
                // Complementing a finished CRC gives back the running value, so the update
                // continues as if the first `off` bytes had just been processed. The expected
                // value therefore covers `off + len` bytes from the start of the data. At offset 0
                // this is the usual all-ones start.
                uint32_t c = ~before;
                UpdateCrc32Using(path, data + off, len, c);
                ASSERT_EQ(~c, ZlibCrc(data, off + len)) << "len " << len << " offset " << off;
            }
    }
}

TEST(Crc, EveryPathMatchesZlibOnLongBuffersInPieces) {
    const std::string random = RandomBytes((size_t(1) << 20) + 77, 7);
    const auto* data = reinterpret_cast<const uint8_t*>(random.data());
    const uint32_t expected = ZlibCrc(data, random.size());
    for (Crc32Path path : kPaths) {
        SCOPED_TRACE(PathName(path));
        uint32_t whole = 0xFFFFFFFFu;
        UpdateCrc32Using(path, data, random.size(), whole);
        EXPECT_EQ(~whole, expected);
        // Pieces of changing odd sizes, so that every piece starts misaligned.
        uint32_t parts = 0xFFFFFFFFu;
        // The steps run 1, 8, 43, 218, 1093, 5468, 27343, 66717, so one running value passes
        // through tiny pieces as well as pieces far above the folding thresholds.
        for (size_t off = 0, step = 1; off < random.size(); off += step, step = (step * 5 + 3) % 70001)
            UpdateCrc32Using(path, data + off, std::min(step, random.size() - off), parts);
        EXPECT_EQ(~parts, expected);
    }
}

#if defined(__x86_64__)
#include <cpuid.h>

TEST(Crc, WidestPathTheProcessorHasIsChosen) {
    // Read the processor's features here on our own, so that a mistake in
    // the detection cannot leave a wide path untested without anyone noticing.
    unsigned a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(__get_cpuid(1, &a, &b, &c, &d));
    const bool pclmul = (c & bit_PCLMUL) != 0;
    const bool osxsave = (c & bit_OSXSAVE) != 0;
    uint64_t xcr0 = 0;
    // xgetbv raises an invalid-opcode fault unless the system has enabled OSXSAVE, so it runs only
    // behind this check. Otherwise xcr0 stays 0 and both wide paths are expected to be
    // unavailable.
    if (osxsave) {
        uint32_t lo = 0, hi = 0;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        xcr0 = uint64_t(hi) << 32 | lo;
    }
    // Having the instructions is not enough: the system must also save the wide registers. Mask
    // 0x6 covers the SSE and AVX state, and 0xE6 adds the three AVX-512 state bits.
    const bool ymmSaved = (xcr0 & 0x6) == 0x6, zmmSaved = (xcr0 & 0xE6) == 0xE6;
    // __get_cpuid_count leaves its outputs alone when leaf 7 does not exist, so clearing them
    // makes those features read as absent instead of reusing the bits of leaf 1.
    a = b = c = d = 0;
    __get_cpuid_count(7, 0, &a, &b, &c, &d);
    const bool vpclmul = (c & bit_VPCLMULQDQ) != 0;
    const bool avx2 = (b & bit_AVX2) != 0;
    const bool avx512 = (b & bit_AVX512F) != 0 && (b & bit_AVX512VL) != 0;

    EXPECT_EQ(Crc32PathAvailable(Crc32Path::Clmul128), pclmul);
    EXPECT_EQ(Crc32PathAvailable(Crc32Path::Vpclmul256), pclmul && vpclmul && avx2 && ymmSaved);
    EXPECT_EQ(Crc32PathAvailable(Crc32Path::Vpclmul512), pclmul && vpclmul && avx512 && zmmSaved);
    // Widest first: the first available path wins, with the table as the fallback that needs no
    // processor feature.
    const Crc32Path best = Crc32PathAvailable(Crc32Path::Vpclmul512)   ? Crc32Path::Vpclmul512
                           : Crc32PathAvailable(Crc32Path::Vpclmul256) ? Crc32Path::Vpclmul256
                           : Crc32PathAvailable(Crc32Path::Clmul128)   ? Crc32Path::Clmul128
                                                                       : Crc32Path::Table;
    EXPECT_EQ(Crc32BestPath(), best);
    std::printf("CRC-32 path on this processor: %s\n", PathName(best));
}
#endif
