/*
 * Sets the Brazilian formats in the shared format settings, keeps the business date, and converts
 * typed numbers and dates. NormalizeInput parses and prints with those shared settings, so
 * SetRegionalFormats has to run before it for Brazilian input to be understood.
 */
#include "suite/foundation/regional.h"

#include <cmath>
#include <limits>

#include "rtl/exceptions.h"
#include "rtl/format_settings.h"
#include "rtl/sysutils.h"

namespace suite {

// DateInWords indexes this by month number minus one, so the order must stay January to December.
const std::array<std::string, 12> kLongMonthNames = {"Janeiro", "Fevereiro", "Março",    "Abril",
                                                     "Maio",    "Junho",     "Julho",    "Agosto",
                                                     "Setembro", "Outubro",  "Novembro", "Dezembro"};

namespace {
rtl::TDateTime& StoredBusinessDate() {
    static rtl::TDateTime date;
    return date;
}
}  // namespace

rtl::TDateTime BusinessDate() { return StoredBusinessDate(); }

void SetRegionalFormats() {
    // The date is captured once per call and doesn't move on at midnight; BusinessDate returns
    // this same day until the formats are set again.
    StoredBusinessDate() = rtl::Date();
    rtl::TFormatSettings& fs = rtl::FormatSettings();
    fs.CurrencyString = "R$ ";
    fs.CurrencyFormat = 0;
    fs.NegCurrFormat = 1;
    fs.ThousandSeparator = '.';
    fs.DecimalSeparator = ',';
    fs.CurrencyDecimals = 2;
    fs.DateSeparator = '/';
    fs.ShortDateFormat = "dd/mm/yyyy";
    fs.LongDateFormat = "d 'de' mmmm 'de' yyyy";
    fs.TimeSeparator = ':';
    fs.TimeAMString.clear();
    fs.TimePMString.clear();
    fs.ShortTimeFormat = "HH:MM";
    fs.LongTimeFormat = "hh:nn:ss";
    fs.ShortMonthNames = {"Jan", "Fev", "Mar", "Abr", "Mai", "Jun", "Jul", "Ago", "Set", "Out", "Nov", "Dez"};
    fs.LongMonthNames = kLongMonthNames;
    fs.ShortDayNames = {"Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sab"};
    fs.LongDayNames = {"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"};
}

double RoundToDecimals(int places, double value) {
    double factor = 1;
    for (int i = 0; i < places; ++i) factor *= 10;
    double y = value * factor;
    // When scaling overflows, the value is returned unrounded instead of as infinity or NaN.
    if (!std::isfinite(y) || !std::isfinite(factor)) return value;
    // The limit lies just under one half because binary fractions can fall short of it: 1.005 to 2
    // places scales to about 100.49999999999999 and still becomes 1.01.
    if (y - std::trunc(y) >= 0.4999999) y += 1;
    return std::trunc(y) / factor;
}

rtl::Currency StrToMoney(std::string_view text) {
    rtl::Currency c;
    if (!rtl::Currency::TryParse(text, ',', c, 2))
        throw rtl::EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    return c;
}

// False has two meanings: empty text is left as it is, while text that fails to parse is replaced
// by `fallback`. An unknown `kind` passes unchanged and returns true.
bool NormalizeInput(std::string& text, const std::string& fallback, std::string_view kind) {
    if (text.empty()) return false;
    const rtl::TFormatSettings& fs = rtl::FormatSettings();
    std::string t = text;
    // Point and comma both become the decimal separator, so 12.5 and 12,5 are read alike.
    if (kind == "F" || kind == "C")
        for (char& c : t)
            if (c == '.' || c == ',') c = fs.DecimalSeparator;
    try {
        if (kind == "F") {
            t = rtl::FloatToStr(rtl::StrToFloat(t, fs), fs);
        } else if (kind == "C") {
            t = rtl::CurrToStr(rtl::StrToCurr(t, fs), fs);
        } else if (kind == "I") {
            int64_t v = 0;
            // Parsing into 64 bits lets a number such as 3000000000 be recognised and rejected as
            // too large for 32 bits.
            if (!rtl::TryStrToInt(t, v) || v < std::numeric_limits<int32_t>::min() ||
                v > std::numeric_limits<int32_t>::max())
                throw rtl::EConvertError("'" + t + "' is not a valid integer value");
            t = rtl::IntToStr(v);
        } else if (kind == "D") {
            t = rtl::DateToStr(rtl::StrToDate(t, fs), fs);
        }
    } catch (const rtl::EConvertError&) {
        text = fallback;
        return false;
    }
    // The work is done on a copy, so the caller's text changes only once the conversion has
    // succeeded.
    text = t;
    return true;
}

}  // namespace suite
