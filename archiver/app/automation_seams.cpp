/*
 * Keeps one factory per window type and creates windows through it, so code that needs a window
 * depends on its abstract class alone. A Register call swaps the stored factory and hands back the
 * former one. A Create call runs the stored factory, or informs the user and returns null.
 */
#include "archiver/app/automation_seams.h"

#include "archiver/app/language_texts.h"
#include "platform/hooks.h"

namespace vornix {

TFrmExecuta* FrmExecuta = nullptr;
TFrmScripts* FrmScripts = nullptr;
TFormSFX* FormSFX = nullptr;

namespace {

// The type is the key: the three factory types differ in return type, so each gets its own static.
template <class F>
F& Slot() {
    static F factory;
    return factory;
}

template <class F>
F Replace(F factory) {
    F old = std::move(Slot<F>());
    Slot<F>() = std::move(factory);
    return old;
}

template <class F>
auto Create(QWidget* owner) -> decltype(Slot<F>()(owner)) {
    // Calls a copy, so a factory that registers a replacement while running does not destroy
    // itself.
    if (F factory = Slot<F>()) return factory(owner);
    platform::CurrentPrompter().Message(platform::MessageKind::Info, LanguageText(txtInformationCaption),
                                        LanguageText(txtNotAvailableInBuild));
    return nullptr;
}

}  // namespace

void TFrmExecuta::AddWarning(const std::string& Text) {
    // An empty Text still counts, so WarningCount can exceed the number of lines.
    ++WarningCount;
    if (!Text.empty()) Warnings.Add(Text);
}

ScriptsWindowFactory RegisterScriptsWindow(ScriptsWindowFactory factory) { return Replace(std::move(factory)); }
SfxWizardFactory RegisterSfxWizard(SfxWizardFactory factory) { return Replace(std::move(factory)); }
ChannelWindowFactory RegisterChannelWindow(ChannelWindowFactory factory) { return Replace(std::move(factory)); }

TFrmScripts* CreateScriptsWindow(QWidget* owner) { return Create<ScriptsWindowFactory>(owner); }
TFormSFX* CreateSfxWizard(QWidget* owner) { return Create<SfxWizardFactory>(owner); }
TFormChannel* CreateChannelWindow(QWidget* owner) { return Create<ChannelWindowFactory>(owner); }

}  // namespace vornix
