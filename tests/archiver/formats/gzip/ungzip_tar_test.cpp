// TUnGZip with a tar inside: .tar.gz and .tgz files from GNU tar unpacked in
// the same run through the nested tar reader (one question, the tar's
// entries extracted with their folders, OnChangeArchive with atTar), tested
// without leaving anything in the temporary folder, and left as a .tar when
// declined.
#include "archiver/formats/gzip/ungzip.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

// Handlers record names without their folders, so a test can compare them whatever paths the
// reader reports.
struct Result {
    Integer count = 0;
    int questions = 0;
    std::string asked;
    std::vector<Integer> errors;
    std::map<std::string, bool> ends;
    std::vector<std::pair<std::string, TArcType>> changes;
};

// Unassigned installs no handler at all, which is a different case from a handler that says no.
enum class Answer { Yes, No, Unassigned };

// Runs one extraction or test over the whole archive and gathers what the handlers saw. Both
// folders are created first, even for a test run, because fs::is_empty fails on a path that does
// not exist.
Result RunGz(const fs::path& archive, const fs::path& out, const fs::path& temp, Answer answer, bool test) {
    fs::create_directories(out);
    fs::create_directories(temp);
    TUnGZip z;
    Result r;
    z.SetArchiveFile(archive.string());
    z.SetExtractDir(out.string() + "/");
    z.SetTempDir(temp.string());
    z.FileSpec.Add("*");
    z.OnError = [&r](rtl::TObject*, const String&, const String&, const String&, Integer code) {
        r.errors.push_back(code);
    };
    // Two entries with the same file name in different folders share one key here, and the later
    // result replaces the earlier.
    z.OnEnd = [&r](rtl::TObject*, const String& name, bool pass) { r.ends[fs::path(name).filename()] = pass; };
    if (answer != Answer::Unassigned)
        z.OnNestedTarFile = [&r, answer](rtl::TObject*, const String& name, bool& doUnTar) {
            // Counting the calls shows whether the question is asked once for the archive or again
            // for its entries.
            ++r.questions;
            r.asked = fs::path(name).filename();
            doUnTar = answer == Answer::Yes;
        };
    z.OnChangeArchive = [&r](rtl::TObject*, const String& name, TArcType type) {
        r.changes.emplace_back(fs::path(name).filename(), type);
    };
    r.count = test ? z.Test() : z.Extract();
    return r;
}

// The parameter is the archive's file name; both spellings must behave alike, since .tgz also
// stands for a tar inside gzip.
class UnGZipTar : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        REQUIRE_PEER("tar");
        fs::create_directories(work / "src" / "docs");
        WriteFile(work / "src" / "a.txt", "alpha\n");
        WriteFile(work / "src" / "docs" / "b.bin", testsupport::RandomBytes(70000, 5));
        archive = work / GetParam();
        // tar runs inside src, so the stored names are relative: a.txt, docs/ and docs/b.bin. The
        // tests depend on this order and on these names.
        const auto r = testsupport::Run({"tar", "-czf", archive.string(), "a.txt", "docs"}, work / "src");
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    // gtest builds a new fixture for each test, so the out and temp folders of one test never
    // reach another.
    TempDir work;
    fs::path archive;
};

TEST_P(UnGZipTar, ExtractUnpacksTheTarInTheSameRun) {
    const auto r = RunGz(archive, work / "out", work / "temp", Answer::Yes, false);
    EXPECT_EQ(r.questions, 1);
    // Both t.tar.gz and t.tgz must lead to this name.
    EXPECT_EQ(r.asked, "t.tar");
    EXPECT_TRUE(r.errors.empty());
    // The two files inside the tar count; the docs folder and t.tar itself do not.
    EXPECT_EQ(r.count, 2);
    // The tar's entries with their stored folders; the tar itself stays.
    EXPECT_EQ(ReadFile(work / "out" / "a.txt"), "alpha\n");
    EXPECT_TRUE(ReadFile(work / "out" / "docs" / "b.bin") == ReadFile(work / "src" / "docs" / "b.bin"));
    EXPECT_TRUE(fs::exists(work / "out" / "t.tar"));
    const std::map<std::string, bool> ends{{"a.txt", true}, {"b.bin", true}};
    // The map compares as a whole, so an extra OnEnd for t.tar would fail here too.
    EXPECT_EQ(r.ends, ends);
    ASSERT_EQ(r.changes.size(), 1u);
    EXPECT_EQ(r.changes[0].first, "t.tar");
    EXPECT_EQ(r.changes[0].second, TArcType::atTar);
}

TEST_P(UnGZipTar, TestRunLeavesNothingBehind) {
    const auto r = RunGz(archive, work / "out", work / "temp", Answer::Yes, true);
    EXPECT_EQ(r.questions, 1);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.count, 2);
    const std::map<std::string, bool> ends{{"a.txt", true}, {"b.bin", true}};
    EXPECT_EQ(r.ends, ends);
    // The change to the nested tar is reported in a test run as well, although no file is kept.
    EXPECT_EQ(r.changes.size(), 1u);
    EXPECT_TRUE(fs::is_empty(work / "temp"));
    EXPECT_TRUE(fs::is_empty(work / "out"));
}

TEST_P(UnGZipTar, SearchSeesTheTarsEntries) {
    fs::create_directories(work / "temp");
    TUnGZip z;
    z.SetArchiveFile(archive.string());
    z.SetTempDir((work / "temp").string());
    z.FileSpec.Add("*");
    z.OnNestedTarFile = [](rtl::TObject*, const String&, bool& doUnTar) { doUnTar = true; };
    std::string seen;
    // Collects each piece as it arrives and returns n to say that all of it was taken. The entries
    // join without a separator, in tar order: a.txt, then docs/b.bin.
    z.WriteProc = [&seen](TStream32*, uint8_t* b, bool, Integer, Integer n, Integer) {
        seen.append(reinterpret_cast<const char*>(b), size_t(n));
        return n;
    };
    EXPECT_EQ(z.ExtractForSearch(), 2);
    // The entries' bytes, not the tar's headers.
    EXPECT_TRUE(seen == "alpha\n" + ReadFile(work / "src" / "docs" / "b.bin"));
    EXPECT_TRUE(fs::is_empty(work / "temp"));
}

TEST_P(UnGZipTar, DeclinedOrUnansweredLeavesTheTar) {
    for (const Answer a : {Answer::No, Answer::Unassigned}) {
        SCOPED_TRACE(a == Answer::No ? "declined" : "no handler");
        // Removes the t.tar of the first round, so that the second has to produce its own.
        fs::remove_all(work / "out");
        const auto r = RunGz(archive, work / "out", work / "temp", a, false);
        EXPECT_EQ(r.count, 1);
        // Saying no is a valid answer and raises no error. A missing handler does raise one, yet
        // in both cases the gzip layer succeeds: one file counted, and t.tar ended with true.
        EXPECT_EQ(r.errors, a == Answer::No ? std::vector<Integer>{} : std::vector<Integer>{25270});
        const std::map<std::string, bool> ends{{"t.tar", true}};
        EXPECT_EQ(r.ends, ends);
        EXPECT_TRUE(r.changes.empty());
        EXPECT_FALSE(fs::exists(work / "out" / "a.txt"));
        // The peer reads the tar that was left, which shows that it is complete and not merely
        // present.
        const auto listed = testsupport::Run({"tar", "-tf", (work / "out" / "t.tar").string()});
        EXPECT_EQ(listed.output, "a.txt\ndocs/\ndocs/b.bin\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Names, UnGZipTar, ::testing::Values("t.tar.gz", "t.tgz"));

}  // namespace

namespace {

// Same names in two folders of the nested tar: each lands in its own
// folder beneath the destination, none overwrites the other.
TEST(UnGZipTarFolders, SameNamesInTwoFoldersAreBothKept) {
    REQUIRE_PEER("tar");
    TempDir work;
    for (const char* d : {"docs", "more"}) {
        fs::create_directories(work / "src" / d);
        // The content names its folder, so a swap or an overwrite between the two files shows in
        // the text.
        WriteFile(work / "src" / d / "same.txt", std::string("in ") + d + "\n");
    }
    const fs::path archive = work / "s.tar.gz";
    const auto made = testsupport::Run({"tar", "-czf", archive.string(), "docs", "more"}, work / "src");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const auto r = RunGz(archive, work / "out", work / "temp", Answer::Yes, false);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(ReadFile(work / "out" / "docs" / "same.txt"), "in docs\n");
    EXPECT_EQ(ReadFile(work / "out" / "more" / "same.txt"), "in more\n");
    // A copy directly in the destination would mean that the stored folder was dropped.
    EXPECT_FALSE(fs::exists(work / "out" / "same.txt"));
}

}  // namespace
