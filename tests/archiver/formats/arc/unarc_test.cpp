// TUnArc: archives made by the arc program (stored, packed, squeezed,
// crunched, squashed) and by make_arc.py (stored with the short header, the
// three hashed crunch methods, nested PAK folders) extracted byte for byte,
// each archive confirmed by nomarch or lsar first; the edge cases of the
// run-length, squeeze and LZW stages; and damage.
#include "archiver/formats/arc/unarc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "tests/archiver/formats/arc/arc_fixtures.h"
#include "tests/support/reader_run.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

using Run = testsupport::ReaderRun;

// Archives whose first entry is not one the detection knows ARC by start
// at 0.
Run Extract(const fs::path& archive, const fs::path& out, bool test = false) {
    return testsupport::RunReader<TUnArc>(archive, out, {.test = test, .archiveStart = 0, .endsByFileName = true});
}

bool AllPassed(const Run& r) { return r.AllPassed(); }

// Each name is looked up below `out` as given, but only its last component is used in `src`, whose
// inputs lie flat. After a missing file the remaining names are not compared.
void ExpectSame(const fs::path& src, const fs::path& out, const std::vector<std::string>& names) {
    for (const auto& n : names) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(fs::exists(out / n));
        EXPECT_EQ(ReadFile(out / n), ReadFile(src / fs::path(n).filename()));
    }
}

// Running the peer's own test first shows the archive to be well formed, so a later failure points
// to the reader. The assertions here return from the helper, not from the calling test.
void ExpectPeerTestPasses(const std::string& peer, const fs::path& archive) {
    REQUIRE_PEER(peer);
    const auto r = testsupport::Run({peer, peer == "nomarch" ? "-t" : "-t", archive.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // An exit code of 0 is not enough: output that mentions an unsupported method fails too.
    ASSERT_EQ(r.output.find("unsupported"), std::string::npos) << r.output;
}

std::set<int> Methods(const fs::path& archive) {
    std::set<int> m;
    for (const auto& e : arctest::Nomarch(archive)) m.insert(e.method);
    return m;
}

TEST(UnArc, ExtractsWhatArcWritesByteForByte) {
    REQUIRE_PEER("arc");
    REQUIRE_PEER("nomarch");
    TempDir dir;
    arctest::MakeInputs(dir / "src");
    struct Case {
        const char* command;
        std::vector<std::string> files;
        // Methods that must turn up among the entries; others may occur as well. An input that arc
        // packed differently would leave the intended decoder unexercised.
        std::set<int> methods;
    };
    const Case cases[] = {
        {"a", {"small.txt", "skew.bin", "text.txt", "random.bin", "empty.txt"}, {2, 4, 8}},
        {"aq", {"runs.txt", "text.txt", "random.bin"}, {3, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const fs::path archive = dir / (std::string(c.command) + ".arc");
        std::vector<std::string> argv{"arc", c.command, archive.string()};
        argv.insert(argv.end(), c.files.begin(), c.files.end());
        const auto made = testsupport::Run(argv, dir / "src");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const auto methods = Methods(archive);
        for (int m : c.methods) EXPECT_TRUE(methods.count(m)) << "arc wrote no method " << m;
        ExpectPeerTestPasses("nomarch", archive);
        const fs::path out = dir / (std::string("out-") + c.command);
        const auto r = Extract(archive, out);
        EXPECT_TRUE(r.errors.empty());
        EXPECT_EQ(r.count, int(c.files.size()));
        EXPECT_TRUE(AllPassed(r));
        ExpectSame(dir / "src", out, c.files);
        const auto tested = Extract(archive, dir / "unused", true);
        EXPECT_EQ(tested.count, int(c.files.size()));
        EXPECT_TRUE(AllPassed(tested));
        EXPECT_FALSE(fs::exists(dir / "unused" / c.files[0]));
    }
}

TEST(UnArc, ExtractsTheHashedCrunchMethodsAndTheShortStoredHeader) {
    REQUIRE_PEER("python3");
    TempDir dir;
    arctest::MakeInputs(dir / "src");
    struct Case {
        std::vector<std::string> specs;
        const char* peer;
    };
    // nomarch knows methods 1, 5 and 6; lsar also 7.
    const Case cases[] = {
        {{"2:small.txt=small.txt", "1:runs.txt=runs.txt", "5:text.txt=text.txt", "6:skew.bin=skew.bin",
          "5:random.bin=random.bin", "6:empty.txt=empty.txt"},
         "nomarch"},
        {{"2:small.txt=small.txt", "7:runs.txt=runs.txt", "7:text.txt=text.txt", "7:random.bin=random.bin"}, "lsar"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peer);
        const fs::path archive = dir / ("g" + std::to_string(++n) + ".arc");
        const auto made = arctest::Generate(archive, c.specs, dir / "src");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        ExpectPeerTestPasses(c.peer, archive);
        const fs::path out = dir / ("out" + std::to_string(n));
        const auto r = Extract(archive, out);
        EXPECT_TRUE(r.errors.empty());
        EXPECT_EQ(r.count, int(c.specs.size()));
        EXPECT_TRUE(AllPassed(r));
        std::vector<std::string> names;
        // A spec reads method:name=source, so "2:small.txt=small.txt" gives the source name
        // "small.txt". It serves as the output name too only because these specs keep both names
        // equal.
        for (const auto& s : c.specs) names.push_back(s.substr(s.find('=') + 1));
        ExpectSame(dir / "src", out, names);
    }
}

TEST(UnArc, PakFoldersNestAndCloseInTheReader) {
    REQUIRE_PEER("python3");
    REQUIRE_PEER("lsar");
    TempDir dir;
    arctest::MakeInputs(dir / "src");
    const fs::path archive = dir / "f.arc";
    // A dir spec opens a folder and an end spec closes the innermost open one. after.txt follows
    // the first end, so it belongs in SUB; last.txt follows the second and belongs at the top.
    const auto made = arctest::Generate(archive,
                                        {"2:top.txt=small.txt", "dir:SUB", "3:runs.txt=runs.txt", "dir:DEEP",
                                         "6:text.txt=text.txt", "end", "2:after.txt=small.txt", "end",
                                         "2:last.txt=small.txt"},
                                        dir / "src");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ExpectPeerTestPasses("lsar", archive);
    const auto r = Extract(archive, dir / "out");
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.count, 5);
    EXPECT_TRUE(AllPassed(r));
    EXPECT_EQ(ReadFile(dir / "out/top.txt"), ReadFile(dir / "src/small.txt"));
    EXPECT_EQ(ReadFile(dir / "out/SUB/runs.txt"), ReadFile(dir / "src/runs.txt"));
    EXPECT_EQ(ReadFile(dir / "out/SUB/DEEP/text.txt"), ReadFile(dir / "src/text.txt"));
    EXPECT_EQ(ReadFile(dir / "out/SUB/after.txt"), ReadFile(dir / "src/small.txt"));
    EXPECT_EQ(ReadFile(dir / "out/last.txt"), ReadFile(dir / "src/small.txt"));
}

// A squeeze tree of one node: bit 0 gives 'B', bit 1 the end.
std::string SqueezedBB() {
    // Little-endian 16-bit words: node count 1, then the two children. A negative child is a leaf
    // whose value is its bitwise complement: 0xFFBD is -67 and gives 66, 'B'; 0xFEFF is -257 and
    // gives 256, the end code.
    const std::string tree{char(1), char(0), char(0xBD), char(0xFF), char(0xFF), char(0xFE)};
    // Bits are taken from the low end, so 0x04 reads 0, 0, 1: 'B', 'B', end.
    return tree + char(0x04);
}

TEST(UnArc, EdgeCasesOfTheStages) {
    struct Case {
        const char* what;
        std::string archive;
        std::map<std::string, std::string> files;  // expected contents, every entry passing
        std::vector<int> errors;
        bool pass = true;
    };
    // Byte 0x90 is the run escape, and the count after it includes the byte already written: 41 90
    // 05 gives five 'A's, not six, while a count of 0 stands for a literal 0x90. In the last case
    // the run asks for 255 bytes but the declared size is 4; the surplus is dropped and the entry
    // still passes. Method 8 data starts with its code width, here 13, which is refused.
    const Case cases[] = {
        {"a run", arctest::Entry(3, "a", "\x41\x90\x05", "AAAAA") + arctest::End(), {{"a", "AAAAA"}}, {}},
        {"an escaped escape", arctest::Entry(3, "b", std::string("\x90\x00", 2), "\x90") + arctest::End(),
         {{"b", "\x90"}}, {}},
        {"node count 0", arctest::Entry(4, "c", std::string("\0\0", 2), "") + arctest::End(), {{"c", ""}}, {}},
        {"one squeeze node", arctest::Entry(4, "d", SqueezedBB(), "BB") + arctest::End(), {{"d", "BB"}}, {}},
        // The first entry ends inside an escape; the second starts afresh.
        {"independent entries",
         arctest::Entry(3, "e", "\x41\x90", "A") + arctest::Entry(4, "f", SqueezedBB(), "BB") +
             arctest::Entry(3, "g", "\x43\x90\x03", "CCC") + arctest::End(),
         {{"e", "A"}, {"f", "BB"}, {"g", "CCC"}}, {}},
        {"method 8 with 13 bits", arctest::Entry(8, "h", "\x0D\x41\x00", "A") + arctest::End(), {}, {25134}, false},
        {"output stops at the unpacked size", arctest::Entry(3, "i", "\x41\x90\xFF", "AAAA", 4) + arctest::End(),
         {{"i", "AAAA"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "t.arc", c.archive);
        const auto r = Extract(dir / "t.arc", dir / "out");
        EXPECT_EQ(r.errors, c.errors);
        if (c.pass) {
            EXPECT_TRUE(AllPassed(r));
        } else {
            for (const auto& [name, pass] : r.ends) EXPECT_FALSE(pass) << name;
        }
        for (const auto& [name, data] : c.files) EXPECT_EQ(ReadFile(dir / "out" / name), data) << name;
    }
}

TEST(UnArc, DamageFailsCleanly) {
    const std::string tree300{char(0x2C), char(0x01)};
    // One node whose first child is index 5, past the only node there is. The second child,
    // 0xFEFF, is the valid end code, so only the index is at issue.
    std::string badChild{char(1), char(0), char(5), char(0), char(0xFF), char(0xFE), char(0)};
    // Children 0xFEFE and 0xFEFD are -258 and -259, whose complements 257 and 258 lie just beyond
    // the end code 256, the largest leaf value.
    std::string tooSmallChild{char(1), char(0), char(0xFE), char(0xFE), char(0xFD), char(0xFE), char(0)};
    // Crunch: the first code names a slot no string was put in.
    const std::string unfilled{char(0x00), char(0x10)};
    // Compress-family LZW: after 'A' a code far above the next free one.
    const std::string above{char(0x0C), char(0x41), char(0xFC), char(0x03)};
    struct Case {
        const char* what;
        std::string archive;
        std::vector<int> errors;
    };
    std::string lyingSize = arctest::Entry(2, "j", "abc", "abc");
    // Offset 15 is the low byte of the packed size. The header now claims 64 bytes where only the
    // three of "abc" follow.
    lyingSize[15] = char(0x40);  // packed size past the file
    // Broken structure has an error number, but a bad code within the compressed data leaves the
    // error list empty and shows only in the entry's verdict. In the LZW case the first byte sets
    // 12 bits, then 9-bit codes follow from the low end: 0x041 and 510, where the next free code
    // is 257.
    const Case cases[] = {
        {"node count 300", arctest::Entry(4, "a", tree300, "x") + arctest::End(), {25152}},
        {"child index out of range", arctest::Entry(4, "b", badChild, "x") + arctest::End(), {25152}},
        {"child value out of range", arctest::Entry(4, "c", tooSmallChild, "x") + arctest::End(), {25152}},
        {"crunch code of an empty slot", arctest::Entry(5, "d", unfilled, "x") + arctest::End(), {}},
        {"LZW code above the next free", arctest::Entry(8, "e", above, "AB") + arctest::End(), {}},
        {"packed size past the file", lyingSize, {25114}},
        {"unknown method", arctest::Entry(10, "f", "abc", "abc") + arctest::End(), {25326}},
        {"truncated header", arctest::Entry(2, "g", "abc", "abc").substr(0, 20), {25114}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "t.arc", c.archive);
        fs::create_directories(dir / "out");
        // Only the unknown-method entry is called f, so that case tests a refusal with a file in
        // the way; in the others the file is a bystander.
        WriteFile(dir / "out/f", "kept");
        const auto r = Extract(dir / "t.arc", dir / "out");
        EXPECT_EQ(r.errors, c.errors);
        for (const auto& [name, pass] : r.ends) EXPECT_FALSE(pass) << name;
        // A refused entry leaves an existing file of its name alone.
        EXPECT_EQ(ReadFile(dir / "out/f"), "kept");
    }
}

}  // namespace

namespace {

// Data beyond the declared size: arc's archive of 256 KiB of text whose
// header is made to declare its first 1000 bytes (with their CRC). The
// decoder stops at 1000 bytes with most of the packed data unread; the entry
// fails with 25116, where the CRC alone would pass it.
TEST(UnArc, DataBeyondTheDeclaredSizeFails) {
    REQUIRE_PEER("arc");
    REQUIRE_PEER("nomarch");
    TempDir dir;
    const std::string data = testsupport::WordText(256 << 10, 9);
    fs::create_directories(dir / "src");
    WriteFile(dir / "src" / "big.txt", data);
    const auto made = testsupport::Run({"arc", "a", (dir / "a.arc").string(), "big.txt"}, dir / "src");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ExpectPeerTestPasses("nomarch", dir / "a.arc");
    std::string a = ReadFile(dir / "a.arc");
    // Guards the premise: with more than 40000 packed bytes, decoding just 1000 bytes of this text
    // must leave packed data over.
    ASSERT_GT(rtl::GetLE32(reinterpret_cast<const uint8_t*>(a.data() + 15)), 40000u);
    // This CRC-16 starts from 0. The prefix's true CRC goes into the header so that the checksum
    // matches after 1000 bytes; otherwise a mismatch could fail the entry and hide whether the
    // leftover data was noticed.
    uint32_t crc = 0;
    UpdateCrc16(data.data(), 1000, crc);
    // The CRC is at offset 23 and the unpacked size at 25; the packed size at 15 stays as arc
    // wrote it, still covering the whole stream.
    rtl::PutLE16(reinterpret_cast<uint8_t*>(a.data() + 23), uint16_t(crc));
    rtl::PutLE32(reinterpret_cast<uint8_t*>(a.data() + 25), 1000);
    WriteFile(dir / "cut.arc", a);
    const auto r = Extract(dir / "cut.arc", dir / "out", /*test=*/true);
    EXPECT_EQ(r.errors, std::vector<int>{25116});
    ASSERT_EQ(r.ends.size(), 1u);
    EXPECT_FALSE(r.ends.begin()->second);
}

}  // namespace
