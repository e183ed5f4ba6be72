// TUnACE: archives written by make_ace.py and confirmed by unace 1.2,
// extracted byte for byte to files, memory and test runs; volume sets,
// self-extractors, selection, overwriting, dates and attributes; encrypted
// entries refused; damaged headers and data.
#include "archiver/formats/ace/unace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "tests/archiver/formats/ace/ace_fixtures.h"
#include "tests/support/reader_run.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

using RunLog = testsupport::ReaderRun;

// Every run takes "*.*", records the names begun and answers OnFileExists.
struct Options : testsupport::ReaderOptions {
    Options() {
        fileSpec = {"*.*"};
        recordBegun = true;
        answer = TOverwriteMode::omOverwrite;
    }
};

RunLog Extract(const fs::path& archive, const fs::path& out, const Options& o = {}) {
    return testsupport::RunReader<TUnACE>(archive, out, o);
}

bool AllPassed(const RunLog& r) { return r.AllPassed(); }

class UnAce : public ::testing::Test {
protected:
    void SetUp() override {
        acetest::FixZone();
        acetest::MakeInputs(in());
    }
    fs::path in() const { return dir / "in"; }
    // An archive of `specs` made with `options`, confirmed by unace.
    fs::path Make(const std::string& name, std::vector<std::string> options, const std::vector<std::string>& specs,
                  bool confirm = true) {
        const fs::path archive = dir / name;
        options.insert(options.end(), specs.begin(), specs.end());
        acetest::Generate(archive, options, in());
        if (confirm) {
            EXPECT_TRUE(acetest::UnaceTests(archive));
        }
        return archive;
    }
    void ExpectFiles(const fs::path& out, const std::map<std::string, std::string>& files) {
        for (const auto& [name, input] : files) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(fs::exists(out / name));
            EXPECT_TRUE(ReadFile(out / name) == ReadFile(in() / input));
        }
    }
    TempDir dir;
};

TEST_F(UnAce, StoredArchiveExtractsByteForByteAsUnaceDoes) {
    const fs::path archive = Make("t.ace", {}, acetest::StandardSpecs());
    ASSERT_TRUE(acetest::UnaceExtracts(archive, in(), acetest::UnaceNames(acetest::StandardFiles()), dir / "peer"));
    const RunLog r = Extract(archive, dir / "out");
    EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.errors);
    EXPECT_EQ(r.count, 5);
    EXPECT_TRUE(AllPassed(r));
    ExpectFiles(dir / "out", acetest::StandardFiles());
    EXPECT_TRUE(fs::is_directory(dir / "out" / "emptydir"));
    EXPECT_TRUE(fs::is_directory(dir / "out" / "docs" / "sub"));
    // The folders are not counted, and not offered to OnBegin.
    EXPECT_EQ(r.begun.size(), 5u);
}

// Entries compressed by the codec tests' ACE 1.0 encoder: plain, with a
// large dictionary, solid (a stored entry joining the dictionary) and solid
// over volumes; each confirmed by unace, then extracted by us.
class UnAceCompressed : public UnAce, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(UnAceCompressed, ExtractsWhatUnaceExtracts) {
    const std::vector<std::string> specs{"docs/",           "hello.txt=hello.txt", "docs/sub/text.txt=text.txt",
                                         "random.bin=random.bin", "empty.txt=empty.txt", "again.txt=text.txt",
                                         "big.bin=big.bin"};
    const std::map<std::string, std::string> files{{"hello.txt", "hello.txt"},   {"docs/sub/text.txt", "text.txt"},
                                                   {"random.bin", "random.bin"}, {"empty.txt", "empty.txt"},
                                                   {"again.txt", "text.txt"},    {"big.bin", "big.bin"}};
    const fs::path archive = Make("z.ace", GetParam(), specs);
    ASSERT_TRUE(acetest::UnaceExtracts(archive, in(), files, dir / "peer"));
    RunLog r = Extract(archive, dir / "out");
    EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.errors);
    EXPECT_EQ(r.count, 6);
    EXPECT_TRUE(AllPassed(r));
    ExpectFiles(dir / "out", files);
    Options test;
    test.test = true;
    r = Extract(archive, dir / "unused", test);
    EXPECT_EQ(r.count, 6);
    EXPECT_TRUE(AllPassed(r));
    // One entry late in the archive alone: in a solid archive the entries in
    // front of it are decoded without output first.
    Options one;
    one.fileSpec = {"again.txt"};
    r = Extract(archive, dir / "one", one);
    EXPECT_EQ(r.count, 1);
    EXPECT_TRUE(AllPassed(r));
    EXPECT_EQ(ReadFile(dir / "one" / "again.txt"), ReadFile(in() / "text.txt"));
    EXPECT_FALSE(fs::exists(dir / "one" / "hello.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Ace10, UnAceCompressed,
    ::testing::Values(std::vector<std::string>{"--lz77"}, std::vector<std::string>{"--lz77", "--dict-bits", "20"},
                      std::vector<std::string>{"--lz77", "--solid", "--store", "random.bin"},
                      std::vector<std::string>{"--lz77", "--solid", "--volume-size", "12000"}));

TEST_F(UnAce, CorruptCompressedDataFailsItsEntryOnly) {
    const fs::path archive = Make("z.ace", {"--lz77"}, {"text.txt=text.txt", "hello.txt=hello.txt"});
    std::string a = ReadFile(archive);
    TAceVolumeWalk walk;
    const TReadAt readAt = [&a](int64_t pos, void* buf, int64_t count) -> int64_t {
        if (pos < 0 || pos >= int64_t(a.size())) return 0;
        count = std::min<int64_t>(count, int64_t(a.size()) - pos);
        std::copy_n(a.data() + pos, count, static_cast<char*>(buf));
        return count;
    };
    WalkAceVolume(readAt, 0, int64_t(a.size()), walk);
    ASSERT_EQ(walk.Entries.size(), 2u);
    // The code tables at the start of the stream, and a stretch further on.
    for (int64_t k = 0; k < 6; ++k) a[size_t(walk.Entries[0].DataStart + k)] ^= char(0x5A);
    for (int64_t k = 2000; k < 2040; ++k) a[size_t(walk.Entries[0].DataStart + k)] ^= char(0xA5);
    WriteFile(archive, a);
    const RunLog r = Extract(archive, dir / "out");
    EXPECT_FALSE(r.ends.at((dir / "out" / "text.txt").string()));
    EXPECT_TRUE(r.ends.at((dir / "out" / "hello.txt").string()));
    EXPECT_EQ(ReadFile(dir / "out" / "hello.txt"), ReadFile(in() / "hello.txt"));
}

TEST_F(UnAce, TestRunAndMemoryOutputSeeTheSameData) {
    const fs::path archive = Make("t.ace", {}, acetest::StandardSpecs());
    Options test;
    test.test = true;
    const RunLog t = Extract(archive, dir / "unused", test);
    EXPECT_TRUE(t.errors.empty()) << ::testing::PrintToString(t.errors);
    EXPECT_EQ(t.count, 5);
    EXPECT_TRUE(AllPassed(t));
    EXPECT_FALSE(fs::exists(dir / "unused"));

    TUnACE z;
    z.SetArchiveFile(archive.string());
    z.FileSpec.Add("*.bin");
    z.FileSpec.Add("docs/sub/*");
    std::vector<uint8_t> memory(100000);
    z.SetOutputMemory(memory.data(), int64_t(memory.size()));
    int passed = 0;
    z.OnEnd = [&passed](rtl::TObject*, const String&, bool pass) { passed += pass ? 1 : 0; };
    EXPECT_EQ(z.ExtractTo(output_kind::kMemory), 2);
    EXPECT_EQ(passed, 2);
    // In archive order: the text, then the random bytes.
    const std::string expected = ReadFile(in() / "text.txt") + ReadFile(in() / "random.bin");
    EXPECT_TRUE(std::string(memory.begin(), memory.begin() + long(expected.size())) == expected);
}

TEST_F(UnAce, DatesAndAttributesFollowTheSettings) {
    const fs::path archive =
        Make("a.ace", {"--attr", "ro.txt=21"}, {"ro.txt=hello.txt", "plain.txt=hello.txt"});
    const RunLog r = Extract(archive, dir / "out");
    EXPECT_TRUE(AllPassed(r));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out" / "ro.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, acetest::kUnixTime);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    ASSERT_EQ(::stat((dir / "out" / "plain.txt").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0200, 0u);
    // Without RestoreFileAttr the read-only bit stays behind.
    Options keep;
    keep.restoreAttr = false;
    Extract(archive, dir / "out2", keep);
    ASSERT_EQ(::stat((dir / "out2" / "ro.txt").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0200, 0u);
}

TEST_F(UnAce, SelectionAndTheOverwritePolicy) {
    const fs::path archive = Make("t.ace", {}, acetest::StandardSpecs());
    Options txt;
    txt.fileSpec = {"*.txt"};
    RunLog r = Extract(archive, dir / "out", txt);
    EXPECT_EQ(r.count, 4);
    EXPECT_FALSE(fs::exists(dir / "out" / "random.bin"));
    EXPECT_TRUE(fs::exists(dir / "out" / "docs" / "sub" / "text.txt"));

    WriteFile(dir / "out" / "hello.txt", "keep me");
    Options skip;
    skip.confirm = true;
    skip.answer = TOverwriteMode::omSkip;
    skip.fileSpec = {"hello.txt"};
    r = Extract(archive, dir / "out", skip);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(ReadFile(dir / "out" / "hello.txt"), "keep me");
    Options overwrite = skip;
    overwrite.answer = TOverwriteMode::omOverwrite;
    r = Extract(archive, dir / "out", overwrite);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(ReadFile(dir / "out" / "hello.txt"), ReadFile(in() / "hello.txt"));
}

TEST_F(UnAce, FailedCrcGoesToOnEndOrReports25151) {
    const fs::path archive = Make("c.ace", {"--bad-crc", "random.bin"}, {"hello.txt=hello.txt", "random.bin=random.bin"},
                                  /*confirm=*/false);
    RunLog r = Extract(archive, dir / "out");
    EXPECT_TRUE(r.errors.empty());
    EXPECT_TRUE(r.ends.at((dir / "out" / "hello.txt").string()));
    EXPECT_FALSE(r.ends.at((dir / "out" / "random.bin").string()));
    Options quiet;
    quiet.onEnd = false;
    quiet.test = true;
    r = Extract(archive, dir / "unused", quiet);
    EXPECT_EQ(r.errors, std::vector<int>{25151});
}

TEST_F(UnAce, VolumeSetsJoinTheEntryThatCrossesThem) {
    const std::vector<std::string> specs{"hello.txt=hello.txt", "big.bin=big.bin", "text.txt=text.txt",
                                         "random.bin=random.bin"};
    const fs::path archive = Make("v.ace", {"--volume-size", "30000"}, specs);
    ASSERT_TRUE(fs::exists(dir / "v.c00"));
    ASSERT_TRUE(fs::exists(dir / "v.c01"));
    ASSERT_TRUE(fs::exists(dir / "v.c02"));
    const std::map<std::string, std::string> files{
        {"hello.txt", "hello.txt"}, {"big.bin", "big.bin"}, {"text.txt", "text.txt"}, {"random.bin", "random.bin"}};
    ASSERT_TRUE(acetest::UnaceExtracts(archive, in(), files, dir / "peer"));
    RunLog r = Extract(archive, dir / "out");
    EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.errors);
    EXPECT_EQ(r.count, 4);
    EXPECT_TRUE(AllPassed(r));
    ExpectFiles(dir / "out", files);
    // Asked for in turn from c00 on.
    ASSERT_GE(r.volumes.size(), 3u);
    for (size_t k = 0; k < r.volumes.size(); ++k) EXPECT_EQ(r.volumes[k], int(k));
    Options test;
    test.test = true;
    r = Extract(archive, dir / "unused", test);
    EXPECT_TRUE(AllPassed(r));
    EXPECT_EQ(r.count, 4);

    // Without OnNextVolume: 25270, and the entries of the first volume.
    Options unasked;
    unasked.volumes = false;
    r = Extract(archive, dir / "out2", unasked);
    EXPECT_EQ(r.errors, std::vector<int>{25270});
    EXPECT_TRUE(r.ends.at((dir / "out2" / "hello.txt").string()));
    EXPECT_FALSE(r.ends.at((dir / "out2" / "big.bin").string()));
    EXPECT_FALSE(fs::exists(dir / "out2" / "big.bin"));

    // A missing volume: the entry it holds a part of fails and is not made.
    fs::rename(dir / "v.c01", dir / "v.away");
    r = Extract(archive, dir / "out3");
    EXPECT_TRUE(r.ends.at((dir / "out3" / "hello.txt").string()));
    EXPECT_FALSE(r.ends.at((dir / "out3" / "big.bin").string()));
    EXPECT_FALSE(fs::exists(dir / "out3" / "big.bin"));

    // A volume that does not go on with the open entry breaks the chain.
    fs::copy_file(archive, dir / "v.c01");
    r = Extract(archive, dir / "out4");
    EXPECT_NE(std::find(r.errors.begin(), r.errors.end(), 25135), r.errors.end());
    EXPECT_FALSE(r.ends.at((dir / "out4" / "big.bin").string()));
    EXPECT_FALSE(fs::exists(dir / "out4" / "big.bin"));
}

TEST_F(UnAce, SelfExtractorStartsBehindItsStub) {
    const fs::path archive = Make("s.exe", {"--sfx", "20000"}, {"hello.txt=hello.txt", "text.txt=text.txt"},
                                  /*confirm=*/false);
    const RunLog r = Extract(archive, dir / "out");
    EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.errors);
    EXPECT_EQ(r.count, 2);
    EXPECT_TRUE(AllPassed(r));
    ExpectFiles(dir / "out", {{"hello.txt", "hello.txt"}, {"text.txt", "text.txt"}});
}

TEST_F(UnAce, EncryptedEntriesAreRefusedAndTouchNothing) {
    const fs::path archive =
        Make("p.ace", {"--password", "secret.txt"}, {"hello.txt=hello.txt", "secret.txt=text.txt"}, false);
    // unace lists the entry with its password mark and declines it too.
    const auto peer = acetest::UnaceList(archive);
    ASSERT_EQ(peer.size(), 2u);
    EXPECT_TRUE(peer[1].encrypted);
    fs::create_directories(dir / "out");
    WriteFile(dir / "out" / "secret.txt", "old secret");
    const RunLog r = Extract(archive, dir / "out");
    EXPECT_EQ(r.errors, std::vector<int>{25327});
    EXPECT_EQ(r.count, 1);
    EXPECT_TRUE(r.ends.at((dir / "out" / "hello.txt").string()));
    EXPECT_FALSE(r.ends.at((dir / "out" / "secret.txt").string()));
    EXPECT_EQ(ReadFile(dir / "out" / "secret.txt"), "old secret");
    const RunLog fresh = Extract(archive, dir / "out2");
    EXPECT_FALSE(fs::exists(dir / "out2" / "secret.txt"));
    EXPECT_EQ(fresh.errors, std::vector<int>{25327});
}

// Damaged archives: each ends with a numbered error or a failed verdict,
// creates nothing for what it spoils and nothing outside the output folder.
TEST_F(UnAce, DamageTable) {
    struct Case {
        std::string damage;
        std::vector<std::string> specs;
        int code;             // the error reported
        std::string missing;  // a file that must not be made
    };
    // A packed stream that is no stream at all: refused on its dictionary
    // before the decoder sees it.
    WriteFile(in() / "junk.ace1", testsupport::RandomBytes(300, 9));
    const std::vector<Case> cases{
        {"size0", {"hello.txt=hello.txt"}, 25116, "hello.txt"},
        {"namepast", {"hello.txt=hello.txt"}, 25116, "hello.txt"},
        {"headercrc", {"hello.txt=hello.txt"}, 25116, "hello.txt"},
        {"bigpacked", {"hello.txt=hello.txt"}, 25236, "hello.txt"},
        {"truncate", {"hello.txt=hello.txt", "text.txt=text.txt"}, 25236, "text.txt"},
        {"dictbits", {"text.txt=junk.ace1@text.txt:1:3:15"}, 25103, "text.txt"},
        {"", {"../evil.txt=hello.txt", "hello.txt=hello.txt"}, 25245, "../evil.txt"},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage + " " + c.specs.front());
        const std::string name = "d" + std::to_string(k++) + ".ace";
        std::vector<std::string> options;
        if (!c.damage.empty()) options = {"--damage", c.damage};
        const fs::path archive = Make(name, options, c.specs, /*confirm=*/false);
        const fs::path out = dir / ("out" + std::to_string(k)) / "x";
        const RunLog r = Extract(archive, out);
        EXPECT_NE(std::find(r.errors.begin(), r.errors.end(), c.code), r.errors.end())
            << ::testing::PrintToString(r.errors);
        EXPECT_FALSE(fs::exists(out / c.missing));
        for (const auto& [entry, pass] : r.ends) {
            if (entry.find(c.missing) != std::string::npos) {
                EXPECT_FALSE(pass);
            }
        }
        Options test;
        test.test = true;
        Extract(archive, dir / "unused", test);
        EXPECT_FALSE(fs::exists(dir / "unused"));
    }
    // The entries in front of the damage still come out.
    EXPECT_EQ(ReadFile(dir / "out5" / "x" / "hello.txt"), ReadFile(in() / "hello.txt"));
    EXPECT_EQ(ReadFile(dir / "out7" / "x" / "hello.txt"), ReadFile(in() / "hello.txt"));
}

TEST(UnAceErrors, MissingArchiveAndNotAnArchive) {
    TempDir dir;
    TUnACE z;
    std::vector<int> errors;
    z.OnError = [&errors](rtl::TObject*, const String&, const String&, const String&, Integer code) {
        errors.push_back(code);
    };
    z.FileSpec.Add("*.*");
    z.SetArchiveFile((dir / "none.ace").string());
    z.SetArcType(TArcType::atAce);
    EXPECT_EQ(z.Test(), 0);
    EXPECT_EQ(errors, std::vector<int>{25235});
    // The signature and nothing sound around it.
    errors.clear();
    WriteFile(dir / "bad.ace", std::string("\x12\x34\x1f\x00\x00\x00\x00**ACE**", 14) + std::string(40, 'x'));
    z.SetArchiveFile((dir / "bad.ace").string());
    EXPECT_EQ(z.ArcType(), TArcType::atAce);
    EXPECT_EQ(z.Test(), 0);
    EXPECT_EQ(errors, std::vector<int>{25114});
}

}  // namespace

namespace {

// Data beyond the declared size: a stored entry of 5000 bytes whose header
// declares their first 1000 (with their CRC); unace tests the same bytes
// under their true size clean. Ours fails the entry with 25116, where the
// CRC alone would pass it.
TEST_F(UnAce, StoredDataBeyondTheDeclaredSizeFails) {
    const std::string data = testsupport::WordText(5000, 8);
    WriteFile(in() / "five.bin", data);
    WriteFile(in() / "prefix.bin", data.substr(0, 1000));
    Make("whole.ace", {}, {"x.bin=five.bin"});
    const fs::path cut = Make("cut.ace", {}, {"x.bin=five.bin@prefix.bin:0:0:10"}, /*confirm=*/false);
    for (bool test : {false, true}) {
        SCOPED_TRACE(test);
        Options o;
        o.test = test;
        const auto r = Extract(cut, dir / "out", o);
        EXPECT_EQ(r.errors, std::vector<int>{25116});
        ASSERT_EQ(r.ends.size(), 1u);
        EXPECT_FALSE(r.ends.begin()->second);
    }
}

}  // namespace
