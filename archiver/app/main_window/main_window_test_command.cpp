// The Test command and the tester's events in the window.
#include "archiver/app/main_window/main_window.h"

namespace vornix {

void TFormPrincipal::ConnectTestCommand() {}
void TFormPrincipal::estarArquivo1Click() {}
void TFormPrincipal::ZipCheck1Status(rtl::TObject*, const rtl::String&, bool) {}
void TFormPrincipal::UnGZIP1NestedTarFile(rtl::TObject*, const rtl::String&, bool&) {}

}  // namespace vornix
