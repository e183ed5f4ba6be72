// Hostile and damaged zips are refused, not obeyed: overlapping entries (the
// many-records-one-kernel bomb), data beyond the declared size, stored sizes
// that disagree, directories that lie beyond the file or hold fewer records
// than the end record says, and files that only look like zips. Each shape is
// made small at test time; each must end with a numbered error, a failed
// result and nothing large on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "archiver/codecs/crc.h"
#include "archiver/formats/zip/unzip.h"
#include "tests/archiver/formats/lister/lister_fixtures.h"
#include "tests/archiver/formats/zip/zip_fixtures.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;
using zipfixtures::Peer;
using zipfixtures::PythonShape;

namespace {

struct Outcome {
    Integer count = 0;
    std::vector<Integer> errors;
    int passes = 0;
};

Outcome RunUnzip(const fs::path& zip, const fs::path& out, bool test) {
    TUnZip z;
    Outcome o;
    z.SetArchiveFile(zip.string());
    z.SetExtractDir(out.string() + "/");
    z.FileSpec.Add("*");
    z.OverwriteMode = TOverwriteMode::omOverwrite;
    z.OnError = [&o](rtl::TObject*, const String&, const String&, const String&, Integer code) {
        o.errors.push_back(code);
    };
    z.OnEnd = [&o](rtl::TObject*, const String&, bool pass) { o.passes += pass ? 1 : 0; };
    // A damaged archive may be read from its local headers.
    z.OnCorruptZipHeader = [](rtl::TObject*, const THeaderTypeState&, bool& cancel) { cancel = false; };
    o.count = test ? z.Test() : z.Extract();
    return o;
}

// Bytes of every file below `dir`.
uintmax_t BytesBelow(const fs::path& dir) {
    uintmax_t n = 0;
    if (!fs::exists(dir)) return 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) n += e.file_size();
    return n;
}

struct HostileCase {
    const char* label;
    void (*make)(const fs::path& zip);
    Integer error;           // the numbered error the run must report
    uintmax_t maxWritten;    // bytes extraction may leave on disk
    bool beforeData;         // refused before any entry is begun
};

void DeflateSixtyFourOverrun(const fs::path& zip) {
    // 7zz writes the Deflate64 stream; the headers then claim 1000 bytes
    // with the CRC of the first 1000.
    TempDir src;
    WriteFile(src / "bomb.bin", std::string(size_t(4) << 20, '\0'));
    Peer({"7zz", "a", "-tzip", "-bd", "-mm=Deflate64", zip.string(), "bomb.bin"}, src.path());
    std::string bytes = ReadFile(zip);
    const std::string zeros(1000, '\0');
    const uint32_t crc = Crc32Of(zeros.data(), zeros.size());
    zipfixtures::ForEachHeader(bytes, [crc](uint8_t* h, bool central) {
        ASSERT_EQ(rtl::GetLE16(h + zipfixtures::MethodAt(central)), 9);
        rtl::PutLE32(h + zipfixtures::UnpackedAt(central), 1000);
        rtl::PutLE32(h + zipfixtures::CrcAt(central), crc);
    });
    WriteFile(zip, bytes);
}

const HostileCase kCases[] = {
    {"overlapping_entries", [](const fs::path& z) { PythonShape("overlap", z, {"100"}); }, 25115, 0, true},
    {"deflate_beyond_declared", [](const fs::path& z) { PythonShape("deflate_overrun", z); }, 25116, 1000, false},
    {"deflate64_beyond_declared", DeflateSixtyFourOverrun, 25116, 1000, false},
    {"stored_unpacked_smaller", [](const fs::path& z) { PythonShape("stored_sizes", z, {"5"}); }, 25116, 0, true},
    {"stored_unpacked_larger", [](const fs::path& z) { PythonShape("stored_sizes", z, {"200"}); }, 25116, 0, true},
    {"directory_offset_beyond_file", [](const fs::path& z) { PythonShape("dir_offset_beyond", z); }, 25104, 0, true},
    {"directory_size_beyond_file", [](const fs::path& z) { PythonShape("dir_size_beyond", z); }, 25104, 0, true},
    {"fewer_records_than_declared", [](const fs::path& z) { PythonShape("fewer_records", z, {"3"}); }, 25104, 0, true},
    {"huge_declared_count", [](const fs::path& z) { PythonShape("fewer_records", z, {"65535"}); }, 25104, 0, true},
};

class ZipHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(ZipHostile, RefusedWithANumberedError) {
    REQUIRE_PEER("python3");
    REQUIRE_PEER("7zz");
    const HostileCase& c = GetParam();
    TempDir work;
    c.make(work / "h.zip");
    ASSERT_TRUE(fs::exists(work / "h.zip"));

    const Outcome t = RunUnzip(work / "h.zip", work / "out", true);
    EXPECT_EQ(t.passes, 0);
    if (c.beforeData) {
        EXPECT_EQ(t.count, 0);
    }
    EXPECT_NE(std::find(t.errors.begin(), t.errors.end(), c.error), t.errors.end()) << testing::PrintToString(t.errors);

    const Outcome e = RunUnzip(work / "h.zip", work / "out", false);
    EXPECT_EQ(e.passes, 0);
    EXPECT_NE(std::find(e.errors.begin(), e.errors.end(), c.error), e.errors.end()) << testing::PrintToString(e.errors);
    EXPECT_LE(BytesBelow(work / "out"), c.maxWritten);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ZipHostile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The peers refuse the same shapes, which keeps the table honest: each
// hostile archive fails `unzip -t`.
TEST_P(ZipHostile, UnzipRefusesItToo) {
    REQUIRE_PEER("unzip");
    const HostileCase& c = GetParam();
    TempDir work;
    c.make(work / "h.zip");
    const auto r = testsupport::Run({"unzip", "-tqq", (work / "h.zip").string()});
    EXPECT_NE(r.exitCode, 0) << r.output;
}

}  // namespace

namespace {

// Files that detection takes for zips but that hold no usable entry: Test
// and Extract end with a numbered error and nothing passes, whether or not
// the caller agrees to a scan of the local headers.
class ZipDamage : public ::testing::TestWithParam<const char*> {};

TEST_P(ZipDamage, EndsWithANumberedError) {
    REQUIRE_PEER("python3");
    TempDir work;
    PythonShape(GetParam(), work / "d.zip");
    for (bool scan : {true, false}) {
        for (bool test : {true, false}) {
            SCOPED_TRACE(std::string(scan ? "scan " : "no scan ") + (test ? "test" : "extract"));
            TUnZip z;
            Outcome o;
            z.SetArchiveFile((work / "d.zip").string());
            EXPECT_TRUE(z.ArcType() == TArcType::atZip || z.ArcType() == TArcType::atZipMV);
            z.SetExtractDir((work / "out").string() + "/");
            z.FileSpec.Add("*");
            z.OnError = [&o](rtl::TObject*, const String&, const String&, const String&, Integer code) {
                o.errors.push_back(code);
            };
            z.OnEnd = [&o](rtl::TObject*, const String&, bool pass) { o.passes += pass ? 1 : 0; };
            z.OnCorruptZipHeader = [scan](rtl::TObject*, const THeaderTypeState&, bool& cancel) { cancel = !scan; };
            o.count = test ? z.Test() : z.Extract();
            EXPECT_EQ(o.passes, 0);
            EXPECT_EQ(o.count, 0);
            EXPECT_TRUE(std::find(o.errors.begin(), o.errors.end(), 25114) != o.errors.end() ||
                        std::find(o.errors.begin(), o.errors.end(), 25115) != o.errors.end())
                << testing::PrintToString(o.errors);
            EXPECT_EQ(BytesBelow(work / "out"), 0u);
        }
    }
}

// The lister reports the same damage and lists no entry with an empty name.
TEST_P(ZipDamage, ListerReportsItAndListsNothing) {
    REQUIRE_PEER("python3");
    listertest::QuietPrompter quiet;
    TempDir work;
    PythonShape(GetParam(), work / "d.zip");
    for (int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        listertest::Options o;
        o.corruptAnswer = answer;
        const listertest::Listing l = listertest::List(work / "d.zip", o);
        EXPECT_TRUE(l.entries.empty());
        if (answer == 0) {
            EXPECT_TRUE(std::find(l.errors.begin(), l.errors.end(), 25114) != l.errors.end() ||
                        std::find(l.errors.begin(), l.errors.end(), 25115) != l.errors.end())
                << testing::PrintToString(l.errors);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ZipDamage, ::testing::Values("span_broken", "signature_only"));

}  // namespace

namespace {

// A Unix symlink entry (zip -y) leading out of the output folder is refused
// (25328) and nothing stands at its name; a test run passes it, and output
// other than files takes its data (the link text) as the bytes it is.
TEST(ZipSymlinkEntry, LeadingOutIsRefusedAndNothingIsPlanted) {
    REQUIRE_PEER("zip");
    TempDir work;
    fs::create_directories(work / "src");
    fs::create_symlink("/etc/passwd", work / "src" / "link");
    Peer({"zip", "-q", "-y", (work / "l.zip").string(), "link"}, work / "src");
    const Outcome o = RunUnzip(work / "l.zip", work / "out", false);
    EXPECT_EQ(o.count, 0);
    EXPECT_EQ(o.passes, 0);
    EXPECT_EQ(o.errors, std::vector<Integer>{25328});
    EXPECT_FALSE(fs::exists(fs::symlink_status(work / "out" / "link")));
    const Outcome t = RunUnzip(work / "l.zip", work / "unused", true);
    EXPECT_EQ(t.passes, 1);
    EXPECT_TRUE(t.errors.empty());
}

}  // namespace
