// TUnLha on hostile inputs the fuzz targets turned up: each must end after a
// bounded amount of work. The bound is judged by the bytes the reader hands
// to its output, never by a clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archiver/formats/lha/unlha.h"
#include "rtl/le.h"
#include "tests/archiver/codecs/lzh_fixtures.h"
#include "tests/archiver/formats/lha/lha_fixtures.h"

using namespace vornix;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

struct Outcome {
    int64_t written = 0;
    int ends = 0;
    int passed = 0;
};

// Extracts the archive into a block of memory larger than any bound here,
// so what the decoders produced can be counted.
Outcome TestIntoStream(const std::string& archive) {
    TempDir dir;
    WriteFile(dir / "a.lzh", archive);
    TUnLha z;
    z.SetArchiveFile((dir / "a.lzh").string());
    z.FileSpec.Add("*");
    std::vector<uint8_t> memory(32 << 20);
    z.SetOutputMemory(memory.data(), int64_t(memory.size()));
    Outcome o;
    z.OnEnd = [&o](rtl::TObject*, const String&, bool pass) {
        ++o.ends;
        o.passed += pass ? 1 : 0;
    };
    z.ExtractTo(output_kind::kMemory);
    o.written = int64_t(memory.size()) - z.OutputCapacity;
    return o;
}

// A level-0 entry whose header claims `unpacked` bytes over `packed`.
std::string Claiming(const std::string& method, const std::string& packed, uint32_t unpacked) {
    std::string a = lhatest::Level0Entry(method, "big.bin", "", packed);
    rtl::PutLE32(reinterpret_cast<uint8_t*>(a.data() + 11), unpacked);
    // The header sum covers the size field just changed.
    uint8_t sum = 0;
    for (size_t i = 2; i < size_t(2 + uint8_t(a[0])); ++i) sum = uint8_t(sum + uint8_t(a[i]));
    a[1] = char(sum);
    return a + '\0';
}

}  // namespace

// An -lh1- entry claiming nearly 4 GiB over a few packed bytes (or none):
// once the packed bytes are spent the adaptive decoder would otherwise go on
// turning zero bits into symbols, one tree walk each, for up to 16 MiB. It
// now stops within what the bits it still held could give, and the entry
// fails.
TEST(UnLhaFuzzRegress, Lh1ClaimingHugeSizeStopsSoonAfterItsData) {
    struct Case {
        const char* name;
        std::string packed;
    };
    const Case cases[] = {
        {"no packed bytes", ""},
        {"three packed bytes", std::string("\x12\x34\x56", 3)},
        {"zero packed bytes", std::string(40, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = TestIntoStream(Claiming("-lh1-", c.packed, 0xFFFFFF00u));
        EXPECT_EQ(o.ends, 1);
        EXPECT_EQ(o.passed, 0);
        EXPECT_LE(o.written, 128 * 1024);
    }
}

// The bound leaves sound -lh1- data alone: an entry longer than the bytes
// the decoder hands over at a time still comes out whole.
TEST(UnLhaFuzzRegress, Lh1BoundKeepsSoundEntriesWhole) {
    const std::string data = testsupport::WordText(200000, 11);
    testlzh::Lh1Encoder enc;
    const std::string packed = enc.Encode(data);
    const Outcome o = TestIntoStream(lhatest::Level0Entry("-lh1-", "a.txt", data, packed) + '\0');
    EXPECT_EQ(o.ends, 1);
    EXPECT_EQ(o.passed, 1);
    EXPECT_EQ(o.written, int64_t(data.size()));
}
