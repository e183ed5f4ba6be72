#pragma once
// Grabs a window to <folder>/<Class>-<pt|en>.png so a person can look at what
// the tests drove; the language is the one the kit's texts are in.
#include <string>

class QWidget;

namespace vornix {

// The path written, or "" when the grab or the write failed.
std::string SaveScreenshot(QWidget& window, const std::string& className, const std::string& folder);

}  // namespace vornix
