#pragma once
// Grabs a window to <build>/screenshots/<Class>-<pt|en>.png so a person can
// look at what the tests drove; the language is the kit's texts'.
#include <string>

#include "ui/screenshots.h"

namespace uitest {

// The path written, or "" when the grab or the write failed.
inline std::string SaveScreenshot(QWidget& window, const std::string& className) {
    return vornix::SaveScreenshot(window, className, VORNIX_BUILD_DIR "/screenshots");
}

}  // namespace uitest
