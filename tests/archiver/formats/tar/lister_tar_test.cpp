// The lister's tar catalogue: names, sizes and types against `tar tvf` and
// `lsar -j` for GNU tar archives of each format, totals equal to the listed
// sizes, base-256 sizes above 8 GiB from python3 tarfile headers, and a
// damaged archive ending the walk with a numbered error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "archiver/formats/tar/tar_header.h"
#include "tests/archiver/formats/lister/lister_fixtures.h"
#include "tests/archiver/formats/tar/tar_fixtures.h"

using namespace vornix;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

using Pairs = std::vector<std::pair<std::string, int64_t>>;

std::string Bare(std::string n) {
    while (!n.empty() && n.back() == '/') n.pop_back();
    return n;
}

Pairs Of(const std::vector<tartest::PeerEntry>& v) {
    Pairs p;
    for (const auto& e : v) p.emplace_back(Bare(e.name), e.size);
    std::sort(p.begin(), p.end());
    return p;
}

Pairs Of(const listertest::Listing& l) {
    Pairs p;
    for (const auto& e : l.entries) p.emplace_back(Bare(e.name), e.unpacked);
    std::sort(p.begin(), p.end());
    return p;
}

class ListerTarFormats : public ::testing::TestWithParam<std::string> {};

TEST_P(ListerTarFormats, AgreesWithGnuTarAndLsar) {
    REQUIRE_PEER("tar");
    REQUIRE_PEER("lsar");
    tartest::FixZone();
    TempDir dir;
    const auto archive = tartest::GnuTarArchive(dir.path(), GetParam());
    const auto l = listertest::List(archive);
    ASSERT_TRUE(l.result);
    EXPECT_TRUE(l.errors.empty());
    EXPECT_EQ(Of(l), Of(tartest::GnuTarList(archive)));
    // lsar takes a pax path only up to the 100 bytes of the name field:
    // names that long are compared with GNU tar alone.
    auto shortOnly = [](Pairs p) {
        std::erase_if(p, [](const auto& e) { return e.first.size() >= 100; });
        return p;
    };
    if (GetParam() == "pax")
        EXPECT_EQ(shortOnly(Of(l)), shortOnly(Of(tartest::LsarList(archive))));
    else
        EXPECT_EQ(Of(l), Of(tartest::LsarList(archive)));
    int64_t total = 0;
    for (const auto& e : l.entries) {
        total += e.unpacked;
        EXPECT_EQ(e.packed, e.unpacked);
        const bool folder = !e.name.empty() && e.name.back() == '/';
        EXPECT_EQ(e.attr, folder ? 0x10u : 0u) << e.name;
    }
    EXPECT_EQ(l.unpackTotal, total);
    EXPECT_EQ(l.packTotal, total);
}

INSTANTIATE_TEST_SUITE_P(Gnu, ListerTarFormats, ::testing::Values("gnu", "ustar", "pax", "v7"));

TEST(ListerTar, Base256SizesAboveEightGiB) {
    REQUIRE_PEER("tar");
    TempDir dir;
    const int64_t size = (int64_t(9) << 30) + 12345;
    // python3 writes the header; the data is a hole, never written.
    tartest::PythonTar(dir.path(),
                       "import tarfile\n"
                       "i=tarfile.TarInfo('huge.bin'); i.size=" + std::to_string(size) + "; i.mtime=1600000000\n"
                       "open('h.tar','wb').write(i.tobuf(format=tarfile.GNU_FORMAT))\n");
    const fs::path p = dir / "h.tar";
    const int64_t data = (size + 511) / 512 * 512;
    ASSERT_EQ(::truncate(p.c_str(), 512 + data + 1024), 0);
    uint8_t h[512];
    FILE* f = std::fopen(p.c_str(), "rb");
    ASSERT_EQ(std::fread(h, 1, 512, f), 512u);
    std::fclose(f);
    ASSERT_EQ(h[124] & 0x80, 0x80) << "python wrote no base-256 size";
    const auto l = listertest::List(p);
    ASSERT_TRUE(l.result);
    ASSERT_EQ(l.entries.size(), 1u);
    EXPECT_EQ(l.entries[0].name, "huge.bin");
    EXPECT_EQ(l.entries[0].unpacked, size);
    EXPECT_EQ(l.unpackTotal, size);
    const auto peer = tartest::GnuTarList(p);
    ASSERT_EQ(peer.size(), 1u);
    EXPECT_EQ(peer[0].size, size);
}

TEST(ListerTar, DamageEndsTheWalkWithAnError) {
    TempDir dir;
    TTarBlock h{};
    std::memcpy(h.data(), "a.txt", 5);
    PutTarNumber(h.data() + 124, 12, 3);
    h[156] = '0';
    SetTarChecksum(h.data());
    std::string tar(reinterpret_cast<const char*>(h.data()), 512);
    tar += std::string("abc") + std::string(509, '\0');
    TTarBlock bad = h;
    bad[0] = 'b';  // checksum no longer matches
    tar += std::string(reinterpret_cast<const char*>(bad.data()), 512) + std::string(1024, '\0');
    testsupport::WriteFile(dir / "d.tar", tar);
    const auto l = listertest::List(dir / "d.tar");
    ASSERT_EQ(l.entries.size(), 1u);
    EXPECT_EQ(l.entries[0].name, "a.txt");
    EXPECT_EQ(l.errors, std::vector<int>{25114});
}

}  // namespace
