// The lister over BH archives from bh_gen.py: names, sizes (an encrypted
// entry without its encryption header), CRC, method and the encrypted flag;
// a damaged header ends the walk with 25114.
#include <gtest/gtest.h>

#include "tests/archiver/formats/bh/bh_fixtures.h"
#include "tests/archiver/formats/lister/lister_fixtures.h"
#include "archiver/codecs/crc.h"

using namespace vornix;
using testsupport::TempDir;

namespace {

TEST(BhLister, ListsEveryEntry) {
    TempDir dir;
    const auto src = dir / "src";
    bhtest::MakeSources(src);
    const std::string text = testsupport::ReadFile(src / "text.txt");
    // The name passes through two levels of escaping: four backslashes here are two in the JSON
    // and one in the name. The lister is expected to turn that one into a forward slash.
    bhtest::MakeBh(dir / "t.bh",
                   "[{\"name\":\"docs\\\\a.txt\",\"method\":3,\"source\":\"" + (src / "text.txt").string() +
                       "\"},{\"name\":\"b.txt\",\"method\":8,\"password\":\"pw\",\"source\":\"" + (src / "text.txt").string() +
                       "\"},{\"name\":\"dir\",\"method\":0,\"folder\":true,\"source\":\"\"}]");
    const std::string a = testsupport::ReadFile(dir / "t.bh");
    const auto offsets = bhtest::HeaderOffsets(a);
    ASSERT_EQ(offsets.size(), 3u);
    const auto l = listertest::List(dir / "t.bh");
    ASSERT_TRUE(l.result);
    EXPECT_TRUE(l.errors.empty());
    ASSERT_EQ(l.entries.size(), 3u);
    // CRC-32 starts from all ones and is inverted at the end, hence ~crc in the comparison below.
    uint32_t crc = 0xFFFFFFFFu;
    UpdateCrc32(text.data(), text.size(), crc);
    const auto* b = reinterpret_cast<const uint8_t*>(a.data());
    EXPECT_EQ(l.entries[0].name, "docs/a.txt");
    EXPECT_EQ(l.entries[0].method, 3);
    EXPECT_EQ(l.entries[0].unpacked, int64_t(text.size()));
    EXPECT_EQ(l.entries[0].packed, int64_t(rtl::GetLE32(b + offsets[0] + 15)));
    EXPECT_EQ(l.entries[0].crc, ~crc);
    EXPECT_FALSE(l.entries[0].encrypted);
    EXPECT_EQ(l.entries[1].name, "b.txt");
    EXPECT_TRUE(l.entries[1].encrypted);
    // The header's packed size, at offset 15, includes the 12-byte encryption header. A field of
    // 5012 has to be listed as 5000.
    EXPECT_EQ(l.entries[1].packed, int64_t(rtl::GetLE32(b + offsets[1] + 15)) - 12);
    EXPECT_EQ(l.entries[2].name, "dir/");
    EXPECT_EQ(l.numFiles, 2);
    // Both files come from the same text, so the total is twice its size; the folder adds nothing
    // to it, nor to numFiles.
    EXPECT_EQ(l.unpackTotal, 2 * int64_t(text.size()));

    // Ten bytes of the third header remain of the 37 it needs. The two whole entries before it
    // must still be listed.
    std::string cut = a.substr(0, offsets[2] + 10);
    testsupport::WriteFile(dir / "cut.bh", cut);
    const auto c = listertest::List(dir / "cut.bh");
    EXPECT_EQ(c.entries.size(), 2u);
    EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), 25114), c.errors.end());
}

}  // namespace
