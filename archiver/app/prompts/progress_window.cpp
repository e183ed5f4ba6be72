#include "archiver/app/prompts/progress_window.h"

namespace vornix {

void ShowProgressWindow(bool, bool) {}  // the window itself is not built yet

}  // namespace vornix
