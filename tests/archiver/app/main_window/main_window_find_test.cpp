// The Find command: its three controls open the search dialog modally, at
// the computer's places.
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <filesystem>

#include "archiver/app/dialogs/form_procura.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "ui/run_modal.h"
#include "archiver/app/shell/shell_widgets.h"
#include "archiver/app/vornix_settings.h"
#include "platform/hooks.h"

namespace {

using namespace vornix;
namespace fs = std::filesystem;

// Triggers the three actions in turn; the modal script runs for each dialog they open, checks it
// and clicks a button in it, and the collected names show afterwards how many dialogs came up.
TEST(MainWindowFind, EachControlOpensTheSearchDialogAtTheComputer) {
    platform::ScriptedPrompter prompter;
    platform::Prompter* previous = platform::SetPrompter(&prompter);
    WriteLanguageBase(kPortugueseBase);
    std::error_code ec;
    fs::remove(SettingsFileName(), ec);
    {
        // Declared in an inner block so that the window is destroyed while the scripted prompter,
        // a local of the test, is still installed.
        TFormPrincipal form;
        std::vector<std::string> opened;
        SetModalScript([&](QDialog& d) {
            auto* f = dynamic_cast<TFormProcura*>(&d);
            // A failed assertion here leaves only the lambda, not the test.
            ASSERT_NE(f, nullptr);
            EXPECT_TRUE(f->isModal());
            EXPECT_EQ(f->parentWidget(), &form);
            EXPECT_TRUE(f->ArquivosLv->IsComputer());
            EXPECT_EQ(f->FolderHistory(), std::vector<std::string>{""});
            EXPECT_EQ(f->windowTitle().toStdString(), LanguageText(115));
            opened.push_back(f->objectName().toStdString());
            f->cxButton3->click();
        });
        for (const char* name : {"dxBarButton15", "BtnProcurar", "ProcurarBtn"}) {
            QAction* a = form.Action(name);
            ASSERT_NE(a, nullptr) << name;
            a->trigger();
        }
        // The script holds references to form and opened, so it is cleared before both go out of
        // scope.
        SetModalScript({});
        EXPECT_EQ(opened, std::vector<std::string>(3, "FormProcura"));
    }
    platform::SetPrompter(previous);
}

}  // namespace
