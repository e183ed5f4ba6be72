#pragma once
// Folders that can be entered, and starting programs and documents.
#include <cstdint>
#include <string>

namespace vornix {

// True when the place that holds `path` can be reached: the nearest existing
// folder on the way up from `path` is a folder we may enter. Linux has no
// drive letters; this answers "is the disk there" for callers about to show
// a folder browser or write to a removable disk. Nothing changes the
// current folder.
bool DriveAccessible(const std::string& path);
// True when `path` itself is a folder we may enter.
bool FolderAccessible(const std::string& path);

// Starts `fileName`:
// - a program (an executable path, or a name found on PATH) with the
//   arguments SplitCommandLine(parameters), in `directory` when not empty;
// - anything else (a document, a folder, an address), and every start with
//   the verb "explore", through xdg-open.
// Nothing goes through a shell. Without `wait` the result is whether the
// start succeeded and `code` its errno (0 on success). With `wait` it then
// polls the process every 100 ms, pumping Qt events between polls so the
// window stays responsive, and `code` receives the exit code (128 + the
// signal when a signal ended it); the result is whether it could be read.
// `showCmd` is kept for the callers' sake; Linux programs choose their own
// window state.
bool ShellExecuteWait(const std::string& verb, const std::string& fileName, const std::string& parameters,
                      uint32_t& code, bool wait, uint16_t showCmd, const std::string& directory);

}  // namespace vornix
