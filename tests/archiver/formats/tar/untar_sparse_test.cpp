// TUnTar on what GNU tar writes beyond plain members: sparse files in the
// old GNU format and in pax formats 0.0, 0.1 and 1.0, written back with
// their holes and listed with their real size; and a pax header far longer
// than any one attribute buffer (long comments), read record by record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <utility>
#include <vector>

#include "archiver/formats/tar/untar.h"
#include "tests/archiver/formats/lister/lister_fixtures.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

struct Run {
    std::vector<int> errors;
    std::map<std::string, bool> ends;
    int count = 0;
};

Run Extract(const fs::path& archive, const fs::path& out, bool test = false) {
    TUnTar z;
    Run r;
    z.SetArchiveFile(archive.string());
    z.SetExtractDir(out.string() + "/");
    z.FileSpec.Add("*");
    z.CreateStoredDirs = true;
    z.OnError = [&r](rtl::TObject*, const String&, const String&, const String&, Integer code) {
        r.errors.push_back(code);
    };
    z.OnEnd = [&r](rtl::TObject*, const String& name, bool pass) { r.ends[fs::path(name).filename()] = pass; };
    r.count = test ? z.Test() : z.Extract();
    return r;
}

// A file of 3 MiB with six data runs and holes around them (the last part
// a hole too), as GNU tar's -S finds it: more runs than an old GNU header
// holds, so its map goes on in an extension block.
const std::vector<std::pair<size_t, size_t>> kRuns{{200000, 40000}, {600000, 3000},  {900000, 5000},
                                                   {1200000, 7000}, {1500000, 9000}, {2000000, 100}};

std::string SparseContent() {
    std::string s(3 << 20, '\0');
    for (const auto& [at, len] : kRuns)
        for (size_t i = 0; i < len; ++i) s[at + i] = char('a' + (at / 1000 + i) % 26);
    return s;
}

class UnTarSparse : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(UnTarSparse, WritesTheFileWithItsHoles) {
    REQUIRE_PEER("tar");
    TempDir dir;
    const std::string content = SparseContent();
    fs::create_directories(dir / "src");
    {
        // Written with holes, so tar sees them.
        FILE* f = std::fopen((dir / "src" / "sparse.bin").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (const auto& [at, len] : kRuns) {
            std::fseek(f, long(at), SEEK_SET);
            std::fwrite(content.data() + at, 1, len, f);
        }
        std::fclose(f);
        fs::resize_file(dir / "src" / "sparse.bin", content.size());
    }
    WriteFile(dir / "src" / "plain.txt", "plain\n");
    std::vector<std::string> argv{"tar", "-S"};
    argv.insert(argv.end(), GetParam().begin(), GetParam().end());
    argv.insert(argv.end(), {"-cf", (dir / "s.tar").string(), "sparse.bin", "plain.txt"});
    const auto made = testsupport::Run(argv, dir / "src");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // The archive holds far less than the file: the holes are not stored.
    ASSERT_LT(fs::file_size(dir / "s.tar"), 200000u);
    // The peer restores the file first.
    fs::create_directories(dir / "peer");
    ASSERT_EQ(testsupport::Run({"tar", "-xf", (dir / "s.tar").string()}, dir / "peer").exitCode, 0);
    ASSERT_TRUE(ReadFile(dir / "peer" / "sparse.bin") == content);

    const auto r = Extract(dir / "s.tar", dir / "out");
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.count, 2);
    EXPECT_TRUE(r.ends.at("sparse.bin"));
    ASSERT_TRUE(fs::exists(dir / "out" / "sparse.bin"));
    EXPECT_EQ(fs::file_size(dir / "out" / "sparse.bin"), content.size());
    EXPECT_TRUE(ReadFile(dir / "out" / "sparse.bin") == content);
    EXPECT_EQ(ReadFile(dir / "out" / "plain.txt"), "plain\n");
    // Holes stay holes: far fewer blocks than the file's length needs.
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out" / "sparse.bin").c_str(), &st), 0);
    EXPECT_LT(int64_t(st.st_blocks) * 512, int64_t(content.size()) / 2);

    const auto tested = Extract(dir / "s.tar", dir / "unused", /*test=*/true);
    EXPECT_TRUE(tested.errors.empty());
    EXPECT_TRUE(tested.ends.at("sparse.bin"));

    const auto l = listertest::List(dir / "s.tar");
    EXPECT_TRUE(l.errors.empty());
    ASSERT_EQ(l.entries.size(), 2u);
    EXPECT_EQ(l.entries[0].name, "sparse.bin");
    EXPECT_EQ(l.entries[0].unpacked, int64_t(content.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, UnTarSparse,
    ::testing::Values(std::vector<std::string>{"--format=gnu"},
                      std::vector<std::string>{"--format=pax", "--sparse-version=0.0"},
                      std::vector<std::string>{"--format=pax", "--sparse-version=0.1"},
                      std::vector<std::string>{"--format=pax", "--sparse-version=1.0"}));

// A pax header of about 1.2 MB (ten long comments) in front of a member:
// GNU tar writes and reads it; its records are stepped over, not held.
TEST(UnTarPax, HeaderLongerThanAnyBufferIsRead) {
    REQUIRE_PEER("tar");
    TempDir dir;
    fs::create_directories(dir / "src");
    WriteFile(dir / "src" / "a.txt", "after the long header\n");
    std::vector<std::string> argv{"tar", "--format=pax"};
    for (int i = 0; i < 10; ++i)
        argv.push_back("--pax-option=comment" + std::to_string(i) + "=" + std::string(120000, char('a' + i)));
    argv.insert(argv.end(), {"-cf", (dir / "p.tar").string(), "a.txt"});
    const auto made = testsupport::Run(argv, dir / "src");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ASSERT_GT(fs::file_size(dir / "p.tar"), 1200000u);
    const auto listed = testsupport::Run({"tar", "-tf", (dir / "p.tar").string()});
    ASSERT_EQ(listed.exitCode, 0);
    ASSERT_EQ(listed.output, "a.txt\n");
    const auto r = Extract(dir / "p.tar", dir / "out");
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(ReadFile(dir / "out" / "a.txt"), "after the long header\n");
    const auto l = listertest::List(dir / "p.tar");
    EXPECT_TRUE(l.errors.empty());
    ASSERT_EQ(l.entries.size(), 1u);
    EXPECT_EQ(l.entries[0].name, "a.txt");
}

}  // namespace
