// The gzip-family reader: gzip files from the peer at several levels, with
// and without stored names, multi-member files, python3-made members with
// every optional field, compress files, the name rule, and damage.
#include "archiver/formats/gzip/ungzip.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "archiver/engine/component/engine_errors.h"
#include "rtl/le.h"
#include "tests/archiver/formats/gzip/gzip_fixtures.h"
#include "tests/archiver/formats/lister/lister_fixtures.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

// What one extraction did, as seen from outside the reader: the value Extract returned, the error
// codes in the order they came, and the end verdicts. The verdicts are keyed by entry name, so two
// ends reported for one name would collapse into the last of them.
struct Result {
    Integer count = 0;
    std::vector<Integer> errors;
    std::map<std::string, bool> ends;
    std::vector<std::string> files;  // names made in the output folder
};

// Runs the reader over one archive and gathers its callbacks into a Result. The handlers hold r by
// reference and fire while z.Extract runs, so they must be in place before that call. The folder
// is listed afterwards, which also shows files left by an entry that failed.
Result Extract(const fs::path& archive, const fs::path& out, bool withOnEnd = true) {
    fs::create_directories(out);
    TUnGZip z;
    Result r;
    z.SetArchiveFile(archive.string());
    z.SetExtractDir(out.string() + "/");
    z.FileSpec.Add("*");
    z.OnError = [&r](rtl::TObject*, const String&, const String&, const String&, Integer code) {
        r.errors.push_back(code);
    };
    // With no OnEnd handler r.ends stays empty and a failed verdict can only show up among the
    // errors; the damage test runs both ways for this reason.
    if (withOnEnd) z.OnEnd = [&r](rtl::TObject*, const String& name, bool pass) { r.ends[name] = pass; };
    r.count = z.Extract();
    // The listing does not descend, so a folder made from a stored path would appear here under
    // its own name and break the comparisons with the expected file name.
    for (const auto& e : fs::directory_iterator(out)) r.files.push_back(e.path().filename().string());
    return r;
}

// Exactly one entry must have ended, and ended well. The size test comes first because an empty
// map has no first element to read, so a run that reported no end counts as not passed.
bool Passed(const Result& r) { return r.ends.size() == 1 && r.ends.begin()->second; }

class UnGZipTest : public ::testing::Test {
protected:
    TempDir work;
    fs::path Out() const { return work / "out"; }
};

}  // namespace

// Both sides get the same bytes: gzip's own choice of name is checked first, then the reader must
// write that name and the original data.
TEST_F(UnGZipTest, PeerFilesByteForByteWithGunzipNames) {
    REQUIRE_PEER("gzip");
    const std::string data = testgzip::Text(300000);
    struct Case {
        std::vector<std::string> options;
        const char* gzName;
        const char* expected;  // the name gunzip -N gives
    };
    // The first three rows vary the level, and there the stored and the archive name lead to the
    // same result. The renamed.gz rows tell the two sources apart: with -N the stored notes.v2.txt
    // wins, with -n nothing is stored and the archive name without .gz is used.
    const std::vector<Case> cases = {
        {{"-1"}, "notes.v2.txt.gz", "notes.v2.txt"},
        {{"-6"}, "notes.v2.txt.gz", "notes.v2.txt"},
        {{"-9"}, "notes.v2.txt.gz", "notes.v2.txt"},
        {{"-N"}, "renamed.gz", "notes.v2.txt"},
        {{"-n"}, "renamed.gz", "renamed"},
        {{"-n"}, "notes.v2.tar.gz", "notes.v2.tar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gzName + std::string(" ") + c.options[0]);
        TempDir dir;
        const fs::path gz = testgzip::GzipFile(dir.path(), "notes.v2.txt", data, c.options, c.gzName);
        // The oracle's name.
        TempDir peerOut;
        // gzip -d deletes its input once it is unpacked, so it works on a copy and the original
        // stays for the reader.
        fs::copy_file(gz, peerOut / c.gzName);
        ASSERT_EQ(testsupport::Run({"gzip", "-d", "-N", c.gzName}, peerOut.path()).exitCode, 0);
        ASSERT_TRUE(fs::exists(peerOut / c.expected));

        const Result r = Extract(gz, dir / "out");
        EXPECT_EQ(r.count, 1);
        EXPECT_TRUE(Passed(r));
        EXPECT_TRUE(r.errors.empty());
        ASSERT_EQ(r.files, std::vector<std::string>{c.expected});
        // Compared inside EXPECT_TRUE so that a mismatch does not print 300000 bytes twice.
        EXPECT_TRUE(ReadFile(dir / "out" / c.expected) == data);
    }
}

TEST_F(UnGZipTest, MembersPaddingAndOptionalFields) {
    REQUIRE_PEER("gzip");
    REQUIRE_PEER("python3");
    const std::string a = testgzip::Text(70000, 1), b = testgzip::Text(50000, 2);
    TempDir dir;
    // The -n option leaves the name out of these members, so the output name has to come from the
    // archive, and multi.gz gives multi.
    const std::string ga = ReadFile(testgzip::GzipFile(dir.path(), "a.txt", a, {"-n"}, "a.gz"));
    const std::string gb = ReadFile(testgzip::GzipFile(dir.path(), "b.txt", b, {"-n"}, "b.gz"));
    testgzip::MemberSpec full;
    full.data = b;
    full.extra = "AB\x04\x00wxyz";
    full.name = "dir/inner name.txt";
    full.comment = "a comment";
    full.headerCrc = true;
    full.mtime = 1700000000;
    testgzip::MemberSpec latin;
    latin.data = a;
    latin.name = "caf\xE9.txt";
    struct Case {
        const char* name;
        std::string bytes;
        std::string data;
        const char* outName;
    };
    // Two joined members make one entry holding 120000 bytes, not two entries, and the zeros after
    // a member add nothing to the data. A stored path keeps just its last part, so dir/inner
    // name.txt is written as inner name.txt. The single byte E9 becomes the UTF-8 pair C3 A9.
    const std::vector<Case> cases = {
        {"two members by cat", ga + gb, a + b, "multi"},
        {"trailing zero padding", ga + std::string(1000, '\0'), a, "multi"},
        {"python3 member with every field", testgzip::PythonMember(full), b, "inner name.txt"},
        {"latin-1 name", testgzip::PythonMember(latin), a, "caf\xC3\xA9.txt"},
        {"empty data", ReadFile(testgzip::GzipFile(dir.path(), "e", "", {"-n"}, "e.gz")), "", "multi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        WriteFile(d / "multi.gz", c.bytes);
        // The peer accepts what we accept.
        EXPECT_EQ(testsupport::Run({"gzip", "-t", "multi.gz"}, d.path()).exitCode, 0);
        const Result r = Extract(d / "multi.gz", d / "out");
        EXPECT_TRUE(Passed(r));
        ASSERT_EQ(r.files, std::vector<std::string>{c.outName});
        EXPECT_TRUE(ReadFile(d / "out" / c.outName) == c.data);
    }
}

TEST_F(UnGZipTest, CompressFilesDecode) {
    REQUIRE_PEER("compress");
    // The random tail hardly compresses, so each code width is tried on data of two very different
    // kinds within one stream.
    const std::string data = testgzip::Text(400000) + testsupport::RandomBytes(100000, 5);
    for (unsigned bits = 10; bits <= 16; ++bits) {
        SCOPED_TRACE(bits);
        TempDir dir;
        // Two dots in the name show that only the final .Z is taken off: data.2024.Z gives
        // data.2024, not data.
        const fs::path z = testgzip::CompressFile(dir.path(), data, bits, "data.2024.Z");
        const Result r = Extract(z, dir / "out");
        EXPECT_EQ(r.count, 1);
        EXPECT_TRUE(Passed(r));
        ASSERT_EQ(r.files, std::vector<std::string>{"data.2024"});
        EXPECT_TRUE(ReadFile(dir / "out" / "data.2024") == data);
    }
}

TEST(GzipNames, NameRule) {
    struct Case {
        const char* stored;
        const char* archive;
        bool text;
        const char* expected;
    };
    // A stored name beats the archive's, and the same steps then apply to either: .gz and .z in
    // either case are dropped, .tgz turns into .tar, and the text flag adds .txt only if no
    // extension is left. So old.gz stored in old.gz.gz gives old, and report with the flag gives
    // report.txt, while set.tar keeps its name.
    const Case cases[] = {
        {"", "/x/readme.gz", false, "readme"},
        {"", "/x/readme.gz", true, "readme.txt"},
        {"", "/x/notes.v2.tar.gz", false, "notes.v2.tar"},
        {"", "/x/data.2024.Z", false, "data.2024"},
        {"", "/x/data.z", false, "data"},
        {"", "/x/backup.tgz", false, "backup.tar"},
        {"", "/x/plain", false, "plain"},
        {"readme.txt", "/x/other.gz", false, "readme.txt"},
        {"readme.txt", "/x/other.gz", true, "readme.txt"},
        {"old.gz", "/x/old.gz.gz", false, "old"},
        {"set.tgz", "/x/a.gz", false, "set.tar"},
        {"set.tar", "/x/a.gz", true, "set.tar"},
        {"report", "/x/a.gz", true, "report.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GzipEntryName(c.stored, c.archive, c.text), c.expected) << c.stored << " in " << c.archive;
    // Both slash kinds separate folders. Bytes that already form valid UTF-8 pass unchanged; a
    // lone E9 does not, so it is read as Latin-1 and converted.
    EXPECT_EQ(GzipStoredName("a/b\\c.txt"), "c.txt");
    EXPECT_EQ(GzipStoredName("\xC3\xA9"), "\xC3\xA9");
    EXPECT_EQ(GzipStoredName("\xE9"), "\xC3\xA9");
}

TEST_F(UnGZipTest, DamageFailsWithNumbersAndRefusalsMakeNoFile) {
    REQUIRE_PEER("gzip");
    REQUIRE_PEER("compress");
    REQUIRE_PEER("python3");
    const std::string data = testgzip::Text(100000);
    TempDir dir;
    // Without a stored name the header is exactly 10 bytes, which is what makes offset 10 in the
    // table the first byte of deflate data.
    const std::string good = ReadFile(testgzip::GzipFile(dir.path(), "d", data, {"-n"}, "d.gz"));
    const std::string z = ReadFile(testgzip::CompressFile(dir.path(), data, 16, "d.Z"));
    testgzip::MemberSpec withCrc;
    withCrc.data = data;
    withCrc.headerCrc = true;
    // A one-letter name fixes the layout: 10 header bytes, the letter and its zero, so the header
    // CRC starts at offset 12.
    withCrc.name = "n";
    const std::string hcrc = testgzip::PythonMember(withCrc);

    // Takes the string by value, so each case damages its own copy and the sound archive stays
    // usable for the next row.
    auto patched = [](std::string s, size_t at, uint8_t v) {
        s[at] = char(v);
        return s;
    };
    // Counts from the end because the trailer's place depends on the packed size: the CRC-32
    // starts 8 bytes from the end and the length 4.
    auto fromEnd = [](const std::string& s, size_t back) { return s.size() - back; };
    struct Case {
        const char* name;
        std::string bytes;
        const char* file;
        Integer error;     // an error number expected, 0 for none
        // True only permits a file, as data may be written before the damage is met; false demands
        // that nothing was created.
        bool outputMade;   // whether the output file may exist
    };
    // The literals hold zero bytes, so their lengths are given; without them the string would end
    // at the first zero. "abc" stands apart because the hex escape before it would swallow those
    // letters. An FF at offset 10 sets both block type bits, a type deflate reserves. In the .Z
    // row, FF 01 read as nine bits, lowest first, is code 511, while a stream must begin with a
    // plain byte.
    const std::vector<Case> cases = {
        {"bad CRC", patched(good, fromEnd(good, 8), uint8_t(good[fromEnd(good, 8)] ^ 1)), "t.gz", 0, true},
        {"bad ISIZE", patched(good, fromEnd(good, 4), uint8_t(good[fromEnd(good, 4)] ^ 1)), "t.gz", 0, true},
        {"bad header CRC", patched(hcrc, 12, uint8_t(hcrc[12] ^ 1)), "t.gz", 0, false},
        {"truncated member", good.substr(0, good.size() / 2), "t.gz", 0, true},
        {"bad deflate data", patched(good, 10, 0xFF), "t.gz", 0, true},
        {"FEXTRA past the file", std::string("\x1F\x8B\x08\x04\0\0\0\0\0\x03\xFF\xFF" "abc", 15), "t.gz",
         errors::kReadError, false},
        {"FNAME past the file", std::string("\x1F\x8B\x08\x08\0\0\0\0\0\x03name-without-end", 26), "t.gz",
         errors::kReadError, false},
        {"encrypted flag", patched(good, 3, 0x20), "t.gz", errors::kPasswordProtected, false},
        {"reserved flag", patched(good, 3, 0x40), "t.gz", errors::kUnsupportedMethod, false},
        {"method not deflate", patched(good, 2, 7), "t.gz", errors::kUnsupportedMethod, false},
        {"maxbits 17", patched(z, 2, 0x91), "t.Z", errors::kIncompleteCodeSet, false},
        {"compress reserved bits", patched(z, 2, 0xB0), "t.Z", errors::kIncompleteCodeSet, false},
        {"first code above 255", std::string("\x1F\x9D\x90\xFF\x01", 5), "t.Z", errors::kCorruptInput, true},
        {"pack file", std::string("\x1F\x1E\0\0\0\x05", 6), "t.z", errors::kUnsupportedMethod, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each mode gets a fresh folder, so a file left by one run cannot be mistaken for output
        // of the other.
        for (bool withOnEnd : {true, false}) {
            TempDir d;
            WriteFile(d / c.file, c.bytes);
            const Result r = Extract(d / c.file, d / "out", withOnEnd);
            if (withOnEnd) {
                // Even an entry refused at its header must report one end, with a failed verdict.
                ASSERT_EQ(r.ends.size(), 1u);
                EXPECT_FALSE(r.ends.begin()->second);
            } else {
                // Without OnEnd the failed verdict is reported as 25151.
                EXPECT_NE(std::find(r.errors.begin(), r.errors.end(), errors::kCrcFailed), r.errors.end());
            }
            if (c.error) {
                EXPECT_NE(std::find(r.errors.begin(), r.errors.end(), c.error), r.errors.end());
            }
            if (!c.outputMade) {
                EXPECT_TRUE(r.files.empty());
            }
        }
    }
}

TEST_F(UnGZipTest, RefusedEntryLeavesExistingFileIntact) {
    // The flag byte 20 gets the entry refused at its header. keep.gz would unpack to keep, so
    // opening the output before that check would already have emptied the existing file.
    const std::string bad("\x1F\x8B\x08\x20\0\0\0\0\0\x03", 10);
    WriteFile(work / "keep.gz", bad + "junk");
    fs::create_directories(Out());
    WriteFile(Out() / "keep", "precious");
    Extract(work / "keep.gz", Out());
    EXPECT_EQ(ReadFile(Out() / "keep"), "precious");
}

namespace {

// compress's output for a 1-byte and an empty file: 5 and 3 bytes, which
// uncompress reads; detection must not ask for more than a stream has.
TEST(UnGZipSmall, TinyCompressFilesAreDetectedAndDecoded) {
    REQUIRE_PEER("compress");
    for (const std::string& data : {std::string("x"), std::string()}) {
        SCOPED_TRACE(data.size());
        TempDir dir;
        const fs::path z = testgzip::CompressFile(dir.path(), data, 16, "tiny.Z");
        // Three header bytes plus one nine-bit code, rounded up to two bytes, make 5; the empty
        // file is the header alone.
        ASSERT_LE(fs::file_size(z), 5u);
        const auto peer = testsupport::Run({"uncompress", "-c", z.string()});
        ASSERT_EQ(peer.exitCode, 0);
        ASSERT_EQ(peer.output, data);
        TUnGZip probe;
        // Detection is asked on its own first, so a failure there is not confused with one in
        // decoding.
        probe.SetArchiveFile(z.string());
        EXPECT_EQ(probe.ArcType(), TArcType::atGZip);
        const Result r = Extract(z, dir / "out");
        EXPECT_EQ(r.count, 1);
        EXPECT_TRUE(Passed(r));
        ASSERT_EQ(r.files, std::vector<std::string>{"tiny"});
        EXPECT_EQ(ReadFile(dir / "out" / "tiny"), data);
        const auto l = listertest::List(z);
        ASSERT_EQ(l.entries.size(), 1u);
        EXPECT_EQ(l.entries[0].name, "tiny");
    }
}

// A name block behind the last member names the entry: the extractor
// writes the name the catalogue lists. gzip itself reads the member and
// warns about the block as trailing data.
TEST(UnGZipSmall, TrailingNameBlockNamesTheWrittenFile) {
    REQUIRE_PEER("gzip");
    TempDir dir;
    const std::string data = testgzip::Text(5000);
    const std::string member = ReadFile(testgzip::GzipFile(dir.path(), "x", data, {"-n"}, "x.gz"));
    // The block is the name, four marker bytes and the name's length as a little-endian number: 0C
    // is 12, the length of longname.txt. The member stores no name, so without the block the file
    // would be called t.
    std::string block = "longname.txt";
    block += std::string("\x1F\x8B\0\0", 4);
    block += std::string("\x0C\0\0\0", 4);
    WriteFile(dir / "t.gz", member + block);
    const auto peer = testsupport::Run({"gzip", "-dc", (dir / "t.gz").string()});
    // Only the first 5000 bytes are compared and the exit code is not, because gzip's warning
    // about trailing data gives a nonzero status.
    EXPECT_EQ(peer.output.substr(0, data.size()), data);
    const Result r = Extract(dir / "t.gz", dir / "out");
    EXPECT_TRUE(Passed(r));
    ASSERT_EQ(r.files, std::vector<std::string>{"longname.txt"});
    EXPECT_EQ(ReadFile(dir / "out" / "longname.txt"), data);
}

}  // namespace
