#pragma once
// Grabs a window to <build>/screenshots/<Class>-<pt|en>.png so a person can
// look at what the tests drove; the language is FormPrincipal's.
#include "tests/support/ui/screenshots.h"

namespace apptest {

using uitest::SaveScreenshot;

}  // namespace apptest
