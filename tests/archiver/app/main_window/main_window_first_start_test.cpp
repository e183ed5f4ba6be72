// The main window's first start: a window made without arguments (or with
// one) in a home that never ran this version stores the version and writes
// the menu entry, the icon and the desktop launcher; the next window finds
// the version and writes nothing; a command-line window installs nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archiver/app/install/install.h"
#include "archiver/app/main_window/main_window.h"
#include "archiver/app/vornix_settings.h"
#include "platform/hooks.h"
#include "platform/registry.h"
#include "tests/platform/scoped_env.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
namespace fs = std::filesystem;

// Each test gets a home of its own, so the stored version and the files of
// one test (or of the windows other suites made in this process) are never
// seen by the next.
class MainWindowFirstStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home_.path() / ".config");
        fs::create_directories(home_.path() / ".local/share");
        fs::create_directories(home_.path() / "Desktop");
        env_.push_back(std::make_unique<platformtest::ScopedEnv>("HOME", home_.path().string()));
        env_.push_back(
            std::make_unique<platformtest::ScopedEnv>("XDG_CONFIG_HOME", (home_.path() / ".config").string()));
        env_.push_back(
            std::make_unique<platformtest::ScopedEnv>("XDG_DATA_HOME", (home_.path() / ".local/share").string()));
        previous_ = platform::SetPrompter(&prompter_);
    }
    void TearDown() override {
        platform::SetPrompter(previous_);
        env_.clear();
    }

    std::string StoredVersion() {
        platform::Registry reg;
        if (!reg.OpenKey("\\Software\\Vornix\\Versao", false)) return "<none>";
        return reg.ReadString("").value_or("<no value>");
    }
    // What a first start writes.
    std::vector<std::string> InstalledFiles() {
        return {MenuEntryFileName(), IconFileName(), DesktopLauncherFileName()};
    }

    testsupport::TempDir home_;
    std::vector<std::unique_ptr<platformtest::ScopedEnv>> env_;
    platform::ScriptedPrompter prompter_;
    platform::Prompter* previous_ = nullptr;
};

TEST_F(MainWindowFirstStartTest, FirstWindowInstallsTheNextOneDoesNot) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {{"no argument", {}}, {"one argument", {(home_.path() / "some.zip").string()}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::Registry reg;
        reg.DeleteKey("\\Software\\Vornix\\Versao");
        for (const std::string& file : InstalledFiles()) fs::remove(file);
        ASSERT_EQ(StoredVersion(), "<none>");
        ASSERT_FALSE(DesktopLauncherFileName().empty());

        {
            TFormPrincipal form(c.args);
            EXPECT_FALSE(form.RunEnded);
        }
        EXPECT_EQ(StoredVersion(), kProgramVersion);
        for (const std::string& file : InstalledFiles()) EXPECT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(testsupport::ReadFile(MenuEntryFileName()), MenuEntryText(InstalledProgramPath()));

        // The version is stored now: a window made next leaves what the user
        // removed removed.
        for (const std::string& file : InstalledFiles()) fs::remove(file);
        {
            TFormPrincipal form(c.args);
            EXPECT_FALSE(form.RunEnded);
        }
        EXPECT_EQ(StoredVersion(), kProgramVersion);
        for (const std::string& file : InstalledFiles()) EXPECT_FALSE(fs::exists(file)) << file;
    }
}

TEST_F(MainWindowFirstStartTest, CommandLineWindowInstallsNothing) {
    ASSERT_EQ(StoredVersion(), "<none>");
    {
        TFormPrincipal form({"E", (home_.path() / "some.zip").string()});
        EXPECT_FALSE(form.RunEnded);
    }
    EXPECT_EQ(StoredVersion(), "<none>");
    for (const std::string& file : InstalledFiles()) EXPECT_FALSE(fs::exists(file)) << file;
    // The first window without arguments afterwards still installs.
    { TFormPrincipal form; }
    EXPECT_EQ(StoredVersion(), kProgramVersion);
    EXPECT_TRUE(fs::exists(MenuEntryFileName()));
}

}  // namespace
