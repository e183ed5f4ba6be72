// Entries the reader cannot decode are refused before their output opens: an
// existing file of the same name keeps its content and date, the entry
// fails, and nothing passes that was not decoded. The archives come from
// 7zz and zip (methods bzip2 12, LZMA 14, PPMd 98, the same inside AES, and
// a method 95 patched in), plus wrong passwords and the strong-encryption
// flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "archiver/formats/zip/unzip.h"
#include "tests/archiver/formats/zip/zip_fixtures.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;
using zipfixtures::ForEachHeader;
using zipfixtures::Peer;

namespace {

struct Outcome {
    Integer count = 0;
    std::vector<Integer> errors;
    int passes = 0;
    int failures = 0;
};

enum class Mode { Extract, Test };

Outcome RunUnzip(const fs::path& zip, const fs::path& out, const std::string& password, Mode mode) {
    TUnZip z;
    Outcome o;
    z.SetArchiveFile(zip.string());
    z.SetExtractDir(out.string() + "/");
    z.FileSpec.Add("*");
    z.Password = password;
    z.OverwriteMode = TOverwriteMode::omOverwrite;
    z.OnError = [&o](rtl::TObject*, const String&, const String&, const String&, Integer code) {
        o.errors.push_back(code);
    };
    z.OnEnd = [&o](rtl::TObject*, const String&, bool pass) { ++(pass ? o.passes : o.failures); };
    o.count = mode == Mode::Extract ? z.Extract() : z.Test();
    return o;
}

struct RefusalCase {
    const char* label;
    // Makes <work>/a.zip holding doc.txt from <work>/src.
    void (*make)(const fs::path& work);
    const char* password;  // what the run is given
    Integer error;         // the error the refusal reports, 0 for any
};

void SevenZip(const fs::path& work, std::vector<std::string> options) {
    std::vector<std::string> argv{"7zz", "a", "-tzip", "-bd", "-y"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back((work / "a.zip").string());
    argv.push_back("doc.txt");
    Peer(argv, work / "src");
}

void PatchHeaders(const fs::path& work, const std::function<void(uint8_t*, bool)>& patch) {
    std::string zip = ReadFile(work / "a.zip");
    ForEachHeader(zip, patch);
    WriteFile(work / "a.zip", zip);
}

const RefusalCase kCases[] = {
    {"bzip2", [](const fs::path& w) { SevenZip(w, {"-mm=BZip2"}); }, "", 25326},
    {"lzma", [](const fs::path& w) { SevenZip(w, {"-mm=LZMA"}); }, "", 25326},
    {"ppmd", [](const fs::path& w) { SevenZip(w, {"-mm=PPMd"}); }, "", 25326},
    {"xz",
     [](const fs::path& w) {
         SevenZip(w, {"-mm=LZMA"});
         PatchHeaders(w, [](uint8_t* h, bool central) { rtl::PutLE16(h + zipfixtures::MethodAt(central), 95); });
     },
     "", 25326},
    {"aes_lzma", [](const fs::path& w) { SevenZip(w, {"-mem=AES256", "-mm=LZMA", "-ppw"}); }, "pw", 25326},
    {"aes_bzip2", [](const fs::path& w) { SevenZip(w, {"-mem=AES128", "-mm=BZip2", "-ppw"}); }, "pw", 25326},
    {"trad_wrong_password", [](const fs::path& w) { Peer({"zip", "-q", "-P", "right", (w / "a.zip").string(), "doc.txt"}, w / "src"); },
     "wrong", 0},
    {"aes_wrong_password", [](const fs::path& w) { SevenZip(w, {"-mem=AES256", "-mm=Deflate", "-pright"}); },
     "wrong", 0},
    {"strong_encryption_flag",
     [](const fs::path& w) {
         Peer({"zip", "-q", (w / "a.zip").string(), "doc.txt"}, w / "src");
         PatchHeaders(w, [](uint8_t* h, bool central) {
             const size_t at = zipfixtures::FlagsAt(central);
             rtl::PutLE16(h + at, uint16_t(rtl::GetLE16(h + at) | 0x41));
         });
     },
     "", 0},
};

class ZipRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ZipRefusal, ExistingFileKeepsContentAndDate) {
    REQUIRE_PEER("7zz");
    REQUIRE_PEER("zip");
    const RefusalCase& c = GetParam();
    TempDir work;
    std::string doc;
    for (int i = 0; i < 2000; ++i) doc += "line " + std::to_string(i) + " of the document\n";
    fs::create_directories(work / "src");
    fs::create_directories(work / "out");
    WriteFile(work / "src" / "doc.txt", doc);
    c.make(work.path());
    ASSERT_TRUE(fs::exists(work / "a.zip"));

    const fs::path out = work / "out";
    WriteFile(out / "doc.txt", "keep me\n");
    const auto date = fs::file_time_type(std::chrono::seconds(1'000'000'000));
    fs::last_write_time(out / "doc.txt", date);

    const Outcome e = RunUnzip(work / "a.zip", out, c.password, Mode::Extract);
    EXPECT_EQ(ReadFile(out / "doc.txt"), "keep me\n");
    EXPECT_EQ(fs::last_write_time(out / "doc.txt"), date);
    EXPECT_EQ(e.count, 0);
    EXPECT_EQ(e.passes, 0);
    EXPECT_EQ(e.failures, 1);
    if (c.error != 0) {
        EXPECT_NE(std::find(e.errors.begin(), e.errors.end(), c.error), e.errors.end());
    }

    // Testing refuses the same way: no pass without decoding.
    const Outcome t = RunUnzip(work / "a.zip", out, c.password, Mode::Test);
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.passes, 0);
    EXPECT_EQ(t.failures, 1);
    if (c.error != 0) {
        EXPECT_NE(std::find(t.errors.begin(), t.errors.end(), c.error), t.errors.end());
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, ZipRefusal, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The same archives, decodable ones beside the refused: a refusal stays with
// its entry and the next entry is extracted as usual.
TEST(ZipRefusalMixed, NextEntryStillExtracted) {
    REQUIRE_PEER("zip");
    TempDir work;
    fs::create_directories(work / "src");
    WriteFile(work / "src" / "doc.txt", "refused data\n");
    WriteFile(work / "src" / "ok.txt", "fine data\n");
    Peer({"zip", "-q", "-0", (work / "a.zip").string(), "doc.txt", "ok.txt"}, work / "src");
    // doc.txt claims LZMA; ok.txt stays stored.
    PatchHeaders(work.path(), [](uint8_t* h, bool central) {
        const std::string_view name(reinterpret_cast<const char*>(h + (central ? 46 : 30)), 7);
        if (name == "doc.txt") rtl::PutLE16(h + zipfixtures::MethodAt(central), 14);
    });
    const Outcome o = RunUnzip(work / "a.zip", work / "out", "", Mode::Extract);
    EXPECT_EQ(o.count, 1);
    EXPECT_EQ(o.passes, 1);
    EXPECT_EQ(o.failures, 1);
    EXPECT_FALSE(fs::exists(work / "out" / "doc.txt"));
    EXPECT_EQ(ReadFile(work / "out" / "ok.txt"), "fine data\n");
}

}  // namespace
