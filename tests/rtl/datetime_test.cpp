/*
 * Checks TDateTime, a count of days from 1899-12-30, in its conversions to calendar fields, packed
 * DOS stamps and Unix seconds. Expected values come from known dates, from Python and from
 * comparing TLocalZone with the free conversion functions. The local conversions depend on the TZ
 * variable, so ScopedTz sets it before they run, and a TLocalZone has to be made while the wanted
 * zone is in force.
 */
#include "rtl/datetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/test_support.h"

using namespace rtl;

namespace {

// Sets TZ for one scope and puts the old state back at its end. Each change is followed by tzset,
// which makes the C library read the variable again.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz) {
        const char* old = getenv("TZ");
        // Keeps an unset TZ apart from an empty one, so the destructor can restore either.
        had_ = old != nullptr;
        // Copied into a string, since the pointer from getenv may not survive the setenv below.
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTz() {
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
private:
    bool had_ = false;
    std::string old_;
};

// Gives the layout of the strftime pattern used in the Python script, so results compare as text.
// Milliseconds are left out.
std::string Fmt(TDateTime dt) {
    TDateParts p = DecodeDateTime(dt);
    char buf[64];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second);
    return buf;
}

}  // namespace

TEST(DateTime, EncodeDecodeKnownDays) {
    // Day 0 is 1899-12-30, so 1900-01-01 is 2 and the Unix epoch is 25569. Earlier dates count
    // below zero, down to year 1.
    struct Case { int y, m, d; double days; } cases[] = {
        {1899, 12, 30, 0}, {1900, 1, 1, 2}, {1980, 1, 1, 29221}, {2000, 2, 29, 36585},
        {1970, 1, 1, 25569}, {2100, 3, 1, 73110}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
    };
    for (auto& c : cases) {
        auto d = TryEncodeDate(c.y, c.m, c.d);
        ASSERT_TRUE(d) << c.y;
        EXPECT_DOUBLE_EQ(d->Value, c.days) << c.y << "-" << c.m << "-" << c.d;
        TDateParts p = DecodeDateTime(*d);
        EXPECT_EQ(p.Year, c.y);
        EXPECT_EQ(p.Month, c.m);
        EXPECT_EQ(p.Day, c.d);
    }
    // 1900 is divisible by 100 but not by 400, so it has no 29 February.
    EXPECT_FALSE(TryEncodeDate(1900, 2, 29));
    EXPECT_FALSE(TryEncodeDate(2023, 13, 1));
    EXPECT_FALSE(TryEncodeDate(0, 1, 1));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0));
}

TEST(DateTime, DosRoundTripAndInvalid) {
    TDateTime dt = EncodeDateTime(2024, 7, 15, 13, 45, 58);
    uint32_t dos = DateTimeToDos(dt);
    // From the top: years since 1980 (2024 gives 44), month, day, hour, minute and seconds halved
    // (58 gives 29).
    EXPECT_EQ(dos, (44u << 25) | (7u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | 29u);
    auto back = DosToDateTime(dos);
    ASSERT_TRUE(back);
    EXPECT_EQ(Fmt(*back), "2024-07-15 13:45:58");
    EXPECT_FALSE(DosToDateTime((0u << 25) | (13u << 21) | (1u << 16)));  // month 13
    EXPECT_FALSE(DosToDateTime(0));                                      // day 0
    // The upper half 0x0021 is year 0, month 1, day 1; the lower half 0x0020 is minute 1.
    EXPECT_EQ(Fmt(*DosToDateTime(0x00210020)), "1980-01-01 00:01:00");
    // Odd seconds round down to the 2-second grid.
    EXPECT_EQ(DateTimeToDos(EncodeDateTime(2024, 7, 15, 13, 45, 59)), dos);
}

// Unix instants to local wall-clock time, checked against python3 under
// several zones (half-hour offsets, southern-hemisphere DST, a DST gap day).
TEST(DateTime, UnixConversionsMatchPythonAcrossZones) {
    REQUIRE_PEER("python3");
    const char* zones[] = {"UTC", "America/Sao_Paulo", "Europe/Berlin", "Asia/Kolkata", "Australia/Lord_Howe",
                           "America/New_York"};
    // 1711846800 is 2024-03-31 01:00 UTC, the instant Berlin jumps from 02:00 to 03:00. 2147483647
    // is the last second a signed 32-bit count can hold, the next value lies beyond it, and the
    // last one is before 1970.
    const int64_t times[] = {0, 315532800, 951782400, 1711846800, 1711850400, 2147483647, 4102444800,
                             -86400 * 365};
    for (const char* tz : zones) {
        std::ostringstream script;
        script << "import time,os\nfor t in [";
        for (int64_t t : times) script << t << ",";
        script << "]:\n  print(time.strftime('%Y-%m-%d %H:%M:%S', time.localtime(t)))\n";
        // Must come before Run, so that Python inherits the zone.
        setenv("TZ", tz, 1);
        auto r = testsupport::Run({"python3", "-c", script.str()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        ScopedTz scoped(tz);
        std::istringstream lines(r.output);
        for (int64_t t : times) {
            std::string expected;
            std::getline(lines, expected);
            TDateTime local = UnixToLocalDateTime(t);
            EXPECT_EQ(Fmt(local), expected) << tz << " " << t;
            // Exact equality asks for instants that are not the second pass of a repeated hour;
            // the half-hour test of TLocalZone covers those.
            EXPECT_EQ(LocalDateTimeToUnix(local), t) << tz << " " << t;
        }
    }
    // Needed besides ScopedTz, which puts back what it found, and that was the zone set by the
    // plain setenv in the loop.
    unsetenv("TZ");
    tzset();
}

TEST(DateTime, UtcConversionsAreZoneFree) {
    // A zone 5:30 ahead, so any use of local time would show as a shift.
    ScopedTz tz("Asia/Kolkata");
    EXPECT_EQ(Fmt(UnixToUtcDateTime(0)), "1970-01-01 00:00:00");
    EXPECT_EQ(Fmt(UnixToUtcDateTime(4102444800)), "2100-01-01 00:00:00");
    // A negative count has to round down to the day before; cutting towards zero would stay on
    // 1970-01-01.
    EXPECT_EQ(Fmt(UnixToUtcDateTime(-1)), "1969-12-31 23:59:59");
    EXPECT_EQ(UtcDateTimeToUnix(EncodeDateTime(2100, 1, 1, 0, 0, 0)), 4102444800);
}

TEST(LocalZone, AgreesWithTheCLibraryAcrossTwoYearsOfHalfHours) {
    const char* zones[] = {"UTC", "America/Sao_Paulo", "Europe/Berlin", "Asia/Kolkata", "Australia/Lord_Howe",
                           "America/New_York"};
    for (const char* tz : zones) {
        ScopedTz scoped(tz);
        const TLocalZone zone;
        // Starts at 2023-01-01 UTC and runs 732 days, which covers 2023 and 2024. Half-hour steps
        // also catch Lord Howe's half-hour clock change.
        for (int64_t t = 1672531200; t < 1672531200 + 2 * 366 * 86400; t += 1800) {
            const TDateTime local = zone.UnixToLocal(t);
            ASSERT_EQ(local, UnixToLocalDateTime(t)) << tz << " " << t;
            // A wall-clock time met twice gives the earlier instant.
            const int64_t back = zone.LocalToUnix(local);
            ASSERT_LE(back, t) << tz << " " << t;
            ASSERT_EQ(zone.UnixToLocal(back), local) << tz << " " << t;
            // The second pass of a repeated hour maps back to the first. In New York on
            // 2023-11-05, 06:30 UTC shows 01:30, and so does 05:30 UTC, which is the answer. No
            // zone listed shifts by more than an hour.
            if (back != t) {
                ASSERT_GE(back, t - 3600) << tz << " " << t;
            }
        }
    }
}

TEST(LocalZone, TwiceAndSkippedWallClockTimesFollowPythonsFoldZero) {
    REQUIRE_PEER("python3");
    struct Case {
        const char* tz;
        int y, mo, d, h, mi;
    };
    // Skipped times use the offset from before the jump: 02:30 in Berlin on 31 March counts as
    // +1:00, so 01:30 UTC. Repeated times take the first pass. Lord Howe moves by 30 minutes only,
    // hence its 01:45 and 02:15, and Kolkata is the plain case.
    const Case cases[] = {
        {"Europe/Berlin", 2024, 3, 31, 2, 30},      {"Europe/Berlin", 2024, 10, 27, 2, 30},
        {"America/New_York", 2024, 3, 10, 2, 30},   {"America/New_York", 2024, 11, 3, 1, 30},
        {"Australia/Lord_Howe", 2024, 4, 7, 1, 45}, {"Australia/Lord_Howe", 2024, 10, 6, 2, 15},
        {"Asia/Kolkata", 2024, 6, 1, 12, 0},
    };
    std::ostringstream script;
    script << "from datetime import datetime\nfrom zoneinfo import ZoneInfo\n";
    for (const Case& c : cases)
        script << "print(int(datetime(" << c.y << "," << c.mo << "," << c.d << "," << c.h << "," << c.mi
               << ",tzinfo=ZoneInfo('" << c.tz << "')).timestamp()))\n";
    auto r = testsupport::Run({"python3", "-c", script.str()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(r.output);
    for (const Case& c : cases) {
        int64_t expected = 0;
        lines >> expected;
        // Only our side needs TZ here; the script names its zone in each call.
        ScopedTz scoped(c.tz);
        const TLocalZone zone;
        EXPECT_EQ(zone.LocalToUnix(EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, 0)), expected)
            << c.tz << " " << c.mo << "-" << c.d << " " << c.h << ":" << c.mi;
    }
}

TEST(LocalZone, TakesTheZoneInForceWhenMade) {
    const TDateTime noon = EncodeDateTime(2020, 1, 15, 12, 0, 0);
    int64_t utc = 0, kolkata = 0;
    {
        ScopedTz scoped("UTC");
        // The temporary is made inside the scope and so takes up UTC; the next block does the same
        // for Kolkata.
        utc = TLocalZone().LocalToUnix(noon);
    }
    {
        ScopedTz scoped("Asia/Kolkata");
        kolkata = TLocalZone().LocalToUnix(noon);
    }
    // Noon in Kolkata is 06:30 UTC, five and a half hours before noon UTC.
    EXPECT_EQ(utc - kolkata, 5 * 3600 + 1800);
}
