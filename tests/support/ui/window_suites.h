#pragma once
// The start of every window suite (the kit's and the programs').
#include <functional>

namespace uitest {

// Gives the run its own HOME and XDG folders in a temp folder (a program
// writes settings, keys and the registry stand-in there) and an offscreen Qt
// application unless a platform was chosen; `prepare` runs once the
// application exists; then every test runs.
int RunWindowSuites(int argc, char** argv, const std::function<void()>& prepare);

}  // namespace uitest
