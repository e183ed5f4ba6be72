#pragma once
// OEM code pages of stored names: archives written by DOS-era tools and by
// Windows programs without a UTF-8 flag hold their names in the OEM code page
// (850 on the Western European systems the suite comes from, 437 on US ones).
// Names are converted to UTF-8 when read and back when stored.
#include <string>
#include <string_view>

namespace vornix {

// The code page stored names are taken to be in: 850 (default) or 437.
// Returns false (and keeps the current one) for any other value.
bool SetOemCodePage(int codePage);
int OemCodePage();

// OEM bytes to UTF-8. Bytes below 0x80 are ASCII in both pages.
std::string OemToUtf8(std::string_view oem, int codePage);
inline std::string OemToUtf8(std::string_view oem) { return OemToUtf8(oem, OemCodePage()); }

// UTF-8 to OEM bytes. A character the page lacks, or a byte that is not
// valid UTF-8, becomes '?'.
std::string Utf8ToOem(std::string_view utf8, int codePage);
inline std::string Utf8ToOem(std::string_view utf8) { return Utf8ToOem(utf8, OemCodePage()); }

}  // namespace vornix
