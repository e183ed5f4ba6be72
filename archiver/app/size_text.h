#pragma once
// The split sizes the part-size boxes and the backup scripts give as text.
// Qt-free, so the fuzz build can take it.
#include <cstdint>
#include <string>

namespace vornix {

// The split size in bytes of a preset text or of a number followed by
// " bytes", " KB" or " MB"; 0 for anything else.
int64_t ParseSizeText(const std::string& Text);

}  // namespace vornix
