/*
 * Runs a small program that dumps its arguments to a file, to show what ShellExecuteWait really
 * passes on, what it returns and how it waits. The folder checks are tried on real folders,
 * including one with its permissions removed.
 */
#include "archiver/app/shell_routines.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTimer>
#include <cerrno>

#include "tests/support/test_support.h"

namespace {

using namespace vornix;

// Splits the dump at its zero bytes. Each argument ends in one, so empty arguments are kept and
// anything after the last zero byte is dropped.
std::vector<std::string> Dumped(const testsupport::fs::path& file) {
    std::string bytes = testsupport::ReadFile(file);
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\0') {
            out.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

TEST(ShellExecuteWait, PassesArgumentsLiterallyAndReturnsTheExitCode) {
    testsupport::TempDir dir;
    // The out file is relative: it lands in the folder the program runs in.
    std::string params = R"(out.bin 42 300 "two words" "a \"quoted\" one" $(touch pwned) ; rm -rf x 'single' `id` *)";
    // Ticks can only be counted if the wait keeps running the event loop; a blocking wait would
    // leave this at 0.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    uint32_t code = 0;
    ASSERT_TRUE(ShellExecuteWait("Open", VORNIX_ARGV_DUMP, params, code, true, 1, dir.path().string()));
    EXPECT_EQ(code, 42u);
    // The window's timers kept running while the program ran.
    EXPECT_GT(ticks, 0);
    // The first three words are used by the dump program itself and do not appear in its output:
    // 42, for one, comes back as the exit code.
    std::vector<std::string> expected = {"two words", R"(a "quoted" one)", "$(touch", "pwned)", ";", "rm",
                                         "-rf", "x", "'single'", "`id`", "*"};
    EXPECT_EQ(Dumped(dir / "out.bin"), expected);
    EXPECT_FALSE(testsupport::fs::exists(dir / "pwned"));
}

TEST(ShellExecuteWait, ReportsAFailedStart) {
    testsupport::TempDir dir;
    uint32_t code = 0;
    // An executable program in a folder that does not exist.
    EXPECT_FALSE(ShellExecuteWait("Open", VORNIX_ARGV_DUMP, "x 0 0", code, true, 1, (dir / "missing").string()));
    // On a failed start the code carries the system's error number instead of an exit code.
    EXPECT_EQ(code, uint32_t(ENOENT));
}

TEST(ShellExecuteWait, WithoutWaitOnlyStarts) {
    testsupport::TempDir dir;
    // Starts at 99 so that the 0 below proves it was written. The program itself is told to exit
    // with 3, so 0 is not its exit code.
    uint32_t code = 99;
    ASSERT_TRUE(ShellExecuteWait("open", VORNIX_ARGV_DUMP, "out.bin 3 0 a", code, false, 1, dir.path().string()));
    EXPECT_EQ(code, 0u);
}

TEST(Folders, AccessibleFoldersAndDrives) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "file.txt", "x");
    std::filesystem::create_directories(dir / "closed");
    chmod((dir / "closed").c_str(), 0);
    bool root = geteuid() == 0;  // root enters every folder
    // The drive check asks for less than the folder check: "missing/deeper" passes although
    // neither part exists, while "closed/x" fails for a normal user because the closed folder
    // stands in the way.
    struct Case {
        std::string path;
        bool folder, drive;
    } cases[] = {
        {dir.path().string(), true, true},
        {(dir / "file.txt").string(), false, true},
        {(dir / "missing" / "deeper").string(), false, true},
        {(dir / "closed").string(), root, root},
        {(dir / "closed" / "x").string(), false, root},
        {"", false, false},
        {"/", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FolderAccessible(c.path), c.folder) << c.path;
        EXPECT_EQ(DriveAccessible(c.path), c.drive) << c.path;
    }
    // Gives the permissions back so that the folder can be opened again when the tree is removed.
    chmod((dir / "closed").c_str(), 0700);
}

}  // namespace
