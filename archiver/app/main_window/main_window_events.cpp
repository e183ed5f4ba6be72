// The engine events of every component the window owns, routed by who runs
// the operation (the lister's tag).
#include "archiver/app/main_window/main_window.h"

namespace vornix {

void TFormPrincipal::Zip1ReplaceFile(rtl::TObject*, rtl::String&, const rtl::String&, rtl::TDateTime, rtl::TDateTime,
                                     rtl::Int64, rtl::Int64, rtl::Integer, rtl::Integer, bool& Replace) {
    Replace = true;
}
void TFormPrincipal::Zip1RenameFile(rtl::TObject*, const rtl::String&, rtl::String&) {}

}  // namespace vornix
