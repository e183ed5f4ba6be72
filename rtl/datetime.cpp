/*
 * Converts between calendar fields, Unix seconds, DOS timestamps and a day count whose whole part
 * counts from 1899-12-30 and whose fraction is the time of day. Most conversions go through struct
 * tm and the encode and decode pair, which rest on DayNumber and its inverse. The free local-time
 * functions reload the zone on each call, while TLocalZone loads it once on construction and then
 * works from offsets. An installed clock replaces the system time in Now, and so in Date.
 */
#include "rtl/datetime.h"

#include <cmath>
#include <ctime>
#include <sys/time.h>

namespace rtl {

namespace {

// Days from 0001-01-01 (proleptic Gregorian) to 1899-12-30.
constexpr int64_t kEpochDayNumber = 693593;

int64_t DayNumber(int y, int m, int d) {
    // Days since 0001-01-01 for a valid date.
    static const int cum[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    int64_t yy = y - 1;
    // For 1899-12-30, yy is 1898: 692770 + 474 - 18 + 4 + 334 + 29 = 693593, which is
    // kEpochDayNumber.
    int64_t n = yy * 365 + yy / 4 - yy / 100 + yy / 400 + cum[m - 1] + (d - 1);
    if (m > 2 && IsLeapYear(y)) ++n;
    return n;
}

void FromDayNumber(int64_t n, int& y, int& m, int& d) {
    // Inverse of DayNumber via 400/100/4/1-year cycles.
    int64_t y400 = n / 146097;
    n %= 146097;
    int64_t y100 = n / 36524;
    // The last day of a 400-year cycle divides out to a fifth century, as 146096 / 36524 = 4, so
    // it is held in the fourth. The cap on y1 does the same for the last day of a leap year;
    // without them, 31 December would land in the following year.
    if (y100 == 4) y100 = 3;
    n -= y100 * 36524;
    int64_t y4 = n / 1461;
    n %= 1461;
    int64_t y1 = n / 365;
    if (y1 == 4) y1 = 3;
    n -= y1 * 365;
    y = int(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
    m = 1;
    while (n >= DaysInMonth(y, m)) {
        n -= DaysInMonth(y, m);
        ++m;
    }
    d = int(n) + 1;
}

// A leap second, 60, is lowered to 59, because TryEncodeTime would refuse it and the whole result
// would become 0.
TDateTime FromTm(const struct tm& t) {
    return EncodeDateTime(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                          t.tm_sec > 59 ? 59 : t.tm_sec);
}

struct tm ToTm(TDateTime dt) {
    TDateParts p = DecodeDateTime(dt);
    struct tm t {};
    t.tm_year = p.Year - 1900;
    t.tm_mon = p.Month - 1;
    t.tm_mday = p.Day;
    t.tm_hour = p.Hour;
    t.tm_min = p.Minute;
    t.tm_sec = p.Second;
    // Negative means unknown, which leaves it to mktime to work out whether daylight time applies.
    // Milliseconds have no place in struct tm and are dropped.
    t.tm_isdst = -1;
    return t;
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

std::optional<TDateTime> TryEncodeDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return std::nullopt;
    return TDateTime(double(DayNumber(year, month, day) - kEpochDayNumber));
}

std::optional<TDateTime> TryEncodeTime(int hour, int minute, int second, int ms) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0 || ms > 999)
        return std::nullopt;
    // The time as a fraction of a day: 18:00 is 64800000 / 86400000 = 0.75.
    return TDateTime((hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + ms) / (kSecondsPerDay * 1000.0));
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms) {
    auto d = TryEncodeDate(year, month, day);
    auto t = TryEncodeTime(hour, minute, second, ms);
    // Invalid fields give 0, the same value as midnight on 1899-12-30. Callers that must tell the
    // two apart need the TryEncode functions.
    if (!d || !t) return TDateTime(0.0);
    // Before 1899-12-30 the day count is negative while the fraction still
    // counts forward from midnight, so the time is subtracted from the magnitude.
    return TDateTime(d->Value >= 0 ? d->Value + t->Value : d->Value - t->Value);
}

TDateParts DecodeDateTime(TDateTime dt) {
    TDateParts p;
    double v = dt.Value;
    // The whole part is the day and the fraction's magnitude the time, on both sides of the epoch:
    // -1.25 is day -1 at 0.25, so 1899-12-29 06:00.
    double days = std::trunc(v);
    double frac = std::fabs(v - days);
    int64_t msOfDay = int64_t(std::llround(frac * kSecondsPerDay * 1000.0));
    if (msOfDay >= 86400000) {
        msOfDay -= 86400000;
        days += v >= 0 ? 1 : -1;
    }
    FromDayNumber(int64_t(days) + kEpochDayNumber, p.Year, p.Month, p.Day);
    p.Hour = int(msOfDay / 3600000);
    p.Minute = int(msOfDay / 60000 % 60);
    p.Second = int(msOfDay / 1000 % 60);
    p.MilliSecond = int(msOfDay % 1000);
    return p;
}

namespace {
// A static inside the function is built on first use, so the clock is ready even for code that
// runs during static initialization.
ClockFunction& InstalledClock() {
    static ClockFunction clock;
    return clock;
}
}  // namespace

// Hands back the earlier clock so a test can restore it; an empty function brings back the system
// time.
ClockFunction SetClockForTesting(ClockFunction clock) {
    ClockFunction previous = std::move(InstalledClock());
    InstalledClock() = std::move(clock);
    return previous;
}

TDateTime Date() { return TDateTime(std::trunc(Now().Value)); }

int DayOfWeek(TDateTime dt) {
    // Day 0, 1899-12-30, was a Saturday.
    const int64_t day = int64_t(std::trunc(dt.Value));
    // Gives 1 for Sunday to 7 for Saturday. Adding 7 keeps days before the epoch out of negative
    // remainders: day 0 gives (-1 + 7) % 7 + 1 = 7, and day 2, 1900-01-01, gives 2, a Monday.
    return int(((day - 1) % 7 + 7) % 7) + 1;
}

TDateTime Now() {
    if (const ClockFunction& clock = InstalledClock()) return clock();
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    TDateTime local = UnixToLocalDateTime(tv.tv_sec);
    // The conversion from Unix time has whole seconds only, so the milliseconds are added here;
    // anything finer is cut off.
    return TDateTime(local.Value + (tv.tv_usec / 1000) / (kSecondsPerDay * 1000.0));
}

TDateTime UnixToLocalDateTime(int64_t unixSeconds) {
    // tzset() on every call: the C library's reentrant calls do not promise to
    // notice a changed TZ, and the tests switch zones.
    tzset();
    time_t t = time_t(unixSeconds);
    struct tm tmv {};
    if (!localtime_r(&t, &tmv)) return TDateTime(0.0);
    return FromTm(tmv);
}

int64_t LocalDateTimeToUnix(TDateTime local) {
    tzset();
    struct tm t = ToTm(local);
    return int64_t(mktime(&t));
}

bool IsLocalDaylightTime(TDateTime local) {
    tzset();
    struct tm t = ToTm(local);
    // -1 is also a valid instant, one second before 1970 UTC, so it counts as failure only if
    // mktime left tm_isdst undecided.
    if (mktime(&t) == time_t(-1) && t.tm_isdst < 0) return false;
    return t.tm_isdst > 0;
}

TLocalZone::TLocalZone() { tzset(); }

int64_t TLocalZone::OffsetAt(int64_t unixSeconds) {
    // localtime_r keeps to the zone already loaded: it does not look at the
    // zone file again as tzset() and mktime() do.
    time_t t = time_t(unixSeconds);
    struct tm tmv {};
    if (!localtime_r(&t, &tmv)) return 0;
    // Seconds east of UTC, so a zone three hours behind gives -10800.
    return int64_t(tmv.tm_gmtoff);
}

TDateTime TLocalZone::UnixToLocal(int64_t unixSeconds) const {
    time_t t = time_t(unixSeconds);
    struct tm tmv {};
    if (!localtime_r(&t, &tmv)) return TDateTime(0.0);
    return FromTm(tmv);
}

int64_t TLocalZone::LocalToUnix(TDateTime local) const {
    // The wall-clock time read as UTC, then corrected by the offset in force
    // a day before and a day after: zones change offset at most once within
    // such a span.
    const int64_t wall = UtcDateTimeToUnix(local);
    const int64_t before = OffsetAt(wall - 86400);
    const int64_t after = OffsetAt(wall + 86400);
    const int64_t early = wall - before;
    // Where clocks go back and a time occurs twice, the old offset still fits, so the first
    // occurrence is returned.
    if (before == after || OffsetAt(early) == before) return early;
    const int64_t late = wall - after;
    // Reached when the old offset does not fit: the time lies after the change, or was skipped by
    // it. If 00:00 jumps to 01:00, neither offset fits 00:30, and the old one yields the instant
    // shown as 01:30.
    if (OffsetAt(late) == after) return late;
    return early;  // skipped by the change
}

TDateTime UnixToUtcDateTime(int64_t unixSeconds) {
    time_t t = time_t(unixSeconds);
    struct tm tmv {};
    if (!gmtime_r(&t, &tmv)) return TDateTime(0.0);
    return FromTm(tmv);
}

// timegm is the UTC counterpart of mktime, so no zone offset is applied.
int64_t UtcDateTimeToUnix(TDateTime utc) {
    struct tm t = ToTm(utc);
    return int64_t(timegm(&t));
}

uint32_t DateTimeToDos(TDateTime dt) {
    TDateParts p = DecodeDateTime(dt);
    // Seven bits of year cover 1980 to 2107. Earlier dates become 1980-01-01 00:00:00, later ones
    // 2107-12-31 23:59:58, with 29 standing for 58 seconds.
    if (p.Year < 1980) return (0u << 25) | (1u << 21) | (1u << 16);
    if (p.Year > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    // Seconds are stored halved to fit five bits, so 37 is kept as 18 and reads back as 36.
    return uint32_t(p.Year - 1980) << 25 | uint32_t(p.Month) << 21 | uint32_t(p.Day) << 16 |
           uint32_t(p.Hour) << 11 | uint32_t(p.Minute) << 5 | uint32_t(p.Second / 2);
}

std::optional<TDateTime> DosToDateTime(uint32_t dos) {
    int year = int((dos >> 25) & 0x7F) + 1980;
    int month = int((dos >> 21) & 0x0F);
    int day = int((dos >> 16) & 0x1F);
    int hour = int((dos >> 11) & 0x1F);
    int minute = int((dos >> 5) & 0x3F);
    int second = int(dos & 0x1F) * 2;
    // The bit fields can hold impossible values, such as month 0, hour 31 or second 62. The
    // TryEncode functions reject them, so a stamp of 0 gives no date.
    auto d = TryEncodeDate(year, month, day);
    auto t = TryEncodeTime(hour, minute, second, 0);
    if (!d || !t) return std::nullopt;
    // Plain addition is enough here, as dates from 1980 on have a positive day count.
    return TDateTime(d->Value + t->Value);
}

}  // namespace rtl
