// The temporary folder setting: never chosen, it follows $TMPDIR at every
// start instead of keeping the first start's value; chosen, it stays.
#include <gtest/gtest.h>

#include "archiver/app/vornix_settings.h"
#include "platform/ini_file.h"
#include "tests/platform/scoped_env.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
using platformtest::ScopedEnv;
using testsupport::TempDir;
namespace fs = std::filesystem;

TEST(TempFolderSetting, FollowsTmpdirUntilChosen) {
    TempDir dir;
    fs::create_directories(dir / "first");
    fs::create_directories(dir / "second");
    fs::create_directories(dir / "chosen");
    const std::string ini = (dir / "Vornix.ini").string();
    {
        ScopedEnv tmp("TMPDIR", (dir / "first").string());
        TVornixSettings s;
        s.LoadSettings(ini);
        EXPECT_EQ(s.TempFolder, (dir / "first").string() + "/");
        ASSERT_TRUE(s.SaveSettings(ini));
        // Stored as not chosen.
        EXPECT_EQ(platform::IniFile(ini).ReadString("Configuracoes", "PastaTemporaria", "x"), "");
    }
    {
        ScopedEnv tmp("TMPDIR", (dir / "second").string());
        TVornixSettings s;
        s.LoadSettings(ini);
        EXPECT_EQ(s.TempFolder, (dir / "second").string() + "/");
        s.TempFolder = (dir / "chosen").string() + "/";
        ASSERT_TRUE(s.SaveSettings(ini));
    }
    {
        ScopedEnv tmp("TMPDIR", (dir / "first").string());
        TVornixSettings s;
        s.LoadSettings(ini);
        EXPECT_EQ(s.TempFolder, (dir / "chosen").string() + "/");
    }
    // The saves left no temporary copies of the file.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_NE(e.path().filename().string().rfind("kqv", 0), 0u) << e.path();
}

}  // namespace
