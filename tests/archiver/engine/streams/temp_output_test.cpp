// The temporary output of a writer and the replace of the archive.
#include "archiver/engine/streams/temp_streams.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "archiver/engine/component/zip_common.h"
#include "platform/hooks.h"
#include "platform/os_error.h"
#include "platform/replace_file.h"
#include "platform/temp_files.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Collects what a component reports: error codes and the begin and end of the move, in order. The
// handlers capture this, so a Log has to stay in place for as long as the component can call them.
struct Log {
    std::vector<int> codes;
    std::vector<std::string> events;
    void Attach(TZipCommon& c) {
        c.OnError = [this](rtl::TObject*, const String&, const String&, const String&, Integer code) {
            codes.push_back(code);
        };
        // The bool reference is the cancel flag. It is left alone here, so the move goes ahead.
        c.OnTmpFileMoveBegin = [this](rtl::TObject*, const String&, const String&, bool&) {
            events.push_back("begin");
        };
        c.OnTmpFileMoveEnd = [this](rtl::TObject*) { events.push_back("end"); };
    }
};

mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with the setuid, setgid and
    // sticky bits: 0100640 becomes 0640.
    return st.st_mode & 07777;
}

// Writes `data` through a temporary stream made in `tempDir` for `archive`.
std::unique_ptr<TTempFileStream> WriteTemp(TZipCommon& c, const fs::path& archive, const std::string& tempDir,
                                           const std::string& data) {
    // The stream is returned open and uncommitted, so each test decides whether it is committed,
    // cancelled or just freed.
    auto s = std::make_unique<TTempFileStream>(&c, file_mode::kCreate, archive.string(), tempDir);
    EXPECT_GE(s->Handle(), 0);
    EXPECT_TRUE(s->IsTemp);
    s->WriteBuffer(data.data(), int64_t(data.size()));
    return s;
}

// Stands in for the rename call and fails the way the system does, with -1 and errno set.
int FailingRename(const char*, const char*) {
    errno = EIO;
    return -1;
}

// The names in `folder` that follow our temporary pattern.
std::vector<std::string> OurTempNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string n = e.path().filename().string();
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        if (n.rfind("kqv", 0) == 0) names.push_back(n);
    }
    return names;
}

}  // namespace

TEST(TempOutput, ReplacesOnSameAndOtherFileSystem) {
    TempDir dir;
    TempDir shm;  // under $TMPDIR or /tmp
    std::vector<std::string> tempDirs = {dir.path().string()};
    // On Linux /dev/shm is a file system in memory, normally another one than the test folder's,
    // and a rename cannot cross that border. The process id keeps test runs at the same time
    // apart.
    fs::path shmDir = "/dev/shm/vornix-test-" + std::to_string(getpid());
    fs::create_directories(shmDir);
    tempDirs.push_back(shmDir.string());
    for (const auto& tempDir : tempDirs) {
        SCOPED_TRACE(tempDir);
        const fs::path archive = dir / "a.zip";
        testsupport::WriteFile(archive, "old archive");
        // A mode to recognise later: the new archive has to take over the permissions of the one
        // it replaces.
        chmod(archive.c_str(), 0640);
        TZipCommon c;
        Log log;
        log.Attach(c);
        c.ArchiveSize = 100000;  // large enough for the end notice
        auto s = WriteTemp(c, archive, tempDir, std::string(200000, 'n'));
        // Copied now because the stream is freed before the name is compared with
        // LastTempFileName.
        const std::string temp = s->TempName;
        // Nameless while written: nothing of it shows in the folder, and it
        // lives on the temporary folder's file system.
        EXPECT_TRUE(platform::IsAnonymousTempPath(temp)) << temp;
        EXPECT_TRUE(OurTempNames(tempDir).empty());
        // Equal device numbers of the open handle and of the folder show that both are on one file
        // system, which a nameless file cannot show by its path.
        struct stat onDisk {}, folder {};
        ASSERT_EQ(fstat(s->Handle(), &onDisk), 0);
        ASSERT_EQ(stat(tempDir.c_str(), &folder), 0);
        EXPECT_EQ(onDisk.st_dev, folder.st_dev);
        s->Finished = true;
        s->Commit();
        // Freed before the checks, so that what the destructor does is covered by them as well.
        s.reset();
        EXPECT_EQ(testsupport::ReadFile(archive), std::string(200000, 'n'));
        EXPECT_EQ(ModeOf(archive), 0640u);
        EXPECT_TRUE(OurTempNames(tempDir).empty());
        EXPECT_TRUE(OurTempNames(dir.path()).empty());
        EXPECT_EQ(c.LastTempFileName, temp);
        EXPECT_EQ(log.events, (std::vector<std::string>{"begin", "end"}));
        EXPECT_TRUE(log.codes.empty());
    }
    fs::remove_all(shmDir);
}

TEST(TempOutput, FailedMoveIsReportedAndLeavesOnlyTheOldArchive) {
    struct Case {
        const char* what;
        int code;
    };
    // Each row names a failing step and the error code that has to reach OnError.
    for (const Case& k : {Case{"rename", 25136}}) {
        SCOPED_TRACE(k.what);
        TempDir dir;
        const fs::path archive = dir / "a.zip";
        testsupport::WriteFile(archive, "old archive");
        TZipCommon c;
        Log log;
        log.Attach(c);
        auto s = WriteTemp(c, archive, dir.path().string(), "new archive");
        // The hook is global, so it is in place only around Commit. EXPECT_THROW does not leave
        // the function, so the line that puts the previous hook back is reached even when the
        // expectation fails.
        auto previous = platform::SetRenameHookForTesting(&FailingRename);
        EXPECT_THROW(s->Commit(), EOutputReported);
        platform::SetRenameHookForTesting(previous);
        s.reset();
        EXPECT_EQ(testsupport::ReadFile(archive), "old archive");
        EXPECT_TRUE(OurTempNames(dir.path()).empty());
        // Counts all entries of the folder, which also catches a leftover whose name does not
        // follow our pattern. The one entry is the old archive.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
        EXPECT_EQ(log.codes, std::vector<int>{k.code});
    }
}

TEST(TempOutput, FreedWithoutCommitDiscards) {
    TempDir dir;
    const fs::path archive = dir / "a.zip";
    testsupport::WriteFile(archive, "old");
    TZipCommon c;
    {
        // The stream is freed at the end of this block with no Commit, and that alone has to throw
        // the data away.
        auto s = WriteTemp(c, archive, dir.path().string(), "half written");
    }
    EXPECT_EQ(testsupport::ReadFile(archive), "old");
    EXPECT_TRUE(OurTempNames(dir.path()).empty());
}

TEST(TempOutput, KeepTempModeZeroAndCancel) {
    TempDir dir;
    const fs::path archive = dir / "a.zip";
    testsupport::WriteFile(archive, "old");
    TZipCommon c;
    {
        // Finished and KeepTempFile: the temporary file stays, closed.
        auto s = WriteTemp(c, archive, dir.path().string(), "kept");
        s->Finished = true;
        s->KeepTempFile = true;
        s->Commit();
        // Commit closes the file even though it moves nothing.
        EXPECT_LT(s->Handle(), 0);
        // Kept means named: by our pattern, in the temporary folder.
        const std::string temp = s->TempName;
        // The name was taken from the stream after Commit, when the file has its lasting name, and
        // before the stream goes.
        s.reset();
        EXPECT_EQ(fs::path(temp).parent_path(), dir.path());
        EXPECT_EQ(fs::path(temp).filename().string().substr(0, 3), "kqv");
        EXPECT_EQ(testsupport::ReadFile(temp), "kept");
        EXPECT_EQ(testsupport::ReadFile(archive), "old");
        // Removed so that the blocks below, which expect no temporary names in this folder, start
        // from an empty slate.
        fs::remove(temp);
    }
    {
        // Mode 0: a writer that wrote nothing; the archive stays.
        auto s = WriteTemp(c, archive, dir.path().string(), "nothing");
        // Mode is changed after the write, so there is data in the stream and Commit still has to
        // leave the archive alone.
        s->Mode = 0;
        s->Commit();
        EXPECT_TRUE(OurTempNames(dir.path()).empty());
        EXPECT_EQ(testsupport::ReadFile(archive), "old");
    }
    {
        // The move-begin handler cancels.
        c.OnTmpFileMoveBegin = [](rtl::TObject*, const String&, const String&, bool& cancel) { cancel = true; };
        auto s = WriteTemp(c, archive, dir.path().string(), "cancelled");
        // A cancel is not an error: Commit returns without throwing, unlike a failed rename.
        s->Commit();
        EXPECT_TRUE(OurTempNames(dir.path()).empty());
        EXPECT_EQ(testsupport::ReadFile(archive), "old");
    }
}

TEST(TempOutput, MemoryImageReplacesTheArchive) {
    TempDir dir;
    const fs::path archive = dir / "m.zip";
    testsupport::WriteFile(archive, "old");
    TZipCommon c;
    // The same commit, with the data held in memory until then. There is no file to name, so
    // TempName is a fixed text.
    TTempMemStream m(&c, file_mode::kCreate, archive.string());
    EXPECT_EQ(m.TempName, "NoName");
    m.WriteBuffer("image", 5);
    m.Commit();
    EXPECT_EQ(testsupport::ReadFile(archive), "image");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(TempOutput, OpenedFileIsOnlyClosed) {
    TempDir dir;
    testsupport::WriteFile(dir / "v.zip", "volume");
    TZipCommon c;
    // Opened for reading, not created, so the stream is no temporary output and Commit must not
    // replace or remove the file.
    TTempFileStream s(&c, file_mode::kOpenRead, (dir / "v.zip").string(), "");
    EXPECT_FALSE(s.IsTemp);
    EXPECT_EQ(s.Size(), 6);
    // Reading reports progress while the owner still counts bytes left.
    c.BytesLeft = 10;
    // Both handlers share one counter. A read of 6 bytes takes BytesLeft from 10 to 4 and has to
    // call exactly one of them, once.
    int calls = 0;
    c.OnTmpFileProgress = [&](rtl::TObject*, Byte, Byte) { ++calls; };
    c.OnProgress = [&](rtl::TObject*, Byte, Byte) { ++calls; };
    char b[6];
    EXPECT_EQ(s.Read(b, 6), 6);
    EXPECT_EQ(c.BytesLeft, 4);
    EXPECT_EQ(calls, 1);
    s.Commit();
    EXPECT_EQ(testsupport::ReadFile(dir / "v.zip"), "volume");
}

TEST(TempDirSetting, DefaultsToTheSystemFolderAndAsksForMissing) {
    TZipCommon c;
    const String def = c.TempDir();
    // No folder of our own there, which a killed process would leave.
    EXPECT_EQ(def, platform::DefaultTempFolder() + "/");
    EXPECT_TRUE(fs::is_directory(def));

    TempDir dir;
    platform::ScriptedPrompter prompter;
    platform::SetPrompter(&prompter);
    // The answer has to be queued before SetTempDir, which asks its question during the call.
    // After No the setting keeps its old value and no folder is made.
    prompter.Push(platform::PromptAnswer::No);
    c.SetTempDir((dir / "missing").string());
    EXPECT_EQ(c.TempDir(), def);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    prompter.Push(platform::PromptAnswer::Yes);
    // Two levels are missing. One Yes creates both, and the stored setting ends in a slash.
    c.SetTempDir((dir / "made" / "deep").string());
    EXPECT_EQ(c.TempDir(), (dir / "made" / "deep").string() + "/");
    EXPECT_TRUE(fs::is_directory(dir / "made" / "deep"));
    ASSERT_EQ(prompter.asked().size(), 2u);
    EXPECT_NE(prompter.asked()[0].text.find("missing"), std::string::npos);
    // The prompter is a local object, so it is unhooked before it goes out of scope.
    platform::SetPrompter(nullptr);

    // The call creates the file, empty, and so reserves the name; it does not just make up a path.
    const String t = TZipCommon::MakeTempFileName((dir / "made").string());
    EXPECT_EQ(fs::path(t).parent_path(), dir / "made");
    EXPECT_EQ(fs::path(t).filename().string().substr(0, 3), "kqv");
    EXPECT_EQ(fs::file_size(t), 0u);
    // A folder that does not exist is no error here: the file is made in the default temporary
    // folder instead. That is outside the test's own folder, so the test removes it.
    const String u = TZipCommon::MakeTempFileName((dir / "nowhere").string());
    EXPECT_EQ(fs::path(u).parent_path().string() + "/", def);
    fs::remove(u);
}

TEST(CompressionMethodSetting, InMemoryIsRefused) {
    TZipCommon c;
    Log log;
    log.Attach(c);
    // The refusal is reported through OnError and not thrown, and the setting reads cmTempFile
    // afterwards.
    c.SetCompressionMethod(TCompressionMethod::cmInMemory);
    EXPECT_EQ(c.CompressionMethod(), TCompressionMethod::cmTempFile);
    EXPECT_EQ(log.codes, std::vector<int>{25244});
}

TEST(LimitedUser, WritableAndFallbacks) {
    {
        // /proc refuses new files even to root.
        TZipCommon c;
        String p = "/proc/self/x.tmp";
        Log log;
        log.Attach(c);
        // With no OnLimitedUser handler there is no other folder to try, so the check fails with
        // 25270.
        EXPECT_FALSE(c.CheckLimitedUser(p));
        EXPECT_EQ(log.codes, std::vector<int>{25270});
    }
    TempDir dir;
    TZipCommon c;
    Log log;
    log.Attach(c);
    String ok = (dir / "sub" / "deeper" / "out.tmp").string();
    // The parent folders do not exist yet, and the path still counts as writable.
    EXPECT_TRUE(c.CheckLimitedUser(ok));
    EXPECT_FALSE(fs::exists(dir / "sub"));  // the probe leaves nothing behind

    // A handler that keeps offering an unwritable folder is not asked for ever.
    String p = "/proc/self/x.tmp";
    int asked = 0;
    c.OnLimitedUser = [&](rtl::TObject*, const String& protectedDir, String& userDir, bool&) {
        EXPECT_EQ(protectedDir, "/proc/self");
        // The handler gets a suggestion in userDir, which it may keep or overwrite.
        EXPECT_FALSE(userDir.empty());
        userDir = "/proc/self";
        ++asked;
    };
    EXPECT_FALSE(c.CheckLimitedUser(p));
    // The handler has to be asked at least once, but the check must give up by itself. It then
    // reports 25171, not the code used when there is no handler.
    EXPECT_GT(asked, 0);
    EXPECT_LT(asked, 10);
    EXPECT_EQ(log.codes.back(), 25171);

    // The handler hands over the user's folder: the path moves there.
    c.OnLimitedUser = [&](rtl::TObject*, const String&, String& userDir, bool&) { userDir = dir.path().string(); };
    String q = "/proc/self/x.tmp";
    // The path is passed by reference and rewritten: the file name x.tmp stays and only the folder
    // changes.
    EXPECT_TRUE(c.CheckLimitedUser(q));
    EXPECT_EQ(q, (dir / "x.tmp").string());
    // OutputKind other than files: nothing to check.
    c.OutputKind = output_kind::kTest;
    // The same path that failed above now passes, because the output kind is looked at before the
    // path matters.
    String r = "/proc/self/x.tmp";
    EXPECT_TRUE(c.CheckLimitedUser(r));
}
