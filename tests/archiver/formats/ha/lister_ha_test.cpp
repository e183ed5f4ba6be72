// The HA catalogue over archives from make_ha.py (beside this file): names
// with their folders, sizes, CRC-32 and the stored Unix dates.
#include <gtest/gtest.h>

#include "archiver/codecs/crc.h"
#include "tests/archiver/formats/lister/lister_fixtures.h"

using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// The generator runs with a temporary folder as its current one, so the script is named from the
// source tree and not relative to that folder.
const fs::path kGenerator = fs::path(VORNIX_SOURCE_DIR) / "tests/archiver/formats/ha/make_ha.py";

// Packs a date into the high 16 bits and a time into the low 16, in DOS form. Seconds are halved,
// so an odd one is lost. 2025-01-17 12:33:00 gives 5A31 for the date and 6420 for the time,
// together 0x5A316420. Fields are not range-checked, and one too large would spill into its
// neighbour.
uint32_t DosOf(int y, int mo, int d, int h, int mi, int s) {
    return uint32_t((y - 1980) << 25 | mo << 21 | d << 16 | h << 11 | mi << 5 | s / 2);
}

TEST(HaLister, ListsNamesSizesCrcAndDates) {
    REQUIRE_PEER("python3");
    // The expected dates are written in UTC, so the zone is pinned to keep the machine's own
    // setting from shifting them. It stays set for the rest of the process.
    setenv("TZ", "UTC", 1);
    tzset();
    TempDir dir;
    const std::string text = testsupport::WordText(5000, 2);
    const std::string bin = testsupport::RandomBytes(777, 3);
    testsupport::WriteFile(dir / "text.txt", text);
    testsupport::WriteFile(dir / "bin", bin);
    testsupport::WriteFile(dir / "empty", "");
    const auto made = testsupport::Run({"python3", kGenerator.string(), (dir / "t.ha").string(),
                                        "readme.txt=text.txt@1737117180",  // 2025-01-17 12:33:00
                                        "docs/deep/data.bin=bin@946684800",  // 2000-01-01 00:00:00
                                        "empty.txt=empty@1000000000"},        // 2001-09-09 01:46:40
                                       dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const auto l = listertest::List(dir / "t.ha");
    ASSERT_TRUE(l.result);
    EXPECT_TRUE(l.errors.empty());
    struct Want {
        const char* name;
        const std::string* data;
        uint32_t dos;
    };
    // The table holds pointers to the contents, so even the empty file needs a named string that
    // outlives it.
    const std::string none;
    const Want want[] = {
        {"readme.txt", &text, DosOf(2025, 1, 17, 12, 33, 0)},
        {"docs/deep/data.bin", &bin, DosOf(2000, 1, 1, 0, 0, 0)},
        {"empty.txt", &none, DosOf(2001, 9, 9, 1, 46, 40)},
    };
    // Must stop the test on a mismatch, since the loop below indexes the entries by the table's
    // size.
    ASSERT_EQ(l.entries.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(want[i].name);
        const auto& e = l.entries[i];
        EXPECT_EQ(e.name, want[i].name);
        EXPECT_EQ(e.unpacked, int64_t(want[i].data->size()));
        // The members are stored with method 0, so packed and unpacked sizes are equal.
        EXPECT_EQ(e.packed, int64_t(want[i].data->size()));
        EXPECT_EQ(e.crc, vornix::Crc32Of(want[i].data->data(), want[i].data->size()));
        EXPECT_EQ(e.dos, want[i].dos);
        EXPECT_EQ(e.method, 0);
        EXPECT_EQ(e.attr, 32u);
    }
    EXPECT_EQ(l.numFiles, 3);
    EXPECT_EQ(l.unpackTotal, int64_t(text.size() + bin.size()));
}

TEST(HaLister, CutOffArchivesEndTheWalk) {
    REQUIRE_PEER("python3");
    TempDir dir;
    testsupport::WriteFile(dir / "a", std::string(300, 'a'));
    ASSERT_EQ(testsupport::Run({"python3", kGenerator.string(), (dir / "t.ha").string(), "a.txt=a@1000000000",
                                "b.txt=a@1000000000"},
                               dir.path())
                  .exitCode,
              0);
    const std::string whole = testsupport::ReadFile(dir / "t.ha");
    // The cuts run from the first bytes to inside the last member's data. Two stored members of
    // 300 bytes keep the archive well above 100 bytes, so the subtraction cannot wrap.
    for (size_t cut : {size_t(10), size_t(30), whole.size() / 2, whole.size() - 100}) {
        SCOPED_TRACE(cut);
        testsupport::WriteFile(dir / "cut.ha", whole.substr(0, cut));
        const auto l = listertest::List(dir / "cut.ha");
        // Only an upper bound is asserted: a cut may leave fewer entries, but must not invent any
        // or keep the walk from returning.
        EXPECT_LE(l.entries.size(), 2u);
    }
}

}  // namespace
