// String resources of executable images, from images our generator writes,
// and the detection of self-extractors whose payload offset is kept there.
#include <gtest/gtest.h>

#include <map>

#include "archiver/engine/streams/memory_streams.h"
#include "archiver/engine/detect/pe_resources.h"
#include "archiver/engine/component/register_quarvo.h"
#include "platform/hooks.h"
#include "platform/volumes.h"
#include "rtl/le.h"
#include "tests/support/test_support.h"

using namespace vornix;
using enum TArcType;

namespace {

void Le16(std::string& s, size_t at, uint16_t v) { rtl::PutLE16(reinterpret_cast<uint8_t*>(&s[at]), v); }
void Le32(std::string& s, size_t at, uint32_t v) { rtl::PutLE32(reinterpret_cast<uint8_t*>(&s[at]), v); }

// A PE32 image with one ".rsrc" section holding the string table block of
// strings 0-15 (ASCII texts, stored as UTF-16), padded to `size` bytes.
// `pe64` writes the PE32+ optional header instead.
std::string MakePe(const std::map<int, std::string>& strings, size_t size, bool pe64 = false) {
    const size_t optSize = pe64 ? 240 : 224;
    const size_t rsrcFile = 0x200, rsrcRva = 0x1000;
    std::string block;
    for (int id = 0; id < 16; ++id) {
        auto it = strings.find(id);
        const std::string text = it == strings.end() ? "" : it->second;
        block += char(text.size() & 0xFF);
        block += char(text.size() >> 8);
        for (char c : text) {
            block += c;
            block += '\0';
        }
    }
    std::string rsrc(0x58, '\0');
    // Root: one numbered entry, type 6 (strings).
    Le16(rsrc, 14, 1);
    Le32(rsrc, 16, 6);
    Le32(rsrc, 20, 0x18 | 0x80000000u);
    // Type: block 1 (strings 0-15).
    Le16(rsrc, 0x18 + 14, 1);
    Le32(rsrc, 0x18 + 16, 1);
    Le32(rsrc, 0x18 + 20, 0x30 | 0x80000000u);
    // Block: one language.
    Le16(rsrc, 0x30 + 14, 1);
    Le32(rsrc, 0x30 + 16, 0x409);
    Le32(rsrc, 0x30 + 20, 0x48);
    // The data entry.
    Le32(rsrc, 0x48, uint32_t(rsrcRva + 0x58));
    Le32(rsrc, 0x4C, uint32_t(block.size()));
    rsrc += block;

    std::string img(rsrcFile + rsrc.size(), '\0');
    img[0] = 'M';
    img[1] = 'Z';
    Le32(img, 0x3C, 0x40);
    img.replace(0x40, 4, std::string("PE\0\0", 4));
    Le16(img, 0x44, pe64 ? 0x8664 : 0x14C);
    Le16(img, 0x46, 1);
    Le16(img, 0x54, uint16_t(optSize));
    const size_t opt = 0x58;
    Le16(img, opt, pe64 ? 0x20B : 0x10B);
    const size_t count = pe64 ? 108 : 92;
    Le32(img, opt + count, 16);
    Le32(img, opt + count + 4 + 16, uint32_t(rsrcRva));
    Le32(img, opt + count + 4 + 20, uint32_t(rsrc.size()));
    const size_t sec = opt + optSize;
    img.replace(sec, 5, ".rsrc");
    Le32(img, sec + 8, uint32_t(rsrc.size()));
    Le32(img, sec + 12, uint32_t(rsrcRva));
    Le32(img, sec + 16, uint32_t(rsrc.size()));
    Le32(img, sec + 20, uint32_t(rsrcFile));
    img.replace(rsrcFile, rsrc.size(), rsrc);
    if (img.size() < size) img.resize(size, '\0');
    return img;
}

std::optional<std::string> ReadStr(const std::string& img, uint32_t id, size_t maxChars = 100) {
    TMemoryStream32 s;
    s.Write(img.data(), int64_t(img.size()));
    TPeStringReader r;
    if (!r.Open(s)) return std::nullopt;
    return r.ReadString(id, maxChars);
}

struct Result {
    TArcType type;
    rtl::Int64 start;
};

Result Detect(const std::string& bytes) {
    platform::FakeVolumeService volumes;
    platform::ScriptedPrompter prompter;
    auto* v = platform::SetVolumeService(&volumes);
    auto* p = platform::SetPrompter(&prompter);
    TRegisterQuarvo q;
    TMemoryStream32 s;
    s.Write(bytes.data(), int64_t(bytes.size()));
    Result r{q.DetectArchiveType(s), q.ArchiveStart};
    platform::SetVolumeService(v);
    platform::SetPrompter(p);
    return r;
}

std::string Put(std::string s, size_t at, const std::string& what) {
    if (s.size() < at + what.size()) s.resize(at + what.size(), '\0');
    s.replace(at, what.size(), what);
    return s;
}

}  // namespace

TEST(PeResources, StringsOfBothImageKinds) {
    for (bool pe64 : {false, true}) {
        const std::string img = MakePe({{1, "4096"}, {2, "123456"}, {15, "last"}}, 2000, pe64);
        EXPECT_EQ(ReadStr(img, 1), "4096");
        EXPECT_EQ(ReadStr(img, 2, 5), "12345");  // a small buffer gets the first five
        EXPECT_EQ(ReadStr(img, 15), "last");
        EXPECT_EQ(ReadStr(img, 3), "");            // an empty string is a value
        EXPECT_EQ(ReadStr(img, 16), std::nullopt);  // no such block
    }
}

TEST(PeResources, DamagedImagesAreRefusedWithoutReadingPastThem) {
    const std::string img = MakePe({{1, "4096"}}, 0);
    // Every truncation and a few corruptions: never a crash, never a value
    // taken from outside the image.
    for (size_t n = 0; n < img.size(); n += 7) {
        auto r = ReadStr(img.substr(0, n), 1);
        if (r) {
            EXPECT_EQ(*r, "4096");
        }
    }
    std::string bad = img;
    Le32(bad, 0x3C, 0xFFFFFFF0u);
    EXPECT_EQ(ReadStr(bad, 1), std::nullopt);
    bad = img;
    Le32(bad, 0x200 + 0x4C, 0x7FFFFFFF);  // a string block larger than the file
    EXPECT_EQ(ReadStr(bad, 1), std::nullopt);
    bad = img;
    Le16(bad, 0x200 + 0x58, 0xFFFF);  // string 0 claims more than the block
    EXPECT_EQ(ReadStr(bad, 1), std::nullopt);
    EXPECT_EQ(ReadStr("MZ" + std::string(100, '\0'), 1), std::nullopt);
}

TEST(PeResources, SelfExtractorOffsetsFromStrings) {
    // RAR payload at the offset of string 1.
    Result rar = Detect(Put(MakePe({{1, "4096"}}, 4096), 4096, std::string("Rar!\x1a\x07\x00", 7) + "xxxx"));
    EXPECT_EQ(rar.type, atRarExe);
    EXPECT_EQ(rar.start, 4096);
    // ACE: its mark at bytes 7-13 of what the offset points at.
    Result ace = Detect(Put(MakePe({{1, "5000"}}, 5000), 5000, std::string("\x01\x02\x03\x04\x00\x00\x00**ace**zz", 16)));
    EXPECT_EQ(ace.type, atAceExe);
    EXPECT_EQ(ace.start, 5000);
    // Strings that are not offsets end the search: string 1 is text, or the
    // number lies beyond the file.
    EXPECT_NE(Detect(Put(MakePe({{1, "abc"}, {2, "4096"}}, 4096), 4096, "Rar!xxxxxxx")).start, 4096);
    EXPECT_EQ(Detect(MakePe({{1, "99999"}}, 4096)).type, atNA);
    // The second string gives the offset when the first points at nothing.
    Result second = Detect(Put(Put(MakePe({{1, "3000"}, {2, "4200"}}, 4000), 3000, "nothing"), 4200,
                               std::string("\x60\xea\x05\x00", 4) + "zzzz"));
    EXPECT_EQ(second.type, atArjExe);
    EXPECT_EQ(second.start, 4200);
}

TEST(PeResources, ZipPayloadAtStringOffset) {
    REQUIRE_PEER("zip");
    testsupport::TempDir t;
    testsupport::WriteFile(t / "a.txt", testsupport::RandomBytes(3000, 11));
    ASSERT_EQ(testsupport::Run({"zip", "-q", "a.zip", "a.txt"}, t.path()).exitCode, 0);
    const std::string zip = testsupport::ReadFile(t / "a.zip");
    const std::string img = MakePe({{1, "6000"}}, 6000) + zip;
    Result r = Detect(img);
    EXPECT_EQ(r.type, atZipExe);
    EXPECT_EQ(r.start, rtl::Int64(6000 + zip.find("PK\x01\x02")));
}
