/*
 * Converts dates between local, UTC and Unix time, shifts them by months, and reads and writes
 * octal number fields. The zone conversions go through whole Unix seconds and then put the
 * milliseconds back. No function keeps state, so calls may come in any order.
 */
#include "archiver/engine/component/arc_time.h"

#include <algorithm>
#include <ctime>

namespace vornix {

bool IsLeapYear(rtl::Integer year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

rtl::TDateTime IncMonth(rtl::Integer months, rtl::TDateTime date) {
    const rtl::TDateParts p = rtl::DecodeDateTime(date);
    // Counts months from year 0, so one division handles year changes: 31 January 2023 plus 1
    // gives 24277, which is year 2023, month 2, and the day is cut to 28.
    const int64_t total = int64_t(p.Year) * 12 + (p.Month - 1) + months;
    int year = int(total / 12);
    int month = int(total % 12) + 1;
    // C++ division truncates toward zero, so a negative total leaves a remainder down to -11:
    // total -1 gives month 0, which becomes month 12 of year -1.
    if (month <= 0) {
        month += 12;
        --year;
    }
    const int day = std::min(p.Day, rtl::DaysInMonth(year, month));
    auto d = rtl::TryEncodeDate(year, month, day);
    if (!d) return date;
    // The time of day is the fraction's distance from midnight, also for
    // dates before 1899 where the value is negative.
    const double dayPart = date.Value >= 0 ? date.Value - double(int64_t(date.Value))
                                           : double(int64_t(date.Value)) - date.Value;
    return rtl::TDateTime(d->Value >= 0 ? d->Value + dayPart : d->Value - dayPart);
}

bool IsDaylightTime(rtl::TDateTime date) { return rtl::IsLocalDaylightTime(date); }

namespace {

// Gives only the milliseconds as part of a day: 500 ms is 500 / 86,400,000.
double Fraction(rtl::TDateTime date) {
    const rtl::TDateParts p = rtl::DecodeDateTime(date);
    return p.MilliSecond / (rtl::kSecondsPerDay * 1000.0);
}

}  // namespace

rtl::TDateTime LocalToUtc(rtl::TDateTime date) {
    const rtl::TDateTime utc = rtl::UnixToUtcDateTime(rtl::LocalDateTimeToUnix(date));
    return rtl::TDateTime(utc.Value + Fraction(date));
}

rtl::TDateTime UtcToLocal(rtl::TDateTime date) {
    const rtl::TDateTime local = rtl::UnixToLocalDateTime(rtl::UtcDateTimeToUnix(date));
    return rtl::TDateTime(local.Value + Fraction(date));
}

rtl::Int64 DateTimeToUnixTime(rtl::TDateTime date) { return rtl::LocalDateTimeToUnix(date); }

rtl::TDateTime UnixTimeToDateTime(rtl::Int64 seconds) {
    if (seconds == 0) return rtl::EncodeDateTime(1980, 1, 1, 0, 1, 0);
    return rtl::UnixToLocalDateTime(seconds);
}

rtl::Integer OctalToInt(std::string_view s) {
    // Unsigned, so too many digits wrap instead of overflowing a signed integer.
    uint32_t v = 0;
    for (char c : s)
        if (c >= '0' && c <= '7') v = v * 8 + uint32_t(c - '0');
    return rtl::Integer(v);
}

void IntToOctalField(uint64_t value, size_t width, bool nulEnd, char* buffer) {
    if (width == 0) return;
    for (size_t i = 0; i < width; ++i) buffer[i] = '0';
    buffer[width - 1] = nulEnd ? '\0' : ' ';
    // Writes the lowest digit first, moving left from the end byte: 420 with width 8 and `nulEnd`
    // gives 0000644 and a zero byte.
    for (size_t i = width - 1; i > 0 && value != 0; --i) {
        buffer[i - 1] = char('0' + (value & 7));
        value >>= 3;
    }
}

}  // namespace vornix
