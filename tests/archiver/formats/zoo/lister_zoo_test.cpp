// The lister over a ZOO archive from make_zoo.py (every method, a deleted
// entry, long names in folders, comments) field by field against lsar -j;
// and damaged chains.
#include <gtest/gtest.h>

#include "rtl/le.h"
#include "tests/archiver/formats/lister/lister_fixtures.h"
#include "tests/archiver/formats/zoo/zoo_fixtures.h"

using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Checks the ZOO lister two ways: against lsar on a complete archive, and against expected entry
// counts and error numbers on damaged ones. The lsar comparison pairs entries by position, so both
// must report them in archive order. DateText turns the packed DOS date and time into lsar's text
// form, dropping the seconds because the fixture cuts lsar's date after the minutes. The damage
// cases patch four bytes at offsets read from a small generated archive.
std::string DateText(uint32_t dos) {
    char s[32];
    std::snprintf(s, sizeof s, "%04u-%02u-%02u %02u:%02u", (dos >> 25) + 1980, (dos >> 21) & 15, (dos >> 16) & 31,
                  (dos >> 11) & 31, (dos >> 5) & 63);
    return s;
}

TEST(ZooLister, MatchesLsar) {
    REQUIRE_PEER("python3");
    REQUIRE_PEER("lsar");
    // lsar inherits this zone as a child process, and tzset applies it here, so a local offset
    // cannot shift the compared times.
    setenv("TZ", "UTC", 1);
    tzset();
    TempDir dir;
    zootest::MakeInputs(dir / "src");
    const fs::path archive = dir / "t.zoo";
    const auto made = zootest::Generate(archive, zootest::StandardSpecs(), dir / "src");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const auto lsar = zootest::Lsar(archive);
    const auto l = listertest::List(archive);
    ASSERT_TRUE(l.result);
    EXPECT_TRUE(l.errors.empty());
    // StandardSpecs names ten entries and deletes gone.txt, which leaves nine.
    ASSERT_EQ(lsar.size(), 9u);
    ASSERT_EQ(l.entries.size(), lsar.size());
    // Summed from the listed entries, to hold the lister's own totals to them.
    int64_t packed = 0, unpacked = 0;
    for (size_t i = 0; i < lsar.size(); ++i) {
        SCOPED_TRACE(lsar[i].name);
        const auto& e = l.entries[i];
        EXPECT_EQ(e.name, lsar[i].name);
        EXPECT_EQ(e.packed, lsar[i].packed);
        EXPECT_EQ(e.unpacked, lsar[i].unpacked);
        EXPECT_EQ(e.crc, lsar[i].crc);
        EXPECT_EQ(e.method, lsar[i].method);
        EXPECT_EQ(DateText(e.dos), lsar[i].date);
        packed += e.packed;
        unpacked += e.unpacked;
    }
    EXPECT_EQ(l.numFiles, 9);
    EXPECT_EQ(l.packTotal, packed);
    EXPECT_EQ(l.unpackTotal, unpacked);
}

TEST(ZooLister, DamagedChainsEndTheWalk) {
    REQUIRE_PEER("python3");
    TempDir dir;
    zootest::MakeInputs(dir / "src");
    const fs::path base = dir / "base.zoo";
    ASSERT_EQ(zootest::Generate(base, {"1:a.txt=text.txt", "0:b.txt=small.txt"}, dir / "src").exitCode, 0);
    const std::string archive = testsupport::ReadFile(base);
    // The archive header holds the first entry's offset at byte 24 and its negation at byte 28. An
    // entry holds the next entry's offset at byte 6.
    const uint32_t first = rtl::GetLE32(reinterpret_cast<const uint8_t*>(archive.data()) + 24);
    const uint32_t second = rtl::GetLE32(reinterpret_cast<const uint8_t*>(archive.data()) + first + 6);
    auto patched = [&](size_t at, uint32_t value) {
        std::string s = archive;
        rtl::PutLE32(reinterpret_cast<uint8_t*>(s.data()) + at, value);
        return s;
    };
    struct Case {
        const char* what;
        std::string archive;
        size_t entries;
        std::vector<int> errors;
    };
    // The count is what was listed before the walk stopped: a bad second entry leaves 1, a bad
    // archive header 0.
    const Case cases[] = {
        {"sound", archive, 2, {}},
        // The entry itself stands; the chain ends behind it.
        {"second entry points back", patched(second + 6, first), 2, {25114}},
        {"sizes past the file", patched(second + 24, 0x7FFFFFF0), 1, {25114}},
        {"bad tag", patched(second, 0), 1, {25114}},
        {"offsets that do not cancel", patched(28, 1), 0, {25114}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir work;
        testsupport::WriteFile(work / "t.zoo", c.archive);
        const auto l = listertest::List(work / "t.zoo");
        EXPECT_EQ(l.entries.size(), c.entries);
        EXPECT_EQ(l.errors, c.errors);
    }
    // Cut inside its archive header: never a listing that succeeds.
    TempDir work;
    testsupport::WriteFile(work / "t.zoo", archive.substr(0, 30));
    const auto l = listertest::List(work / "t.zoo");
    EXPECT_TRUE(l.entries.empty());
    // Either a failed result or a reported error will do.
    EXPECT_FALSE(l.result && l.errors.empty());
}

}  // namespace
