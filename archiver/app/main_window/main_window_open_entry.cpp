// Opening an archive entry: extracted into a temporary folder and handed to
// the desktop's application for its type or to the configured viewer (an
// entry is never run), open-with, install, and adding an edited entry back.
#include "archiver/app/main_window/main_window.h"

namespace vornix {

void TFormPrincipal::ConnectEntryCommands() {}
void TFormPrincipal::OpenSelectedEntry(bool) {}
void TFormPrincipal::Abrircom1Click() {}
void TFormPrincipal::InstalarBtnClick() {}
void TFormPrincipal::Espiao1ArquivoModificado(rtl::TObject*, const std::string&, int64_t) {}

}  // namespace vornix
