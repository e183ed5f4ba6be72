#pragma once
// Number, money and date formats that never consult the C locale: every
// conversion takes a TFormatSettings, by default the program-wide one that
// start-up fixes once (the parking program sets Brazilian formats).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/currency.h"
#include "rtl/datetime.h"

namespace rtl {

struct TFormatSettings {
    std::string CurrencyString = "$";
    // Placement of the symbol: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
    uint8_t CurrencyFormat = 0;
    // Negative amounts, the classic sixteen layouts: 0 "($1)", 1 "-$1",
    // 2 "$-1", 3 "$1-", 4 "(1$)", 5 "-1$", 6 "1-$", 7 "1$-", 8 "-1 $",
    // 9 "-$ 1", 10 "1 $-", 11 "$ 1-", 12 "$ -1", 13 "1- $", 14 "($ 1)",
    // 15 "(1 $)".
    uint8_t NegCurrFormat = 1;
    char ThousandSeparator = ',';
    char DecimalSeparator = '.';
    uint8_t CurrencyDecimals = 2;
    char DateSeparator = '/';
    std::string ShortDateFormat = "mm/dd/yyyy";
    std::string LongDateFormat = "dddd, mmmm d, yyyy";
    char TimeSeparator = ':';
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::string ShortTimeFormat = "hh:nn";
    std::string LongTimeFormat = "hh:nn:ss";
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                               "July",    "August",   "September", "October", "November", "December"};
    // Sunday first.
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
};

// The program-wide settings: fixed once at start-up, before anything is
// converted, and only read afterwards.
TFormatSettings& FormatSettings();

// "%[-][width][.decimals]m": the amount with the currency symbol, thousands
// separators and `decimals` places (CurrencyDecimals when omitted), padded
// with blanks to `width` (on the right with "-"). Rounding to the places
// shown is half away from zero, as every text format does. EConvertError for
// a specifier that is not of this form.
std::string FormatMoney(std::string_view format, Currency v, const TFormatSettings& fs = FormatSettings());

// Picture formats of the "#,##0.00" kind: "0" a digit always shown, "#" a
// digit shown when significant, "," anywhere among the digits turns on
// thousands grouping, "." the decimal point, quoted text and other
// characters copied; up to three sections "positive;negative;zero". The
// value rounds half away from zero to the decimals shown.
std::string FormatCurr(std::string_view format, Currency v, const TFormatSettings& fs = FormatSettings());
std::string FormatFloat(std::string_view format, double v, const TFormatSettings& fs = FormatSettings());
std::string FormatInt(std::string_view format, int64_t v, const TFormatSettings& fs = FormatSettings());

// Shortest exact money text (up to four decimals, no symbol, no grouping).
std::string CurrToStr(Currency v, const TFormatSettings& fs = FormatSettings());
bool TryStrToCurr(std::string_view s, Currency& out, const TFormatSettings& fs = FormatSettings());
Currency StrToCurr(std::string_view s, const TFormatSettings& fs = FormatSettings());  // EConvertError

// Fifteen significant digits; fixed notation for exponents -5..14, else
// "1,5E20"-style scientific.
std::string FloatToStr(double v, const TFormatSettings& fs = FormatSettings());
// Blanks around, sign, digits with the decimal separator, optional exponent;
// no thousands separators.
bool TryStrToFloat(std::string_view s, double& out, const TFormatSettings& fs = FormatSettings());
double StrToFloat(std::string_view s, const TFormatSettings& fs = FormatSettings());  // EConvertError

// Date and time pictures: d dd ddd dddd, m mm mmm mmmm (minutes right after
// an hour), yy yyyy, h hh, n nn, s ss, z zzz, "/" and ":" the separators,
// quoted text copied; letters in either case.
std::string FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& fs = FormatSettings());
std::string DateToStr(TDateTime dt, const TFormatSettings& fs = FormatSettings());
std::string TimeToStr(TDateTime dt, const TFormatSettings& fs = FormatSettings());
// The date, and the long time after a blank when there is a time of day.
std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs = FormatSettings());

// Day, month and year in the order of ShortDateFormat, split by
// DateSeparator; a missing year is the current one and a year below 100 is
// taken in the current century.
bool TryStrToDate(std::string_view s, TDateTime& out, const TFormatSettings& fs = FormatSettings());
TDateTime StrToDate(std::string_view s, const TFormatSettings& fs = FormatSettings());  // EConvertError
// Hours and minutes, optionally seconds, split by TimeSeparator.
bool TryStrToTime(std::string_view s, TDateTime& out, const TFormatSettings& fs = FormatSettings());
TDateTime StrToTime(std::string_view s, const TFormatSettings& fs = FormatSettings());  // EConvertError
// A date, optionally followed by a blank and a time.
bool TryStrToDateTime(std::string_view s, TDateTime& out, const TFormatSettings& fs = FormatSettings());

}  // namespace rtl
