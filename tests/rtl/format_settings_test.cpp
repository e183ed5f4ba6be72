/*
 * Checks the conversions between values and text, in which picture strings and a TFormatSettings
 * decide the layout. All tests use one Brazilian set of settings, with a comma for decimals and
 * the day before the month. Most checks are tables of input and expected text, together with lists
 * of input that must be refused. FixedClock replaces the clock behind Now and Date where the
 * result depends on the current year.
 */
#include "rtl/format_settings.h"

#include <gtest/gtest.h>

#include "rtl/exceptions.h"

using namespace rtl;

namespace {

// Only the short names are Portuguese. The long ones keep their defaults, which is why a later
// check expects "Tuesday March". The day names start on Sunday.
TFormatSettings Brazilian() {
    TFormatSettings fs;
    fs.CurrencyString = "R$ ";
    fs.ThousandSeparator = '.';
    fs.DecimalSeparator = ',';
    fs.ShortDateFormat = "dd/mm/yyyy";
    fs.ShortTimeFormat = "HH:MM";
    fs.LongTimeFormat = "hh:nn:ss";
    fs.ShortMonthNames = {"Jan", "Fev", "Mar", "Abr", "Mai", "Jun", "Jul", "Ago", "Set", "Out", "Nov", "Dez"};
    fs.ShortDayNames = {"Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sab"};
    return fs;
}

class FixedClock {
public:
    // SetClockForTesting hands back the clock it replaces, and the destructor reinstates it, so
    // the change ends with the scope.
    explicit FixedClock(TDateTime t) { previous_ = SetClockForTesting([t] { return t; }); }
    ~FixedClock() { SetClockForTesting(previous_); }

private:
    ClockFunction previous_;
};

}  // namespace

TEST(FormatSettings, PicturesOfMoneyAndCounts) {
    const TFormatSettings fs = Brazilian();
    // '0' forces a digit and '#' shows one only if needed, so 0,5 under "#.##" is ",5". Semicolons
    // separate the pictures for positive, negative and zero; a negative picture brings its own
    // sign, as in "(1,23)". Raw 50 is 0,005 and rounds away from zero to 0,01, while raw -49
    // rounds to zero and loses its minus.
    struct Case {
        const char* pic;
        int64_t raw;
        const char* text;
    } money[] = {
        {"#,##0.00", 12345678900, "1.234.567,89"},
        {"#,##0.00", -12345600, "-1.234,56"},
        {"#,##0.00", 0, "0,00"},
        {"#,##0.00", 50, "0,01"},
        {"#,##0.00", -49, "0,00"},
        {"0.00;(0.00)", -12345, "(1,23)"},
        {"0.00;(0.00);'zero'", 0, "zero"},
        {"#.##", 5000, ",5"},
        {"000000", 123 * 10000, "000123"},
        {"\"R$\" #,##0.00", 15000, "R$ 1,50"},
    };
    for (const auto& c : money) EXPECT_EQ(FormatCurr(c.pic, Currency::FromRaw(c.raw), fs), c.text) << c.pic << " " << c.raw;
    // Zero gives an empty string when the picture has no '0' to force a digit.
    struct IntCase {
        const char* pic;
        int64_t v;
        const char* text;
    } ints[] = {
        {"#,###,##0", 1234567, "1.234.567"},
        {"#,###,##0", 0, "0"},
        {"###,###,###,###,##0", 123456789012LL, "123.456.789.012"},
        {"###,###,###,###", 0, ""},
        {"00000000", 42, "00000042"},
    };
    for (const auto& c : ints) EXPECT_EQ(FormatInt(c.pic, c.v, fs), c.text) << c.pic << " " << c.v;
    EXPECT_EQ(FormatFloat("#,##0.00", 2.345, fs), "2,35");  // fifteen digits first: 2.345 exactly, then away
    EXPECT_EQ(FormatFloat("0.0", -0.04, fs), "0,0");
}

TEST(FormatSettings, FloatTextBothWays) {
    const TFormatSettings fs = Brazilian();
    // Up to fifteen digits are written out, and 1e15 switches to an exponent. 0.1 + 0.2 is
    // 0.30000000000000004 in binary, which fifteen digits turn into "0,3".
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {0, "0"}, {12.5, "12,5"}, {-0.1, "-0,1"}, {1e20, "1E20"}, {1.5e-10, "1,5E-10"},
        {0.00001, "0,00001"}, {123456789012345.0, "123456789012345"}, {1e15, "1E15"}, {0.1 + 0.2, "0,3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FloatToStr(c.v, fs), c.text);
        // Only acceptance is checked, since "0,3" does not read back as exactly 0.1 + 0.2.
        double back = 0;
        EXPECT_TRUE(TryStrToFloat(c.text, back, fs)) << c.text;
    }
    double v = 0;
    EXPECT_TRUE(TryStrToFloat(" 12,5 ", v, fs));
    EXPECT_EQ(v, 12.5);
    // A dot is neither a decimal nor a thousands separator here, and 1e999 is beyond the range of
    // a double.
    for (const char* bad : {"", "12.5", "1.000,5", ",", "1e", "abc", "1,2,3", "nan", "inf", "1e999"})
        EXPECT_FALSE(TryStrToFloat(bad, v, fs)) << bad;
    EXPECT_THROW(StrToFloat("x", fs), EConvertError);
    EXPECT_EQ(StrToCurr("1,005", fs).Raw(), 10050);
    EXPECT_THROW(StrToCurr("1.005", fs), EConvertError);
}

TEST(FormatSettings, DatesAndTimes) {
    const TFormatSettings fs = Brazilian();
    const TDateTime dt = EncodeDateTime(2024, 3, 5, 9, 7, 3, 45);
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy", dt, fs), "05/03/2024");
    EXPECT_EQ(FormatDateTime("hh:nn", dt, fs), "09:07");
    EXPECT_EQ(FormatDateTime(fs.ShortTimeFormat, dt, fs), "09:07");  // "MM" after an hour is minutes
    EXPECT_EQ(FormatDateTime("d/m/yy ddd mmm dddd mmmm", dt, fs), "5/3/24 Ter Mar Tuesday March");
    EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", dt, fs), "09:07:03.045");
    // Quoted text is copied as it stands. After the year mm is the month; nn is always minutes.
    EXPECT_EQ(FormatDateTime("yyyymmdd'T'hhnn", dt, fs), "20240305T0907");
    EXPECT_EQ(DateToStr(dt, fs), "05/03/2024");
    EXPECT_EQ(DateTimeToStr(dt, fs), "05/03/2024 09:07:03");
    // At midnight the time is left out.
    EXPECT_EQ(DateTimeToStr(*TryEncodeDate(2024, 3, 5), fs), "05/03/2024");

    EXPECT_EQ(StrToDate("05/03/2024", fs).Value, TryEncodeDate(2024, 3, 5)->Value);
    EXPECT_EQ(StrToDate(" 5/3/2024 ", fs).Value, TryEncodeDate(2024, 3, 5)->Value);
    {
        // A two-digit or missing year needs a current year, so the clock is fixed in 2031: "5/3"
        // becomes 2031, while "24" still means 2024.
        FixedClock clock(EncodeDateTime(2031, 7, 1, 12, 0, 0));
        EXPECT_EQ(StrToDate("5/3/24", fs).Value, TryEncodeDate(2024, 3, 5)->Value);
        EXPECT_EQ(StrToDate("5/3", fs).Value, TryEncodeDate(2031, 3, 5)->Value);
        EXPECT_EQ(Date().Value, TryEncodeDate(2031, 7, 1)->Value);
    }
    // "1/13/2024" fails because the day comes first, which makes 13 the month. The whole text must
    // fit, so a trailing x is refused.
    for (const char* bad : {"", "31/02/2024", "05-03-2024", "5/3/2024x", "//", "1/13/2024"}) {
        TDateTime d;
        EXPECT_FALSE(TryStrToDate(bad, d, fs)) << bad;
    }
    EXPECT_THROW(StrToDate("x", fs), EConvertError);
    EXPECT_EQ(StrToTime("09:07", fs).Value, TryEncodeTime(9, 7, 0, 0)->Value);
    EXPECT_EQ(StrToTime("23:59:59", fs).Value, TryEncodeTime(23, 59, 59, 0)->Value);
    // Seconds may be left out, but minutes may not, and a colon must be followed by digits.
    for (const char* bad : {"", "24:00", "9", "9:60", "9:07:", "ab:cd"}) {
        TDateTime t;
        EXPECT_FALSE(TryStrToTime(bad, t, fs)) << bad;
    }
    TDateTime both;
    ASSERT_TRUE(TryStrToDateTime("05/03/2024 09:07", both, fs));
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", both, fs), "05/03/2024 09:07");
}

TEST(FormatSettings, ClockSeamAndWeekdays) {
    const TDateTime fixed = EncodeDateTime(2000, 2, 29, 23, 59, 0);
    {
        FixedClock clock(fixed);
        EXPECT_EQ(Now(), fixed);
    }
    EXPECT_NE(Now(), fixed);  // the system clock is back
    EXPECT_EQ(DayOfWeek(TDateTime(0)), 7);                 // 1899-12-30, a Saturday
    EXPECT_EQ(DayOfWeek(*TryEncodeDate(2024, 3, 5)), 3);   // a Tuesday
    // The day number is -36522, which leaves a remainder of -3 in C++. Counting three back from
    // Saturday's 7 gives 4.
    EXPECT_EQ(DayOfWeek(*TryEncodeDate(1800, 1, 1)), 4);   // a Wednesday, before day 0
}
