#pragma once
// List files: the paths a caller hands over in one file, one per line (the
// context-menu extension writes them when several items are selected).
#include <string>
#include <string_view>
#include <vector>

namespace vornix {

// The lines of a list file's bytes: UTF-8 when the bytes are valid UTF-8,
// else Windows-1252 (lists written on the old platform); a UTF-8 byte-order
// mark is dropped; lines end at CR LF, LF or CR, and a final line break
// makes no empty last line. Lines are returned as written.
std::vector<std::string> ListFileLines(std::string_view Bytes);

// The lines of the list file at Path. Throws rtl::Exception naming the file
// when it cannot be read.
std::vector<std::string> ReadListFile(const std::string& Path);

// True when Path lies directly in our runtime folder ($XDG_RUNTIME_DIR/vornix),
// the only place list files that we may delete after use are written to.
bool IsRuntimeListFile(const std::string& Path);

}  // namespace vornix
