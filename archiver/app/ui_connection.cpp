#include "archiver/app/ui_connection.h"

#include "archiver/app/form_routines.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/vornix_settings.h"
#include "ui/message_box.h"
#include "ui/sounds.h"
#include "ui/ui_texts.h"

namespace vornix {

namespace {

// The language is read at each text, so a language changed in the settings
// shows in the next form.
class SettingsTextSource : public UiTextSource {
public:
    int32_t LanguageBase() const override { return FormPrincipal->LanguageBase; }
    std::string Text(int32_t id, int32_t languageBase) const override { return LanguageText(id, languageBase); }
};

}  // namespace

void ConnectUiToSettings() {
    static const SettingsTextSource source;
    SetUiTextSource(&source);
    SetSoundGate([] { return FormPrincipal->SoundEffects && FormPrincipal->SoundsAllowed; });
    SetMessageBoxHelp([] { ShowChannel(false); });
}

}  // namespace vornix
