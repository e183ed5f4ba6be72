// Archive names on the command line: a name given without extension gets
// the zip writer's ".zip", as the parking program's backups expect.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>

#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "platform/hooks.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
namespace fs = std::filesystem;

TEST(CommandLineNames, AddWithoutExtensionWritesAZip) {
    REQUIRE_PEER("unzip");
    WriteLanguageBase(kEnglishBase);
    platform::ScriptedPrompter prompter;
    platform::Prompter* previous = platform::SetPrompter(&prompter);
    testsupport::TempDir tmp;
    testsupport::WriteFile(tmp.path() / "f.txt", "backup me\n");
    const fs::path base = tmp.path() / "backup";
    {
        // The inner block destroys the form while the scripted prompter is still set, so anything
        // asked on closing reaches it too.
        TFormPrincipal form({"A", base.string(), (tmp.path() / "f.txt").string()});
        form.FormActivate();
        EXPECT_EQ(form.ExitCode, 167);
    }
    platform::SetPrompter(previous);
    // No event loop runs here, so objects released with deleteLater() are destroyed only by this
    // call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(fs::exists(tmp.path() / "backup.kqv"));
    ASSERT_TRUE(fs::exists(tmp.path() / "backup.zip"));
    // unzip -Z1 prints bare entry names, one per line; the exact match below proves a single
    // entry, stored without its folder.
    const auto l = testsupport::Run({"unzip", "-Z1", (tmp.path() / "backup.zip").string()});
    EXPECT_EQ(l.exitCode, 0) << l.output;
    EXPECT_EQ(l.output, "f.txt\n");
}

}  // namespace
