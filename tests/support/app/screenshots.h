#pragma once
// Grabs a window to <build>/screenshots/<Class>-<pt|en>.png so a person can
// look at what the tests drove; the language is FormPrincipal's.
#include <string>

class QWidget;

namespace apptest {

// The path written, or "" when the grab or the write failed.
std::string SaveScreenshot(QWidget& window, const std::string& className);

}  // namespace apptest
