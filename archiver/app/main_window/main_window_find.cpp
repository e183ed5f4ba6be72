// The Find command: the search-in-archives dialog.
#include "archiver/app/main_window/main_window.h"

namespace vornix {

void TFormPrincipal::ConnectFindCommand() {}
void TFormPrincipal::ProcurarBtnClick() {}

}  // namespace vornix
