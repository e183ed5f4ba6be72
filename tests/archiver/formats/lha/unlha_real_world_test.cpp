// LHA shapes real-world archivers write, made by make_lha_cases.py and read
// by a peer first: level-2 header CRCs, OS-9/68K headers two bytes longer
// than they say, Amiga name comments, empty folders stored as -lh0- "dir/",
// 64-bit sizes, damage after sound entries, data beyond the declared size,
// and self-extractors whose stub carries method ids in its own text.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "archiver/formats/lha/unlha.h"
#include "tests/archiver/codecs/lzh_fixtures.h"
#include "tests/archiver/formats/lha/lha_fixtures.h"
#include "tests/archiver/formats/lister/lister_fixtures.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

const fs::path kGenerator = fs::path(VORNIX_SOURCE_DIR) / "tests/archiver/formats/lha/make_lha_cases.py";

// The generator's archives, made once for the suite.
class LhaCases : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        const auto r = testsupport::Run({"python3", kGenerator.string(), (dir_->path() / "cases").string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static fs::path Case(const std::string& name) { return dir_->path() / "cases" / name; }
    static TempDir* dir_;
};
TempDir* LhaCases::dir_ = nullptr;

struct Run {
    std::vector<int> errors;
    std::vector<std::string> errorNames;
    std::map<std::string, bool> ends;
    int count = 0;
};

Run Extract(const fs::path& archive, const fs::path& out, bool test = false, const std::string& spec = "*") {
    TUnLha z;
    Run r;
    z.SetArchiveFile(archive.string());
    z.SetExtractDir(out.string() + "/");
    z.FileSpec.Add(spec);
    z.CreateStoredDirs = true;
    z.OnError = [&r](rtl::TObject*, const String& name, const String&, const String&, Integer code) {
        r.errors.push_back(code);
        r.errorNames.push_back(name);
    };
    z.OnEnd = [&r](rtl::TObject*, const String& name, bool pass) { r.ends[fs::path(name).filename()] = pass; };
    r.count = test ? z.Test() : z.Extract();
    return r;
}

// lhasa's test of an archive: what it tested, and its exit code.
std::string LhasaTested(const fs::path& archive) {
    EXPECT_TRUE(testsupport::HavePeer("lhasa")) << "peer tool missing: lhasa";
    const auto r = testsupport::Run({"lhasa", "t", archive.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

std::vector<std::string> Names(const listertest::Listing& l) {
    std::vector<std::string> n;
    for (const auto& e : l.entries) n.push_back(e.name);
    return n;
}

// A wrong level-2 header CRC refuses that entry (lhasa stops there); the
// entries around it are sound and extracted.
TEST_F(LhaCases, Level2HeaderCrcIsChecked) {
    EXPECT_NE(LhasaTested(Case("l2_crc.lzh")).find("three.txt"), std::string::npos);
    const std::string bad = LhasaTested(Case("l2_badcrc.lzh"));
    EXPECT_EQ(bad.find("two.txt"), std::string::npos) << bad;
    TempDir out;
    const auto r = Extract(Case("l2_badcrc.lzh"), out.path());
    ASSERT_EQ(r.errors, std::vector<int>{25114});
    EXPECT_EQ(fs::path(r.errorNames[0]).filename(), "two.txt");
    EXPECT_EQ(ReadFile(out / "one.txt"), "first\n");
    EXPECT_EQ(ReadFile(out / "three.txt"), "third\n");
    EXPECT_FALSE(fs::exists(out / "two.txt"));
    const auto l = listertest::List(Case("l2_badcrc.lzh"));
    EXPECT_EQ(Names(l), (std::vector<std::string>{"one.txt", "three.txt"}));
    EXPECT_EQ(l.errors, std::vector<int>{25114});
    const auto good = Extract(Case("l2_crc.lzh"), out / "good");
    EXPECT_TRUE(good.errors.empty());
    EXPECT_EQ(good.count, 3);
}

// The shapes lhasa takes whole: each lists, tests and extracts clean.
struct Shape {
    const char* file;
    std::vector<std::string> listed;               // the lister's names
    std::vector<std::pair<std::string, std::string>> files;  // written files
    std::vector<std::string> folders;              // made folders
};

TEST_F(LhaCases, PeerReadableShapesExtractClean) {
    const std::vector<Shape> shapes{
        {"os9.lzh", {"os9.txt", "next.txt"}, {{"os9.txt", "hello world\n"}, {"next.txt", "hello world\n"}}, {}},
        {"amiga.lzh", {"a.txt"}, {{"a.txt", "hello world\n"}}, {}},
        {"dir0.lzh", {"dir/", "sub/", "f.txt"}, {{"f.txt", "hello world\n"}}, {"dir", "sub"}},
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.file);
        LhasaTested(Case(s.file));
        TempDir out;
        const auto r = Extract(Case(s.file), out.path());
        EXPECT_TRUE(r.errors.empty()) << r.errors.size();
        EXPECT_TRUE(std::all_of(r.ends.begin(), r.ends.end(), [](const auto& e) { return e.second; }));
        for (const auto& [name, data] : s.files) EXPECT_EQ(ReadFile(out / name), data) << name;
        for (const auto& f : s.folders) EXPECT_TRUE(fs::is_directory(out / f)) << f;
        const auto tested = Extract(Case(s.file), out / "unused", /*test=*/true);
        EXPECT_TRUE(tested.errors.empty());
        const auto l = listertest::List(Case(s.file));
        EXPECT_TRUE(l.errors.empty());
        std::vector<std::string> names = Names(l);
        for (auto& n : names) std::replace(n.begin(), n.end(), '\\', '/');
        EXPECT_EQ(names, s.listed);
    }
}

// 64-bit sizes (extended header 0x42): the entry is listed with its whole
// size and the entry behind its 4 GiB of data is found. No peer here reads
// 0x42; lhasa still proves the header sound (its CRC) and lists it.
TEST_F(LhaCases, SixtyFourBitSizes) {
    const auto lhasa = lhatest::LhasaList(Case("big64.lzh"));
    ASSERT_FALSE(lhasa.empty());
    EXPECT_EQ(lhasa[0].name, "big.bin");
    const int64_t big = (int64_t(4) << 30) + 16;
    const auto l = listertest::List(Case("big64.lzh"));
    EXPECT_TRUE(l.errors.empty());
    ASSERT_EQ(l.entries.size(), 2u);
    EXPECT_EQ(l.entries[0].unpacked, big);
    EXPECT_EQ(l.entries[0].packed, big);
    EXPECT_EQ(l.entries[1].name, "after.txt");
    EXPECT_EQ(l.unpackTotal, big + 12);
    TempDir out;
    const auto r = Extract(Case("big64.lzh"), out.path(), false, "after.txt");
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(ReadFile(out / "after.txt"), "hello world\n");
}

// A header cut short after sound entries: those are extracted (as lhasa
// does), and the run reports the damage.
TEST_F(LhaCases, DamageAfterSoundEntries) {
    const std::string peer = LhasaTested(Case("damaged_tail.lzh"));
    EXPECT_NE(peer.find("b.txt"), std::string::npos);
    TempDir out;
    const auto r = Extract(Case("damaged_tail.lzh"), out.path());
    EXPECT_EQ(r.errors, std::vector<int>{25114});
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(ReadFile(out / "a.txt"), "hello world\n");
    EXPECT_EQ(ReadFile(out / "b.txt"), "hello world\n");
    const auto l = listertest::List(Case("damaged_tail.lzh"));
    EXPECT_EQ(Names(l), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(l.errors, std::vector<int>{25114});
}

// Self-extractors: the archive behind a stub whose own text holds "-lh5-",
// in a large (PE-sized) stub and in a small Windows 3.x one; 7zz finds the
// same three entries. A stub with no archive behind it is an error.
TEST_F(LhaCases, SelfExtractorsFindTheirArchive) {
    REQUIRE_PEER("7zz");
    for (const char* f : {"sfx_pe.exe", "sfx_small.exe"}) {
        SCOPED_TRACE(f);
        const auto peer = testsupport::Run({"7zz", "t", Case(f).string()});
        EXPECT_EQ(peer.exitCode, 0) << peer.output;
        EXPECT_NE(peer.output.find("Files: 3"), std::string::npos) << peer.output;
        TempDir out;
        const auto r = Extract(Case(f), out.path());
        EXPECT_TRUE(r.errors.empty());
        EXPECT_EQ(r.count, 3);
        EXPECT_EQ(ReadFile(out / "two.txt"), "second\n");
        const auto l = listertest::List(Case(f));
        EXPECT_EQ(l.entries.size(), 3u);
    }
    TempDir out;
    TUnLha probe;
    probe.SetArchiveFile(Case("sfx_empty.exe").string());
    ASSERT_EQ(probe.ArcType(), TArcType::atLhaExe);
    const auto r = Extract(Case("sfx_empty.exe"), out.path());
    EXPECT_EQ(r.errors, std::vector<int>{25114});
    EXPECT_EQ(r.count, 0);
    const auto l = listertest::List(Case("sfx_empty.exe"));
    EXPECT_EQ(l.errors, std::vector<int>{25114});
}

// Data beyond the declared size: a header whose size and CRC describe only
// the first 1000 bytes of a longer -lh5- stream (or of stored data) fails
// with 25116, where the CRC alone would pass it. The whole stream is sound:
// lhasa tests it under its true size.
TEST(UnLhaPackedLeft, DataBeyondTheDeclaredSizeFails) {
    // Text enough that the packed stream spans several of the decoder's reads.
    const std::string data = testsupport::WordText(1 << 20, 11);
    const std::string prefix = data.substr(0, 1000);
    const std::string packed = testlzh::StaticLzhStream(data, StaticLzhCaller::Lh5);
    TempDir dir;
    const std::string whole = lhatest::Level0Entry("-lh5-", "x.bin", data, packed) + '\0';
    WriteFile(dir / "whole.lzh", whole);
    LhasaTested(dir / "whole.lzh");
    ASSERT_GT(packed.size(), 100000u);
    EXPECT_TRUE(Extract(dir / "whole.lzh", dir / "ok", /*test=*/true).errors.empty());
    struct Case {
        const char* what;
        std::string archive;
    };
    std::string lh5 = whole;
    rtl::PutLE32(reinterpret_cast<uint8_t*>(lh5.data() + 2 + 9), 1000);
    rtl::PutLE16(reinterpret_cast<uint8_t*>(lh5.data() + 22 + 5), lhatest::Crc16Of(prefix));
    lh5[1] = char(LhaHeaderChecksum(reinterpret_cast<const uint8_t*>(lh5.data()), uint8_t(lh5[0])));
    const std::vector<Case> cases{
        {"lh5 stream longer than its size", lh5},
        {"stored data longer than its size",
         lhatest::Level0Entry("-lh0-", "x.bin", prefix, data.substr(0, 5000)) + '\0'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "a.lzh", c.archive);
        for (bool test : {false, true}) {
            const auto r = Extract(dir / "a.lzh", dir / "out", test);
            EXPECT_EQ(r.errors, std::vector<int>{25116});
            ASSERT_EQ(r.ends.size(), 1u);
            EXPECT_FALSE(r.ends.begin()->second);
        }
    }
}

}  // namespace
