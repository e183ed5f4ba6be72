#pragma once
// Names shown on a terminal, in a log or in a window title.
#include <string>
#include <string_view>

namespace vornix {

// A name as a terminal or a log may show it: tab, line feed and carriage
// return as \t, \n and \r, every other control character (C0, DEL and
// the C1 range) as \xNN or \u00NN, so a name read from an archive can never
// move the cursor, retitle the window or start an escape sequence. Bytes
// that are not UTF-8 are shown as \xNN too.
std::string EscapeControlChars(std::string_view name);

}  // namespace vornix
