#pragma once
// Per-user folders for what would otherwise sit beside the (read-only) program.
// Each is created on demand; "" is returned (and the last OS error set) when
// it cannot be made.
#include <string>

namespace platform {

// $XDG_CONFIG_HOME/<app> (fallback ~/.config/<app>), mode 0700 when created.
std::string ConfigDir(const std::string& app = "vornix");
// $XDG_DATA_HOME/<app> (fallback ~/.local/share/<app>), mode 0700 when created.
std::string DataDir(const std::string& app = "vornix");
// $XDG_RUNTIME_DIR/<app>, always mode 0700. Without XDG_RUNTIME_DIR a private
// folder under the temp folder is made with mkdtemp once per process and app.
std::string RuntimeDir(const std::string& app = "vornix");

// The user's home folder ($HOME, else the password database).
std::string HomeDir();
// $XDG_DATA_HOME or ~/.local/share (not created).
std::string UserDataHome();
// Creates a folder and any missing parents with the given mode for the new ones.
bool MakeDirs(const std::string& path, unsigned mode = 0700);

}  // namespace platform
