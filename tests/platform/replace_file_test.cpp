/*
 * Tests replacing a file by renaming another over it, with a copy beside the target when the two
 * lie on different file systems. The rule behind the failure cases is that the old target and the
 * source both survive and no extra temp file stays behind. Failures are forced through a rename
 * hook shared by the whole process, which HookGuard installs for one scope. Sources come from
 * MakeTemp, so they begin with the 0600 mode of a temp file, and the mode checks rely on that.
 */
#include "platform/replace_file.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <regex>

#include "platform/os_error.h"
#include "platform/temp_files.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

struct stat StatOf(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    return st;
}

// Leftover temp files in a folder.
int TempLeftovers(const fs::path& folder) {
    // Counts by the prefix of our temp names, in this folder only and not below it. A source made
    // by MakeTemp in the same folder is counted too.
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("kqv", 0) == 0) ++n;
    return n;
}

// A folder on tmpfs, a different file system from the temp folder here.
class ShmDir {
public:
    ShmDir() {
        // A writable array, because mkdtemp fills in the X characters in place. If it fails, path_
        // stays empty and tests have to check for that.
        char tmpl[] = "/dev/shm/vornix-test-XXXXXX";
        if (mkdtemp(tmpl) != nullptr) path_ = tmpl;
    }
    ~ShmDir() {
        // With an error_code remove_all reports a failure instead of throwing, which must not
        // happen in a destructor.
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string MakeTemp(const std::string& folder, const std::string& data) {
    std::string path;
    int fd = CreateTempFile(folder, path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
    close(fd);
    return path;
}

// The hook has no argument for the error to report, so tests set it here before they install
// FailingRename.
int gFailErrno = ENOSPC;
int FailingRename(const char*, const char*) {
    errno = gFailErrno;
    return -1;
}

// Installs a rename hook and puts the previous one back at the end of the scope, also when an
// ASSERT leaves the test early. Without that, later tests would run with the failing rename.
class HookGuard {
public:
    explicit HookGuard(RenameHook h) : previous_(SetRenameHookForTesting(h)) {}
    ~HookGuard() { SetRenameHookForTesting(previous_); }

private:
    RenameHook previous_;
};

TEST(TempFiles, NamedByOurPatternAndPrivate) {
    TempDir dir;
    std::string a, b;
    int fa = CreateTempFile(dir.path().string(), a);
    int fb = CreateTempFile(dir.path().string(), b);
    ASSERT_GE(fa, 0);
    ASSERT_GE(fb, 0);
    close(fa);
    close(fb);
    EXPECT_NE(a, b);
    const std::regex name("kqv[A-Za-z0-9]{6}\\.tmp");
    EXPECT_TRUE(std::regex_match(fs::path(a).filename().string(), name)) << a;
    EXPECT_EQ(fs::path(a).parent_path(), dir.path());
    EXPECT_EQ(StatOf(a).st_mode & 07777, 0600u);

    std::string folder = CreateTempFolder(dir.path().string());
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(S_ISDIR(StatOf(folder).st_mode));
    EXPECT_EQ(StatOf(folder).st_mode & 07777, 0700u);

    std::string none;
    EXPECT_EQ(CreateTempFile((dir / "missing").string(), none), -1);
    EXPECT_EQ(GetLastOsError(), 2u);
}

TEST(ReplaceFile, SameFileSystemIsOneRenameKeepingTheMode) {
    TempDir dir;
    const std::string target = (dir / "archive.zip").string();
    WriteFile(target, "old");
    // Differs from the 0600 of the source, so the check below shows that the mode of the old
    // target is carried over.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    const std::string source = MakeTemp(dir.path().string(), "new contents");
    // A rename keeps the inode, while a copy would get a new one.
    const ino_t sourceInode = StatOf(source).st_ino;

    ASSERT_TRUE(ReplaceFile(source, target));
    EXPECT_EQ(ReadFile(target), "new contents");
    EXPECT_EQ(StatOf(target).st_ino, sourceInode);  // moved, not copied
    EXPECT_EQ(StatOf(target).st_mode & 07777, 0640u);
    EXPECT_FALSE(fs::exists(source));
}

TEST(ReplaceFile, NewTargetGetsTheUsualModeNotTheTempFilesOne) {
    TempDir dir;
    // The umask belongs to the process, so it is fixed for this test and put back afterwards. A
    // new file then gets 0666 without the bits of 022, which is 0644.
    const mode_t old = umask(022);
    const std::string target = (dir / "fresh.zip").string();
    const std::string source = MakeTemp(dir.path().string(), "x");
    ASSERT_TRUE(ReplaceFile(source, target));
    umask(old);
    EXPECT_EQ(StatOf(target).st_mode & 07777, 0644u);
}

TEST(ReplaceFile, AcrossFileSystemsCopiesBesideTheTargetThenRenames) {
    TempDir dir;
    ShmDir shm;
    ASSERT_FALSE(shm.path().empty());
    // The copying path needs two devices; on a single one this test would only repeat the plain
    // rename.
    ASSERT_NE(StatOf(shm.path()).st_dev, StatOf(dir.path().string()).st_dev)
        << "/dev/shm and the temp folder must be different file systems";
    const std::string target = (dir / "archive.zip").string();
    WriteFile(target, "old");
    // An unusual mode on purpose: neither the 0600 of a temp file nor the 0644 a new file often
    // gets.
    ASSERT_EQ(chmod(target.c_str(), 0604), 0);
    const std::string big = testsupport::RandomBytes(300000, 7);
    const std::string source = MakeTemp(shm.path(), big);

    ASSERT_TRUE(ReplaceFile(source, target));
    EXPECT_EQ(ReadFile(target), big);
    EXPECT_EQ(StatOf(target).st_mode & 07777, 0604u);
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(TempLeftovers(dir.path()), 0);
}

TEST(ReplaceFile, FailedRenameLeavesBothFilesAndReportsTheError) {
    struct Case {
        bool crossDevice;
        int err;
        uint32_t code;
    };
    const Case cases[] = {{false, ENOSPC, 112}, {false, EROFS, 19}, {true, ENOSPC, 112}, {true, EACCES, 5}};
    for (const Case& c : cases) {
        TempDir dir;
        ShmDir shm;
        const std::string target = (dir / "archive.zip").string();
        WriteFile(target, "old");
        const std::string source = MakeTemp(c.crossDevice ? shm.path() : dir.path().string(), "new");
        gFailErrno = c.err;
        {
            HookGuard hook(&FailingRename);
            // Cleared in every round, so a code left by the round before cannot pass for the one
            // expected now.
            SetLastOsError(0);
            EXPECT_FALSE(ReplaceFile(source, target));
        }
        EXPECT_EQ(GetLastOsError(), c.code);
        EXPECT_EQ(ReadFile(target), "old");
        EXPECT_EQ(ReadFile(source), "new");
        // Only the source itself may remain as a temp file in its folder.
        EXPECT_EQ(TempLeftovers(dir.path()), c.crossDevice ? 0 : 1);
    }
}

TEST(ReplaceFile, MissingSourceFailsAndKeepsTheTarget) {
    TempDir dir;
    const std::string target = (dir / "t").string();
    WriteFile(target, "keep");
    EXPECT_FALSE(ReplaceFile((dir / "nope").string(), target));
    EXPECT_EQ(GetLastOsError(), 2u);
    EXPECT_EQ(ReadFile(target), "keep");
}

// rename(2) refusing with EXDEV while the two names share st_dev: what a bind
// mount of the same file system does.
int gExdevCalls = 0;
// Refuses the first call and really renames from the second on. The counter is global, so it has
// to be set to 0 before each use.
int ExdevOnce(const char* from, const char* to) {
    if (gExdevCalls++ == 0) {
        errno = EXDEV;
        return -1;
    }
    return ::rename(from, to);
}

// Replaces `mnt/archive.zip` from `data/` inside a private mount namespace
// where `mnt` is a bind mount of `data`. 0: replaced; 1: ReplaceFile failed;
// 2: the bind mount cannot be made here.
int ReplaceAcrossBindMount(const fs::path& data, const fs::path& mnt, const std::string& source) {
    // The namespace and its mount belong to the child and vanish when it exits, so the parent has
    // nothing to unmount.
    const pid_t pid = fork();
    if (pid == 0) {
        // Making every mount private first keeps the bind mount from spreading to the namespace of
        // the parent. These calls need privileges, and a refusal becomes 2 so that the caller can
        // fall back.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(data.c_str(), mnt.c_str(), nullptr, MS_BIND, nullptr) != 0)
            _exit(2);
        struct stat a {}, b {};
        // Equal device numbers are the point of the case: comparing st_dev cannot foretell the
        // EXDEV, so only the refused rename reveals it.
        if (stat(data.c_str(), &a) != 0 || stat(mnt.c_str(), &b) != 0 || a.st_dev != b.st_dev) _exit(2);
        _exit(ReplaceFile(source, (mnt / "archive.zip").string()) ? 0 : 1);
    }
    int status = 0;
    // A failed fork or wait, or a child ended by a signal, counts as a failed replace and not as a
    // missing mount.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 1;
    return WEXITSTATUS(status);
}

TEST(ReplaceFile, OntoABindMountOfTheSameFileSystem) {
    TempDir dir;
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "mnt");
    const std::string target = (dir / "data" / "archive.zip").string();
    WriteFile(target, "old");
    const std::string big = testsupport::RandomBytes(200000, 3);
    const std::string source = MakeTemp((dir / "data").string(), big);
    // The child replaces the file through mnt, but the parent sees the result under data, since
    // both names lead to the same folder.
    int rc = ReplaceAcrossBindMount(dir / "data", dir / "mnt", source);
    if (rc == 2) {
        // No mount namespace for us here: the kernel's answer is injected.
        RecordProperty("bind_mount", "injected EXDEV");
        gExdevCalls = 0;
        HookGuard hook(&ExdevOnce);
        rc = ReplaceFile(source, target) ? 0 : 1;
        // One refused rename of the source, then one for the copy made beside the target.
        EXPECT_EQ(gExdevCalls, 2);
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(ReadFile(target), big);
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(TempLeftovers(dir / "data"), 0);
}

TEST(ReplaceFile, EveryFailureAfterAnExdevKeepsTheOldFile) {
    struct Case {
        const char* name;
        int secondErrno;  // the rename of the copy; 0 succeeds
        bool folderMissing;
    };
    // In the second case the target folder does not exist, so no copy can be made and the 0 for
    // the second rename is never put to use.
    const Case cases[] = {{"rename of the copy fails", EACCES, false}, {"no temp file beside", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string target = (dir / "archive.zip").string();
        WriteFile(target, "old");
        ShmDir shm;
        const std::string source = MakeTemp(shm.path(), "new");
        // Static, because the hook below is a lambda without captures, which the plus sign turns
        // into a plain function pointer.
        static int second;
        second = c.secondErrno;
        gExdevCalls = 0;
        HookGuard hook(+[](const char* from, const char* to) {
            if (gExdevCalls++ == 0) {
                errno = EXDEV;
                return -1;
            }
            if (second != 0) {
                errno = second;
                return -1;
            }
            return ::rename(from, to);
        });
        // No temp file can be made beside a target whose folder is missing
        // (root would write into a read-only one anyway).
        const fs::path folder = dir.path();
        std::string blocked;
        if (c.folderMissing) {
            // The old file moves aside under a name that is checked later. This rename belongs to
            // std::filesystem, so it neither meets the hook nor uses up the one EXDEV.
            fs::rename(folder / "archive.zip", folder / "keep.zip");
            fs::create_directories(folder / "sub");
            blocked = (folder / "sub" / "missing" / "archive.zip").string();
        }
        SetLastOsError(0);
        EXPECT_FALSE(ReplaceFile(source, c.folderMissing ? blocked : target));
        EXPECT_NE(GetLastOsError(), 0u);
        // In the missing folder case the old data now lies in keep.zip, so that file is compared
        // instead of the target.
        EXPECT_EQ(ReadFile(c.folderMissing ? folder / "keep.zip" : fs::path(target)), "old");
        EXPECT_EQ(ReadFile(source), "new");
        EXPECT_EQ(TempLeftovers(folder), 0);
    }
}

TEST(WriteFileReplacing, NewPrivateFileGoesInWithOneRenameAndFailureLeavesNothing) {
    TempDir dir;
    const std::string target = (dir / "settings").string();
    {
        // The same call is made twice, first with every rename failing and then for real, so the
        // second one also shows that the failure left nothing in its way.
        gFailErrno = ENOSPC;
        HookGuard hook(&FailingRename);
        EXPECT_FALSE(WriteFileReplacing(target, "secret", true));
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(TempLeftovers(dir.path()), 0);
    ASSERT_TRUE(WriteFileReplacing(target, "secret", true));
    EXPECT_EQ(ReadFile(target), "secret");
    EXPECT_EQ(StatOf(target).st_mode & 07777, 0600u);
    // Over an existing file: the new data, through the same replace.
    ASSERT_TRUE(WriteFileReplacing(target, "changed", true));
    EXPECT_EQ(ReadFile(target), "changed");
}

}  // namespace
}  // namespace platform
