/*
 * Checks how the config, data and runtime folders follow from the environment, and that asking for
 * a folder also creates it. Each test points the variables into its own TempDir, which is declared
 * first because the ScopedEnv values are built from its path.
 */
#include "platform/places.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/platform/scoped_env.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using platformtest::ScopedEnv;
using testsupport::TempDir;

mode_t ModeOf(const std::string& p) {
    struct stat st;
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type, so the result
    // compares with plain octal modes.
    return st.st_mode & 07777;
}

TEST(Places, ConfigAndDataFollowXdgAndAreCreated) {
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "cfg").string());
    ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
    EXPECT_EQ(ConfigDir(), (dir / "cfg" / "vornix").string());
    EXPECT_EQ(DataDir("corvelparking"), (dir / "data" / "corvelparking").string());
    EXPECT_TRUE(fs::is_directory(dir / "cfg" / "vornix"));
    EXPECT_TRUE(fs::is_directory(dir / "data" / "corvelparking"));
    EXPECT_EQ(ModeOf((dir / "cfg" / "vornix").string()), 0700u);
}

TEST(Places, FallBackToHomeWhenUnsetOrRelative) {
    TempDir dir;
    ScopedEnv home("HOME", dir.path().string());
    // A relative value counts as unset, so the result lies under HOME and not under the working
    // folder.
    ScopedEnv config("XDG_CONFIG_HOME", std::string("relative/path"));
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(ConfigDir(), (dir / ".config" / "vornix").string());
    EXPECT_EQ(DataDir(), (dir / ".local" / "share" / "vornix").string());
}

TEST(Places, RuntimeFolderIsPrivate) {
    TempDir dir;
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    // Made beforehand with wider rights, so the 0700 below shows that an existing folder is
    // tightened too.
    ASSERT_EQ(mkdir((dir / "vornix").c_str(), 0755), 0);
    EXPECT_EQ(RuntimeDir(), (dir / "vornix").string());
    EXPECT_EQ(ModeOf((dir / "vornix").string()), 0700u);
}

TEST(Places, RuntimeFolderWithoutXdgIsAPrivateTempFolderPerProcess) {
    TempDir dir;
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv tmp("TMPDIR", dir.path().string());
    const std::string a = RuntimeDir("corvelparking");
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(fs::path(a).parent_path(), dir.path());
    // Searching from position 0 only makes this a test for the prefix; the rest of the name is
    // left open.
    EXPECT_EQ(fs::path(a).filename().string().rfind("corvelparking-", 0), 0u);
    EXPECT_EQ(ModeOf(a), 0700u);
    EXPECT_EQ(RuntimeDir("corvelparking"), a);
    EXPECT_NE(RuntimeDir("vornix"), a);
}

}  // namespace
}  // namespace platform
