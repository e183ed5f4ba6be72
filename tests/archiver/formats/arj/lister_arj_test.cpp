// The lister over ARJ archives made by arj 3.10, field by field against
// lsar -j and arj v; a split entry listed once with its parts summed and its
// garbled flag kept; damaged headers.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "tests/archiver/formats/arj/arj_fixtures.h"
#include "tests/archiver/formats/lister/lister_fixtures.h"

using namespace vornix;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// arj v's view: name, unpacked and packed size per entry.
struct ArjV {
    std::string name;
    int64_t unpacked = 0, packed = 0;
};

std::vector<ArjV> ArjList(const fs::path& archive) {
    EXPECT_TRUE(testsupport::HavePeer("arj")) << "peer tool missing: arj";
    const auto r = testsupport::Run({"arj", "v", "-y", archive.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<ArjV> out;
    std::istringstream in(r.output);
    std::string line;
    // An entry starts with a numbered line such as "001) docs/hello.txt". Its size line begins
    // with a number and a word, and the next two numbers are the unpacked and the packed size, in
    // that order.
    const std::regex name(R"(^\d{3}\) (.+)$)"), sizes(R"(^\s*\d+\s+\S+\s+(\d+)\s+(\d+)\s.*$)");
    while (std::getline(in, line)) {
        std::smatch m;
        // The totals follow the last entry's rule.
        if (!out.empty() && line.rfind("------------", 0) == 0) break;
        if (std::regex_match(line, m, name)) {
            // The sizes stay at 0 until a following line supplies them; once either is nonzero,
            // further lines of this entry are ignored.
            out.push_back({m[1].str()});
        } else if (!out.empty() && out.back().unpacked == 0 && out.back().packed == 0 &&
                   std::regex_match(line, m, sizes)) {
            out.back().unpacked = std::stoll(m[1].str());
            out.back().packed = std::stoll(m[2].str());
        }
    }
    return out;
}

class ArjListerMethods : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ArjListerMethods, MatchesLsarAndArj) {
    arjtest::FixZone();
    TempDir dir;
    const auto archive = arjtest::ArjArchive(dir.path(), GetParam());
    const auto lsar = arjtest::LsarArj(archive);
    const auto arj = ArjList(archive);
    const auto l = listertest::List(archive);
    ASSERT_TRUE(l.result);
    EXPECT_TRUE(l.errors.empty());
    // All three lists are indexed by i below, so a difference in length has to stop the test here.
    ASSERT_EQ(l.entries.size(), lsar.size());
    ASSERT_EQ(arj.size(), lsar.size());
    int64_t packed = 0, unpacked = 0;
    int files = 0;
    for (size_t i = 0; i < lsar.size(); ++i) {
        SCOPED_TRACE(lsar[i].name);
        const auto& e = l.entries[i];
        EXPECT_EQ(e.name, lsar[i].name);
        // arj v shows a folder without a trailing slash, so one is added where lsar's name has it:
        // "emptydir" is compared as "emptydir/".
        EXPECT_EQ(arj[i].name + (lsar[i].name.back() == '/' ? "/" : ""), lsar[i].name);
        EXPECT_EQ(e.unpacked, lsar[i].unpacked);
        EXPECT_EQ(e.packed, lsar[i].packed);
        EXPECT_EQ(e.unpacked, arj[i].unpacked);
        EXPECT_EQ(e.packed, arj[i].packed);
        EXPECT_EQ(e.crc, lsar[i].crc);
        EXPECT_EQ(e.method, lsar[i].method);
        // Bit 0 of the ARJ flags marks a garbled entry.
        EXPECT_EQ(e.encrypted, (lsar[i].flags & 1) != 0);
        // Folders are left out of the sums and the count, since the lister's totals are of files
        // alone.
        if (lsar[i].name.back() != '/') {
            ++files;
            packed += lsar[i].packed;
            unpacked += lsar[i].unpacked;
        } else {
            EXPECT_TRUE(e.attr & 0x10);
        }
    }
    EXPECT_EQ(l.numFiles, files);
    EXPECT_EQ(l.unpackTotal, unpacked);
    EXPECT_EQ(l.packTotal, packed);
}

INSTANTIATE_TEST_SUITE_P(Arj, ArjListerMethods,
                         ::testing::Values(std::vector<std::string>{"-m1"}, std::vector<std::string>{"-m4"},
                                           std::vector<std::string>{"-m0", "-gpw"}));

TEST(ArjLister, SplitEntryListedOnceWithItsPartsSummed) {
    TempDir dir;
    arjtest::MakeTree(dir / "src");
    // Must come after MakeTree, which writes a 7000-byte random.bin, and before ArjArchive, which
    // leaves an existing src alone. Random bytes do not compress, so 150000 of them cannot fit in
    // three 40k volumes and the entry is certain to be split.
    testsupport::WriteFile(dir / "src" / "random.bin", testsupport::RandomBytes(150000, 9));
    const auto archive = arjtest::ArjArchive(dir.path(), {"-m1", "-v40k", "-gpw"});
    // lsar lists each volume alone: the parts of the split entry add up.
    std::map<std::string, arjtest::PeerEntry> sums;
    // The map sorts by name; this vector keeps the order of first appearance, which the listing
    // has to follow.
    std::vector<std::string> order;
    int volumes = 0;
    for (const char* v : {"t.arj", "t.a01", "t.a02", "t.a03", "t.a04", "t.a05"}) {
        if (!fs::exists(dir / v)) break;
        ++volumes;
        for (const auto& e : arjtest::LsarArj(dir / v)) {
            // The first part of an entry is stored whole; try_emplace leaves it in place when the
            // name recurs, and only the sizes of later parts are added.
            auto [it, fresh] = sums.try_emplace(e.name, e);
            if (fresh) {
                order.push_back(e.name);
            } else {
                it->second.packed += e.packed;
                it->second.unpacked += e.unpacked;
            }
        }
    }
    ASSERT_GE(volumes, 4);
    const auto l = listertest::List(archive);
    ASSERT_TRUE(l.result);
    EXPECT_TRUE(l.errors.empty());
    ASSERT_EQ(l.entries.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(order[i]);
        EXPECT_EQ(l.entries[i].name, order[i]);
        EXPECT_EQ(l.entries[i].packed, sums[order[i]].packed);
        EXPECT_EQ(l.entries[i].unpacked, sums[order[i]].unpacked);
        if (order[i].back() != '/') {
            EXPECT_TRUE(l.entries[i].encrypted);
        }
    }
    // Checks the summing itself against the known file size, so that the comparison above can't
    // agree on a wrong total.
    EXPECT_EQ(sums["random.bin"].unpacked, 150000);
    // Refused volumes end the listing; a missing handler is reported.
    listertest::Options refuse;
    refuse.nextVolumeAnswer = 1;
    const auto refused = listertest::List(archive, refuse);
    EXPECT_LT(refused.entries.size(), order.size());
    listertest::Options none;
    none.nextVolumeAnswer = -1;
    const auto unasked = listertest::List(archive, none);
    EXPECT_NE(std::find(unasked.errors.begin(), unasked.errors.end(), 25270), unasked.errors.end());
}

TEST(ArjLister, DamagedHeadersEndTheWalkWithAnError) {
    TempDir dir;
    const auto archive = arjtest::ArjArchive(dir.path(), {"-m1"});
    const std::string a = testsupport::ReadFile(archive);
    const auto offsets = arjtest::HeaderOffsets(a);
    ASSERT_GE(offsets.size(), 3u);
    // Index 0 is the main header and 1 the first entry, so the damage falls on the second entry
    // and one intact entry stays in front of it.
    const size_t second = offsets[2];
    const size_t basic = rtl::GetLE16(reinterpret_cast<const uint8_t*>(a.data()) + second + 2);
    // A header is a two-byte mark, the two-byte basic size, the basic header, its four-byte CRC
    // and the size of the first extended header. From the header's start, the CRC is therefore at
    // 4 + basic and the extended size at 8 + basic.
    struct Case {
        const char* what;
        std::function<void(std::string&)> patch;
    } cases[] = {
        {"basic size above 2600", [&](std::string& s) { rtl::PutLE16(reinterpret_cast<uint8_t*>(&s[second + 2]), 2601); }},
        {"bad header CRC", [&](std::string& s) { s[second + 4 + basic] ^= 1; }},
        {"broken extended-header chain",
         [&](std::string& s) { rtl::PutLE16(reinterpret_cast<uint8_t*>(&s[second + 8 + basic]), 0xFFF0); }},
        {"packed size past the file",
         [&](std::string& s) {
             rtl::PutLE32(reinterpret_cast<uint8_t*>(&s[second + 16]), 0x7FFFFFF0);
             // Without a new CRC the reader could stop at the checksum, with the same 25114, and
             // the packed size would go untested.
             arjtest::Reseal(s, second);
         }},
        {"truncated", [&](std::string& s) { s.resize(second + 30); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string p = a;
        c.patch(p);
        const fs::path f = dir / ("d" + std::to_string(n++) + ".arj");
        testsupport::WriteFile(f, p);
        const auto l = listertest::List(f);
        EXPECT_NE(std::find(l.errors.begin(), l.errors.end(), 25114), l.errors.end());
        // The entries in front of the damage stand.
        EXPECT_GE(l.entries.size(), 1u);
        // offsets counts the main header too, so size - 1 is the number of entries; at least one
        // must be missing.
        EXPECT_LT(l.entries.size(), offsets.size() - 1);
    }
}

}  // namespace
