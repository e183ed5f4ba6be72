#pragma once
// Temporary files and folders. Names follow our one pattern ("kqv" + unique
// part + ".tmp") so leftovers are recognisable.
#include <string>

namespace platform {

// $TMPDIR when set to an absolute path, else /tmp.
std::string DefaultTempFolder();

// Creates a new empty file (mode 0600) in `folder` and returns an open
// read/write descriptor, its name in `path`. -1 and the last OS error on failure.
int CreateTempFile(const std::string& folder, std::string& path);

// Creates a new private folder (mode 0700) inside `parent`; "" on failure.
std::string CreateTempFolder(const std::string& parent);

}  // namespace platform
