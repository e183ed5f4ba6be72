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
