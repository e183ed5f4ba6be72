// The main window's side of the vendor zip library: its settings before
// every action, its result texts, and the receiver of its events.
#include "archiver/app/main_window/main_window.h"

namespace vornix {

void TFormPrincipal::ApplyConfigDefaultsXceed(int32_t, const std::string&) {}
std::string XceedResultText(int32_t, const std::string&) { return {}; }

}  // namespace vornix
