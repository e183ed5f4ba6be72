#pragma once
// Brazilian number, money and date conventions of the parking program: the
// start-up routine that fixes them, the business date, and the helpers that
// read what the operator types.
#include <array>
#include <string>
#include <string_view>

#include "rtl/currency.h"
#include "rtl/datetime.h"

namespace suite {

// The date (no time of day) on which the program started; "today" for the
// records of the whole run. It does not change at midnight.
rtl::TDateTime BusinessDate();

// Sets BusinessDate and the program-wide formats (rtl::FormatSettings()):
// "R$ ", "." thousands, "," decimals, two currency decimals, "dd/mm/yyyy",
// "HH:MM", 24-hour clock, Portuguese month and day names. Called once at
// start-up, before any setting is read.
void SetRegionalFormats();

extern const std::array<std::string, 12> kLongMonthNames;

// value × 10^places, one added when the fraction is at least 0.4999999,
// truncated toward zero and divided back: negatives lose their fraction
// toward zero. A value that the scaling would overflow comes back unchanged.
double RoundToDecimals(int places, double value);

// The text's amount ("," for decimals) rounded straight to whole cents, ties
// to even; EConvertError for a text that is not a number.
rtl::Currency StrToMoney(std::string_view text);

// Reads `text` as a number ("F"), money ("C"), integer ("I") or date ("D")
// and writes it back in the program's format; "." and "," both count as the
// decimal point for "F" and "C". False for an empty text, and for one that
// does not convert, which then becomes `fallback`.
bool NormalizeInput(std::string& text, const std::string& fallback, std::string_view kind);

}  // namespace suite
