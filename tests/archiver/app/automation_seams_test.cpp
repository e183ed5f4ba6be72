/*
 * Checks the registration points through which the archiver gets its scripts, self-extractor and
 * channel windows, and the warning counter of the run window. A Create call hands out what the
 * registered factory makes, or null with a message when there is none. Factories, prompter and
 * window pointers are shared by the whole process, so each test puts back what it changed.
 */
#include "archiver/app/automation_seams.h"

#include <gtest/gtest.h>

#include "archiver/app/language_texts.h"
#include "platform/hooks.h"
#include "tests/support/app/automation_fakes.h"

namespace {

using namespace vornix;

TEST(AutomationSeams, WithoutFactoriesTheUserIsToldAndCallersGoOn) {
    platform::ScriptedPrompter prompter;
    platform::Prompter* old = platform::SetPrompter(&prompter);
    EXPECT_EQ(CreateScriptsWindow(nullptr), nullptr);
    EXPECT_EQ(CreateSfxWizard(nullptr), nullptr);
    EXPECT_EQ(CreateChannelWindow(nullptr), nullptr);
    platform::SetPrompter(old);
    // One message for each of the three calls, none swallowed as a repeat.
    ASSERT_EQ(prompter.asked().size(), 3u);
    for (const auto& q : prompter.asked()) {
        EXPECT_EQ(q.text, LanguageText(txtNotAvailableInBuild));
        // Without this, a missing language text would pass the comparison above as empty against
        // empty.
        EXPECT_FALSE(q.text.empty());
    }
    EXPECT_EQ(FrmExecuta, nullptr);
    EXPECT_EQ(FrmScripts, nullptr);
    EXPECT_EQ(FormSFX, nullptr);
}

TEST(AutomationSeams, RegisteredFactoriesMakeTheWindows) {
    QWidget owner;
    RegisterScriptsWindow([](QWidget* o) { return new apptest::FakeFrmScripts(o); });
    RegisterSfxWizard([](QWidget* o) { return new apptest::FakeFormSFX(o); });
    auto previous = RegisterChannelWindow([](QWidget* o) { return new apptest::FakeFormChannel(o); });
    // Registering returns the factory it replaces; an empty one shows that none was set before.
    EXPECT_FALSE(previous);

    TFrmScripts* scripts = CreateScriptsWindow(&owner);
    ASSERT_NE(scripts, nullptr);
    EXPECT_EQ(scripts->parent(), &owner);
    EXPECT_NE(scripts->LimpaDiscosChk, nullptr);
    TFormSFX* sfx = CreateSfxWizard(&owner);
    ASSERT_NE(sfx, nullptr);
    QDialog* asDialog = sfx;
    EXPECT_EQ(qobject_cast<TFormSFX*>(asDialog), sfx);
    sfx->ApplyDefaultSfxSettings();
    sfx->ResetWizard();
    sfx->CriarBtnClick(nullptr);
    EXPECT_EQ(static_cast<apptest::FakeFormSFX*>(sfx)->Calls,
              (std::vector<std::string>{"ApplyDefaultSfxSettings", "ResetWizard", "CriarBtnClick"}));
    TFormChannel* channel = CreateChannelWindow(nullptr);
    ASSERT_NE(channel, nullptr);
    channel->BaixarTopicosBtnClick(nullptr);
    EXPECT_EQ(static_cast<apptest::FakeFormChannel*>(channel)->DownloadsStarted, 1);
    // Made without an owner, so no parent would delete it.
    delete channel;

    RegisterScriptsWindow({});
    RegisterSfxWizard({});
    // The replaced factory is the fake set above, hence true this time.
    EXPECT_TRUE(RegisterChannelWindow({}));
}

TEST(AutomationSeams, RunWindowCountsWarnings) {
    apptest::FakeFrmExecuta run;
    FrmExecuta = &run;
    FrmExecuta->AddWarning("disk 2 was full");
    FrmExecuta->AddWarning("");
    FrmExecuta->AddWarning("disk 2 was full");
    // The empty warning is counted but adds no line, while the repeated one is kept: three
    // counted, two listed.
    EXPECT_EQ(run.WarningCount, 3);
    ASSERT_EQ(run.Warnings.Count(), 2);
    EXPECT_EQ(run.Warnings[1], "disk 2 was full");
    FrmExecuta = nullptr;
}

}  // namespace
