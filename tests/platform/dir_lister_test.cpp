/*
 * Checks folder listing on real temporary folders and on an in-memory lister, and the recursive
 * walk built on a lister. Links are described as themselves, which is also what lets the walk end
 * when a link points back to its own root. The walk takes its lister as an argument, while ListDir
 * uses a process-wide one that a test must put back after replacing it.
 */
#include "platform/dir_lister.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "platform/file_attributes.h"
#include "platform/os_error.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteFile;

// Lets the tests look entries up without relying on the order of the listing. A later entry of the
// same name replaces the earlier one.
std::map<std::string, DirEntry> ByName(const std::vector<DirEntry>& entries) {
    std::map<std::string, DirEntry> m;
    for (const DirEntry& e : entries) m[e.name] = e;
    return m;
}

TEST(LinuxDirLister, DescribesEntriesWithoutFollowingLinks) {
    TempDir dir;
    WriteFile((dir / "five.txt").string(), "12345");
    WriteFile((dir / ".dot").string(), "");
    fs::create_directories(dir / "sub");
    fs::create_symlink(dir / "sub", dir / "link-to-sub");
    fs::create_symlink(dir / "five.txt", dir / "link-to-file");
    ASSERT_EQ(chmod((dir / "five.txt").c_str(), 0444), 0);

    std::vector<DirEntry> entries;
    ASSERT_TRUE(ListDir(dir.path().string(), entries));
    auto m = ByName(entries);
    // The file, the dot file, the folder and the two links; "." and ".." are not listed.
    ASSERT_EQ(m.size(), 5u);

    struct stat st;
    ASSERT_EQ(stat((dir / "five.txt").c_str(), &st), 0);
    const DirEntry& five = m["five.txt"];
    EXPECT_EQ(five.size, 5u);
    // Times are nanoseconds since the epoch in one number. The cast comes first so that the
    // multiplication is done in 64 bits whatever the width of tv_sec.
    EXPECT_EQ(five.mtimeNs, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
    EXPECT_EQ(five.ctimeNs, int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec);
    EXPECT_TRUE(five.hasBirthTime);  // ext4 keeps one
    EXPECT_LE(five.birthNs, five.mtimeNs);
    // Mode 0444 lacks the owner's write bit, hence read-only; a file just made also counts as
    // needing archiving.
    EXPECT_EQ(five.attributes, kAttrReadOnly | kAttrArchive);
    EXPECT_FALSE(five.isSymlink);
    EXPECT_TRUE(five.hasIdentity);
    EXPECT_EQ(five.device, uint64_t(st.st_dev));
    EXPECT_EQ(five.inode, uint64_t(st.st_ino));

    EXPECT_EQ(m[".dot"].attributes, kAttrHidden | kAttrArchive);
    EXPECT_EQ(m["sub"].attributes & kAttrDirectory, kAttrDirectory);
    EXPECT_TRUE(m["link-to-sub"].isSymlink);
    // The target is a folder but the link must not look like one, or a walk going by this bit
    // would enter it.
    EXPECT_EQ(m["link-to-sub"].attributes & kAttrDirectory, 0u);
    EXPECT_TRUE(m["link-to-file"].isSymlink);
    // A link's size is the length of the path stored in it, not the five bytes of its target.
    EXPECT_EQ(m["link-to-file"].size, fs::read_symlink(dir / "link-to-file").string().size());
}

TEST(LinuxDirLister, MissingFolderFails) {
    TempDir dir;
    std::vector<DirEntry> entries;
    EXPECT_FALSE(ListDir((dir / "none").string(), entries));
    EXPECT_EQ(GetLastOsError(), 2u);
}

TEST(WalkDir, NeverEntersLinkedFoldersSoLoopsEnd) {
    TempDir dir;
    fs::create_directories(dir / "a" / "b");
    WriteFile((dir / "a" / "b" / "deep.txt").string(), "d");
    WriteFile((dir / "top.txt").string(), "t");
    // Points back at the root, so following it would give a/loop/a/loop and so on without end.
    fs::create_directory_symlink(dir.path(), dir / "a" / "loop");
    fs::create_directory_symlink(dir / "a" / "b", dir / "shortcut");

    LinuxDirLister lister;
    std::set<std::string> seen;
    ASSERT_TRUE(WalkDir(lister, dir.path().string(), [&](const std::string& folder, const DirEntry& e) {
        const std::string full = folder + "/" + e.name;
        // Cuts the root and the slash after it, leaving paths relative to the temporary folder.
        seen.insert(full.substr(dir.path().string().size() + 1));
        return true;
    }));
    // Both links are reported, yet nothing below them: deep.txt shows up under a/b and not again
    // under shortcut.
    EXPECT_EQ(seen, (std::set<std::string>{"a", "a/b", "a/b/deep.txt", "a/loop", "top.txt", "shortcut"}));
}

TEST(WalkDir, RunsOverASyntheticTreeAndReportsUnreadableFolders) {
    SyntheticDirLister fake;
    DirEntry folder;
    folder.name = "docs";
    folder.attributes = kAttrDirectory;
    DirEntry file;
    file.name = "big.bin";
    file.size = 5'000'000'000ull;  // past 32 bits
    // Marked as a folder but given no content with Add, which is what makes the synthetic lister
    // fail on it.
    DirEntry locked = folder;
    locked.name = "locked";
    fake.Add("/root", folder);
    fake.Add("/root", locked);
    fake.Add("/root/docs", file);

    DirLister* previous = SetDirLister(&fake);
    std::vector<DirEntry> listed;
    EXPECT_TRUE(ListDir("/root/docs", listed));
    // Put back before the next assertion, which could leave the test early while the global still
    // pointed at the local fake.
    SetDirLister(previous);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].size, 5'000'000'000ull);

    std::vector<std::string> visited, failed;
    // An unreadable folder makes the final result false but does not stop the walk: docs is still
    // visited in full.
    EXPECT_FALSE(WalkDir(
        fake, "/root",
        [&](const std::string& f, const DirEntry& e) {
            visited.push_back(f + "/" + e.name);
            return true;
        },
        [&](const std::string& f, uint32_t code) {
            failed.push_back(f);
            EXPECT_EQ(code, 3u);
        }));
    // A folder's own entries are reported before any subfolder is entered, so locked comes ahead
    // of docs/big.bin. The locked folder appears here as an entry and again below as a failure.
    EXPECT_EQ(visited, (std::vector<std::string>{"/root/docs", "/root/locked", "/root/docs/big.bin"}));
    EXPECT_EQ(failed, (std::vector<std::string>{"/root/locked"}));
}

}  // namespace
}  // namespace platform
