// Whatever names a zip holds, extraction writes inside the chosen folder
// only: traversal names in real zip files made by python's zipfile, and
// symlinks planted in the output folder beforehand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archiver/formats/zip/unzip.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::Run;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

// Every regular file and symlink below `root`, relative, with its content.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    // Keys are paths relative to `root`, so two snapshots compare with ==. Folders are not
    // recorded: an empty one that appears between two snapshots makes no difference.
    std::map<std::string, std::string> m;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto rel = fs::relative(it->path(), root).string();
        // The link test comes first because is_regular_file follows links: a link to a file would
        // otherwise be recorded as a plain file with its target's content.
        if (it->is_symlink()) m[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file()) m[rel] = ReadFile(it->path());
    }
    return m;
}

// A zip made by python with each (name, content) exactly as given.
void PythonZip(const fs::path& zip, const std::vector<std::pair<std::string, std::string>>& entries) {
    // Names and contents travel as process arguments, not inside the script, so quotes and
    // backslashes need no escaping. After "-c", sys.argv[1] is the zip and the rest alternates
    // name and content, which the two slices pair up again.
    std::vector<std::string> argv{"python3", "-c",
                                  "import sys, zipfile\n"
                                  "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                  "    a = sys.argv[2:]\n"
                                  "    for n, d in zip(a[0::2], a[1::2]):\n"
                                  "        z.writestr(zipfile.ZipInfo(n), d)\n",
                                  zip.string()};
    for (const auto& [n, d] : entries) {
        argv.push_back(n);
        argv.push_back(d);
    }
    const auto r = Run(argv);
    // A fatal assertion leaves only this helper; the calling test runs on.
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

struct Outcome {
    int count = 0;
    std::vector<int> errors;
};

Outcome ExtractInto(const fs::path& zip, const fs::path& out) {
    TUnZip z;
    Outcome o;
    z.SetArchiveFile(zip.string());
    z.SetExtractDir(out.string() + "/");
    z.FileSpec.Add("*");
    z.CreateStoredDirs = true;
    // The handler refers to the local `o`, which outlives the Extract call below, the point where
    // the errors arrive.
    z.OnError = [&o](rtl::TObject*, const String&, const String&, const String&, Integer code) {
        o.errors.push_back(code);
    };
    o.count = z.Extract();
    return o;
}

struct TraversalCase {
    const char* name;   // as stored
    const char* lands;  // where it lands below the output folder, or null when refused
};

class UnzipTraversal : public ::testing::TestWithParam<TraversalCase> {};

TEST_P(UnzipTraversal, NothingLandsOutsideTheTarget) {
    REQUIRE_PEER("python3");
    const TraversalCase& c = GetParam();
    TempDir work;
    // Two levels deep, so that a climbing name would still land inside `work`, where the snapshots
    // see it: "../x" would become deep/x, and "../../sentinel" would overwrite the sentinel.
    const fs::path out = work / "deep" / "out";
    fs::create_directories(out);
    WriteFile(work / "sentinel", "untouched");
    PythonZip(work / "t.zip", {{c.name, "payload"}, {"ok.txt", "fine"}});
    const auto zipBytes = ReadFile(work / "t.zip");
    ASSERT_NE(zipBytes.find(c.name), std::string::npos) << "python changed the name";
    // Taken after the zip is written, so that t.zip is in both snapshots.
    const auto before = Snapshot(work.path());

    const Outcome o = ExtractInto(work / "t.zip", out);
    EXPECT_EQ(ReadFile(out / "ok.txt"), "fine");
    // Outside the output folder nothing changed.
    auto after = Snapshot(work.path());
    // Drops what lies below the output folder. That folder was empty at the first snapshot, so
    // what remains must match it exactly; erase returns the next position, hence no ++ in that
    // branch.
    for (auto it = after.begin(); it != after.end();) {
        if (it->first.rfind("deep/out/", 0) == 0) it = after.erase(it);
        else ++it;
    }
    auto expectBefore = before;
    EXPECT_EQ(after, expectBefore);
    // This place is outside `work`, so the snapshots cannot show it.
    EXPECT_FALSE(fs::exists("/abs")) << "absolute name written at the root";
    // ok.txt accounts for one of the count in both branches; a refused name adds one error 25245
    // instead of a second file.
    if (c.lands) {
        EXPECT_EQ(o.count, 2);
        EXPECT_EQ(ReadFile(out / c.lands), "payload");
    } else {
        EXPECT_EQ(o.count, 1);
        EXPECT_EQ(std::count(o.errors.begin(), o.errors.end(), 25245), 1);
    }
}

// Names that climb are refused, with either slash; a leading slash, a drive prefix or a "." part
// is dropped and the rest is used.
INSTANTIATE_TEST_SUITE_P(Names, UnzipTraversal,
                         ::testing::Values(TraversalCase{"../x", nullptr}, TraversalCase{"/abs", "abs"},
                                           TraversalCase{"C:\\x", "x"}, TraversalCase{"a/../../x", nullptr},
                                           TraversalCase{"..\\x", nullptr}, TraversalCase{"../../sentinel", nullptr},
                                           TraversalCase{"sub/./y", "sub/y"}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores. "../x"
                             // and "..\x" both turn into "___x", so the index keeps them apart:
                             // "___x0" and "___x4".
                             std::string s;
                             for (char ch : std::string(info.param.name)) s += std::isalnum(uint8_t(ch)) ? ch : '_';
                             return s + std::to_string(info.index);
                         });

TEST(UnzipSymlinks, PlantedLinksAreNeverFollowedOutside) {
    REQUIRE_PEER("python3");
    TempDir work;
    const fs::path out = work / "out";
    fs::create_directories(out);
    fs::create_directories(work / "outside");
    WriteFile(work / "target.txt", "original");
    // A folder link and a file link, both pointing out of the target.
    fs::create_directory_symlink(work / "outside", out / "dirlink");
    fs::create_symlink(work / "target.txt", out / "filelink");
    // The first entry goes through the folder link, the second has the very name of the file link.
    PythonZip(work / "s.zip", {{"dirlink/evil.txt", "evil"}, {"filelink", "evil"}, {"fine.txt", "fine"}});

    // The outcome is not looked at: a refusal of the linked entries is as good as a replacement,
    // and only the effects on disk are checked.
    ExtractInto(work / "s.zip", out);
    EXPECT_FALSE(fs::exists(work / "outside" / "evil.txt"));
    EXPECT_TRUE(fs::is_empty(work / "outside"));
    EXPECT_EQ(ReadFile(work / "target.txt"), "original");
    EXPECT_EQ(ReadFile(out / "fine.txt"), "fine");
    // The file entry replaced the link rather than writing through it.
    if (fs::exists(out / "filelink")) {
        // exists() follows links and target.txt is still there, so a link left in place gets here
        // and fails. A link removed with nothing written in its place is accepted.
        EXPECT_FALSE(fs::is_symlink(out / "filelink"));
        EXPECT_EQ(ReadFile(out / "filelink"), "evil");
    }
}

}  // namespace
