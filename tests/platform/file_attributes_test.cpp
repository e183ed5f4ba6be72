/*
 * Checks DOS-style attributes kept on Linux files. Directory, hidden and read-only are worked out
 * from the type, the name and the owner's write bit; system is an extended attribute. The archive
 * bit is stored in reverse: it reads as set unless a stamp holding the file's current time and
 * size says that it was cleared. The tests therefore set attributes and then look at both the
 * value read back and the mode or extended attribute behind it. The same rules are run through an
 * open descriptor, where the path may already mean another file.
 */
#include "platform/file_attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/os_error.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// Masks off the file type, keeping the permission bits with setuid, setgid and sticky. It uses
// EXPECT because a fatal assertion cannot be used in a function that returns a value.
mode_t ModeOf(const std::string& p) {
    struct stat st;
    EXPECT_EQ(stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// A null buffer of size zero asks for the length of the value. An attribute with an empty value
// gives 0, so the test for presence is >= 0.
bool HasXattr(const std::string& p, const char* name) { return getxattr(p.c_str(), name, nullptr, 0) >= 0; }

class FileAttributes : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a file system without these
    // attributes gives one clear message.
    void SetUp() override { ASSERT_TRUE(XattrsSupported(dir.path().string())) << "temp folder lacks user xattrs"; }
    std::string Make(const std::string& name, const std::string& data = "data") {
        std::string p = (dir / name).string();
        WriteFile(p, data);
        return p;
    }
    TempDir dir;
};

TEST_F(FileAttributes, SynthesisedFromTypeModeAndName) {
    // Only the owner's write bit decides read-only: 0466 is read-only although others may write,
    // and 0200 is not although nobody may read.
    struct Case {
        const char* name;
        bool folder;
        mode_t mode;
        uint32_t expected;  // archive included: fresh files carry no stamp
    };
    const Case cases[] = {
        {"plain.txt", false, 0644, kAttrArchive},
        {"owner-ro.txt", false, 0444, kAttrArchive | kAttrReadOnly},
        {"others-may-write.txt", false, 0466, kAttrArchive | kAttrReadOnly},
        {"owner-write-only.txt", false, 0200, kAttrArchive},
        {".hidden", false, 0644, kAttrArchive | kAttrHidden},
        {"folder", true, 0755, kAttrArchive | kAttrDirectory},
        {".hidden-folder", true, 0755, kAttrArchive | kAttrDirectory | kAttrHidden},
    };
    for (const Case& c : cases) {
        std::string p = (dir / c.name).string();
        if (c.folder)
            ASSERT_EQ(mkdir(p.c_str(), c.mode), 0);
        else
            WriteFile(p, "x");
        // Sets the mode exactly, since the process umask may have taken bits away at creation.
        ASSERT_EQ(chmod(p.c_str(), c.mode), 0);
        EXPECT_EQ(GetFileAttributes(p), c.expected) << c.name;
    }
    // "." and ".." are folders, not hidden ones.
    EXPECT_EQ(GetFileAttributes((dir / "folder").string() + "/."), kAttrArchive | kAttrDirectory);
    // This path means the temporary folder itself. The leading dots of the last component must not
    // be taken for a hidden name.
    EXPECT_EQ(GetFileAttributes((dir / "folder").string() + "/.."), kAttrArchive | kAttrDirectory);
    EXPECT_EQ(GetFileAttributes((dir / "folder").string() + "/"), kAttrArchive | kAttrDirectory);
}

TEST_F(FileAttributes, FailuresReportInvalidAndTheError) {
    EXPECT_EQ(GetFileAttributes((dir / "missing").string()), kInvalidFileAttributes);
    EXPECT_EQ(GetLastOsError(), 2u);
    std::string f = Make("file");
    // Going below a plain file gives code 3, different from the 2 of a name that is missing in an
    // existing folder.
    EXPECT_EQ(GetFileAttributes(f + "/below"), kInvalidFileAttributes);
    EXPECT_EQ(GetLastOsError(), 3u);
    EXPECT_FALSE(SetFileAttributes((dir / "missing").string(), 0));
    EXPECT_EQ(GetLastOsError(), 2u);
}

// The way back is not symmetric: 0666 becomes 0444, then 0644. Just the owner's write bit returns,
// because the former group and other bits are not remembered.
TEST_F(FileAttributes, ReadOnlyClearsEveryWriteBitAndRestoresOwnerWrite) {
    std::string f = Make("f");
    ASSERT_EQ(chmod(f.c_str(), 0666), 0);
    ASSERT_TRUE(SetFileAttributes(f, kAttrReadOnly | kAttrArchive));
    EXPECT_EQ(ModeOf(f), 0444u);
    EXPECT_EQ(GetFileAttributes(f), kAttrReadOnly | kAttrArchive);
    ASSERT_TRUE(SetFileAttributes(f, kAttrArchive));
    EXPECT_EQ(ModeOf(f), 0644u);
    EXPECT_EQ(GetFileAttributes(f), kAttrArchive);
}

// Without its write bit a Linux folder would refuse new and deleted entries, which is not what the
// attribute means for a folder. The call succeeds and leaves the mode alone.
TEST_F(FileAttributes, ReadOnlyOnAFolderLeavesItWritable) {
    std::string d = (dir / "d").string();
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    ASSERT_TRUE(SetFileAttributes(d, kAttrReadOnly | kAttrDirectory | kAttrArchive));
    EXPECT_EQ(ModeOf(d), 0755u);
}

TEST_F(FileAttributes, SystemBitKeptInAnExtendedAttribute) {
    std::string f = Make("sys");
    ASSERT_TRUE(SetFileAttributes(f, kAttrSystem | kAttrArchive));
    EXPECT_TRUE(HasXattr(f, kSystemXattr));
    EXPECT_EQ(GetFileAttributes(f), kAttrSystem | kAttrArchive);
    ASSERT_TRUE(SetFileAttributes(f, kAttrArchive));
    EXPECT_FALSE(HasXattr(f, kSystemXattr));
    EXPECT_EQ(GetFileAttributes(f), kAttrArchive);
}

TEST_F(FileAttributes, ClearedArchiveBitSurvivesUntilTheFileIsModified) {
    std::string f = Make("a", "12345");
    // The mask lacks the archive bit, which is what writes the stamp; every other attribute is
    // cleared as well.
    ASSERT_TRUE(SetFileAttributes(f, 0));
    EXPECT_TRUE(HasXattr(f, kArchiveStampXattr));
    EXPECT_EQ(GetFileAttributes(f), 0u);

    // Metadata changes move ctime but not the stamp's mtime and size.
    ASSERT_EQ(chmod(f.c_str(), 0640), 0);
    std::string moved = (dir / "renamed").string();
    // The extended attribute belongs to the file and not to its name, so the stamp travels with
    // the rename.
    ASSERT_EQ(rename(f.c_str(), moved.c_str()), 0);
    EXPECT_EQ(GetFileAttributes(moved), 0u);

    // Appending changes the size: the file needs archiving again.
    int fd = open(moved.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "6", 1), 1);
    close(fd);
    // The size went from 5 to 6, so the stamp no longer matches and the bit reads as set without
    // anybody setting it.
    EXPECT_EQ(GetFileAttributes(moved), kAttrArchive);
}

TEST_F(FileAttributes, SameSizeRewriteWithNewTimeSetsTheArchiveBit) {
    std::string f = Make("b", "abc");
    ASSERT_TRUE(SetFileAttributes(f, 0));
    EXPECT_EQ(GetFileAttributes(f), 0u);
    // Leaves the access time alone and moves the modification time. With the size still 3 bytes,
    // the time is the one thing that can invalidate the stamp.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123}};
    ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
    EXPECT_EQ(GetFileAttributes(f), kAttrArchive);
}

// A stamp left behind would still match the untouched file and keep the bit reading as cleared.
TEST_F(FileAttributes, SettingTheArchiveBitRemovesTheStamp) {
    std::string f = Make("c");
    ASSERT_TRUE(SetFileAttributes(f, 0));
    ASSERT_TRUE(SetFileAttributes(f, kAttrArchive));
    EXPECT_FALSE(HasXattr(f, kArchiveStampXattr));
    EXPECT_EQ(GetFileAttributes(f), kAttrArchive);
}

TEST_F(FileAttributes, ReadOnlyAndClearedArchiveTogether) {
    std::string f = Make("d");
    // No archive bit in the mask, so this call has to store two extended attributes and also take
    // away the write bits.
    ASSERT_TRUE(SetFileAttributes(f, kAttrReadOnly | kAttrSystem));
    EXPECT_EQ(GetFileAttributes(f), kAttrReadOnly | kAttrSystem);
    EXPECT_EQ(ModeOf(f) & 0222, 0u);
    // Starts from a file without write bits, yet both extended attributes must go. Changing user
    // attributes needs write permission on the file, so the order of the steps inside the call
    // matters.
    ASSERT_TRUE(SetFileAttributes(f, kAttrReadOnly | kAttrArchive));
    EXPECT_EQ(GetFileAttributes(f), kAttrReadOnly | kAttrArchive);
    ASSERT_TRUE(SetFileAttributes(f, 0));
    EXPECT_EQ(GetFileAttributes(f), 0u);
}

TEST_F(FileAttributes, ThroughTheDescriptorLandOnTheFileNotOnItsName) {
    // The masks combine 0x01 read-only, 0x04 system and 0x20 archive, so 0x21 expects read-only
    // with archive, and 0x05 read-only with system. The last two rows start from a file with
    // earlier attributes, which must be gone unless asked for again.
    struct Case {
        uint32_t attr;
        bool fresh;
        bool readOnly, system, archive;  // as read back
    };
    const Case cases[] = {
        {0x00, true, false, false, false}, {0x20, true, false, false, true}, {0x21, true, true, false, true},
        {0x05, true, true, true, false},   {0x00, false, false, false, false}, {0x20, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.attr << " fresh " << c.fresh);
        TempDir local;
        const std::string file = (local / "f").string();
        const std::string other = (local / "other").string();
        WriteFile(other, "other");
        const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "abc", 3), 3);
        if (!c.fresh) {
            // An old file carrying both attributes of its own.
            ASSERT_TRUE(SetFileAttributes(file, kAttrSystem));
        }
        // The name now stands for a link to another file.
        ASSERT_EQ(rename(file.c_str(), (local / "moved").c_str()), 0);
        ASSERT_EQ(symlink(other.c_str(), file.c_str()), 0);
        // The descriptor still refers to the file now called "moved". Going by the original name
        // would follow the link and change "other" instead.
        ASSERT_TRUE(SetHandleAttributes(fd, c.attr, c.fresh));
        close(fd);
        const uint32_t got = GetFileAttributes((local / "moved").string());
        EXPECT_EQ((got & kAttrReadOnly) != 0, c.readOnly);
        EXPECT_EQ((got & kAttrSystem) != 0, c.system);
        EXPECT_EQ((got & kAttrArchive) != 0, c.archive);
        // The link's target keeps its write bit and gains neither extended attribute, whatever the
        // row asked for.
        EXPECT_NE(ModeOf(other) & S_IWUSR, 0u);
        EXPECT_FALSE(HasXattr(other, kSystemXattr));
        EXPECT_FALSE(HasXattr(other, kArchiveStampXattr));
    }
}

// Separators at the end are skipped before the last component is cut out. A path made of nothing
// but the root stays "/" and does not become empty.
TEST(LastPathComponent, IgnoresTrailingSeparators) {
    EXPECT_EQ(LastPathComponent("/a/b/.c"), ".c");
    EXPECT_EQ(LastPathComponent("/a/b/.c//"), ".c");
    EXPECT_EQ(LastPathComponent("name"), "name");
    EXPECT_EQ(LastPathComponent("/"), "/");
    EXPECT_EQ(LastPathComponent("/x"), "x");
}

}  // namespace
}  // namespace platform
