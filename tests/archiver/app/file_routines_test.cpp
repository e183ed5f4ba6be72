/*
 * Runs the file routines against real files in temporary folders and judges them mainly by what
 * the disk holds afterwards, not just by what they return. The free-space test swaps in a fake
 * volume service, and the failed-copy test lowers the process's file-size limit. Both settings
 * belong to the whole process, so each test puts the old value back before it ends. Leftovers are
 * caught by counting directory entries after a copy or a write probe.
 */
#include "archiver/app/file_routines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "platform/volumes.h"
#include "rtl/exceptions.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
namespace fs = testsupport::fs;

TEST(GetFileSize64, FiveGibSparseFileAndMissingFile) {
    testsupport::TempDir dir;
    std::string path = (dir / "big.bin").string();
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate sets the length without writing data, so the file needs almost no disk space where
    // sparse files are supported. The length, 5 * 2^30, doesn't fit in 32 bits: cut to 32 bits it
    // would read as 1073741824.
    ASSERT_EQ(::ftruncate(fd, off_t(5368709120LL)), 0);
    ::close(fd);
    int64_t size = -1;
    GetFileSize64(path, size);
    EXPECT_EQ(size, 5368709120LL);
    // size still holds 5368709120 from the call above, so the 0 expected next proves that a
    // missing file overwrites the output instead of leaving it alone.
    GetFileSize64((dir / "missing").string(), size);
    EXPECT_EQ(size, 0);
}

// Answers each query with one fixed amount and remembers the path it was asked about. It fills in
// freeBytes even when it reports failure, so a caller that ignored the return value would be
// caught.
class FixedVolume : public platform::VolumeService {
public:
    explicit FixedVolume(uint64_t freeBytes, bool ok = true) : free_(freeBytes), ok_(ok) {}
    bool Query(const std::string& path, platform::VolumeInfo& out) override {
        asked = path;
        out.freeBytes = free_;
        return ok_;
    }
    std::string asked;

private:
    uint64_t free_;
    bool ok_;
};

TEST(DiskFreeKB, BigVolumesAndFailures) {
    // kb is freeBytes / 1024 rounded to the nearest whole number, with ties going to the even one.
    // 1024 + 512 bytes is 1.5 and gives 2, while 2048 + 512 is 2.5 and also gives 2. In the 5 TiB
    // case the extra 600 bytes are more than half a KB and add 1. The last case has plenty of
    // space but a failed query, so it must give 0.
    struct Case {
        uint64_t freeBytes;
        bool ok;
        int64_t kb;
    } cases[] = {
        {uint64_t(3) << 40, true, int64_t(3) << 30},  // 3 TiB
        {(uint64_t(5) << 40) + 600, true, (int64_t(5) << 30) + 1},
        {1024 + 511, true, 1},
        {1024 + 513, true, 2},
        {1024 + 512, true, 2},  // a half goes to the even neighbour
        {2048 + 512, true, 2},
        {uint64_t(1) << 50, false, 0},
    };
    for (const auto& c : cases) {
        FixedVolume fake(c.freeBytes, c.ok);
        // The fake lives for one pass of the loop only, so the previous service has to be back in
        // place before the pass ends, or the global pointer would dangle.
        platform::VolumeService* old = platform::SetVolumeService(&fake);
        EXPECT_EQ(DiskFreeKB("/some/where"), c.kb) << c.freeBytes;
        platform::SetVolumeService(old);
        EXPECT_EQ(fake.asked, "/some/where");
    }
    FixedVolume fake(4096);
    platform::VolumeService* old = platform::SetVolumeService(&fake);
    // An empty path is looked up as the current folder, and 4096 bytes are 4 KB.
    EXPECT_EQ(DiskFreeKB(""), 4);
    EXPECT_EQ(fake.asked, ".");
    platform::SetVolumeService(old);
}

TEST(CopyFileBuffered, CopiesMovesAndCreatesFolders) {
    testsupport::TempDir dir;
    std::string data = testsupport::RandomBytes(100000, 7);
    testsupport::WriteFile(dir / "src.bin", data);
    // Neither a nor a/b exists yet, so success here depends on the copy making the missing parent
    // folders. The last argument tells whether the source is removed afterwards.
    ASSERT_TRUE(CopyFileBuffered((dir / "src.bin").string(), (dir / "a/b/dst.bin").string(), false));
    EXPECT_EQ(testsupport::ReadFile(dir / "a/b/dst.bin"), data);
    EXPECT_TRUE(fs::exists(dir / "src.bin"));
    ASSERT_TRUE(CopyFileBuffered((dir / "src.bin").string(), (dir / "moved.bin").string(), true));
    EXPECT_FALSE(fs::exists(dir / "src.bin"));
    EXPECT_EQ(testsupport::ReadFile(dir / "moved.bin"), data);
    // Nothing to copy, or nowhere to.
    EXPECT_FALSE(CopyFileBuffered((dir / "none").string(), (dir / "x").string(), false));
    EXPECT_FALSE(CopyFileBuffered((dir / "moved.bin").string(), "", false));
    // Only the copy is in the folder: no temporary file stays behind.
    int entries = 0;
    for (auto& e : fs::directory_iterator(dir / "a/b")) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);
}

TEST(CopyFileBuffered, WriteFailureLeavesDestAsItWasAndKeepsTheSource) {
    testsupport::TempDir dir;
    std::string data = testsupport::RandomBytes(200000, 3);
    testsupport::WriteFile(dir / "src.bin", data);
    testsupport::WriteFile(dir / "dst.bin", "previous archive");
    // A file-size limit makes the writes fail part-way, as a full disk does.
    struct rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, write fails with EFBIG instead and the copy gets an error it can handle.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    small.rlim_cur = 50000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // This asks for a move of 200000 bytes with room for 50000. The source must survive although
    // its removal was requested, and the old target must still be whole, so the target can't be
    // truncated before the new data is complete.
    bool copied = CopyFileBuffered((dir / "src.bin").string(), (dir / "dst.bin").string(), true);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(copied);
    EXPECT_EQ(testsupport::ReadFile(dir / "dst.bin"), "previous archive");
    EXPECT_EQ(testsupport::ReadFile(dir / "src.bin"), data);
    int entries = 0;
    for (auto& e : fs::directory_iterator(dir.path())) entries += e.is_regular_file();
    // The two files are src.bin and dst.bin; a third would be a partly written leftover.
    EXPECT_EQ(entries, 2);
}

TEST(DeleteFolder, RemovesDotFilesAndLeavesSymlinkedFoldersAlone) {
    testsupport::TempDir dir;
    testsupport::TempDir outside;
    testsupport::WriteFile(outside / "keep.txt", "keep");
    fs::create_directories(dir / "top/sub/.hidden");
    testsupport::WriteFile(dir / "top/.dotfile", "x");
    testsupport::WriteFile(dir / "top/a.txt", "x");
    testsupport::WriteFile(dir / "top/noext", "x");
    testsupport::WriteFile(dir / "top/sub/.hidden/b", "x");
    // The link sits inside the tree to be deleted but points outside it. Deletion has to remove
    // the link itself and not descend through it, or keep.txt would be lost.
    fs::create_directory_symlink(outside.path(), dir / "top/link");
    DeleteFolder((dir / "top").string(), true);
    EXPECT_FALSE(fs::exists(dir / "top"));
    EXPECT_EQ(testsupport::ReadFile(outside / "keep.txt"), "keep");
}

TEST(DeleteFilesInFolder, MaskAndRecursion) {
    testsupport::TempDir dir;
    // The folder's own name matches the mask. Without recursion it must stay along with its c.txt,
    // and with recursion both must go.
    fs::create_directories(dir / "f/sub.txt");
    testsupport::WriteFile(dir / "f/a.TXT", "x");
    testsupport::WriteFile(dir / "f/b.doc", "x");
    testsupport::WriteFile(dir / "f/sub.txt/c.txt", "x");
    // a.TXT is expected to match *.txt, so the mask ignores case.
    DeleteFilesInFolder((dir / "f").string(), "*.txt", false);
    EXPECT_FALSE(fs::exists(dir / "f/a.TXT"));
    EXPECT_TRUE(fs::exists(dir / "f/b.doc"));
    EXPECT_TRUE(fs::exists(dir / "f/sub.txt/c.txt"));
    DeleteFilesInFolder((dir / "f").string(), "*.txt", true);
    EXPECT_FALSE(fs::exists(dir / "f/sub.txt"));
    EXPECT_TRUE(fs::exists(dir / "f/b.doc"));
    // DeleteFolder keeps the top folder when not asked to remove it.
    DeleteFolder((dir / "f").string(), false);
    EXPECT_TRUE(fs::is_empty(dir / "f"));
}

TEST(FolderWriteProblem, NamesTheSystemsReasonOrNothing) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "file", "x");
    EXPECT_EQ(FolderWriteProblem(dir.path().string()), "");
    EXPECT_EQ(FolderWriteProblem((dir / "not/yet/made").string()), "");  // could be made
    // A regular file stands where a folder is needed, so the system's reason is ENOTDIR, both for
    // a path below the file and for the file itself.
    EXPECT_EQ(FolderWriteProblem((dir / "file/below").string()), std::strerror(ENOTDIR));
    EXPECT_EQ(FolderWriteProblem((dir / "file").string()), std::strerror(ENOTDIR));
    // Nothing of the probe stays.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    // A relative folder is the current folder's.
    EXPECT_EQ(FolderWriteProblem("relative-name-nobody-made"), "");
}

}  // namespace
