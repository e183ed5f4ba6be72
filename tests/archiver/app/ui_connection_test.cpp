/*
 * Checks that the UI kit, once connected, works from the archiver's current settings and opens its
 * channel window. The tests change process-wide state: the settings behind FormPrincipal, the
 * sound hook, the modal script and the channel factory. Each therefore puts back what it replaced
 * before it ends.
 */
#include "archiver/app/ui_connection.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>

#include "archiver/app/automation_seams.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/vornix_settings.h"
#include "tests/support/app/automation_fakes.h"
#include "ui/message_box.h"
#include "ui/run_modal.h"
#include "ui/sounds.h"
#include "ui/ui_texts.h"

namespace {

using namespace vornix;

// The kit reads the archiver's settings as they stand at each use: the
// language for texts and screenshots, the two sound switches.
TEST(UiConnection, TheKitFollowsTheSettings) {
    ConnectUiToSettings();
    TVornixSettings saved = *FormPrincipal;
    for (int32_t base : {kEnglishBase, kPortugueseBase}) {
        FormPrincipal->LanguageBase = base;
        EXPECT_EQ(UiLanguageBase(), base);
        EXPECT_EQ(UiText(txtErrorCaption), LanguageText(txtErrorCaption));
    }
    // Relies on the loop above having ended with Portuguese.
    EXPECT_EQ(UiText(uiErrorCaption), "Erro !");

    std::vector<bool> played;
    SetSoundHook([&](const std::string&, bool play) { played.push_back(play); });
    // Makes the outcome independent of whether the machine has an audio device.
    SetWaveOutAvailableOverride(true);
    for (auto [effects, allowed] : {std::pair{true, true}, {true, false}, {false, true}}) {
        FormPrincipal->SoundEffects = effects;
        FormPrincipal->SoundsAllowed = allowed;
        PlaySoundResource("CLEK");
    }
    // A sound plays only when both switches are on, so the first pair alone gives true.
    EXPECT_EQ(played, (std::vector<bool>{true, false, false}));
    SetWaveOutAvailableOverride(std::nullopt);
    SetSoundHook({});
    *FormPrincipal = saved;
}

// A box's Help opens the news channel, as the help buttons of the other forms.
TEST(UiConnection, HelpOpensTheChannel) {
    ConnectUiToSettings();
    int channels = 0;
    auto old = RegisterChannelWindow([&](QWidget* owner) {
        ++channels;
        return new apptest::FakeFormChannel(owner);
    });
    // Clicking Help brings up the channel form while the box is still open. The same script then
    // rejects that form, and the box finishes with OK.
    SetModalScript([](QDialog& form) {
        if (form.objectName() != "TMessageBox") {
            form.reject();
            return;
        }
        if (auto* help = form.findChild<QPushButton*>("mbbHelp")) help->click();
        form.done(mrOk);
    });
    EXPECT_EQ(ShowMessageBox("x", TMessageBoxKind::mbkInformation, uint16_t(kOkButton | ButtonBit(mbbHelp))), mrOk);
    SetModalScript({});
    RegisterChannelWindow(old);
    EXPECT_EQ(channels, 1);
}

}  // namespace
