// Stored names turned into output paths: nothing leaves the output folder.
#include "archiver/engine/files/safe_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archiver/engine/component/zip_common.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Keeps the numeric code of each reported error, in the order reported. The handler captures this,
// so the object has to stay at one address for as long as the component may still call it.
struct Errors {
    std::vector<int> codes;
    void Attach(TZipCommon& c) {
        c.OnError = [this](rtl::TObject*, const String&, const String&, const String&, Integer code) {
            codes.push_back(code);
        };
    }
};

}  // namespace

TEST(SafeRelativeName, Table) {
    struct Case {
        // A std::string and not a C string, because one case carries a NUL in the middle:
        // std::string("a\0b", 3) keeps all three bytes.
        std::string stored;
        TSafeNameResult result;
        const char* relative;
    };
    using R = TSafeNameResult;
    // Drive letters, a server with its share, and leading slashes are dropped, so
    // "//srv/share/dir/x" gives "dir/x". A ".." standing as a whole component refuses the name
    // even where it would resolve inside, as in "a/../x"; "..x/y.." has no such component and
    // passes. The 0xFF byte counts as a separator, and its literal is split because "\xffb" would
    // be read as one hex escape.
    const Case cases[] = {
        {"a/b/c.txt", R::Ok, "a/b/c.txt"},
        {"a\\b\\c.txt", R::Ok, "a/b/c.txt"},
        {"a\xff" "b.txt", R::Ok, "a/b.txt"},
        {"./a/./b", R::Ok, "a/b"},
        {"dir/", R::Ok, "dir/"},
        {"/abs/x", R::Ok, "abs/x"},
        {"///x", R::Ok, "x"},
        {"C:\\x", R::Ok, "x"},
        {"C:x", R::Ok, "x"},
        {"\\\\srv\\share\\x", R::Ok, "x"},
        {"//srv/share/dir/x", R::Ok, "dir/x"},
        {"../x", R::Refused, ""},
        {"a/../../x", R::Refused, ""},
        {"a/../x", R::Refused, ""},
        {"..\\x", R::Refused, ""},
        {"C:..\\x", R::Refused, ""},
        {"x/..", R::Refused, ""},
        {std::string("a\0b", 3), R::Refused, ""},
        // Control characters are valid Linux names; only NUL is not.
        {"a\nb", R::Ok, "a\nb"},
        {"a\tb.txt", R::Ok, "a\tb.txt"},
        {"a\x7f", R::Ok, "a\x7f"},
        {".", R::Empty, ""},
        {"/", R::Empty, ""},
        {"", R::Empty, ""},
        {"..x/y..", R::Ok, "..x/y.."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        std::string rel;
        EXPECT_EQ(SafeRelativeName(c.stored, true, rel), c.result);
        EXPECT_EQ(rel, c.relative);
    }
    std::string rel;
    EXPECT_EQ(SafeRelativeName("a/b/c.txt", false, rel), TSafeNameResult::Ok);
    EXPECT_EQ(rel, "c.txt");
    // With false the folders are dropped but still judged: the ".." refuses the name although
    // "c.txt" alone would have been kept.
    EXPECT_EQ(SafeRelativeName("a/../c.txt", false, rel), TSafeNameResult::Refused);
}

TEST(SetEntryName, JoinsUnderExtractDirAndReportsRefusals) {
    TempDir dir;
    TZipCommon c;
    Errors errors;
    errors.Attach(c);
    c.SetExtractDir(dir.path().string());
    EXPECT_EQ(c.ExtractDir(), dir.path().string() + "/");
    EXPECT_TRUE(c.SetEntryName("C:\\docs\\a.txt"));
    EXPECT_EQ(c.EntryFileName, dir.path().string() + "/docs/a.txt");
    c.UseStoredDirs = false;
    EXPECT_TRUE(c.SetEntryName("docs/b.txt"));
    EXPECT_EQ(c.EntryFileName, dir.path().string() + "/b.txt");
    c.UseStoredDirs = true;
    // A refusal also clears EntryFileName. Were the path of the call before left there, a caller
    // that missed the false could write this entry over b.txt.
    EXPECT_FALSE(c.SetEntryName("../../etc/passwd"));
    EXPECT_EQ(c.EntryFileName, "");
    EXPECT_EQ(errors.codes, std::vector<int>{25245});
    // The run goes on with the next entry.
    EXPECT_TRUE(c.SetEntryName("next.txt"));
    EXPECT_EQ(c.EntryFileName, dir.path().string() + "/next.txt");
    // An empty name counts as no refusal yet yields no path, so true alone does not say that there
    // is a file to write.
    EXPECT_TRUE(c.SetEntryName(""));
    EXPECT_EQ(c.EntryFileName, "");
}

// No archive is set either, and the path expected is then the current working directory in full,
// while ExtractDir() goes on reading as empty.
TEST(SetEntryName, EmptyExtractDirTakesTheArchiveFolder) {
    TZipCommon c;
    c.SetExtractDir("");
    EXPECT_EQ(c.ExtractDir(), "");
    EXPECT_TRUE(c.SetEntryName("x.txt"));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(c.EntryFileName, std::string(cwd) + "/x.txt");
}

TEST(SafeCreate, PlantedSymlinkIsReplacedNotFollowed) {
    TempDir dir;
    fs::create_directories(dir / "out");
    testsupport::WriteFile(dir / "victim.txt", "precious");
    fs::create_symlink(dir / "victim.txt", dir / "out" / "a.txt");
    TZipCommon c;
    c.SetExtractDir((dir / "out").string());
    // SetEntryName forms the path and accepts it; the link is met when CreateEntryOutput opens the
    // name. An open that followed it would put "new" into victim.txt.
    ASSERT_TRUE(c.SetEntryName("a.txt"));
    auto out = c.CreateEntryOutput();
    ASSERT_TRUE(out);
    out->WriteBuffer("new", 3);
    out->Finish();
    EXPECT_EQ(testsupport::ReadFile(dir / "victim.txt"), "precious");
    EXPECT_FALSE(fs::is_symlink(dir / "out" / "a.txt"));
    EXPECT_EQ(testsupport::ReadFile(dir / "out" / "a.txt"), "new");
}

TEST(SafeCreate, SymlinkedFolderLeadingOutsideIsRefused) {
    TempDir dir;
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "out" / "sub");
    TZipCommon c;
    Errors errors;
    errors.Attach(c);
    c.SetExtractDir((dir / "out").string());
    // The name holds no "..", so it is accepted here. What leads outside is the link on disk,
    // which shows up when CreateEntryOutput walks the folders.
    ASSERT_TRUE(c.SetEntryName("sub/evil.txt"));
    EXPECT_FALSE(c.CreateEntryOutput());
    EXPECT_EQ(errors.codes, std::vector<int>{25245});
    EXPECT_FALSE(fs::exists(dir / "elsewhere" / "evil.txt"));
    // Deeper down too, and for folders alone.
    EXPECT_EQ(SafeCreateFile((dir / "out").string(), "sub/x/y.txt"), kSafePathRefused);
    EXPECT_FALSE(SafeForceDirectories((dir / "out").string(), "sub/x/"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere" / "x"));
}

TEST(SafeCreate, SymlinkedFolderInsideIsFollowedAndFoldersAreMade) {
    TempDir dir;
    fs::create_directories(dir / "out" / "real");
    fs::create_directory_symlink(dir / "out" / "real", dir / "out" / "alias");
    // "alias" leads to out/real, and "new" does not exist yet, so the call has to follow the link,
    // make the folder behind it and create the file in there.
    int fd = SafeCreateFile((dir / "out").string(), "alias/new/deep.txt");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "ok", 2), 2);
    close(fd);
    EXPECT_EQ(testsupport::ReadFile(dir / "out" / "real" / "new" / "deep.txt"), "ok");
    EXPECT_TRUE(SafeForceDirectories((dir / "out").string(), "a/b/c/"));
    EXPECT_TRUE(fs::is_directory(dir / "out" / "a" / "b" / "c"));
    // A file in the way of a folder.
    testsupport::WriteFile(dir / "out" / "file", "x");
    // An obstacle is an ordinary failure, -1, kept apart from kSafePathRefused, which tells that a
    // path leads outside.
    EXPECT_EQ(SafeCreateFile((dir / "out").string(), "file/x.txt"), -1);
}

// ---- Links among the folders, by what they lead to --------------------------------------

TEST(SafeOutputFolder, LinkedFolderTable) {
    struct Case {
        const char* name;
        // The link "out/link" points here; "@" stands for the temp folder.
        std::string target;
        int result;  // 1 made (in out/real), -1 failure, kSafePathRefused
    };
    // The two failing results differ. "missing" would lie inside, but there is no such folder and
    // none is made for the link, so it gives -1; "hop" lies inside but is itself a link to
    // ../elsewhere, so the chain is refused.
    const Case cases[] = {
        {"relative inside", "real", 1},
        // Stepping above the output folder on the way is refused, even to
        // come back: the kernel resolves strictly beneath it.
        {"relative inside through ..", "../out/real", kSafePathRefused},
        {"absolute inside", "@/out/real", 1},
        {"relative outside", "../elsewhere", kSafePathRefused},
        {"absolute outside", "@/elsewhere", kSafePathRefused},
        {"to a link leading outside", "hop", kSafePathRefused},
        {"magic link", "/proc/self/cwd", kSafePathRefused},
        {"root", "/", kSafePathRefused},
        {"dangling inside", "missing", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directories(dir / "out" / "real");
        fs::create_directories(dir / "elsewhere");
        fs::create_directory_symlink("../elsewhere", dir / "out" / "hop");
        std::string target = c.target;
        // "@/out/real" becomes the temp folder's path followed by "/out/real"; that path is known
        // at run time, so the table cannot hold it.
        if (target[0] == '@') target = dir.path().string() + target.substr(1);
        fs::create_directory_symlink(target, dir / "out" / "link");
        TSafeOutputFolder folder((dir / "out").string());
        // "deeper" does not exist, so a link wrongly followed would leave at least a new folder in
        // "elsewhere", which the is_empty check below picks up even if the file itself failed.
        const int fd = folder.CreateFile("link/deeper/x.txt");
        if (c.result == 1) {
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, "ok", 2), 2);
            close(fd);
            EXPECT_EQ(testsupport::ReadFile(dir / "out" / "real" / "deeper" / "x.txt"), "ok");
        } else {
            EXPECT_EQ(fd, c.result);
        }
        EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    }
}

TEST(SafeOutputFolder, FolderSwappedForALinkAfterTheWalkIsNeverFollowed) {
    TempDir dir;
    fs::create_directories(dir / "out" / "sub");
    fs::create_directories(dir / "elsewhere");
    TSafeOutputFolder folder((dir / "out").string());
    bool swapped = false;
    // The hook runs after the folders are walked and before the file is opened. The flag makes the
    // swap happen once: on a second call "sub" would be the link, and renaming it onto the folder
    // "walked" would throw.
    folder.BeforeOpenForTesting = [&] {
        if (swapped) return;
        swapped = true;
        // The folder itself lives on under its new name, so a descriptor opened on it during the
        // walk still leads to it, while the old path now leads to the link.
        fs::rename(dir / "out" / "sub", dir / "out" / "walked");
        fs::create_directory_symlink("../elsewhere", dir / "out" / "sub");
    };
    for (const char* name : {"sub/a.txt", "sub/b.txt"}) {
        const int fd = folder.CreateFile(name);
        ASSERT_GE(fd, 0) << name;
        ASSERT_EQ(write(fd, "x", 1), 1);
        close(fd);
    }
    EXPECT_TRUE(swapped);
    // Both files went to the folder that was walked, none through the link.
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_TRUE(fs::exists(dir / "out" / "walked" / "a.txt"));
    EXPECT_TRUE(fs::exists(dir / "out" / "walked" / "b.txt"));
    // A walk made afresh sees the link and refuses it.
    folder.Close();
    EXPECT_EQ(folder.CreateFile("sub/c.txt"), kSafePathRefused);
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST(SafeOutputFolder, OverwritingNeverWritesThroughAHardLink) {
    TempDir dir;
    fs::create_directories(dir / "out" / "d");
    testsupport::WriteFile(dir / "other.txt", "precious");
    fs::create_hard_link(dir / "other.txt", dir / "out" / "d" / "a.txt");
    testsupport::WriteFile(dir / "out" / "plain.txt", "old");
    TSafeOutputFolder folder((dir / "out").string());
    for (const char* name : {"d/a.txt", "plain.txt"}) {
        const int fd = folder.CreateFile(name);
        ASSERT_GE(fd, 0) << name;
        ASSERT_EQ(write(fd, "new", 3), 3);
        close(fd);
        EXPECT_EQ(testsupport::ReadFile(dir / "out" / name), "new");
    }
    EXPECT_EQ(testsupport::ReadFile(dir / "other.txt"), "precious");
    // Truncating in place would have changed other.txt too, as both names shared one inode. A
    // count of 1 shows that the name was taken off that inode and given a new file.
    EXPECT_EQ(fs::hard_link_count(dir / "other.txt"), 1u);
    // A folder standing at the name is not removed.
    fs::create_directories(dir / "out" / "taken" / "inner");
    EXPECT_EQ(folder.CreateFile("taken"), -1);
    EXPECT_TRUE(fs::is_directory(dir / "out" / "taken" / "inner"));
}

TEST(SafeOutputFolder, KeptFoldersAreReusedAndAWalkedFolderRemovedIsMadeAgain) {
    TempDir dir;
    fs::create_directories(dir / "out");
    TSafeOutputFolder folder((dir / "out").string());
    // The order matters: the folders kept from one name fit the next wholly (2.txt), in part (a/c)
    // or not at all (4.txt).
    for (const char* name : {"a/b/1.txt", "a/b/2.txt", "a/c/3.txt", "4.txt", "a/b/5.txt"}) {
        const int fd = folder.CreateFile(name);
        ASSERT_GE(fd, 0) << name;
        close(fd);
        EXPECT_TRUE(fs::is_regular_file(dir / "out" / name)) << name;
    }
    // Descriptors kept on these folders now refer to deleted ones, in which Linux creates nothing
    // more. The next call must notice that and make the folders anew.
    fs::remove_all(dir / "out" / "a");
    const int fd = folder.CreateFile("a/b/6.txt");
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "a" / "b" / "6.txt"));
    EXPECT_TRUE(folder.ForceDirectories("a/b/c/d/"));
    EXPECT_TRUE(fs::is_directory(dir / "out" / "a" / "b" / "c" / "d"));
    EXPECT_FALSE(folder.ForceDirectories("a/../x/"));
}

TEST(SafeOutputFolder, KeepingExistingFilesWritesBesideAndCommitsOrDiscards) {
    struct Case {
        const char* what;   // what stands at the name beforehand
        bool commit;
    };
    const std::vector<Case> cases = {{"nothing", true},  {"nothing", false}, {"file", true},
                                     {"file", false},    {"hardlink", true}, {"hardlink", false},
                                     {"symlink", true},  {"symlink", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.commit ? " commit" : " discard"));
        TempDir dir;
        const fs::path out = dir / "out";
        fs::create_directories(out / "d");
        testsupport::WriteFile(dir / "other.txt", "precious");
        const std::string kind = c.what;
        if (kind == "file") testsupport::WriteFile(out / "d" / "a.txt", "old");
        if (kind == "hardlink") fs::create_hard_link(dir / "other.txt", out / "d" / "a.txt");
        if (kind == "symlink") fs::create_symlink(dir / "other.txt", out / "d" / "a.txt");
        TSafeOutputFolder folder(out.string());
        // Without this CreateFile replaces the old file at once, as the hard link test shows; with
        // it the old name stands until CommitFile.
        folder.SetKeepExisting(true);
        const int fd = folder.CreateFile("d/a.txt");
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "new", 3), 3);
        close(fd);
        // FilePending is true in all eight cases, ReplacePending just where the name was already
        // taken, whatever stood there.
        const bool replacing = kind != "nothing";
        EXPECT_EQ(folder.ReplacePending(), replacing);
        EXPECT_TRUE(folder.FilePending());
        // Until the commit the new file has no name in the folder (O_TMPFILE
        // on every file system the tests run on), and the name still stands
        // for what it was.
        EXPECT_EQ(folder.PendingTempName(), "");
        size_t names = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(out / "d")) ++names;
        EXPECT_EQ(names, replacing ? 1u : 0u);
        if (replacing) {
            EXPECT_EQ(fs::is_symlink(out / "d" / "a.txt"), kind == "symlink");
            // Reading a symlink goes on to other.txt, so both link kinds show "precious" and a
            // plain old file shows "old".
            EXPECT_EQ(testsupport::ReadFile(out / "d" / "a.txt"), kind == "file" ? "old" : "precious");
        }
        if (c.commit) {
            EXPECT_TRUE(folder.CommitFile());
        } else {
            folder.DiscardFile();
        }
        EXPECT_FALSE(folder.FilePending());
        names = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(out / "d")) ++names;
        // A discarded file on a free name leaves the name free.
        EXPECT_EQ(names, c.commit || replacing ? 1u : 0u);
        const bool replaced = c.commit;
        EXPECT_EQ(fs::is_symlink(out / "d" / "a.txt"), kind == "symlink" && !replaced);
        if (c.commit || replacing) {
            // For example, "symlink" with a discard still reads "precious" through the link; with
            // a commit it reads "new" from a regular file in the link's place.
            EXPECT_EQ(testsupport::ReadFile(out / "d" / "a.txt"),
                      replaced ? "new" : kind == "file" ? "old" : "precious");
        }
        EXPECT_EQ(testsupport::ReadFile(dir / "other.txt"), "precious");
    }
}

TEST(SafeOutputFolder, AnUncommittedReplacementGoesWithTheObjectOrTheNextFile) {
    TempDir dir;
    const fs::path out = dir / "out";
    fs::create_directories(out);
    testsupport::WriteFile(out / "a.txt", "old a");
    testsupport::WriteFile(out / "b.txt", "old b");
    {
        TSafeOutputFolder folder(out.string());
        folder.SetKeepExisting(true);
        // Closing the descriptor ends the writing but decides nothing: the replacement stays
        // pending until it is committed, discarded or dropped by the next CreateFile.
        close(folder.CreateFile("a.txt"));
        EXPECT_TRUE(folder.ReplacePending());
        // The next file: the first replacement never got its verdict.
        close(folder.CreateFile("b.txt"));
        EXPECT_TRUE(folder.ReplacePending());
        EXPECT_EQ(testsupport::ReadFile(out / "a.txt"), "old a");
        // A folder at the name is still refused, and nothing is left waiting.
        fs::create_directories(out / "taken");
        EXPECT_EQ(folder.CreateFile("taken"), -1);
        EXPECT_FALSE(folder.ReplacePending());
        // Still pending when the closing brace destroys the folder object, so the destructor has
        // to drop it.
        close(folder.CreateFile("a.txt"));
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
    // The iterator gives no fixed order. A temporary name left behind would show as an extra
    // element here.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "taken"}));
    EXPECT_EQ(testsupport::ReadFile(out / "a.txt"), "old a");
    EXPECT_EQ(testsupport::ReadFile(out / "b.txt"), "old b");
}
