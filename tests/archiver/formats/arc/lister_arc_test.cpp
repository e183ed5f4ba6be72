// The lister over ARC archives made by arc and over PAK archives with nested
// folders made by make_arc.py, field by field against nomarch -lv and lsar -j;
// and damaged headers.
#include <gtest/gtest.h>

#include "tests/archiver/formats/arc/arc_fixtures.h"
#include "tests/archiver/formats/lister/lister_fixtures.h"

using namespace vornix;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Unpacks a DOS date and time: from the top bit down 7 bits of year since 1980, 4 of month, 5 of
// day, 5 of hour, 6 of minute. 0x5A316420, the stamp arctest::Entry writes, gives "2025-01-17
// 12:33". The low five bits hold the seconds and are dropped, since the peers' dates end at the
// minute.
std::string DateText(uint32_t dos) {
    char s[32];
    std::snprintf(s, sizeof s, "%04u-%02u-%02u %02u:%02u", (dos >> 25) + 1980, (dos >> 21) & 15, (dos >> 16) & 31,
                  (dos >> 11) & 31, (dos >> 5) & 63);
    return s;
}

// Dates are compared as text, so a local zone or daylight saving must not shift them. tzset makes
// the C library take the new TZ; the setting stays for the rest of the process.
void FixZone() {
    setenv("TZ", "UTC", 1);
    tzset();
}

// Entries are matched by position, not by name, so all three listings must have the same order and
// length. The size checks are ASSERTs because the loop indexes each listing with the same i.
TEST(ArcLister, MatchesNomarchAndLsar) {
    REQUIRE_PEER("arc");
    REQUIRE_PEER("nomarch");
    REQUIRE_PEER("lsar");
    FixZone();
    TempDir dir;
    arctest::MakeInputs(dir / "src");
    const fs::path archive = dir / "t.arc";
    // The first entry (empty.txt) is stored, which is how the detection
    // knows an ARC archive.
    const auto made = testsupport::Run({"arc", "a", archive.string(), "empty.txt", "skew.bin", "small.txt", "text.txt",
                                        "random.bin"},
                                       dir / "src");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const auto nomarch = arctest::Nomarch(archive);
    const auto lsar = arctest::Lsar(archive);
    const auto l = listertest::List(archive);
    ASSERT_TRUE(l.result);
    EXPECT_TRUE(l.errors.empty());
    ASSERT_EQ(l.entries.size(), 5u);
    ASSERT_EQ(nomarch.size(), 5u);
    ASSERT_EQ(lsar.size(), 5u);
    // Summed from the lister's own entries, whose sizes the loop ties to the peers, so the
    // reported totals are checked against confirmed figures.
    int64_t packed = 0, unpacked = 0;
    for (size_t i = 0; i < lsar.size(); ++i) {
        SCOPED_TRACE(lsar[i].name);
        const auto& e = l.entries[i];
        EXPECT_EQ(e.name, lsar[i].name);
        EXPECT_EQ(e.name, nomarch[i].name);
        EXPECT_EQ(e.packed, lsar[i].packed);
        EXPECT_EQ(e.packed, nomarch[i].packed);
        EXPECT_EQ(e.unpacked, lsar[i].unpacked);
        EXPECT_EQ(e.crc, lsar[i].crc);
        EXPECT_EQ(e.crc, nomarch[i].crc);
        EXPECT_EQ(e.method, lsar[i].method);
        EXPECT_EQ(e.method, nomarch[i].method);
        // The header has no attribute field (see arctest::Entry), so the lister supplies the value
        // itself: 32, the DOS archive bit.
        EXPECT_EQ(e.attr, 32u);
        EXPECT_EQ(DateText(e.dos), lsar[i].date);
        EXPECT_EQ(DateText(e.dos), nomarch[i].date);
        packed += e.packed;
        unpacked += e.unpacked;
    }
    EXPECT_EQ(l.numFiles, 5);
    EXPECT_EQ(l.packTotal, packed);
    EXPECT_EQ(l.unpackTotal, unpacked);
}

// DEEP lies inside SUB, and entries follow each "end", so the prefix must shrink one level at a
// time: after.txt still belongs to SUB, last.txt to the top. The expected names come from lsar.
TEST(ArcLister, PakFoldersGiveTheirEntriesTheFolderPrefix) {
    REQUIRE_PEER("python3");
    REQUIRE_PEER("lsar");
    FixZone();
    TempDir dir;
    arctest::MakeInputs(dir / "src");
    struct Case {
        const char* first;  // the first entry's method decides ARC or PAK
        // 16 is the DOS directory bit.
        uint32_t folderAttr;
    };
    // Folders are listed as folders in both.
    for (const Case c : {Case{"2", 16u}, Case{"10", 16u}}) {
        SCOPED_TRACE(c.first);
        const fs::path archive = dir / (std::string("f") + c.first + ".arc");
        const auto made = arctest::Generate(archive,
                                            {std::string(c.first) + ":top.txt=small.txt", "dir:SUB",
                                             "3:runs.txt=runs.txt", "dir:DEEP", "6:text.txt=text.txt", "end",
                                             "2:after.txt=small.txt", "end", "2:last.txt=small.txt"},
                                            dir / "src");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const auto lsar = arctest::Lsar(archive);
        const auto l = listertest::List(archive);
        ASSERT_TRUE(l.result);
        EXPECT_TRUE(l.errors.empty());
        ASSERT_EQ(l.entries.size(), lsar.size());
        for (size_t i = 0; i < lsar.size(); ++i) {
            SCOPED_TRACE(lsar[i].name);
            const auto& e = l.entries[i];
            EXPECT_EQ(e.name, lsar[i].name);
            EXPECT_EQ(e.unpacked, lsar[i].unpacked);
            EXPECT_EQ(e.method, lsar[i].method);
            // Folders are compared by name, unpacked size, method and attribute; packed size and
            // CRC are compared for files alone.
            if (e.name.back() == '/') {
                EXPECT_EQ(e.attr, c.folderAttr);
            } else {
                EXPECT_EQ(e.packed, lsar[i].packed);
                EXPECT_EQ(e.crc, lsar[i].crc);
                EXPECT_EQ(e.attr, 32u);
            }
        }
        // The five files; SUB and DEEP are listed but not counted.
        EXPECT_EQ(l.numFiles, 5);
    }
}

TEST(ArcLister, DamageEndsTheWalk) {
    struct Case {
        const char* what;
        std::string archive;
        // Entries listed before the walk stops.
        size_t entries;
        std::vector<int> errors;
    };
    std::string lying = arctest::Entry(2, "b", "abc", "abc");
    // Byte 15 is the low byte of the packed size, behind the marker, the method and 13 name bytes.
    // The size goes from 3 to 64, though only 3 data bytes follow.
    lying[15] = char(0x40);
    // Each archive starts with a sound entry, which must still be listed. A wrong marker or a
    // stray folder end stops the walk silently, while a header that is cut short (12 bytes end
    // inside the name) or claims too much data reports 25114.
    const Case cases[] = {
        {"second marker missing", arctest::Entry(2, "a", "abc", "abc") + "X" + arctest::Entry(2, "b", "d", "d"), 1,
         {}},
        {"packed size past the file", arctest::Entry(2, "a", "abc", "abc") + lying, 1, {25114}},
        {"cut-off header", arctest::Entry(2, "a", "abc", "abc") + arctest::Entry(2, "b", "d", "d").substr(0, 12), 1,
         {25114}},
        {"end of an unopened folder", arctest::Entry(2, "a", "abc", "abc") + std::string("\x1A\x1F", 2) +
                                          arctest::Entry(2, "b", "d", "d"),
         1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        testsupport::WriteFile(dir / "t.arc", c.archive);
        const auto l = listertest::List(dir / "t.arc");
        EXPECT_EQ(l.entries.size(), c.entries);
        EXPECT_EQ(l.errors, c.errors);
    }
}

}  // namespace
