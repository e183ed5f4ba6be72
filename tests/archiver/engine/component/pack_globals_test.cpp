/*
 * Checks the engine's shared helpers: archive signatures, OEM code pages, DOS dates, percentages,
 * name tables, paths, file operations, stream strings and message texts. Where another tool can
 * supply the answer, the test runs it in a temporary directory and compares; the other expected
 * values are worked out by hand. No test needs another to run first, but the environment variables
 * and the default OEM code page belong to the whole process, so a change left behind reaches the
 * tests that run later.
 */
#include "archiver/engine/component/pack_globals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "archiver/engine/files/oem_codepage.h"
#include "archiver/engine/files/pack_files.h"
#include "archiver/engine/component/pack_messages.h"
#include "archiver/engine/files/pack_paths.h"
#include "rtl/le.h"
#include "platform/registry.h"
#include "rtl/texts.h"
#include "tests/archiver/engine/streams/engine_test_streams.h"
#include "tests/support/test_support.h"

using namespace vornix;
namespace fs = std::filesystem;
namespace {
auto Peer(const std::vector<std::string>& argv, const fs::path& cwd = {}) { return testsupport::Run(argv, cwd); }
}  // namespace

// ---- Signatures against files real tools wrote --------------------------------

namespace {
// Returns the whole file, padded with zeros to at least n bytes, so that a check reading a
// fixed-size header stays inside the buffer even when the file is shorter.
std::vector<uint8_t> Head(const fs::path& p, size_t n) {
    auto b = testsupport::ReadBytes(p);
    b.resize(std::max(b.size(), n));
    return b;
}
}  // namespace

TEST(TarHeader, HeadersWrittenByGnuTarAndPython) {
    REQUIRE_PEER("tar");
    REQUIRE_PEER("python3");
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "a.txt", "hello tar\n");
    // 150 characters do not fit the 100-byte name field of a tar header, so GNU tar puts a special
    // long-name entry first. The header checked for long.tar is that one, not the file's own.
    testsupport::WriteFile(dir / std::string(150, 'n'), "long name\n");
    struct Case {
        std::vector<std::string> argv;
        std::string out;
    };
    // The format is looked up by name from the second argument, so one script serves all three
    // Python cases.
    const std::string py = "import tarfile,sys;fmt=getattr(tarfile,sys.argv[2]);"
                           "t=tarfile.open(sys.argv[1],'w',format=fmt);t.add('a.txt');t.close()";
    std::vector<Case> cases = {
        {{"tar", "--format=gnu", "-cf", "gnu.tar", "a.txt"}, "gnu.tar"},
        {{"tar", "--format=ustar", "-cf", "ustar.tar", "a.txt"}, "ustar.tar"},
        {{"tar", "--format=pax", "-cf", "pax.tar", "a.txt"}, "pax.tar"},
        {{"tar", "--format=gnu", "-cf", "long.tar", std::string(150, 'n')}, "long.tar"},
        {{"python3", "-c", py, "py_ustar.tar", "USTAR_FORMAT"}, "py_ustar.tar"},
        {{"python3", "-c", py, "py_gnu.tar", "GNU_FORMAT"}, "py_gnu.tar"},
        {{"python3", "-c", py, "py_pax.tar", "PAX_FORMAT"}, "py_pax.tar"},
    };
    for (const auto& c : cases) {
        auto r = Peer(c.argv, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.output;
        auto h = Head(dir / c.out, 512);
        EXPECT_TRUE(IsTarHeader(h.data())) << c.out;
        // IsTarHeader gives only yes or no; comparing the computed sum with the stored one shows
        // both numbers when a case fails.
        EXPECT_EQ(TarHeaderChecksum(h.data()), TarChecksumField(h.data())) << c.out;
        // Flipping the lowest bit of the first byte moves the sum by one while the stored checksum
        // stays as it was.
        h[0] ^= 0x01;  // any changed byte breaks the sum
        EXPECT_FALSE(IsTarHeader(h.data())) << c.out;
    }
}

TEST(TarHeader, ChecksumFieldCountsAsSpaces) {
    std::vector<uint8_t> h(512, 0);
    // All other bytes are zero, so the sum is just the eight checksum bytes, 148 to 155, counted
    // as spaces: 8 * 32 = 256.
    EXPECT_EQ(TarHeaderChecksum(h.data()), 8u * 32u);
    // Filling the field itself with 0xFF must not change the sum; otherwise a header could not be
    // checked against a checksum stored inside it.
    for (int i = 148; i < 156; ++i) h[size_t(i)] = 0xFF;
    EXPECT_EQ(TarHeaderChecksum(h.data()), 8u * 32u);
}

TEST(Magics, FilesWrittenByGzipBzip2Compress) {
    REQUIRE_PEER("gzip");
    REQUIRE_PEER("bzip2");
    REQUIRE_PEER("compress");
    testsupport::TempDir dir;
    std::string text;
    for (int i = 0; i < 200; ++i) text += "some text to pack " + std::to_string(i) + "\n";
    // Each tool gets its own copy, because compress replaces its input file.
    for (const char* n : {"g", "b", "c"}) testsupport::WriteFile(dir / n, text);
    ASSERT_EQ(Peer({"gzip", "-k", "g"}, dir.path()).exitCode, 0);
    ASSERT_EQ(Peer({"bzip2", "-k", "b"}, dir.path()).exitCode, 0);
    auto rc = Peer({"compress", "-f", "c"}, dir.path());
    ASSERT_EQ(rc.exitCode, 0) << rc.output;

    // The magics are read as little-endian words, so the gzip bytes 1F 8B appear as 0x8B1F. That
    // is why 0x1F8B, the same bytes swapped, is among the near misses below.
    auto gz = Head(dir / "g.gz", 16), bz = Head(dir / "b.bz2", 16), z = Head(dir / "c.Z", 16);
    EXPECT_TRUE(IsCompressMagic(rtl::GetLE16(gz.data())));
    EXPECT_TRUE(IsCompressMagic(rtl::GetLE16(z.data())));
    EXPECT_FALSE(IsCompressMagic(rtl::GetLE16(bz.data())));
    EXPECT_TRUE(IsBzip2Header(bz.data()));
    EXPECT_FALSE(IsBzip2Header(gz.data()));
    // pack, old gzip and LZH-packed magics, then near misses.
    for (Word w : {Word(0x1E1F), Word(0x9E1F), Word(0xA01F)}) EXPECT_TRUE(IsCompressMagic(w));
    for (Word w : {Word(0x1F8B), Word(0x8B1E), Word(0x0000), Word(0xA11F)}) EXPECT_FALSE(IsCompressMagic(w));
}

TEST(Magics, LargeEndRecordSignatures) {
    EXPECT_TRUE(IsLargeEndRecordSig(0x06055B50u));
    EXPECT_TRUE(IsLargeEndRecordSig(0x06055C50u));
    // This is the signature of the ordinary zip end record, which must not be taken for a large
    // one.
    EXPECT_FALSE(IsLargeEndRecordSig(0x06054B50u));
}

// ---- OEM code pages against iconv ---------------------------------------------

TEST(OemCodePage, AllBytesMatchIconv) {
    REQUIRE_PEER("iconv");
    testsupport::TempDir dir;
    std::string all;
    // Appending by char keeps the zero byte, so the file holds all 256 values, each at its own
    // index.
    for (int b = 0; b < 256; ++b) all += char(b);
    testsupport::WriteFile(dir / "all.bin", all);
    for (int cp : {850, 437}) {
        std::string name = "CP" + std::to_string(cp);
        auto out = dir / (name + ".utf8");
        auto r = Peer({"iconv", "-f", name, "-t", "UTF-8", "-o", out.string(), (dir / "all.bin").string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::string expected = testsupport::ReadFile(out);
        EXPECT_EQ(OemToUtf8(all, cp), expected) << name;
        // The way back can be exact only because each byte of these pages has a character of its
        // own; two bytes sharing one would lose a value here.
        EXPECT_EQ(Utf8ToOem(expected, cp), all) << name;
    }
}

TEST(OemCodePage, SettingAndUnmappable) {
    EXPECT_EQ(DefaultOemCodePage(), 850);
    // A refused page must leave the earlier setting alone, which the next line checks.
    EXPECT_FALSE(SetDefaultOemCodePage(1252));
    EXPECT_EQ(DefaultOemCodePage(), 850);
    EXPECT_EQ(OemToUtf8("\x87", 850), "\xC3\xA7");  // ç
    EXPECT_EQ(OemToUtf8("\x9B", 850), "\xC3\xB8");  // ø in 850
    EXPECT_EQ(OemToUtf8("\x9B", 437), "\xC2\xA2");  // ¢ in 437
    ASSERT_TRUE(SetDefaultOemCodePage(437));
    EXPECT_EQ(DefaultOemCodePage(), 437);
    // The default is shared by the whole process, so 850 is put back for the tests that follow.
    ASSERT_TRUE(SetDefaultOemCodePage(850));
    // A character outside the page and a broken sequence both become '?'.
    EXPECT_EQ(Utf8ToOem("a\xE2\x82\xAC" "b\xC3", 850), "a?b?");
}

TEST(OemCodePage, StoredNameConversions) {
    EXPECT_EQ(OemToAnsiName("DIR\\A\x87.TXT", true, 850), "DIR/A\xC3\xA7.TXT");
    EXPECT_EQ(OemToAnsiName("DIR\\A\x9B.TXT", true, 437), "DIR/A\xC2\xA2.TXT");
    // With the flag false the byte 0x87 passes through unconverted, but the backslash still
    // becomes a slash.
    EXPECT_EQ(OemToAnsiName("DIR\\A\x87.TXT", false, 850), "DIR/A\x87.TXT");
    EXPECT_EQ(AnsiToArchiveName("dir\\a\xC3\xA7.txt", true, 850), "dir/a\x87.txt");
    EXPECT_EQ(AnsiToOemName("\xC3\xA7", true, 850), "\x87");
    EXPECT_EQ(AnsiToOemName("\xC2\xA2", true, 437), "\x9B");
    EXPECT_EQ(AnsiToOemName("\xC3\xA7", false, 850), "\xC3\xA7");
}

// ---- Dates ------------------------------------------------------------------------

TEST(DosDates, FloorAndInvalidValues) {
    // Day 29221 counted from 1899-12-30 is 1980-01-01, and 1/1440 of a day is one minute. The
    // floor is thus 00:01 and not midnight, as the decoded minute below confirms.
    const double floor = 29221.0 + 1.0 / 1440.0;
    EXPECT_NEAR(DosDateTimeToDateTime(0).Value, floor, 1e-9);
    EXPECT_NEAR(DosDateTimeToDateTime(kDosDateFloor).Value, floor, 1e-9);
    auto parts = rtl::DecodeDateTime(DosDateTimeToDateTime(0));
    EXPECT_EQ(parts.Year, 1980);
    EXPECT_EQ(parts.Minute, 1);
    struct Bad {
        Cardinal dos;
        const char* why;
    };
    // The fields are years since 1980 from bit 25, month from 21, day from 16, hour from 11,
    // minute from 5, and seconds halved in the low five bits. So 44 is 2024, and a low field of 30
    // means second 60.
    for (const Bad& b : {Bad{(44u << 25) | (13u << 21) | (1u << 16), "month 13"},
                         Bad{(44u << 25) | (0u << 21) | (1u << 16), "month 0"},
                         Bad{(44u << 25) | (2u << 21) | (30u << 16), "Feb 30"},
                         Bad{(20u << 25) | (2u << 21) | (29u << 16), "Feb 29 of 2000 is fine"},
                         Bad{(44u << 25) | (1u << 21) | (1u << 16) | (24u << 11), "hour 24"},
                         Bad{(44u << 25) | (1u << 21) | (1u << 16) | (60u << 5), "minute 60"},
                         Bad{(44u << 25) | (1u << 21) | (1u << 16) | 30u, "second 60"}}) {
        double v = DosDateTimeToDateTime(b.dos).Value;
        // The one valid row is recognised by the word "fine" in its text, so the text of a row for
        // a bad date must not contain it.
        if (std::string(b.why).find("fine") != std::string::npos) {
            EXPECT_NE(v, floor) << b.why;
        } else {
            EXPECT_NEAR(v, floor, 1e-9) << b.why;
        }
    }
    // 2024-03-15 13:45:58
    Cardinal dos = (44u << 25) | (3u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | 29u;
    // Seconds are stored halved: 29 comes back as 58, and odd seconds cannot be represented.
    auto p = rtl::DecodeDateTime(DosDateTimeToDateTime(dos));
    EXPECT_EQ(p.Year, 2024);
    EXPECT_EQ(p.Month, 3);
    EXPECT_EQ(p.Day, 15);
    EXPECT_EQ(p.Hour, 13);
    EXPECT_EQ(p.Minute, 45);
    EXPECT_EQ(p.Second, 58);
}

TEST(DosDates, EncodeDateChecked) {
    rtl::TDateTime d;
    EXPECT_TRUE(EncodeDateChecked(1899, 12, 30, d));
    // 1899-12-30 is day zero of TDateTime, so the encoded value is exactly 0.
    EXPECT_EQ(d.Value, 0.0);
    EXPECT_TRUE(EncodeDateChecked(2000, 2, 29, d));
    // 1900 is divisible by 100 but not by 400 and so has no 29 February, while 2000 has one. The
    // two lines below step just outside the accepted years, 1 to 9999.
    EXPECT_FALSE(EncodeDateChecked(1900, 2, 29, d));
    EXPECT_FALSE(EncodeDateChecked(0, 1, 1, d));
    EXPECT_FALSE(EncodeDateChecked(10000, 1, 1, d));
}

TEST(DosDates, FileTimeToDosTimeIsLocal) {
    // The conversion goes through local time, so the zone is fixed first; tzset makes the C
    // library take up the new value.
    setenv("TZ", "UTC", 1);
    tzset();
    // 2001-09-09 01:46:40 UTC
    Cardinal dos = FileTimeToDosTime(1000000000);
    // The high word is the date, with 2001 - 1980 = 21 as the year. The low word is the time, with
    // 40 seconds stored as 20.
    EXPECT_EQ(dos >> 16, (21u << 9) | (9u << 5) | 9u);
    EXPECT_EQ(dos & 0xFFFF, (1u << 11) | (46u << 5) | 20u);
    unsetenv("TZ");
    tzset();
}

// ---- Numbers ------------------------------------------------------------------------

TEST(Numbers, Percentages) {
    struct P {
        Int64 part, total;
        int expected;
    };
    // A zero or negative total and a negative part give 0, and a part above the total is held at
    // 100. Halves go to the even neighbour. In the last row, multiplying the part by 100 first
    // would overflow 64 bits.
    for (const P& p : {P{5, 0, 0}, P{2, 3, 67}, P{15, 10, 100}, P{-1, 10, 0}, P{1, 8, 12} /* 12.5 -> 12 */,
                       P{3, 8, 38} /* 37.5 -> 38 */, P{5, -3, 0}, P{0, 10, 0}, P{10, 10, 100},
                       P{Int64(1) << 62, (Int64(1) << 62) + 1, 100}}) {
        EXPECT_EQ(Percent64(p.part, p.total), p.expected) << p.part << "/" << p.total;
    }
    // 0xFFFFFFFF times 100 does not fit in 32 bits, so this fails if the product is formed at that
    // width.
    EXPECT_EQ(Percent32(0xFFFFFFFFu, 0xFFFFFFFFu), 100);
    EXPECT_EQ(Percent32(1, 8), 12);
    EXPECT_EQ(Percent32(5, 0), 0);
}

TEST(Numbers, CompressRatioArgumentOrders) {
    // CompressRatio(Packed, Unpacked)
    EXPECT_EQ(CompressRatio(80, 100), 20);
    EXPECT_EQ(CompressRatio(100, 80), 0);
    EXPECT_EQ(CompressRatio(100, 100), 0);
    EXPECT_EQ(CompressRatio(5, 0), 0);
    // CompressRatio64(Unpacked, Packed)
    EXPECT_EQ(CompressRatio64(100, 80), 20);
    EXPECT_EQ(CompressRatio64(80, 100), 0);
    // Halves go to the even neighbour: 12.5 -> 12, 37.5 -> 38.
    EXPECT_EQ(CompressRatio(875, 1000), 12);
    // 1000 down to 625 saves 375, which is 37.5 percent and rounds to the even 38.
    EXPECT_EQ(CompressRatio64(1000, 625), 38);
    // Sizes where a 32-bit product would overflow.
    EXPECT_EQ(CompressRatio(15000000, 30000000), 50);
    EXPECT_EQ(CompressRatio64(3000000000LL, 750000000LL), 75);
    // The saving is short of the whole by one part in 2^60, so it rounds to 100.
    EXPECT_EQ(CompressRatio(1, Int64(1) << 60), 100);
}

TEST(Numbers, SmallHelpers) {
    EXPECT_EQ(SwapWords(0x12345678u), 0x56781234u);
    const char a[] = "abcdef", b[] = "abcxef";
    EXPECT_TRUE(SameBytes(a, b, 3));
    EXPECT_FALSE(SameBytes(a, b, 4));
    char buf[8] = "1234567";
    // The source comes first, unlike in memmove. The target starts one byte after it, so a plain
    // forward copy would repeat the first character and give "1111117".
    CopyBytes(buf, buf + 1, 5);  // overlapping move
    EXPECT_STREQ(buf, "1123457");
    // Characters shift as bytes and wrap: 0xFF plus 2 is 0x01. The call with true subtracts the
    // same amount and brings the text back.
    EXPECT_EQ(ShiftChars(false, "AB\xFF", 2), std::string("CD\x01"));
    EXPECT_EQ(ShiftChars(true, "CD\x01", 2), std::string("AB\xFF"));
}

// ---- Tables -------------------------------------------------------------------------

TEST(Tables, Names) {
    // The names are padded to a fixed width, 10 characters for all but atNA, and a tab counts as
    // one: "MsGZ", five spaces and a tab make 10.
    EXPECT_EQ(ArcTypeName(TArcType::atNA).size(), 11u);
    for (int i = 1; i < kArcTypeCount; ++i) EXPECT_EQ(ArcTypeName(TArcType(i)).size(), 10u) << i;
    EXPECT_EQ(ArcTypeName(TArcType::atMsGZ), "MsGZ     \t");
    EXPECT_EQ(ArcTypeName(TArcType::atZipMV), "Zip MVol  ");
    EXPECT_EQ(ArcTypeName(TArcType::atZoo), "ZOO       ");

    EXPECT_EQ(EncryptionMethodName(0u), "");
    EXPECT_EQ(EncryptionMethodName(TEncryptionMethod::emZip_V2), "ZipV2");
    EXPECT_EQ(EncryptionMethodName(TEncryptionMethod::emAes1_256), "Aes1-256");
    EXPECT_EQ(EncryptionMethodName(TEncryptionMethod::emPkAes2_256), "PkAes2-256");
    EXPECT_EQ(EncryptionMethodName(TEncryptionMethod::emUnsupported), "Unsupported");
    for (unsigned v : {8u, 9u, 10u, 15u, 100u}) EXPECT_EQ(EncryptionMethodName(v), "Unknown") << v;
    EXPECT_EQ(EncryptionMethodName(0x80u | 7u), "ZipV2");  // low 7 bits only

    // 0x000A has bit 3 set as well as bit 1. Only bits 1 and 2 choose the variant, so it must read
    // the same as 2.
    EXPECT_EQ(DeflateMethodName(0x000A), "DFLT-X");
    EXPECT_EQ(DeflateMethodName(0), "DFLT-N");
    EXPECT_EQ(DeflateMethodName(4), "DFLT-F");
    EXPECT_EQ(DeflateMethodName(6), "DFLT-S");
    EXPECT_EQ(Deflate64MethodName(2), "DFLT-64X");
}

TEST(Tables, StoredExtensions) {
    EXPECT_EQ(StoredExtensions.size(), 26u);
    // The result is a position in the list, and 0 is a real match, so callers have to compare with
    // -1 instead of testing for zero. Case is ignored, but the leading dot belongs to the
    // extension.
    EXPECT_EQ(IsStoredExtension(".ace"), 0);
    EXPECT_EQ(IsStoredExtension(".Zip"), 23);
    EXPECT_EQ(IsStoredExtension(".KQV"), 25);
    EXPECT_EQ(IsStoredExtension(".txt"), -1);
    EXPECT_EQ(IsStoredExtension("zip"), -1);
}

TEST(Tables, MethodNames) {
    using enum TArcType;
    TMethodNameFacts f;
    struct M {
        TArcType t;
        Cardinal m;
        Word flags;
        const char* name;
    };
    // These rows share default facts, so the name depends on type, method and flags alone. Some
    // types number their methods with characters, such as '5' or 'd', and the flags matter where
    // deflate has variants: atZip method 8 with flags 2 is "DFLT-X".
    for (const M& c : {M{atAce, 5, 0, "Lzw"},           M{atArc, 1, 0, "Stored"},
                       M{atArc, 10, 0, "Pack12"},       M{atArj, 2, 0, "2nd Most"},
                       M{atBh, 3, 0, "Fused3"},         M{atBh, 8, 6, "DFLT-S"},
                       M{atBz2, 1, 0, "BZ'd"},          M{atCab, 0x1503, 0, "Lzx"},
                       M{atCab, 0x0007, 0, "Lzx7"},     M{atGZip, 144, 0, "LzwMAGIC"},
                       M{atHA, 14, 0, "<Dir>"},         M{atLzh, '5', 0, "Frozen-5"},
                       M{atLha, 'd', 0, "<Dir>"},       M{atPak, 9, 0, "Varible"},
                       M{atPak, 11, 0, "Distill"},      M{atRar, '3', 0, "Normal"},
                       M{atTar, 0, 0, "Tarred"},        M{atZoo, 2, 0, "Greatest"},
                       M{atZip, 0, 0, "Stored"},        M{atZip, 8, 2, "DFLT-X"},
                       M{atZipMV, 9, 4, "DFLT-64F"},    M{atJar, 12, 0, "BZip2"},
                       M{atZip, 10, 0, "DCL-implode"},  M{atZip, 13, 0, "Unsupported"},
                       M{atMsGZ, 0, 0, "Unsupported"},  M{atUUE, 0, 0, "Unsupported"}}) {
        EXPECT_EQ(MethodNameFor(c.t, c.m, c.flags, f), c.name) << int(c.t) << " " << c.m;
    }
    // One object carries the directory marks for several archive types at once. They must win over
    // the method, so even atZip with the unknown method 77 gives "<Dir>".
    TMethodNameFacts dir;
    dir.ArcHeaderType = 30;
    dir.ArjFileType = 3;
    dir.EntryAttr = 0x10;
    dir.NameHasFilePart = false;
    dir.ZipExternalAttr = 0x10;
    dir.GzipMagic = 0xA01F;
    EXPECT_EQ(MethodNameFor(atArc, 30, 0, dir), "<Dir>");
    EXPECT_EQ(MethodNameFor(atArj, 9, 0, dir), "<Dir>");
    EXPECT_EQ(MethodNameFor(atRar, '3', 0, dir), "<Dir>");
    EXPECT_EQ(MethodNameFor(atTar, 5, 0, dir), "<Dir>");
    EXPECT_EQ(MethodNameFor(atZip, 77, 0, dir), "<Dir>");
    EXPECT_EQ(MethodNameFor(atGZip, 3, 0, dir), "LzhMAGIC");
    TMethodNameFacts aes;
    // Zip method 99 only says that the entry is AES encrypted; the real method is kept apart. Real
    // method 8 with flags 0 gives "DFLT-N", while 99 inside 99 has no name and must not send the
    // lookup round again.
    aes.AesRealMethod = 8;
    EXPECT_EQ(MethodNameFor(atZip, 99, 0, aes), "DFLT-N");
    aes.AesRealMethod = 99;
    EXPECT_EQ(MethodNameFor(atZip, 99, 0, aes), "Unsupported");
}

TEST(Tables, TypeSets) {
    using enum TArcType;
    // The first four values of the enumeration are not real archive types, so a new type has to be
    // added after them.
    for (int i = 0; i < kArcTypeCount; ++i) EXPECT_EQ(IsValidArcType(TArcType(i)), i >= 4) << i;
    EXPECT_TRUE(CanCompressArcType(atZipMV));
    EXPECT_FALSE(CanCompressArcType(atZipExe));
    EXPECT_TRUE(CanExtractArcType(atZipDS));
    EXPECT_FALSE(CanExtractArcType(atJarExe));  // listed for test and search only
    EXPECT_TRUE(CanTestArcType(atJarExe));
    EXPECT_FALSE(CanTestArcType(atCab));
    EXPECT_TRUE(CanSearchArcType(atCab));
    EXPECT_FALSE(CanSearchArcType(atBz2));
    EXPECT_TRUE(IsZipArcTypeOf(atZipMV));
    EXPECT_FALSE(IsZipArcTypeOf(atZipDS));
    EXPECT_TRUE(IsZipCryptArcType(atBhExe));
    EXPECT_FALSE(IsZipCryptArcType(atArj));
    // The checks above only sample each set. The totals catch a type added to or dropped from a
    // set without a matching change here.
    int counts[4] = {};
    for (int i = 0; i < kArcTypeCount; ++i) {
        counts[0] += CanCompressArcType(TArcType(i));
        counts[1] += CanExtractArcType(TArcType(i));
        counts[2] += CanTestArcType(TArcType(i));
        counts[3] += CanSearchArcType(TArcType(i));
    }
    EXPECT_EQ(counts[0], 10);
    EXPECT_EQ(counts[1], 27);
    EXPECT_EQ(counts[2], 26);
    EXPECT_EQ(counts[3], 27);
}

TEST(Tables, Attributes) {
    using enum TkqvFileAttribute;
    EXPECT_EQ(AttributesToWin32({fsZeroAttr}), 0);
    EXPECT_EQ(AttributesToWin32({fsReadOnly, fsHidden, fsSysFile, fsVolumeID, fsDirectory, fsArchive, fsCompressed,
                                 fsEncrypted}),
              0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x20 | 0x800 | 0x4000);
    // The kept bits add up to 0x40BF. Compressed, 0x800, is filtered out here although
    // AttributesToWin32 can produce it; the next line checks that bit together with 0x100.
    EXPECT_EQ(FilterFileAttributes(0xFFFF), 0x80 | 0x20 | 0x01 | 0x02 | 0x08 | 0x04 | 0x10 | 0x4000);
    EXPECT_EQ(FilterFileAttributes(0x800 | 0x100), 0);
}

// ---- Paths and text fields ------------------------------------------------------------

TEST(Paths, Routines) {
    // An empty path stays empty, because adding a slash would turn it into the root directory.
    EXPECT_EQ(AddTrailingBackslash(""), "");
    EXPECT_EQ(AddTrailingBackslash("/a"), "/a/");
    EXPECT_EQ(AddTrailingBackslash("/a/"), "/a/");
    EXPECT_EQ(RemoveTrailingBackslash("/a/"), "/a");
    EXPECT_EQ(RemoveTrailingBackslash(""), "");
    // Without a directory the result is empty, not the bare name, so callers cannot use this to
    // join onto the current directory.
    EXPECT_EQ(JoinPath("", "x"), "");
    EXPECT_EQ(JoinPath("/a", "x"), "/a/x");
    EXPECT_EQ(JoinPath("/a/", "x"), "/a/x");
    EXPECT_EQ(SlashToBackslash("a/b/c"), "a\\b\\c");
    EXPECT_EQ(BackslashToSlash("a\\b\\c"), "a/b/c");
    // The byte 0xFF counts as a delimiter, and white space at both ends is trimmed. The literal is
    // split before the d because d is a hex digit and would otherwise join the escape.
    EXPECT_EQ(NormalizePathDelimiters("  a\\b/c\xFF" "d\t\r\n"), "a/b/c/d");
    EXPECT_EQ(NormalizePathDelimiters("\xC3\xA9\\x"), "\xC3\xA9/x");  // UTF-8 left alone
    EXPECT_EQ(DotPosition("name.ext"), 4);
    // Without a dot the result is the length of the name, so taking that many characters yields
    // the whole stem. A zero byte ends the search, and 255 is the most it returns.
    EXPECT_EQ(DotPosition("noext"), 5);
    EXPECT_EQ(DotPosition(std::string("ab\0.c", 5)), 2);
    EXPECT_EQ(DotPosition(std::string(300, 'x')), 255);
    EXPECT_EQ(GetFileNamePart("/a/b/c.txt"), "c.txt");
    EXPECT_EQ(GetFileDirPart("/a/b/c.txt"), "/a/b");
    EXPECT_EQ(ReplaceFileExt("/a/b.tar", ".tgz"), "/a/b.tgz");
    EXPECT_TRUE(IsUncPath("\\\\server\\share"));
    EXPECT_TRUE(IsUncPath("//server/share"));
    // Two delimiters alone are not enough; a UNC path needs something after them.
    EXPECT_FALSE(IsUncPath("\\\\"));
    EXPECT_FALSE(IsUncPath("/a/b"));
}

TEST(Paths, SplitAtDelimiter) {
    struct S {
        const char* in;
        const char* delim;
        const char* head;
        const char* rest;
    };
    for (const S& c : {S{"a, b, c", ", ", "a", "b, c"}, S{"abc", ", ", "abc", ""}, S{", x", ", ", "", "x"},
                       S{"a, ", ", ", "a", ""}, S{"", ",", "", ""}}) {
        String s = c.in, head;
        // The call changes s in place: the head is taken off, the delimiter is dropped and the
        // rest stays. With no delimiter the whole text becomes the head and s ends up empty.
        SplitAtDelimiter(s, c.delim, head);
        EXPECT_EQ(head, c.head) << c.in;
        EXPECT_EQ(s, c.rest) << c.in;
    }
}

TEST(Paths, ReadTextField) {
    const std::string buf = "abc\"def";
    Integer pos = 0;
    String s;
    ReadTextField(reinterpret_cast<const uint8_t*>(buf.data()), Integer(buf.size()), pos, s);
    EXPECT_EQ(s, "abc");
    // The quote ends the text after three characters, yet the position jumps to the end of the
    // buffer, 7, so whatever follows the quote is skipped.
    EXPECT_EQ(pos, Integer(buf.size()));
    const std::string plain = "xyz";
    pos = 1;
    ReadTextField(reinterpret_cast<const uint8_t*>(plain.data()), 3, pos, s);
    EXPECT_EQ(s, "yz");
    EXPECT_EQ(pos, 3);
    const std::string longText(400, 'q');
    pos = 0;
    ReadTextField(reinterpret_cast<const uint8_t*>(longText.data()), 400, pos, s);
    // At most 255 characters are taken, and the position moves by that number, not to the end of
    // the 400.
    EXPECT_EQ(s.size(), 255u);
    EXPECT_EQ(pos, 255);
}

// ---- Files and streams ------------------------------------------------------------------

TEST(Files, ExistsAttributesAndWildcards) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "one.txt", "1");
    fs::create_directory(dir / "sub");
    const std::string d = dir.path().string();
    EXPECT_TRUE(FileOrDirExists(d + "/one.txt"));
    EXPECT_TRUE(FileOrDirExists(d + "/sub"));
    EXPECT_TRUE(FileOrDirExists(d + "/o*.t?t"));
    EXPECT_FALSE(FileOrDirExists(d + "/x*"));
    EXPECT_FALSE(FileOrDirExists(d + "/missing"));
    Integer attr = 0;
    ASSERT_TRUE(FindFileAttributes(d + "/sub", attr));
    // 0x10 is the Win32 directory attribute.
    EXPECT_TRUE(attr & 0x10);
    EXPECT_TRUE(DirExists(d + "/sub"));
    EXPECT_FALSE(DirExists(d + "/one.txt"));
    EXPECT_TRUE(IsWriteableFile(d + "/one.txt"));
    EXPECT_FALSE(IsWriteableFile(d + "/sub"));
    // 0x01 is the read-only attribute; setting it must be enough to make the same file count as
    // not writeable.
    ASSERT_TRUE(SetFileAttr(d + "/one.txt", 0x01));
    EXPECT_FALSE(IsWriteableFile(d + "/one.txt"));
    testsupport::WriteFile(dir / ".hidden", "h");
    // The leading dot alone makes the file count as hidden and so not writeable, although the test
    // has just written it.
    EXPECT_FALSE(IsWriteableFile(d + "/.hidden"));
}

TEST(Files, DirTreeEmptyNeverFollowsLinks) {
    testsupport::TempDir dir;
    const std::string d = dir.path().string();
    fs::create_directories(dir / "t/a/b");
    fs::create_directories(dir / "t/c");
    // Folders that hold only folders count as empty, however deep they go.
    EXPECT_TRUE(IsDirTreeEmpty(d + "/t"));
    // The target of the link is itself an empty folder, so following the link would report the
    // tree as empty. The expected false can only come from the link being counted.
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", dir / "t/c/link");
    EXPECT_FALSE(IsDirTreeEmpty(d + "/t"));  // a link is content, and is not entered
    // The link has to go first, or the next false could still be its doing and not that of the
    // file.
    fs::remove(dir / "t/c/link");
    testsupport::WriteFile(dir / "t/a/b/f", "x");
    EXPECT_FALSE(IsDirTreeEmpty(d + "/t"));
    EXPECT_FALSE(IsDirTreeEmpty(d + "/nope"));
}

TEST(Files, ForceDirPathAndMoves) {
    testsupport::TempDir dir;
    const std::string d = dir.path().string();
    EXPECT_TRUE(ForceDirPath(d + "/x/y/z"));
    EXPECT_TRUE(DirExists(d + "/x/y/z"));
    // A path that already exists is a success, so callers need not test for it first.
    EXPECT_TRUE(ForceDirPath(d + "/x/y/z"));
    testsupport::WriteFile(dir / "src", "payload");
    EXPECT_TRUE(MoveOrCopyFile(d + "/src", d + "/x/dst"));
    EXPECT_FALSE(fs::exists(dir / "src"));
    EXPECT_EQ(testsupport::ReadFile(dir / "x/dst"), "payload");
    // A move that cannot happen keeps the source.
    testsupport::WriteFile(dir / "keep", "k");
    // The missing target folders are not created on the way; the move fails, and the source must
    // survive that.
    EXPECT_FALSE(MoveOrCopyFile(d + "/keep", d + "/no/such/folder/f"));
    EXPECT_TRUE(fs::exists(dir / "keep"));
    EXPECT_TRUE(DeleteFileOrRecycle(d + "/keep", TDeleteOptions::doFinal));
    EXPECT_FALSE(fs::exists(dir / "keep"));
    // The file is already gone, so the delete must report failure, whichever option is passed.
    EXPECT_FALSE(DeleteFileOrRecycle(d + "/keep", TDeleteOptions::doAllowUndo));
}

TEST(Files, SystemTempDir) {
    const char* old = getenv("TMPDIR");
    // Copied at once, because the pointer from getenv may no longer be valid after setenv. From
    // here on, old serves only to tell whether the variable was set.
    std::string saved = old ? old : "";
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(GetSystemTempDir(), "/var/tmp/");
    unsetenv("TMPDIR");
    EXPECT_EQ(GetSystemTempDir(), "/tmp/");
    // If it was not set at the start, the unsetenv above has already restored that state.
    if (old) setenv("TMPDIR", saved.c_str(), 1);
}

TEST(Streams, ZeroAndFixedStrings) {
    // The explicit length of 13 keeps both zero bytes, which the plain constructor would cut at: 5
    // + 1 + 6 + 1.
    std::string data = std::string("first\0second\0", 13) + std::string(300, 'z');
    enginetest::MemStream s(data);
    int64_t off = 0;
    String t;
    ReadZStringAt(s, off, t);
    EXPECT_EQ(t, "first");
    // The offset lands past the terminator, 5 + 1, ready for the next string.
    EXPECT_EQ(off, 6);
    ReadZStringAt(s, off, t);
    EXPECT_EQ(t, "second");
    EXPECT_EQ(off, 13);
    // No terminator within reach: bounded, and the offset moves by what was read.
    ReadZStringAt(s, off, t);
    // One call reads at most 256 bytes, so the 300 without a terminator come back as 256 and then
    // 44.
    EXPECT_EQ(t, std::string(256, 'z'));
    EXPECT_EQ(off, 13 + 256);
    ReadZStringAt(s, off, t);
    EXPECT_EQ(t, std::string(300 - 256, 'z'));
    EXPECT_EQ(off, int64_t(data.size()));

    enginetest::MemStream f(std::string("ab\0cd", 5));
    ReadFixedString(f, 5, t);
    EXPECT_EQ(t, "ab");
    // The text stops at the first zero, but all 5 bytes are consumed, so the stream stands at the
    // next field.
    EXPECT_EQ(f.Position(), 5);
    int64_t at = 3;
    ReadFixedStringAt(f, at, 4, t);  // runs past the end: zero-filled
    EXPECT_EQ(t, "cd");
    // The offset moves by the 4 bytes asked for, 3 + 4 = 7, although the stream ends at 5.
    // ReadZStringAt above moves only by what it read.
    EXPECT_EQ(at, 7);
}

// ---- Texts and the language base ------------------------------------------------------

TEST(Texts, EngineTablesComplete) {
    const int english[] = {25101, 25102, 25104, 25106, 25107, 25108, 25110, 25112, 25113, 25114, 25115, 25116,
                           25120, 25121, 25122, 25123, 25134, 25135, 25136, 25137, 25140, 25142, 25144, 25145,
                           25150, 25151, 25152, 25153, 25154, 25155, 25156, 25157, 25158, 25159, 25160, 25170,
                           25171, 25172, 25173, 25176, 25177, 25178, 25179, 25180, 25190, 25191, 25192, 25193,
                           25194, 25230, 25232, 25235, 25236, 25237, 25238, 25239, 25240, 25241, 25242, 25243,
                           25244, 25245, 25246, 25247, 25248, 25249, 25250, 25251, 25253, 25254, 25255, 25256,
                           25258, 25259, 25260, 25261, 25262, 25264, 25265, 25266, 25267, 25270, 25280, 25281,
                           25290, 25293, 25294, 25295, 25296, 25297, 25298, 25299, 25303, 25305, 25310, 25324,
                           25325, 25326, 25327, 25328, 25329, 25350, 25355, 25402, 25443, 25446, 25450, 25901,
                           25902, 25903, 25904, 25905, 25906, 26000, 26001, 26002, 26513, 26517, 26522, 26800,
                           26859, 26899};
    // Guards the list itself: an id dropped by accident would otherwise just go unchecked.
    EXPECT_EQ(std::size(english), 122u);
    for (int id : english) {
        EXPECT_FALSE(rtl::LoadStr(id).empty()) << id;
        // Each English text has a Portuguese twin 10000 lower, so 25136 pairs with 15136.
        EXPECT_FALSE(rtl::LoadStr(id - 10000).empty()) << id - 10000;
    }
    for (int id : {25103, 25268, 25271}) {
        EXPECT_FALSE(rtl::LoadStr(id).empty()) << id;
        EXPECT_FALSE(rtl::LoadStr(id - 10000).empty()) << id;
    }
    for (int id : {25106, 25107, 25108, 25110, 25112, 25113, 25114, 25115, 25116, 25120, 25121, 25122, 25123, 25134})
        EXPECT_FALSE(rtl::LoadStr(id + 30000).empty()) << id + 30000;
    EXPECT_EQ(rtl::LoadStr(25443), "User canceled");
    EXPECT_EQ(rtl::LoadStr(25160), "Disk full");
    EXPECT_EQ(rtl::LoadStr(26001).substr(0, 21), "ALL Archives |*.ace;*");
    EXPECT_EQ(rtl::LoadStr(15136), "Erro ao gravar no arquivo");
}

TEST(Texts, LoadPackMessageFollowsTheLanguageValue) {
    testsupport::TempDir dir;
    const char* old = getenv("XDG_CONFIG_HOME");
    std::string saved = old ? old : "";
    // Points the registry's storage at the temporary folder, so the test starts without a stored
    // language and leaves the user's settings alone. It must come before the first lookup.
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    // No key: Portuguese.
    EXPECT_EQ(PackLanguageBase(), 10000);
    // The base is added to the number passed in: 10000 + 6899 = 16899.
    EXPECT_EQ(LoadPackMessage(6899), rtl::LoadStr(16899));
    {
        // The inner block destroys reg before the lookup below, which therefore has to read the
        // value from the store.
        platform::Registry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Vornix\\Idioma", true));
        ASSERT_TRUE(reg.WriteString("Language", "20000"));
    }
    // The stored base now applies: 20000 + 5235 = 25235, without a restart.
    EXPECT_EQ(LoadPackMessage(5235), "Error opening file");
    EXPECT_EQ(LoadPackMessage(6899), "Directory does not exist... Create?");
    {
        platform::Registry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Vornix\\Idioma", false));
        ASSERT_TRUE(reg.WriteString("Language", "not a number"));
    }
    // Text that is not a number falls back to the default base and does not keep the 20000 read
    // before.
    EXPECT_EQ(PackLanguageBase(), 10000);
    {
        platform::Registry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Vornix\\Idioma", false));
        ASSERT_TRUE(reg.DeleteValue("Language"));
        // The number is a usable one but is stored with the wrong type, so the fallback must come
        // from the type check and not from the value.
        ASSERT_TRUE(reg.WriteInteger("Language", 20000));  // not a string value
    }
    EXPECT_EQ(PackLanguageBase(), 10000);
    // A number without a text gives an empty string, not an error.
    EXPECT_EQ(LoadPackMessage(1), "");
    if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}
