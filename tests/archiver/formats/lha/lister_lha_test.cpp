// The lister over LHA archives made by jlha in each header level, field by
// field against lsar -j and lhasa -v, and over damaged headers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "archiver/formats/lha/lha_header.h"
#include "tests/archiver/formats/lha/lha_fixtures.h"
#include "tests/archiver/formats/lister/lister_fixtures.h"

using namespace vornix;
using testsupport::TempDir;

namespace {

// Unpacks a DOS date: from the top, 7 bits of years since 1980, 4 of month, 5 of day, 5 of hour, 6
// of minute and 5 of two-second units. 0x5A210000 gives 45, 1 and 1 with no time, so "2025-01-01
// 00:00:00".
std::string DateText(uint32_t dos) {
    char s[32];
    std::snprintf(s, sizeof s, "%04u-%02u-%02u %02u:%02u:%02u", (dos >> 25) + 1980, (dos >> 21) & 15, (dos >> 16) & 31,
                  (dos >> 11) & 31, (dos >> 5) & 63, (dos & 31) * 2);
    return s;
}

// The parameter is the option string handed to jlha.
class LhaListerLevels : public ::testing::TestWithParam<std::string> {};

TEST_P(LhaListerLevels, MatchesLsarAndLhasa) {
    // Comes before jlha packs: a DOS date carries no zone while a level-2 header holds UTC
    // seconds, and under UTC both read as the same clock time.
    lhatest::FixZone();
    TempDir dir;
    const auto archive = lhatest::JlhaArchive(dir.path(), GetParam());
    const auto lsar = lhatest::LsarLha(archive);
    const auto lhasa = lhatest::LhasaList(archive);
    const auto l = listertest::List(archive);
    ASSERT_TRUE(l.result);
    EXPECT_TRUE(l.errors.empty());
    // The loop walks three lists by one index, so their lengths must agree first; it also requires
    // the same entry order in each.
    ASSERT_EQ(l.entries.size(), lsar.size());
    ASSERT_EQ(lhasa.size(), lsar.size());
    int64_t packed = 0, unpacked = 0;
    int files = 0;
    for (size_t i = 0; i < lsar.size(); ++i) {
        SCOPED_TRACE(lsar[i].name);
        const auto& e = l.entries[i];
        EXPECT_EQ(e.name, lsar[i].name);
        EXPECT_EQ(e.name, lhasa[i].name);
        EXPECT_EQ(e.unpacked, lsar[i].unpacked);
        // The lister caps an entry's packed size at its unpacked size: 40 packed bytes for an
        // empty entry would show as 0. The total checked below adds up the uncapped sizes.
        EXPECT_EQ(e.packed, std::min(lsar[i].packed, lsar[i].unpacked));
        EXPECT_EQ(lhasa[i].packed, lsar[i].packed);
        EXPECT_EQ(e.crc, lsar[i].crc);
        EXPECT_EQ(e.crc, lhasa[i].crc);
        // The lister gives the method as the character code of the id's fourth character: "-lh5-"
        // is '5', 53, and "-lhd-" is 'd', 100.
        EXPECT_EQ(e.method, int(uint8_t(lsar[i].method[3])));
        EXPECT_EQ(lhasa[i].method, lsar[i].method);
        // DOS dates keep even seconds.
        EXPECT_EQ(DateText(e.dos).substr(0, 16), lsar[i].date.substr(0, 16));
        // Folder entries are listed but stay out of the file count and both totals.
        if (lsar[i].method != "-lhd-") {
            ++files;
            packed += lsar[i].packed;
            unpacked += lsar[i].unpacked;
        }
    }
    EXPECT_EQ(l.numFiles, files);
    EXPECT_EQ(l.unpackTotal, unpacked);
    EXPECT_EQ(l.packTotal, packed);
}

// The digit after "a" is the header level and the one after "o" the packing method, so the three
// runs also cover -lh5-, -lh6- and -lh7-.
INSTANTIATE_TEST_SUITE_P(Jlha, LhaListerLevels, ::testing::Values("a0o5q", "a1o6q", "a2o7q"));

// A level-2 header whose folder header stands before its name header, and a
// header-CRC header first: the name and folder are found wherever they are.
TEST(LhaLister, Level2NameAndFolderAnywhere) {
    TempDir dir;
    const std::string data = "abc";
    // Byte 0xFF separates folder parts in an LHA header and has to come out as '/'. The folder has
    // no separator at its end, so the lister must supply the one before "n.txt".
    std::string a = lhatest::Level2Entry("-lh0-", std::string("docs\xFFsub", 8), "n.txt", data, data);
    // A zero byte where the next header would start marks the end of the archive.
    a.push_back(0);
    testsupport::WriteFile(dir / "a.lzh", a);
    const auto l = listertest::List(dir / "a.lzh");
    ASSERT_EQ(l.entries.size(), 1u);
    EXPECT_EQ(l.entries[0].name, "docs/sub/n.txt");
    EXPECT_EQ(l.entries[0].unpacked, 3);
}

// Despite its name, cut gets an empty string and builds the whole archive in it.
struct Damage {
    const char* what;
    std::function<void(std::string&)> cut;
};

// Every damaged header ends the walk with 25114 after the sound entries.
TEST(LhaLister, DamagedHeaders) {
    const std::string data = "hello";
    const std::string good = lhatest::Level0Entry("-lh0-", "a.txt", data, data);
    const std::string l2 = lhatest::Level2Entry("-lh0-", "", "b.txt", data, data);
    // Offsets count from the second entry's start: 0 is the header size, 20 the level and, at
    // level 2, 24 the first extended header's size. At level 2 the header size has two bytes, so
    // 0x40 at offset 1 claims at least 16384 bytes.
    const std::vector<Damage> table{
        {"truncated header", [&](std::string& s) { s = good + good.substr(0, 10); }},
        {"header size below 22", [&](std::string& s) { s = good + good; s[good.size()] = 21; }},
        {"level 3", [&](std::string& s) { s = good + good; s[good.size() + 20] = 3; }},
        {"extended header past its header", [&](std::string& s) { s = good + l2; s[good.size() + 24] = char(200); }},
        {"level-2 size past the file", [&](std::string& s) { s = good + l2; s[good.size() + 1] = 0x40; }},
        {"packed size of 4 GiB", [&](std::string& s) {
             s = good + good + std::string(1024, 'x');
             // The packed size stands at offset 7, after two leading bytes and the five of the
             // method id.
             rtl::PutLE32(reinterpret_cast<uint8_t*>(s.data() + good.size() + 7), 0xFFFFFFFFu);
         }},
    };
    for (const auto& d : table) {
        SCOPED_TRACE(d.what);
        TempDir dir;
        std::string s;
        d.cut(s);
        testsupport::WriteFile(dir / "d.lzh", s);
        const auto l = listertest::List(dir / "d.lzh");
        ASSERT_GE(l.entries.size(), 1u);
        EXPECT_EQ(l.entries[0].name, "a.txt");
        ASSERT_FALSE(l.errors.empty());
        EXPECT_EQ(l.errors.back(), 25114);
    }
}

TEST(LhaHeader, MethodIdsAreComparedWhole) {
    TLhaHeader h;
    // Copies the five id characters without the literal's closing zero, and so replaces the whole
    // id left by the round before.
    auto set = [&h](const char* id) { std::memcpy(h.Method, id, 5); };
    for (const char* ok : {"-lh0-", "-lh1-", "-lh4-", "-lh5-", "-lh6-", "-lh7-", "-lhd-", "-lz4-"}) {
        set(ok);
        EXPECT_TRUE(LhaMethodDecodable(h)) << ok;
    }
    // The last three have the '5' of a known method in place but differ elsewhere, so a check of
    // that character alone would let them through.
    for (const char* no : {"-lh2-", "-lh3-", "-lz5-", "-lzs-", "-lh8-", "xlh5-", "-lh5x", "-ab5-"}) {
        set(no);
        EXPECT_FALSE(LhaMethodDecodable(h)) << no;
    }
}

}  // namespace
