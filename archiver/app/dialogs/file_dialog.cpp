/*
 * Wraps one modal run of TFormDialog as a plain function call.
 */
#include "archiver/app/dialogs/file_dialog.h"

#include <memory>

#include "archiver/app/dialogs/form_dialog.h"
#include "ui/run_modal.h"
#include "platform/hooks.h"

namespace vornix {

void ShowFileDialog(bool IsSave, const std::string& InitialName, const std::string& Title, std::string& Chosen,
                    int FilterIndex, const std::string& InitialFolder, const std::string& Filter) {
    // Cleared before InitialName is read below, so the caller must not pass the same string for
    // both. A result other than 1 leaves it empty.
    Chosen.clear();
    auto dialog = std::make_unique<TFormDialog>();
    dialog->SetFilter(Filter);
    dialog->SetFilterIndex(FilterIndex);
    dialog->FileName = InitialName;
    dialog->Title = Title;
    dialog->InitialDir = InitialFolder;
    dialog->SaveMode = IsSave;
    dialog->DefaultExt = ".ZIP";
    if (RunModal(*dialog) == 1) Chosen = dialog->FileName;
    platform::ProcessMessages();
}

}  // namespace vornix
