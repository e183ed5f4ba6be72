/*
 * Covers splitting a command line into arguments, starting a program, waiting for it and finding
 * one on PATH. SpawnProcess returns 0 or an errno value and hands out the pid, which WaitProcess
 * then turns into an exit code. The tests that run a shell ask for it with REQUIRE_PEER first.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/test_support.h"

namespace {

using Args = std::vector<std::string>;

struct SplitCase {
    const char* line;
    Args args;
};

TEST(SplitCommandLine, FollowsTheCRuntimeQuotingRules) {
    // Backslashes matter only before a quote: two of them give one backslash and a working quote,
    // while a single one makes the quote literal. A doubled quote inside quotes gives one quote
    // and leaves quoting on, so a"b"" c d stays a single argument. Shell characters have no
    // meaning here.
    const SplitCase cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"a b  c", {"a", "b", "c"}},
        {"\ta\tb ", {"a", "b"}},
        {R"("a b" c)", {"a b", "c"}},
        {R"(a"b c"d e)", {"ab cd", "e"}},
        {R"("" x)", {"", "x"}},
        {R"(x "")", {"x", ""}},
        {R"(a\b c:\dir\ d)", {R"(a\b)", R"(c:\dir\)", "d"}},
        {R"(a\\"b c" d)", {R"(a\b c)", "d"}},
        {R"(a\"b c)", {R"(a"b)", "c"}},
        {R"(a\\\"b c)", {R"(a\"b)", "c"}},
        {R"("a""b" c)", {R"(a"b)", "c"}},
        {R"(a"b"" c d)", {R"(ab" c d)"}},
        {R"("C:\Program Files\\" next)", {R"(C:\Program Files\)", "next"}},
        {R"("unterminated quote)", {"unterminated quote"}},
        {"$(rm -rf x); echo 'hi'", {"$(rm", "-rf", "x);", "echo", "'hi'"}},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::SplitCommandLine(c.line), c.args) << c.line;
}

TEST(SpawnProcess, ReportsAMissingProgramAndFolder) {
    pid_t pid;
    EXPECT_EQ(platform::SpawnProcess({"/nonexistent/program"}, "", pid), ENOENT);
    EXPECT_EQ(platform::SpawnProcess({"no-such-program-vornix"}, "", pid), ENOENT);
    EXPECT_NE(platform::SpawnProcess({"true"}, "/nonexistent/folder", pid), 0);
    EXPECT_EQ(platform::SpawnProcess({}, "", pid), ENOENT);
}

TEST(SpawnProcess, WaitGivesTheExitCodeAndTheSignal) {
    REQUIRE_PEER("sh");
    pid_t pid;
    ASSERT_EQ(platform::SpawnProcess({"sh", "-c", "exit 7"}, "", pid), 0);
    int code = -1;
    int steps = 0;
    ASSERT_TRUE(platform::WaitProcess(pid, code, 5, [&](int) { ++steps; }));
    EXPECT_EQ(code, 7);
    // The shell kills itself, $$ being its own pid. A death by signal is reported as 128 plus the
    // signal number, here 137, in the same variable as a normal exit code.
    ASSERT_EQ(platform::SpawnProcess({"sh", "-c", "kill -9 $$"}, "", pid), 0);
    ASSERT_TRUE(platform::WaitProcess(pid, code, 5));
    EXPECT_EQ(code, 128 + 9);
    // Not our child (any more): the wait fails instead of hanging.
    EXPECT_FALSE(platform::WaitProcess(pid, code, 5));
}

TEST(SpawnProcess, RunsInTheGivenFolder) {
    REQUIRE_PEER("sh");
    testsupport::TempDir dir;
    pid_t pid;
    // The redirect is relative, so here.txt turns up in dir only if the child really started
    // there.
    ASSERT_EQ(platform::SpawnProcess({"sh", "-c", "pwd > here.txt"}, dir.path().string(), pid), 0);
    int code = -1;
    ASSERT_TRUE(platform::WaitProcess(pid, code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(testsupport::ReadFile(dir / "here.txt"), dir.path().string() + "\n");
}

TEST(FindExecutable, LooksOnPathOnlyForBareNames) {
    std::string found;
    ASSERT_TRUE(platform::FindExecutable("sh", &found));
    EXPECT_EQ(found.front(), '/');
    // A name with a slash is checked as it stands, so a result can be fed back in.
    EXPECT_TRUE(platform::FindExecutable(found));
    EXPECT_FALSE(platform::FindExecutable("/etc/passwd"));  // not executable
    EXPECT_FALSE(platform::FindExecutable("/"));            // a folder
    EXPECT_FALSE(platform::FindExecutable(""));
}

}  // namespace
