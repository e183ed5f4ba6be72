#pragma once
// OEM code pages of stored names: archives written by DOS-era tools and by
// Windows programs without a UTF-8 flag hold their names in the OEM code page
// (850 on the Western European systems the suite comes from, 437 on US ones).
// Names are converted to UTF-8 when read and back when stored.
#include <string>
#include <string_view>

namespace vornix {

// The code page a new component takes its stored names to be in: 850 (the
// default) or 437. Each component copies it when it is created and keeps its
// own (TZipCommon::OemCodePage), so changing the default never changes the
// names of an operation already under way. Returns false (and keeps the
// current one) for any other value.
bool IsOemCodePage(int codePage);
bool SetDefaultOemCodePage(int codePage);
int DefaultOemCodePage();

// OEM bytes to UTF-8. Bytes below 0x80 are ASCII in both pages.
std::string OemToUtf8(std::string_view oem, int codePage);

// UTF-8 to OEM bytes. A character the page lacks, or a byte that is not
// valid UTF-8, becomes '?'.
std::string Utf8ToOem(std::string_view utf8, int codePage);

}  // namespace vornix
