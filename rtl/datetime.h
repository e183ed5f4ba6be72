#pragma once
// TDateTime: days since 1899-12-30 with the time of day as the fraction, the
// way dates are stored and compared throughout the suite.
#include <cstdint>
#include <functional>
#include <optional>

namespace rtl {

struct TDateTime {
    double Value = 0.0;
    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double v) : Value(v) {}
    constexpr auto operator<=>(const TDateTime&) const = default;
};

struct TDateParts {
    int Year = 0, Month = 0, Day = 0;
    int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

constexpr double kSecondsPerDay = 86400.0;
// 1970-01-01 as a TDateTime.
constexpr double kUnixEpochDays = 25569.0;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// False (and no value) for a date outside 1..9999 or an impossible day.
std::optional<TDateTime> TryEncodeDate(int year, int month, int day);
std::optional<TDateTime> TryEncodeTime(int hour, int minute, int second, int ms);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms = 0);
TDateParts DecodeDateTime(TDateTime dt);

// Local wall-clock time now (honours TZ), or what the installed clock says.
TDateTime Now();
// Today: Now() without the time of day.
TDateTime Date();
// 1 Sunday .. 7 Saturday.
int DayOfWeek(TDateTime dt);

// Test seam: a clock that Now() and Date() read instead of the system's, so
// tests fix the date and time. Returns the previous one; an empty function
// restores the system clock.
using ClockFunction = std::function<TDateTime()>;
ClockFunction SetClockForTesting(ClockFunction clock);

// Unix seconds (UTC instants) to and from local wall-clock TDateTime, through
// the C library so TZ and daylight saving are honoured.
TDateTime UnixToLocalDateTime(int64_t unixSeconds);
int64_t LocalDateTimeToUnix(TDateTime local);
// Whether daylight saving is in force at a local wall-clock time (false where
// the zone has none or the time cannot be resolved).
bool IsLocalDaylightTime(TDateTime local);

// The local zone looked up once (TZ and the zone file) for work that converts
// many times, such as stamping every file of an extraction: conversions
// through it read no file. The C library holds one loaded zone per process,
// so a TZ change takes effect at the next TLocalZone made (the next run).
// Local to Unix is Python's fold=0 rule: a wall-clock time that occurs twice
// gives the earlier instant; one skipped by a change gives the instant with
// the offset in force before the change (02:30 in a spring-forward gap
// becomes 03:30 daylight time).
class TLocalZone {
public:
    TLocalZone();
    TDateTime UnixToLocal(int64_t unixSeconds) const;
    int64_t LocalToUnix(TDateTime local) const;

private:
    // Seconds east of UTC at the instant `unixSeconds`.
    static int64_t OffsetAt(int64_t unixSeconds);
};

// The same without a time zone: the TDateTime is UTC wall-clock.
TDateTime UnixToUtcDateTime(int64_t unixSeconds);
int64_t UtcDateTimeToUnix(TDateTime utc);

// DOS packed date (high word) and time (low word, 2-second steps) of a
// wall-clock TDateTime; years outside 1980..2107 are clamped to the range ends.
uint32_t DateTimeToDos(TDateTime dt);
// None for a packed value whose date or time is impossible.
std::optional<TDateTime> DosToDateTime(uint32_t dos);

}  // namespace rtl
