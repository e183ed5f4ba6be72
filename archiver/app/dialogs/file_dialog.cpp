#include "archiver/app/dialogs/file_dialog.h"

namespace vornix {

void ShowFileDialog(bool, const std::string&, const std::string&, std::string& Chosen, int, const std::string&,
                    const std::string&) {
    Chosen.clear();  // the dialog itself is not built yet: every call reads as cancelled
}

}  // namespace vornix
