// Components nested in one process: while a TUnZip extracts a traditional-
// cipher entry, a Deflate64 entry and an AES entry, its progress event
// starts a TQuarvo listing and a TUnZip test of other archives, as the
// workbench does when it pumps window events inside a run. Every run keeps its own cipher keys, CRC
// and AES coder, so all three verdicts and outputs come out right.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "archiver/codecs/crc.h"
#include "archiver/formats/zip/unzip.h"
#include "rtl/le.h"
#include "tests/archiver/formats/lister/lister_fixtures.h"
#include "tests/support/test_support.h"

namespace vornix {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

void RunOk(const std::vector<std::string>& argv, const fs::path& cwd) {
    const auto r = testsupport::Run(argv, cwd);
    ASSERT_EQ(r.exitCode, 0) << argv[0] << ": " << r.output;
}

// Text with long repeats, so Deflate64 uses distances beyond 32 KiB.
std::string WideText(size_t n, uint32_t seed) {
    const std::string block = testsupport::RandomBytes(50000, seed);
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) s += block.substr(i % 7, 40000) + "line " + std::to_string(i) + "\n";
    s.resize(n);
    return s;
}

// Method and flags of the local header of `name` in the zip at `path`.
struct LocalInfo {
    bool found = false;
    uint16_t flags = 0;
    uint16_t method = 0;
};

LocalInfo FindLocal(const std::string& zip, const std::string& name) {
    const auto* p = reinterpret_cast<const uint8_t*>(zip.data());
    for (size_t at = zip.find("PK\x03\x04"); at != std::string::npos && at + 30 <= zip.size();
         at = zip.find("PK\x03\x04", at + 4)) {
        const size_t n = rtl::GetLE16(p + at + 26);
        if (zip.compare(at + 30, n, name) == 0) return {true, rtl::GetLE16(p + at + 6), rtl::GetLE16(p + at + 8)};
    }
    return {};
}

struct Verdicts {
    Integer count = -1;
    std::vector<int> errors;
    std::map<std::string, bool> ends;
};

void Wire(TUnZip& z, const fs::path& archive, const fs::path& out, const std::string& password, Verdicts& v) {
    z.SetArchiveFile(archive.string());
    z.SetExtractDir(out.string() + "/");
    z.FileSpec.Add("*");
    z.Password = password;
    z.OnError = [&v](rtl::TObject*, const String&, const String&, const String&, Integer code) {
        v.errors.push_back(code);
    };
    z.OnEnd = [&v](rtl::TObject*, const String& name, bool pass) { v.ends[fs::path(name).filename()] = pass; };
}

TEST(NestedRuns, ListingAndTestStartedInsideAnExtractionsProgress) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("7zz");
    TempDir work;

    // The archive being extracted: a traditional-cipher entry (zip -P), a
    // Deflate64 entry and an AES entry (7zz), each large enough for progress
    // mid-entry.
    const std::string secret = WideText(700000, 1);
    const std::string wide = WideText(900000, 2);
    const std::string sealed = WideText(2500000, 5);
    WriteFile(work / "secret.txt", secret);
    WriteFile(work / "wide.bin", wide);
    WriteFile(work / "sealed.txt", sealed);
    RunOk({"zip", "-q", "-P", "outer pw", "outer.zip", "secret.txt"}, work.path());
    RunOk({"7zz", "a", "-tzip", "-mm=Deflate64", "-bd", "outer.zip", "wide.bin"}, work.path());
    RunOk({"7zz", "a", "-tzip", "-mem=AES256", "-pouter pw", "-bd", "outer.zip", "sealed.txt"}, work.path());
    RunOk({"7zz", "t", "-pouter pw", "-bd", "outer.zip"}, work.path());
    const std::string outerZip = ReadFile(work / "outer.zip");
    ASSERT_EQ(FindLocal(outerZip, "secret.txt").flags & 1, 1);
    ASSERT_EQ(FindLocal(outerZip, "wide.bin").method, 9);
    ASSERT_EQ(FindLocal(outerZip, "sealed.txt").method, 99);

    // The archive the nested test reads: its own password, plain deflate
    // and a stored entry.
    const std::string innerA = WideText(120000, 3);
    const std::string innerB = testsupport::RandomBytes(70000, 4);
    fs::create_directories(work / "in");
    WriteFile(work / "in" / "a.txt", innerA);
    WriteFile(work / "in" / "b.bin", innerB);
    RunOk({"zip", "-q", "-P", "inner pw", "../inner.zip", "a.txt", "b.bin"}, work / "in");
    WriteFile(work / "in" / "c.txt", innerA.substr(1000));
    RunOk({"7zz", "a", "-tzip", "-mem=AES128", "-pinner pw", "-bd", "../inner.zip", "c.txt"}, work / "in");

    // The archive the nested listing reads.
    fs::create_directories(work / "ls");
    WriteFile(work / "ls" / "one.txt", "first entry\n");
    WriteFile(work / "ls" / "two.bin", innerB.substr(100, 5000));
    RunOk({"zip", "-q", "../listed.zip", "one.txt", "two.bin"}, work / "ls");

    TUnZip outer;
    Verdicts outerV;
    Wire(outer, work / "outer.zip", work / "out", "outer pw", outerV);
    String current;
    outer.OnBegin = [&current](rtl::TObject*, const String& name, Integer, bool&) {
        current = fs::path(name).filename();
    };

    struct Nested {
        std::string during;  // the outer entry in progress
        Verdicts test;
        listertest::Listing listing;
    };
    std::vector<Nested> nested;
    std::map<std::string, int> midEntry;  // outer entry -> nested rounds started mid-entry
    outer.OnProgress = [&](rtl::TObject*, Byte byFile, Byte) {
        if (byFile >= 100 || midEntry[current] >= 2) return;
        ++midEntry[current];
        Nested n;
        n.during = current;
        n.listing = listertest::List(work / "listed.zip");
        TUnZip inner;
        Wire(inner, work / "inner.zip", work / "unused", "inner pw", n.test);
        n.test.count = inner.Test();
        nested.push_back(std::move(n));
    };

    EXPECT_EQ(outer.Extract(), 3);
    EXPECT_EQ(outerV.errors, std::vector<int>{});
    EXPECT_EQ(outerV.ends,
              (std::map<std::string, bool>{{"secret.txt", true}, {"wide.bin", true}, {"sealed.txt", true}}));
    EXPECT_TRUE(ReadFile(work / "out" / "secret.txt") == secret);
    EXPECT_TRUE(ReadFile(work / "out" / "wide.bin") == wide);
    EXPECT_TRUE(ReadFile(work / "out" / "sealed.txt") == sealed);

    // Nested runs happened in the middle of both outer entries.
    EXPECT_GE(midEntry["secret.txt"], 1);
    EXPECT_GE(midEntry["wide.bin"], 1);
    EXPECT_GE(midEntry["sealed.txt"], 1);
    for (const Nested& n : nested) {
        SCOPED_TRACE("inside " + n.during);
        EXPECT_EQ(n.test.count, 3);
        EXPECT_TRUE(n.test.errors.empty());
        EXPECT_EQ(n.test.ends, (std::map<std::string, bool>{{"a.txt", true}, {"b.bin", true}, {"c.txt", true}}));
        EXPECT_TRUE(n.listing.result);
        EXPECT_TRUE(n.listing.errors.empty());
        ASSERT_EQ(n.listing.entries.size(), 2u);
        EXPECT_EQ(n.listing.entries[0].name, "one.txt");
        EXPECT_EQ(n.listing.entries[0].crc, Crc32Of("first entry\n", 12));
        EXPECT_EQ(n.listing.entries[1].name, "two.bin");
        EXPECT_EQ(n.listing.entries[1].crc, Crc32Of(innerB.data() + 100, 5000));
    }
    EXPECT_FALSE(fs::exists(work / "unused"));
}

}  // namespace
}  // namespace vornix
