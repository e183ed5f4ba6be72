// The add-files flow: the add dialog prepared for the archive, then the
// chosen writer set up from its choices and run.
#include "archiver/app/main_window/main_window.h"

namespace vornix {

void TFormPrincipal::AddFilesToArchive(bool, const rtl::TStringList*) {}

}  // namespace vornix
