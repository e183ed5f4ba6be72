/*
 * Turns money, floats, integers and dates into text and reads money, floats, dates and times back,
 * taking separators, symbols, names and patterns from the TFormatSettings passed in. FormatMoney
 * and the picture formats reduce a value to a Decimal, round it with RoundTo and only then cut it
 * into integer and fraction text; the order matters because RoundTo also pads the digits the
 * cutting relies on. Date and time output goes through FormatDateTime, which calls itself for
 * patterns held in the settings. On input the TryStrTo functions report failure as false, and
 * their StrTo partners turn that into EConvertError. The only shared state is the object behind
 * FormatSettings().
 */
#include "rtl/format_settings.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "rtl/exceptions.h"

namespace rtl {

namespace {

// An exact decimal: the digits of the magnitude with `scale` of them after
// the point. Every number format below works on this form, so money never
// passes through a double on its way to text.
struct Decimal {
    // Held apart from the digits, so a value rounded to zero can still carry it; the callers test
    // IsZero before they write a minus.
    bool negative = false;
    std::string digits = "0";
    // May exceed the number of digits until RoundTo pads them: a raw amount of 5 starts as "5"
    // with scale 4, meaning 0.0005.
    int scale = 0;
};

// The raw integer counts ten-thousandths, so -1.5 arrives as -15000 and becomes "15000" with scale
// 4 and the negative flag set.
Decimal FromCurrency(Currency v) {
    Decimal d;
    const int64_t raw = v.Raw();
    d.negative = raw < 0;
    // Subtracting in unsigned arithmetic gives the right magnitude even for the lowest int64_t,
    // whose plain negation would overflow.
    d.digits = std::to_string(d.negative ? uint64_t(0) - uint64_t(raw) : uint64_t(raw));
    d.scale = 4;
    return d;
}

Decimal FromInt(int64_t v) {
    Decimal d;
    d.negative = v < 0;
    d.digits = std::to_string(d.negative ? uint64_t(0) - uint64_t(v) : uint64_t(v));
    return d;
}

// Fifteen significant digits of a finite double, the precision the text
// formats of floating-point values work with.
Decimal FromDouble(double v) {
    Decimal d;
    char buf[64];
    // One digit before the point plus 14 after gives the fifteen, and to_chars ignores the C
    // locale. The value is already rounded here: 1.005, stored slightly below that, becomes
    // 1.00500000000000, so a later RoundTo to two places yields 1.01.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    std::string_view s(buf, size_t(res.ptr - buf));
    if (!s.empty() && s[0] == '-') {
        d.negative = true;
        s.remove_prefix(1);
    }
    const size_t e = s.find('e');
    std::string mant;
    for (char c : s.substr(0, e))
        if (c != '.') mant += c;
    int exp = 0;
    // from_chars does not accept a leading plus, so "e+03" is read from the 0; a minus is left in
    // place for it to parse.
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
    // mant is d.dddddddddddddd × 10^exp: 15 digits, 14 after the point.
    int scale = 14 - exp;
    // Large values have no digits after the point: for 1e20 the scale would be -6, so six zeros
    // are appended and the scale becomes 0. For 0.00123 the exponent is -3 and the scale 17, more
    // than the 15 digits present, which RoundTo makes up with leading zeros.
    if (scale < 0) {
        mant.append(size_t(-scale), '0');
        scale = 0;
    }
    d.digits = mant;
    d.scale = scale;
    return d;
}

// Rounds to `places` decimals, half away from zero, as text formats do.
void RoundTo(Decimal& d, int places) {
    // Leading zeros guarantee at least one digit before the point. IntPart and FracPart subtract
    // the scale from the length, which would wrap around without this.
    if (d.digits.size() < size_t(d.scale) + 1) d.digits.insert(0, size_t(d.scale) + 1 - d.digits.size(), '0');
    if (d.scale <= places) {
        d.digits.append(size_t(places - d.scale), '0');
        d.scale = places;
    } else {
        // Only the first dropped digit decides, and since the digits are a magnitude, a half moves
        // away from zero for both signs. For 9.995 from money, "99950" with scale 4 going to two
        // places keeps "999" and sees a 5.
        const size_t keep = d.digits.size() - size_t(d.scale - places);
        const bool up = keep < d.digits.size() && d.digits[keep] >= '5';
        d.digits.resize(keep);
        d.scale = places;
        if (up) {
            // The carry turns trailing nines into zeros and adds one to the digit before them. If
            // all were nines, a new leading 1 is inserted: "999" becomes "1000", which at scale 2
            // reads 10.00.
            size_t i = d.digits.size();
            while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
            if (i == 0) d.digits.insert(d.digits.begin(), '1');
            else ++d.digits[i - 1];
        }
    }
}

bool IsZero(const Decimal& d) { return d.digits.find_first_not_of('0') == std::string::npos; }

// Leading zeros are dropped, so a value below one gives an empty string and the caller decides
// whether a 0 is shown. Needs digits already padded by RoundTo.
std::string IntPart(const Decimal& d) {
    std::string s = d.digits.substr(0, d.digits.size() - size_t(d.scale));
    const size_t nz = s.find_first_not_of('0');
    return nz == std::string::npos ? std::string() : s.substr(nz);
}

std::string FracPart(const Decimal& d) { return d.digits.substr(d.digits.size() - size_t(d.scale)); }

// A separator goes in wherever the number of digits still to come is a multiple of three: with
// "1234567" that is before the 2 and before the 5. A zero character as separator switches grouping
// off.
std::string Group(const std::string& intDigits, char sep) {
    if (sep == 0) return intDigits;
    std::string out;
    const size_t n = intDigits.size();
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += sep;
        out += intDigits[i];
    }
    return out;
}

// The picture sections, split at ';' outside quotes.
std::vector<std::string_view> Sections(std::string_view f) {
    // The result has one to three entries, so the first can be read without a check. Once two are
    // stored, further semicolons stay in the third section as text. The views point into the
    // format string, which must outlive them.
    std::vector<std::string_view> out;
    size_t start = 0;
    char quote = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        const char c = f[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';' && out.size() < 2) {
            out.push_back(f.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(f.substr(start));
    return out;
}

// Works in two passes: it reads the chosen section to learn the digit counts and where the number
// stands, then rounds the value and assembles the text. For "R$ #,##0.00" and -1234.5 the number
// zone starts at index 3, the digits round to "123450" with scale 2, and the result is "R$
// -1,234.50" with default separators.
std::string FormatPicture(std::string_view format, Decimal value, const TFormatSettings& fs) {
    const auto sections = Sections(format);
    std::string_view pic = sections[0];
    bool withSign = value.negative;
    // A section of its own is expected to show the sign itself, for example with parentheses, so
    // no minus is added. A missing or empty section falls back to the first one, which keeps the
    // automatic minus.
    if (value.negative && sections.size() >= 2 && !sections[1].empty()) {
        pic = sections[1];
        withSign = false;
    } else if (IsZero(value) && sections.size() >= 3 && !sections[2].empty()) {
        pic = sections[2];
        withSign = false;
    }
    // Read the picture: placeholders before and after the point, grouping.
    int intPlaces = 0, intMin = 0, fracPlaces = 0, fracMin = 0;
    bool point = false, grouping = false, any = false;
    // These bound the number zone, from the first placeholder or point to the last placeholder,
    // point or grouping comma. Text before it precedes the number, text after it follows.
    size_t first = std::string_view::npos, last = 0;
    char quote = 0;
    for (size_t i = 0; i < pic.size(); ++i) {
        const char c = pic[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '0' || c == '#') {
            any = true;
            if (first == std::string_view::npos) first = i;
            last = i;
            if (!point) {
                ++intPlaces;
            } else {
                ++fracPlaces;
                // The position of the last "0" sets the minimum, so "0.0#" allows two decimals but
                // requires one: 1.50 prints as 1.5 and 1.00 as 1.0.
                if (c == '0') fracMin = fracPlaces;
            }
        } else if (c == '.' && !point) {
            point = true;
            if (first == std::string_view::npos) first = i;
            // Only the first point counts. A comma after it, or before any placeholder, does not
            // turn grouping on.
            last = i;
        } else if (c == ',' && !point && first != std::string_view::npos) {
            grouping = true;
            last = i;
        }
    }
    // Integer digits always shown: the placeholders from the first "0" on.
    {
        // A "#" after a "0" counts as well, so "#,##0" asks for one digit and "0,000" for four.
        // Quoted characters are skipped, as in the scan above.
        bool seenZero = false;
        char q = 0;
        for (size_t i = 0; i < pic.size(); ++i) {
            const char c = pic[i];
            if (q) {
                if (c == q) q = 0;
                continue;
            }
            if (c == '"' || c == '\'') q = c;
            else if (c == '.') break;
            else if (c == '0' || c == '#') {
                if (c == '0') seenZero = true;
                if (seenZero) ++intMin;
            }
        }
    }

    // Copies the text of a part, dropping the quote marks and any unquoted placeholder, comma or
    // point. A quoted "0" is therefore printed as it stands.
    auto literal = [&](std::string_view part) {
        std::string out;
        char q = 0;
        for (char c : part) {
            if (q) {
                if (c == q) q = 0;
                else out += c;
            } else if (c == '"' || c == '\'') {
                q = c;
            } else if (c != '0' && c != '#' && c != ',' && c != '.') {
                out += c;
            }
        }
        return out;
    };
    // Without a placeholder there is no place for the number, so only the text is returned, with a
    // minus if one is due.
    if (!any) return (withSign ? "-" : "") + literal(pic);

    RoundTo(value, fracPlaces);
    // Empty for values below one, so "#.00" prints 0.5 as ".50", while "0.00" pads it to "0.50".
    // Padding comes before grouping so the added zeros are grouped too: 5 in "0,000" gives
    // "0,005".
    std::string ip = IntPart(value);
    if (int(ip.size()) < intMin) ip.insert(0, size_t(intMin) - ip.size(), '0');
    std::string fp = FracPart(value);
    while (int(fp.size()) > fracMin && fp.back() == '0') fp.pop_back();
    std::string number = grouping ? Group(ip, fs.ThousandSeparator) : ip;
    if (!fp.empty()) number += fs.DecimalSeparator + fp;
    // Tested after rounding, so that -0.001 in "0.00" prints as "0.00" without a minus.
    if (IsZero(value)) withSign = false;

    std::string out = literal(pic.substr(0, first));
    if (withSign) out += '-';
    out += number;
    // Text standing among the placeholders is written after the whole number, not threaded between
    // its digits: "00-00" with 1234 gives "1234-".
    out += literal(pic.substr(first, last + 1 - first));
    out += literal(pic.substr(last + 1));
    return out;
}

// Expects `n` without a sign, since the layout chosen here places the minus or the parentheses.
// Codes outside the listed ones use the defaults: the symbol directly in front, with a minus
// before it for negative amounts.
std::string WithSymbol(const std::string& n, bool negative, const TFormatSettings& fs) {
    const std::string& s = fs.CurrencyString;
    if (!negative) {
        switch (fs.CurrencyFormat) {
            case 1: return n + s;
            case 2: return s + " " + n;
            case 3: return n + " " + s;
            default: return s + n;
        }
    }
    switch (fs.NegCurrFormat) {
        case 0: return "(" + s + n + ")";
        case 2: return s + "-" + n;
        case 3: return s + n + "-";
        case 4: return "(" + n + s + ")";
        case 5: return "-" + n + s;
        case 6: return n + "-" + s;
        case 7: return n + s + "-";
        case 8: return "-" + n + " " + s;
        case 9: return "-" + s + " " + n;
        case 10: return n + " " + s + "-";
        case 11: return s + " " + n + "-";
        case 12: return s + " -" + n;
        case 13: return n + "- " + s;
        case 14: return "(" + s + " " + n + ")";
        case 15: return "(" + n + " " + s + ")";
        default: return "-" + s + n;
    }
}

// Reads at most `maxDigits` digits and moves `i` past them. `count` lets callers tell a missing
// number from a zero. Further digits are left unread, and the small limits the callers pass keep
// `v` from overflowing.
int DigitValue(std::string_view s, size_t& i, int maxDigits, int& count) {
    int v = 0;
    count = 0;
    while (i < s.size() && count < maxDigits && s[i] >= '0' && s[i] <= '9') {
        v = v * 10 + (s[i++] - '0');
        ++count;
    }
    return v;
}

void SkipBlanks(std::string_view s, size_t& i) {
    while (i < s.size() && s[i] == ' ') ++i;
}

}  // namespace

TFormatSettings& FormatSettings() {
    // Built on the first call, so code running during static initialisation can use it. The
    // reference is writable and later changes are not synchronised between threads.
    static TFormatSettings settings;
    return settings;
}

// Parses the specifier from left to right, then rounds, groups, adds the symbol and pads. With
// default settings "%10.2m" and -1234.5 gives "-$1,234.50", which already fills the ten places.
std::string FormatMoney(std::string_view format, Currency v, const TFormatSettings& fs) {
    size_t i = 0;
    if (i >= format.size() || format[i] != '%') throw EConvertError("Format '" + std::string(format) + "' invalid");
    ++i;
    bool left = false;
    if (i < format.size() && format[i] == '-') {
        left = true;
        ++i;
    }
    int count = 0;
    const int width = DigitValue(format, i, 4, count);
    int decimals = fs.CurrencyDecimals;
    if (i < format.size() && format[i] == '.') {
        ++i;
        decimals = DigitValue(format, i, 2, count);
        // A point with no digits after it, as in "%.m", means no decimals rather than
        // CurrencyDecimals.
        if (count == 0) decimals = 0;
    }
    // Exactly one character must remain, and it must be the m. The length is tested first, so
    // format[i] is not read past the end.
    if (i + 1 != format.size() || (format[i] != 'm' && format[i] != 'M'))
        throw EConvertError("Format '" + std::string(format) + "' invalid");
    Decimal d = FromCurrency(v);
    RoundTo(d, decimals);
    // Decided on the rounded digits, so -0.004 shown with two places counts as zero and takes the
    // layout for positive amounts.
    const bool negative = d.negative && !IsZero(d);
    std::string ip = IntPart(d);
    if (ip.empty()) ip = "0";
    std::string n = Group(ip, fs.ThousandSeparator);
    if (decimals > 0) n += fs.DecimalSeparator + FracPart(d);
    std::string out = WithSymbol(n, negative, fs);
    // The width is a minimum counted in bytes; longer text is not cut.
    if (int(out.size()) < width) {
        if (left) out.append(size_t(width) - out.size(), ' ');
        else out.insert(0, size_t(width) - out.size(), ' ');
    }
    return out;
}

std::string FormatCurr(std::string_view format, Currency v, const TFormatSettings& fs) {
    return FormatPicture(format, FromCurrency(v), fs);
}

std::string FormatFloat(std::string_view format, double v, const TFormatSettings& fs) {
    // Tested first because FromDouble needs a finite value: the text for NaN or infinity has no
    // mantissa and exponent to take apart.
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
    return FormatPicture(format, FromDouble(v), fs);
}

std::string FormatInt(std::string_view format, int64_t v, const TFormatSettings& fs) {
    return FormatPicture(format, FromInt(v), fs);
}

std::string CurrToStr(Currency v, const TFormatSettings& fs) { return v.ToString(fs.DecimalSeparator); }

bool TryStrToCurr(std::string_view s, Currency& out, const TFormatSettings& fs) {
    return Currency::TryParse(s, fs.DecimalSeparator, out);
}

Currency StrToCurr(std::string_view s, const TFormatSettings& fs) {
    Currency c;
    if (!TryStrToCurr(s, c, fs)) throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
    return c;
}

// Builds the text from the digits and decimal exponent, without a Decimal. For 1234.5 the digits
// become "12345" with exponent 3, so four go before the separator and one after.
std::string FloatToStr(double v, const TFormatSettings& fs) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
    // Zero returns here, which also keeps a negative zero from printing as "-0".
    if (v == 0) return "0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    std::string_view s(buf, size_t(res.ptr - buf));
    const bool neg = s[0] == '-';
    if (neg) s.remove_prefix(1);
    const size_t e = s.find('e');
    std::string mant;
    for (char c : s.substr(0, e))
        if (c != '.') mant += c;
    while (mant.size() > 1 && mant.back() == '0') mant.pop_back();
    int exp = 0;
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
    std::string out;
    if (exp >= -5 && exp < 15) {
        if (exp < 0) {
            out = "0";
            out += fs.DecimalSeparator;
            // For 0.00012 the exponent is -4, so three zeros follow the separator before the
            // digits "12".
            out.append(size_t(-exp - 1), '0');
            out += mant;
        } else {
            // Trailing zeros were stripped above, so whole numbers need them back: 1500 is "15"
            // with exponent 3 and is filled up to "1500".
            if (mant.size() <= size_t(exp) + 1) mant.append(size_t(exp) + 1 - mant.size(), '0');
            out = mant.substr(0, size_t(exp) + 1);
            if (mant.size() > size_t(exp) + 1) out += fs.DecimalSeparator + mant.substr(size_t(exp) + 1);
        }
    } else {
        out = mant.substr(0, 1);
        if (mant.size() > 1) out += fs.DecimalSeparator + mant.substr(1);
        out += "E" + std::to_string(exp);
    }
    return neg ? "-" + out : out;
}

// Rewrites the text into the form from_chars reads, with a point as separator, and lets it do the
// conversion. `out` is written only on success.
bool TryStrToFloat(std::string_view text, double& out, const TFormatSettings& fs) {
    size_t i = 0, n = text.size();
    while (i < n && uint8_t(text[i]) <= ' ') ++i;
    while (n > i && uint8_t(text[n - 1]) <= ' ') --n;
    std::string plain;
    if (i < n && (text[i] == '-' || text[i] == '+')) {
        // A plus is consumed but not copied, because from_chars rejects one in front of the
        // number.
        if (text[i] == '-') plain += '-';
        ++i;
    }
    int digits = 0;
    bool point = false;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            plain += c;
            ++digits;
        } else if (c == fs.DecimalSeparator && !point) {
            plain += '.';
            point = true;
        } else {
            break;
        }
    }
    // Refuses a lone sign or separator, while ".5" and "5." pass with a point as the separator.
    if (digits == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < n && (text[i] == '-' || text[i] == '+')) plain += text[i++];
        int expDigits = 0;
        for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i, ++expDigits) plain += text[i];
        if (expDigits == 0) return false;
    }
    // Anything left over fails the whole text, including a thousands separator or a point when the
    // settings use a comma.
    if (i != n) return false;
    double v = 0;
    auto res = std::from_chars(plain.data(), plain.data() + plain.size(), v);
    // The error code catches numbers out of range for a double, such as 1e999.
    if (res.ec != std::errc() || res.ptr != plain.data() + plain.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

double StrToFloat(std::string_view s, const TFormatSettings& fs) {
    double v = 0;
    if (!TryStrToFloat(s, v, fs)) throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
    return v;
}

// Takes the pattern one run of equal letters at a time, ignoring case; the run length selects the
// form. Date and time patterns from `fs` come back through this function, so they must not contain
// a letter run that leads to themselves, or the calls would not end.
std::string FormatDateTime(std::string_view f, TDateTime dt, const TFormatSettings& fs) {
    const TDateParts p = DecodeDateTime(dt);
    std::string out;
    // Set by an hour and cleared by the next date or time letter. Separators, blanks and quoted
    // text leave it alone, so the m in "hh:mm" means minutes and the one in "dd/mm" the month.
    bool afterHour = false;
    auto two = [](int v) {
        std::string s = std::to_string(v);
        return s.size() < 2 ? "0" + s : s;
    };
    for (size_t i = 0; i < f.size();) {
        const char c = f[i];
        const char lc = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        size_t run = 1;
        while (i + run < f.size() && (f[i + run] == c || f[i + run] == char(lc - 32) || f[i + run] == lc)) ++run;
        switch (lc) {
            case 'd':
                afterHour = false;
                if (run == 1) out += std::to_string(p.Day);
                else if (run == 2) out += two(p.Day);
                else if (run == 3) out += fs.ShortDayNames[size_t(DayOfWeek(dt) - 1)];
                else if (run == 4) out += fs.LongDayNames[size_t(DayOfWeek(dt) - 1)];
                else if (run == 5) out += FormatDateTime(fs.ShortDateFormat, dt, fs);
                else out += FormatDateTime(fs.LongDateFormat, dt, fs);
                break;
            case 'm':
                if (afterHour && run <= 2) {
                    out += run == 1 ? std::to_string(p.Minute) : two(p.Minute);
                } else if (run == 1) {
                    out += std::to_string(p.Month);
                } else if (run == 2) {
                    out += two(p.Month);
                } else if (run == 3) {
                    out += fs.ShortMonthNames[size_t(p.Month - 1)];
                } else {
                    out += fs.LongMonthNames[size_t(p.Month - 1)];
                }
                afterHour = false;
                break;
            case 'y':
                afterHour = false;
                if (run <= 2) out += two(p.Year % 100);
                else out += std::to_string(p.Year);
                break;
            case 'h':
                afterHour = true;
                out += run == 1 ? std::to_string(p.Hour) : two(p.Hour);
                break;
            case 'n':
                afterHour = false;
                out += run == 1 ? std::to_string(p.Minute) : two(p.Minute);
                break;
            case 's':
                afterHour = false;
                out += run == 1 ? std::to_string(p.Second) : two(p.Second);
                break;
            case 'z': {
                afterHour = false;
                std::string ms = std::to_string(p.MilliSecond);
                // Three or more letters pad to three digits, so 7 milliseconds gives "007"; one or
                // two letters give "7".
                if (run >= 3) ms.insert(0, 3 - ms.size(), '0');
                out += ms;
                break;
            }
            case 't':
                afterHour = false;
                out += FormatDateTime(run == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, dt, fs);
                break;
            case 'c':
                afterHour = false;
                out += DateTimeToStr(dt, fs);
                break;
            case '/':
                out.append(run, fs.DateSeparator);
                break;
            case ':':
                out.append(run, fs.TimeSeparator);
                break;
            case '"':
            case '\'': {
                // Copies up to the matching quote, or to the end of the pattern if there is none.
                // `i` is set directly, since the run length does not apply here.
                const size_t end = f.find(c, i + 1);
                out += f.substr(i + 1, (end == std::string_view::npos ? f.size() : end) - i - 1);
                i = end == std::string_view::npos ? f.size() : end + 1;
                continue;
            }
            default:
                out += f.substr(i, run);
                break;
        }
        i += run;
    }
    return out;
}

std::string DateToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime(fs.ShortDateFormat, dt, fs); }

std::string TimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime(fs.LongTimeFormat, dt, fs); }

std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs) {
    std::string s = DateToStr(dt, fs);
    // The whole part is the date, so any remainder means a time of day; exactly midnight prints
    // the date alone.
    const double frac = dt.Value - std::trunc(dt.Value);
    if (frac != 0) s += " " + TimeToStr(dt, fs);
    return s;
}

bool TryStrToDate(std::string_view s, TDateTime& out, const TFormatSettings& fs) {
    // The order of day, month and year as the short date format writes them.
    std::string order;
    for (char c : fs.ShortDateFormat) {
        const char lc = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if ((lc == 'd' || lc == 'm' || lc == 'y') && order.find(lc) == std::string::npos) order += lc;
    }
    // A date format that lacks one of the three letters cannot give an order, so month, day, year
    // is used.
    if (order.size() != 3) order = "mdy";
    int values[3] = {0, 0, 0}, counts[3] = {0, 0, 0};
    size_t i = 0;
    int parts = 0;
    SkipBlanks(s, i);
    while (parts < 3) {
        // The digit counts are kept as well as the values, because they later tell a short year
        // from one written in full.
        values[parts] = DigitValue(s, i, 4, counts[parts]);
        if (counts[parts] == 0) return false;
        ++parts;
        SkipBlanks(s, i);
        if (i < s.size() && s[i] == fs.DateSeparator) {
            ++i;
            SkipBlanks(s, i);
            continue;
        }
        break;
    }
    if (i != s.size() || parts < 2) return false;
    // Comes from Now(), so a clock set for tests also fixes the year that is filled in.
    const int currentYear = DecodeDateTime(Now()).Year;
    int y = currentYear, m = 0, d = 0, yearDigits = 4;
    if (parts == 3) {
        for (int k = 0; k < 3; ++k) {
            if (order[size_t(k)] == 'd') d = values[k];
            else if (order[size_t(k)] == 'm') m = values[k];
            else {
                y = values[k];
                yearDigits = counts[k];
            }
        }
    } else {
        int k = 0;
        for (char o : order) {
            // With two numbers the year is left out of the order and the others keep theirs: under
            // "dd/mm/yyyy", "5/3" is 5 March of the current year.
            if (o == 'y') continue;
            (o == 'd' ? d : m) = values[k++];
        }
    }
    // Applies only to years typed with one or two digits: in 2025, "24" becomes 2024, while "0024"
    // stays year 24.
    if (yearDigits <= 2 && y < 100) y += currentYear / 100 * 100;
    // Range checks are left to TryEncodeDate, which refuses an impossible day such as 30 February.
    const auto date = TryEncodeDate(y, m, d);
    if (!date) return false;
    out = *date;
    return true;
}

TDateTime StrToDate(std::string_view s, const TFormatSettings& fs) {
    TDateTime d;
    if (!TryStrToDate(s, d, fs)) throw EConvertError("'" + std::string(s) + "' is not a valid date");
    return d;
}

// Hours and minutes are required and seconds stay 0 when absent. Blanks are allowed around the
// time but not between its parts, and TryEncodeTime judges the ranges.
bool TryStrToTime(std::string_view s, TDateTime& out, const TFormatSettings& fs) {
    int values[3] = {0, 0, 0}, count = 0;
    size_t i = 0;
    int parts = 0;
    SkipBlanks(s, i);
    while (parts < 3) {
        values[parts] = DigitValue(s, i, 2, count);
        if (count == 0) return false;
        ++parts;
        if (i < s.size() && s[i] == fs.TimeSeparator) {
            ++i;
            continue;
        }
        break;
    }
    SkipBlanks(s, i);
    if (i != s.size() || parts < 2) return false;
    const auto t = TryEncodeTime(values[0], values[1], values[2], 0);
    if (!t) return false;
    out = *t;
    return true;
}

TDateTime StrToTime(std::string_view s, const TFormatSettings& fs) {
    TDateTime t;
    if (!TryStrToTime(s, t, fs)) throw EConvertError("'" + std::string(s) + "' is not a valid time");
    return t;
}

bool TryStrToDateTime(std::string_view s, TDateTime& out, const TFormatSettings& fs) {
    std::string_view t = s;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    // The first inner blank splits date from time, so the date part cannot contain blanks here,
    // while extra blanks before the time are skipped by TryStrToTime. A time on its own is not
    // accepted.
    const size_t blank = t.find(' ');
    TDateTime d, tm;
    if (blank == std::string_view::npos) {
        if (TryStrToDate(t, d, fs)) {
            out = d;
            return true;
        }
        return false;
    }
    if (!TryStrToDate(t.substr(0, blank), d, fs) || !TryStrToTime(t.substr(blank + 1), tm, fs)) return false;
    // The date is whole days and the time a fraction of one, so their sum holds both: 45000 and
    // 0.5 give noon on day 45000.
    out = TDateTime(d.Value + tm.Value);
    return true;
}

}  // namespace rtl
