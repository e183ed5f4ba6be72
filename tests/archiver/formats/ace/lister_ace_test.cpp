// The lister over ACE archives written by make_ace.py, field by field
// against unace v; a split entry listed once with its parts summed; the
// volume questions; damaged headers.
#include <gtest/gtest.h>

#include "tests/archiver/formats/ace/ace_fixtures.h"
#include "tests/archiver/formats/lister/lister_fixtures.h"

using namespace vornix;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

class AceLister : public ::testing::TestWithParam<std::vector<std::string>> {
protected:
    void SetUp() override {
        acetest::FixZone();
        acetest::MakeInputs(dir / "in");
    }
    fs::path Make(const std::string& name, std::vector<std::string> options, const std::vector<std::string>& specs) {
        options.insert(options.end(), specs.begin(), specs.end());
        acetest::Generate(dir / name, options, dir / "in");
        return dir / name;
    }
    TempDir dir;
};

// Our name of an entry as unace prints it (the stored bytes, '/' between
// folders, no mark for folders).
std::string AsUnace(std::string name) {
    if (!name.empty() && name.back() == '/') name.pop_back();
    return name == acetest::kCafe ? acetest::kCafeOem : name;
}

TEST_P(AceLister, MatchesUnace) {
    std::vector<std::string> options = GetParam();
    options.insert(options.end(), {"--password", "random.bin", "--attr", "hello.txt=21"});
    const fs::path archive = Make("t.ace", options, acetest::StandardSpecs());
    const auto peer = acetest::UnaceList(archive);
    const auto l = listertest::List(archive);
    ASSERT_TRUE(l.result);
    EXPECT_TRUE(l.errors.empty()) << ::testing::PrintToString(l.errors);
    ASSERT_EQ(l.entries.size(), peer.size());
    int64_t packed = 0, unpacked = 0;
    int files = 0;
    for (size_t i = 0; i < peer.size(); ++i) {
        const auto& e = l.entries[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(AsUnace(e.name), peer[i].name);
        EXPECT_EQ(e.packed, peer[i].packed);
        EXPECT_EQ(e.unpacked, peer[i].unpacked);
        EXPECT_EQ(e.encrypted, peer[i].encrypted);
        EXPECT_EQ(e.dos, acetest::kDosTime);
        EXPECT_EQ(peer[i].date, "17.05.24|13:45");
        const bool folder = e.name.back() == '/';
        EXPECT_EQ((e.attr & 0x10) != 0, folder);
        if (!folder) {
            ++files;
            packed += e.packed;
            unpacked += e.unpacked;
        }
    }
    // The quality byte is the method: stored entries say 0 (fastest), the
    // encoder's entries 2 (normal).
    const bool lz77 = std::find(options.begin(), options.end(), "--lz77") != options.end();
    EXPECT_EQ(l.entries[3].name, "hello.txt");
    EXPECT_EQ(l.entries[3].method, lz77 ? 2 : 0);
    EXPECT_EQ(l.entries[3].attr, 0x21u);
    EXPECT_TRUE(l.totalsFired);
    EXPECT_EQ(l.numFiles, files);
    EXPECT_EQ(l.packTotal, packed);
    EXPECT_EQ(l.unpackTotal, unpacked);
    // Without ShowEmptyDirs the folders stay out.
    listertest::Options noDirs;
    noDirs.showEmptyDirs = false;
    EXPECT_EQ(listertest::List(archive, noDirs).entries.size(), size_t(files));
}

INSTANTIATE_TEST_SUITE_P(Ace, AceLister,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--lz77"},
                                           std::vector<std::string>{"--lz77", "--solid"}));

TEST_P(AceLister, SplitEntryIsListedOnceWithItsPartsSummed) {
    const std::vector<std::string> specs{"hello.txt=hello.txt", "big.bin=big.bin", "text.txt=text.txt"};
    std::vector<std::string> options = GetParam();
    options.insert(options.end(), {"--volume-size", "20000"});
    const fs::path archive = Make("v.ace", options, specs);
    ASSERT_TRUE(fs::exists(dir / "v.c02"));
    const auto l = listertest::List(archive);
    ASSERT_TRUE(l.result);
    EXPECT_TRUE(l.errors.empty()) << ::testing::PrintToString(l.errors);
    ASSERT_EQ(l.entries.size(), 3u);
    EXPECT_EQ(l.entries[1].name, "big.bin");
    EXPECT_EQ(l.entries[1].unpacked, 70000);
    EXPECT_EQ(l.entries[2].unpacked, 48000);
    // The parts summed are the packed stream of the whole file: the same
    // as in one volume.
    const fs::path single = Make("s.ace", GetParam(), specs);
    const auto whole = listertest::List(single);
    ASSERT_EQ(whole.entries.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(l.entries[i].packed, whole.entries[i].packed);
    EXPECT_EQ(l.packTotal, whole.packTotal);
    if (GetParam().empty()) {
        const auto peer = acetest::UnaceList(archive);
        ASSERT_EQ(peer.size(), 3u);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(l.entries[i].packed, peer[i].packed);
    }

    // Refused: the walk stops at the split entry.
    listertest::Options refuse;
    refuse.nextVolumeAnswer = 1;
    auto r = listertest::List(archive, refuse);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].name, "hello.txt");
    // Without OnNextVolume: 25270.
    listertest::Options unasked;
    unasked.nextVolumeAnswer = -1;
    r = listertest::List(archive, unasked);
    EXPECT_EQ(r.entries.size(), 1u);
    EXPECT_NE(std::find(r.errors.begin(), r.errors.end(), 25270), r.errors.end());
    // A later volume opened by itself: its leading part is not an entry.
    r = listertest::List(dir / "v.c02");
    ASSERT_TRUE(r.result);
    for (const auto& e : r.entries) EXPECT_NE(e.name, "big.bin");
}

TEST(AceListerDamage, HeadersThatDoNotHoldStopTheWalkWithANumber) {
    acetest::FixZone();
    TempDir dir;
    acetest::MakeInputs(dir / "in");
    const struct {
        std::string damage;
        int code;
    } cases[] = {{"size0", 25116}, {"namepast", 25116}, {"headercrc", 25116}, {"bigpacked", 25236},
                 {"truncate", 25236}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        const fs::path archive = dir / (c.damage + ".ace");
        acetest::Generate(archive, {"--damage", c.damage, "hello.txt=hello.txt", "text.txt=text.txt"}, dir / "in");
        const auto l = listertest::List(archive);
        EXPECT_EQ(l.errors, std::vector<int>{c.code});
        // Only truncation leaves a sound entry in front of the damage.
        EXPECT_EQ(l.entries.size(), c.damage == "truncate" ? 1u : 0u);
    }
}

}  // namespace
