#pragma once
// Date and time conversions of the tar, gzip and lister code: Unix times,
// daylight saving, months, and the octal number fields of tar headers.
// Local time follows the C library's zone rules (TZ honoured), so dates on
// either side of a daylight-saving change and dates after 2100 or before
// 1970 convert correctly.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rtl/datetime.h"
#include "rtl/types.h"

namespace vornix {

// Divisible by 4 and (not by 100 or by 400).
bool IsLeapYear(rtl::Integer year);
// Adds `months` (may be negative), moving across years and clamping the day
// to the new month's length; the time of day is kept.
rtl::TDateTime IncMonth(rtl::Integer months, rtl::TDateTime date);
// Whether daylight saving time is in force at the local wall-clock `date`.
bool IsDaylightTime(rtl::TDateTime date);
// Local wall-clock time <-> UTC wall-clock time.
rtl::TDateTime LocalToUtc(rtl::TDateTime date);
rtl::TDateTime UtcToLocal(rtl::TDateTime date);
// Seconds since 1970-01-01 00:00 UTC of a local time.
rtl::Int64 DateTimeToUnixTime(rtl::TDateTime date);
// The local time of Unix `seconds`; 0 is taken as "no date" and gives
// 1980-01-01 00:01:00, the floor of DOS dates.
rtl::TDateTime UnixTimeToDateTime(rtl::Int64 seconds);

// The value of the octal digits of `s`; every other character is skipped.
rtl::Integer OctalToInt(std::string_view s);
// Fills `width` bytes of `buffer` with '0', ends them with a space (a zero
// byte with `nulEnd`) and writes `value` in octal right-aligned before the
// end. Digits that do not fit are dropped from the left.
void IntToOctalField(uint64_t value, size_t width, bool nulEnd, char* buffer);

}  // namespace vornix
