#include "archiver/app/shell/folder_browse.h"

namespace vornix {

bool BrowseForFolder(QWidget*, const std::string&, std::string&) {
    return false;  // the browser itself is not built yet: every call reads as cancelled
}

}  // namespace vornix
