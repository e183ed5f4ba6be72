// The Find command: the search-in-archives dialog.
#include <QAction>

#include "archiver/app/dialogs/form_procura.h"
#include "archiver/app/main_window/main_window.h"
#include "ui/run_modal.h"
#include "archiver/app/shell/shell_widgets.h"

namespace vornix {

void TFormPrincipal::ConnectFindCommand() {
    for (const char* name : {"dxBarButton15", "BtnProcurar", "ProcurarBtn"})
        if (QAction* a = Action(name)) connect(a, &QAction::triggered, this, [this] { ProcurarBtnClick(); });
}

void TFormPrincipal::ProcurarBtnClick() {
    // The form is the window's for as long as it is shown, and goes with
    // this call.
    TFormProcura form(this);
    // It opens at the computer: the home folder and the mounted file systems.
    form.ArquivosLv->GoToComputer();
    RunModal(form);
}

}  // namespace vornix
