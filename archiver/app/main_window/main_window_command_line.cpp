// The verbs of the command line, run by the window without showing it.
#include "archiver/app/main_window/main_window.h"

namespace vornix {

void TFormPrincipal::RunCommandLine() {}

}  // namespace vornix
