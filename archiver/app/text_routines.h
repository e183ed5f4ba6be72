#pragma once
// Text and number routines the workbench's forms and the automation share.
// Qt-free, so the fuzz build can take them.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "rtl/datetime.h"
#include "rtl/strings.h"
#include "ui/escaped_text.h"

namespace vornix {

// The separators numbers are shown with.
struct NumberSeparators {
    std::string Decimal = ".";
    std::string Thousands = ",";
};

// The user's separators, from the C locale's numeric category (a Qt
// application sets it from the environment when it starts).
NumberSeparators UserSeparators();

// Formats `value` with a float pattern of '#', '0', ',' and '.': '0' is a
// digit always shown, '#' one shown when significant; a ',' anywhere before
// the point groups the integer part by thousands. Trailing optional decimals
// that are zero are dropped, and the point with them.
std::string FormatFloatPattern(std::string_view pattern, double value, const NumberSeparators& seps);

// The value read as a floating-point number and formatted with `format`;
// `fallback` when the reading or the formatting fails.
std::string FormatVariantFloat(std::string_view format, double value, std::string_view fallback);
std::string FormatVariantFloat(std::string_view format, std::string_view value, std::string_view fallback);

// Text with every occurrence of subText removed until none is left; an empty
// subText leaves text unchanged.
std::string DeleteAllOccurrences(std::string_view subText, std::string_view text);
// The trimmed text padded on the left with "0" to `width` characters; text
// unchanged (untrimmed) when the trimmed one is already as wide.
std::string PadWithZeros(std::string_view text, int width);
// Text repeated `count` times ("" for count 0 or less).
std::string RepeatText(std::string_view text, int count);
// Every "." removed, then read with the given decimal separator; 0 on failure.
double TextToFloatOrZero(std::string_view text, const NumberSeparators& seps);
double TextToFloatOrZero(std::string_view text);

// Clears `lines` and adds the lines of `bytes`: CR LF is one break, every
// other CR or LF a break of its own; text after the last break is the last
// line.
void StreamToLines(rtl::TStrings& lines, std::string_view bytes);

// "1023 bytes", "1,5 Kb", "1 Mb", "2,25 Gb" in the given separators.
std::string FormatByteSize(int64_t size, const NumberSeparators& seps);
std::string FormatByteSize(int64_t size);
// The count with thousands separators ("1.234.567").
std::string FormatByteCount(int64_t count, const NumberSeparators& seps);
std::string FormatByteCount(int64_t count);

// A file time (UTC seconds and nanoseconds since 1970) as a local date-time.
rtl::TDateTime FileTimeToLocalDateTime(const struct timespec& fileTime);

// Shortens a path by replacing leading folders with ".../" until
// `textWidth(result)` is at most maxWidth (a drive prefix of Windows-style
// input goes when the folders are used up; the file name always stays).
std::string ShortenPathToWidth(const std::string& fileName, const std::function<int(const std::string&)>& textWidth,
                               int maxWidth);

// The first three letters of the extension (upper case) are those of an
// archive type we know.
bool IsArchiveExtension(std::string_view path);
// File-name and folder part of a path that may use '/' or '\' as separator;
// the folder keeps its trailing separator, given with '/' when the input
// held one.
std::string ExtractFileNameAnySep(std::string_view path);
std::string ExtractFilePathAnySep(std::string_view path);
// A path made relative for storing in an archive: drive letters and the
// server and share of network paths go, a leading separator goes, and '\'
// becomes '/'.
std::string PathWithoutDrive(std::string_view path);

}  // namespace vornix
