#pragma once
// Reading a small file whole, as the settings stores (INI files and the
// registry stand-in) do before they parse it; their counterpart for writing
// is WriteFileReplacing (replace_file.h).
#include <string>

namespace platform {

// The whole content of `path` into `out`. A file that does not exist is no
// failure: `missing` tells it and `out` stays empty. False, with the last OS
// error set, when the file exists but cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& out, bool& missing);

}  // namespace platform
