/*
 * Converts field values between the variants that callers hold, plain text and the storage form,
 * and orders stored values. ToStorage is the way in and passes strings to TextToStorage;
 * FromStorage and StorageToText lead back out. For a text field, ToStorage stores a non-text value
 * in its natural type first and then takes its text, so both routes format alike. Values that do
 * not fit end in Bad, which raises a conversion error naming the field. The functions keep no
 * state between calls.
 */
#include "suite/data/field_types.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "rtl/currency.h"
#include "rtl/exceptions.h"
#include "rtl/strings.h"
#include "rtl/sysutils.h"
#include "suite/data/db_error.h"

namespace suite::data {

namespace {

constexpr int64_t kMsPerDay = 86400000;

struct TypeName {
    FieldType type;
    const char* name;
};
// Searched in both directions by FieldTypeName and FieldTypeFromName. A new field type needs a row
// here, or it is named "?" and cannot be read back.
constexpr TypeName kTypeNames[] = {
    {FieldType::AutoInc, "AutoInc"}, {FieldType::String, "A"},         {FieldType::Long, "Long"},
    {FieldType::Short, "Short"},     {FieldType::Number, "Number"},    {FieldType::Money, "Money"},
    {FieldType::Logical, "Logical"}, {FieldType::Date, "Date"},        {FieldType::Time, "Time"},
    {FieldType::Timestamp, "Timestamp"}, {FieldType::Memo, "Memo"},    {FieldType::Graphic, "Graphic"},
};

// Never returns, which is why many switch cases below can end with this call instead of a return
// or break.
[[noreturn]] void Bad(const std::string& value, const std::string& field) {
    RaiseDb(DbError::ValueConversion, {value, field});
}

// Holds Short to 16 bits and Long and AutoInc to 32, though all are stored in 64. For instance
// 40000 is refused for Short and accepted for Long. Other types pass unchecked.
int64_t CheckedInteger(int64_t v, FieldType t, const std::string& shown, const std::string& field) {
    if (t == FieldType::Short && (v < -32768 || v > 32767)) Bad(shown, field);
    if ((t == FieldType::Long || t == FieldType::AutoInc) && (v < INT32_MIN || v > INT32_MAX)) Bad(shown, field);
    return v;
}

// Round-half-even of a double to an integer count, refusing what does not fit.
std::optional<int64_t> RoundEven(double d) {
    // The limit lies just under 2^63 (about 9.223e18), so the cast below cannot overflow. NaN and
    // infinity are refused too.
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return std::nullopt;
    return int64_t(std::nearbyint(d));  // default rounding mode: ties to even
}

// "123,4567" or "-1.5" -> ten-thousandths, extra decimals rounded half to
// even: the comma of the regional formats or the point of stored text.
std::optional<int64_t> ParseMoney(std::string_view s) {
    rtl::Currency c;
    // The comma reading is tried first; the point is tried only when that one fails.
    if (rtl::Currency::TryParse(s, ',', c) || rtl::Currency::TryParse(s, '.', c)) return c.Raw();
    return std::nullopt;
}

// Takes its own copy because commas are replaced in place. "1,5" gives 1.5, while "1.234,5"
// becomes "1.234.5", parsing stops at the second point and the text is refused.
std::optional<double> ParseNumber(std::string s) {
    for (char& c : s)
        if (c == ',') c = '.';
    double d = 0;
    const char* b = s.data();
    const char* e = b + s.size();
    // from_chars does not accept a leading plus sign, so it is stepped over.
    if (b != e && *b == '+') ++b;
    auto [p, ec] = std::from_chars(b, e, d);
    // The whole text must be used up. The finite check is needed because from_chars also reads
    // "inf" and "nan".
    if (ec != std::errc() || p != e || !std::isfinite(d)) return std::nullopt;
    return d;
}

// Takes at most maxDigits digits and leaves i on the first character not taken: "2024" with a
// limit of 2 gives 20 and leaves "24". The small limits used here keep v far from overflow.
// Returns false when there is no digit.
bool ReadUnsigned(std::string_view s, size_t& i, int maxDigits, int& out) {
    int n = 0, v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < maxDigits) {
        v = v * 10 + (s[i++] - '0');
        ++n;
    }
    out = v;
    return n > 0;
}

// Day and month may have one digit but the year needs four: "1/2/2024" is read, "1/2/24" is not.
// On success i stands just after the date, so a timestamp can read on and other callers can reject
// leftovers.
std::optional<int64_t> ParseDate(std::string_view s, size_t& i) {
    int d, m, y;
    if (!ReadUnsigned(s, i, 2, d) || i >= s.size() || s[i++] != '/') return std::nullopt;
    if (!ReadUnsigned(s, i, 2, m) || i >= s.size() || s[i++] != '/') return std::nullopt;
    const size_t start = i;
    if (!ReadUnsigned(s, i, 4, y) || i - start != 4) return std::nullopt;
    auto dt = rtl::TryEncodeDate(y, m, d);
    if (!dt) return std::nullopt;
    return int64_t(dt->Value);
}

// Seconds and their fraction are optional. "8:30" gives (8 * 60 + 30) * 60 * 1000 = 30600000. Like
// ParseDate it leaves trailing text to the caller.
std::optional<int64_t> ParseTime(std::string_view s, size_t& i) {
    int h, mi, sec = 0, ms = 0;
    if (!ReadUnsigned(s, i, 2, h) || i >= s.size() || s[i++] != ':') return std::nullopt;
    if (!ReadUnsigned(s, i, 2, mi)) return std::nullopt;
    if (i < s.size() && s[i] == ':') {
        ++i;
        if (!ReadUnsigned(s, i, 2, sec)) return std::nullopt;
        if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
            ++i;
            if (!ReadUnsigned(s, i, 3, ms)) return std::nullopt;
        }
    }
    // Only upper limits need checking, since ReadUnsigned takes no sign. 24:00 is refused, so a
    // time stays below one full day.
    if (h > 23 || mi > 59 || sec > 59) return std::nullopt;
    return int64_t(((h * 60 + mi) * 60 + sec) * 1000 + ms);
}

// Fills up but never cuts: 7 at width 2 gives "07", 123 stays "123".
std::string Pad(int64_t v, int width) {
    std::string s = std::to_string(v);
    while (int(s.size()) < width) s.insert(s.begin(), '0');
    return s;
}

// Day 0 is 30/12/1899, so day 1 reads "31/12/1899".
std::string DateText(int64_t days) {
    const rtl::TDateParts p = rtl::DecodeDateTime(DaysToDateTime(days));
    return Pad(p.Day, 2) + "/" + Pad(p.Month, 2) + "/" + Pad(p.Year, 4);
}

// Whole seconds only: milliseconds are dropped, not rounded, so 30600999 reads "08:30:00".
std::string TimeText(int64_t ms) {
    const int64_t s = ms / 1000;
    return Pad(s / 3600, 2) + ":" + Pad(s / 60 % 60, 2) + ":" + Pad(s % 60, 2);
}

}  // namespace

// The default covers Logical, Money, the dates and times as well as the whole numbers. ToStorage
// relies on this when it leaves exactly these types to its second switch.
StorageClass StorageClassOf(FieldType t) {
    switch (t) {
        case FieldType::Number: return StorageClass::Real;
        case FieldType::String:
        case FieldType::Memo: return StorageClass::Text;
        case FieldType::Graphic: return StorageClass::Bytes;
        default: return StorageClass::Integer;
    }
}

int CompatibilityGroup(FieldType t) {
    switch (t) {
        case FieldType::AutoInc:
        case FieldType::Long:
        case FieldType::Short: return 1;
        case FieldType::String:
        case FieldType::Memo: return 2;
        // Adding 10 gives each remaining type a group of its own, clear of 1 and 2; Number, at
        // position 4, gets 14.
        default: return 10 + int(t);
    }
}

const char* FieldTypeName(FieldType t) {
    for (const auto& n : kTypeNames)
        if (n.type == t) return n.name;
    return "?";
}

std::optional<FieldType> FieldTypeFromName(const std::string& name) {
    // The match is exact, including case, so "a" does not find the String type "A".
    for (const auto& n : kTypeNames)
        if (name == n.name) return n.type;
    return std::nullopt;
}

std::string TableBaseName(const std::string& fileName) {
    // The 3 is the length of ".db". Just one ending is removed: "a.db.db" becomes "a.db".
    if (rtl::EndsText(".db", fileName)) return fileName.substr(0, fileName.size() - 3);
    return fileName;
}

// Only ASCII letters count, so an accented letter makes a name fail, as does a length above 64 or
// a digit in first place.
bool IsPlainName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

std::string CutToChars(const std::string& s, int chars) {
    // Zero or less means no limit, which callers use to keep text whole.
    if (chars <= 0) return s;
    size_t i = 0;
    for (int n = 0; n < chars && i < s.size(); ++n) {
        uint32_t cp;
        // Steps by code point, so the cut never falls inside a multi-byte character.
        rtl::NextCodePoint(s, i, cp);
    }
    return s.substr(0, i);
}

int64_t DateTimeToDays(rtl::TDateTime d) { return int64_t(std::trunc(d.Value)); }

int64_t DateTimeToTimeMs(rtl::TDateTime d) {
    const double frac = std::fabs(d.Value - std::trunc(d.Value));
    // Rounding could reach a full 86400000 for a time just before midnight; the cap keeps it on
    // the same day at 86399999.
    return std::min<int64_t>(int64_t(std::llround(frac * double(kMsPerDay))), kMsPerDay - 1);
}

// Day and time are added even for negative days: -1.25 gives -86400000 + 21600000 = -64800000.
int64_t DateTimeToStampMs(rtl::TDateTime d) { return DateTimeToDays(d) * kMsPerDay + DateTimeToTimeMs(d); }

rtl::TDateTime DaysToDateTime(int64_t days) { return rtl::TDateTime(double(days)); }

rtl::TDateTime TimeMsToDateTime(int64_t ms) { return rtl::TDateTime(double(ms) / double(kMsPerDay)); }

rtl::TDateTime StampMsToDateTime(int64_t ms) {
    int64_t days = ms / kMsPerDay;
    int64_t rest = ms % kMsPerDay;
    // Division rounds toward zero, so a negative stamp needs its remainder moved into 0 up to one
    // day. For -64800000 that changes day 0, rest -64800000 into day -1, rest 21600000.
    if (rest < 0) {
        rest += kMsPerDay;
        --days;
    }
    const double t = double(rest) / double(kMsPerDay);
    // For negative days the time is subtracted, which reverses DateTimeToStampMs: day -1 with 0.25
    // gives -1.25 again.
    return rtl::TDateTime(days >= 0 ? double(days) + t : double(days) - t);
}

// Parses by the target type and demands that the whole text is used. Empty text is null for every
// type; text of blanks is null too, except for String and Memo, which are not trimmed and keep it.
StorageValue TextToStorage(const std::string& raw, FieldType t, int size, const std::string& field) {
    if (raw.empty()) return {};
    const std::string s = (t == FieldType::String || t == FieldType::Memo) ? raw : rtl::Trim(raw);
    if (s.empty()) return {};
    switch (t) {
        case FieldType::String: return CutToChars(raw, size);
        case FieldType::Memo: return raw;
        case FieldType::Graphic: return Blob{raw};
        case FieldType::AutoInc:
        case FieldType::Long:
        case FieldType::Short: {
            int64_t v = 0;
            // Skips a leading plus, which from_chars refuses. Reading s[0] is fine since empty
            // text has returned already. Leftovers such as the "a" in "12a" are an error.
            auto [p, ec] = std::from_chars(s.data() + (s[0] == '+'), s.data() + s.size(), v);
            if (ec != std::errc() || p != s.data() + s.size()) Bad(raw, field);
            return CheckedInteger(v, t, raw, field);
        }
        case FieldType::Number: {
            auto d = ParseNumber(s);
            if (!d) Bad(raw, field);
            return *d;
        }
        case FieldType::Money: {
            auto m = ParseMoney(s);
            if (!m) Bad(raw, field);
            return *m;
        }
        case FieldType::Logical:
            if (rtl::SameText(s, "true") || rtl::SameText(s, "t") || s == "1") return int64_t{1};
            if (rtl::SameText(s, "false") || rtl::SameText(s, "f") || s == "0") return int64_t{0};
            Bad(raw, field);
        case FieldType::Date: {
            size_t i = 0;
            auto d = ParseDate(s, i);
            if (!d || i != s.size()) Bad(raw, field);
            return *d;
        }
        case FieldType::Time: {
            size_t i = 0;
            auto ms = ParseTime(s, i);
            if (!ms || i != s.size()) Bad(raw, field);
            return *ms;
        }
        // A date alone means midnight; otherwise at least one space must come before the time.
        // "31/12/1899 06:00" gives 1 * 86400000 + 21600000 = 108000000.
        case FieldType::Timestamp: {
            size_t i = 0;
            auto d = ParseDate(s, i);
            if (!d) Bad(raw, field);
            int64_t ms = 0;
            if (i < s.size()) {
                if (s[i++] != ' ') Bad(raw, field);
                while (i < s.size() && s[i] == ' ') ++i;
                auto tm = ParseTime(s, i);
                if (!tm) Bad(raw, field);
                ms = *tm;
            }
            if (i != s.size()) Bad(raw, field);
            return *d * kMsPerDay + ms;
        }
    }
    // Each known type has left the switch by now, so this is reached only by a value outside the
    // enum.
    Bad(raw, field);
}

// Null stays null for every type and strings go through TextToStorage. The first switch settles
// text, bytes and reals; the second handles the types stored as integers, each accepting only the
// kinds of value listed for it.
StorageValue ToStorage(const rtl::Variant& v, FieldType t, int size, const std::string& field) {
    if (v.IsNull()) return {};
    if (v.Holds<std::string>()) return TextToStorage(v.Get<std::string>(), t, size, field);
    // Builds the text of the value for error messages; a date and time has no form here and shows
    // as "?".
    const auto shown = [&]() -> std::string {
        if (v.Holds<bool>()) return v.Get<bool>() ? "True" : "False";
        if (v.Holds<int64_t>()) return std::to_string(v.Get<int64_t>());
        if (v.Holds<double>()) return std::to_string(v.Get<double>());
        if (v.Holds<rtl::Currency>()) return std::to_string(v.Get<rtl::Currency>().Raw()) + "/10000";
        return "?";
    };
    switch (StorageClassOf(t)) {
        case StorageClass::Text: {
            // A number, date or flag written into a text field reads as its text.
            const FieldType from = v.Holds<bool>()            ? FieldType::Logical
                                   : v.Holds<int64_t>()       ? FieldType::Long
                                   : v.Holds<double>()        ? FieldType::Number
                                   : v.Holds<rtl::Currency>() ? FieldType::Money
                                                              : FieldType::Timestamp;
            // Calls itself once with the value's natural type, which is never a text type, so it
            // cannot recurse further. A double of 1.5 ends up as "1,5".
            const std::string s = StorageToText(ToStorage(v, from, 0, field), from);
            return t == FieldType::String ? StorageValue(CutToChars(s, size)) : StorageValue(s);
        }
        case StorageClass::Bytes: Bad(shown(), field);
        case StorageClass::Real:
            // Bad does not return; the StorageValue after the comma only gives both branches the
            // same type.
            if (v.Holds<double>()) return std::isfinite(v.Get<double>()) ? StorageValue(v.Get<double>()) : (Bad(shown(), field), StorageValue());
            if (v.Holds<int64_t>()) return double(v.Get<int64_t>());
            if (v.Holds<rtl::Currency>()) return double(v.Get<rtl::Currency>().Raw()) / 10000.0;
            if (v.Holds<bool>()) return v.Get<bool>() ? 1.0 : 0.0;
            return v.Get<rtl::TDateTime>().Value;
        case StorageClass::Integer: break;
    }
    switch (t) {
        case FieldType::Money:
            if (v.Holds<rtl::Currency>()) return v.Get<rtl::Currency>().Raw();
            if (v.Holds<int64_t>()) {
                const int64_t i = v.Get<int64_t>();
                // Checked before multiplying by 10000, since the product would otherwise overflow
                // 64 bits. The largest whole amount is 922337203685477.
                if (i > INT64_MAX / 10000 || i < INT64_MIN / 10000) Bad(shown(), field);
                return i * 10000;
            }
            if (v.Holds<double>()) {
                try {
                    return rtl::Currency::FromDouble(v.Get<double>()).Raw();
                } catch (const rtl::Exception&) {
                    // Turns the runtime library's exception into the conversion error that callers
                    // can tell apart by its code.
                    Bad(shown(), field);
                }
            }
            Bad(shown(), field);
        case FieldType::Logical:
            if (v.Holds<bool>()) return int64_t{v.Get<bool>() ? 1 : 0};
            // Any non-zero integer is stored as 1, so stored flags compare equal whatever number
            // they came from.
            if (v.Holds<int64_t>()) return int64_t{v.Get<int64_t>() != 0 ? 1 : 0};
            Bad(shown(), field);
        case FieldType::Date:
            if (v.Holds<rtl::TDateTime>()) return DateTimeToDays(v.Get<rtl::TDateTime>());
            // An integer is taken as a day number already in storage form.
            if (v.Holds<int64_t>()) return v.Get<int64_t>();
            Bad(shown(), field);
        case FieldType::Time:
            if (v.Holds<rtl::TDateTime>()) return DateTimeToTimeMs(v.Get<rtl::TDateTime>());
            Bad(shown(), field);
        case FieldType::Timestamp:
            if (v.Holds<rtl::TDateTime>()) return DateTimeToStampMs(v.Get<rtl::TDateTime>());
            Bad(shown(), field);
        default:  // AutoInc, Long, Short
            if (v.Holds<int64_t>()) return CheckedInteger(v.Get<int64_t>(), t, shown(), field);
            if (v.Holds<bool>()) return int64_t{v.Get<bool>() ? 1 : 0};
            if (v.Holds<double>()) {
                // Rounds first and checks the range afterwards: for a Short, 32766.5 becomes 32766
                // and fits, while 32767.5 becomes 32768 and is refused.
                auto r = RoundEven(v.Get<double>());
                if (!r) Bad(shown(), field);
                return CheckedInteger(*r, t, shown(), field);
            }
            if (v.Holds<rtl::Currency>()) {
                auto r = RoundEven(double(v.Get<rtl::Currency>().Raw()) / 10000.0);
                if (!r) Bad(shown(), field);
                return CheckedInteger(*r, t, shown(), field);
            }
            Bad(shown(), field);
    }
}

// The kind of stored value decides first; the field type matters only for integers, which stand
// for several types.
rtl::Variant FromStorage(const StorageValue& v, FieldType t) {
    if (IsNullValue(v)) return {};
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* b = std::get_if<Blob>(&v)) return b->Bytes;
    if (const auto* d = std::get_if<double>(&v)) return *d;
    const int64_t i = std::get<int64_t>(v);
    switch (t) {
        case FieldType::Money: return rtl::Currency::FromRaw(i);
        case FieldType::Logical: return i != 0;
        case FieldType::Date: return DaysToDateTime(i);
        case FieldType::Time: return TimeMsToDateTime(i);
        case FieldType::Timestamp: return StampMsToDateTime(i);
        // A Number value may arrive as an integer; callers still get a double.
        case FieldType::Number: return double(i);
        default: return i;
    }
}

std::string StorageToText(const StorageValue& v, FieldType t) {
    if (IsNullValue(v)) return "";
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* b = std::get_if<Blob>(&v)) return b->Bytes;
    if (const auto* d = std::get_if<double>(&v)) {
        char buf[64];
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double. The comma put in below is accepted by ParseNumber.
        auto [p, ec] = std::to_chars(buf, buf + sizeof buf, *d);
        std::string s(buf, ec == std::errc() ? p : buf);
        for (char& c : s)
            if (c == '.') c = ',';
        return s;
    }
    const int64_t i = std::get<int64_t>(v);
    switch (t) {
        case FieldType::Money: {
            const bool neg = i < 0;
            // Negates in unsigned arithmetic because the smallest int64_t has no positive
            // counterpart.
            const uint64_t a = neg ? uint64_t(0) - uint64_t(i) : uint64_t(i);
            std::string s = (neg ? "-" : "") + std::to_string(a / 10000);
            // Four digits keep the place value, then trailing zeros go: -15000 splits into "-1"
            // and "5000" and reads "-1,5", while 20000 reads "2".
            std::string frac = Pad(int64_t(a % 10000), 4);
            while (!frac.empty() && frac.back() == '0') frac.pop_back();
            if (!frac.empty()) s += "," + frac;
            return s;
        }
        case FieldType::Logical: return i != 0 ? "True" : "False";
        case FieldType::Date: return DateText(i);
        case FieldType::Time: return TimeText(i);
        case FieldType::Timestamp: {
            // Splits days and rest as StampMsToDateTime does, so times before the base date stay
            // positive. A stamp at exact midnight prints as the date alone, which TextToStorage
            // reads back as midnight.
            int64_t days = i / kMsPerDay, rest = i % kMsPerDay;
            if (rest < 0) {
                rest += kMsPerDay;
                --days;
            }
            return rest == 0 ? DateText(days) : DateText(days) + " " + TimeText(rest);
        }
        default: return std::to_string(i);
    }
}

int CompareStorage(const StorageValue& a, const StorageValue& b, bool nocase) {
    // Works from the position of each alternative in StorageValue, so reordering that variant
    // would break the ranking. Integers and doubles share a rank and compare by value.
    const auto rank = [](const StorageValue& v) {
        switch (v.index()) {
            case 0: return 0;
            case 1:
            case 2: return 1;
            case 3: return 2;
            default: return 3;
        }
    };
    const int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (ra) {
        case 0: return 0;
        case 1: {
            const auto num = [](const StorageValue& v) -> long double {
                if (const auto* i = std::get_if<int64_t>(&v)) return (long double)*i;
                return (long double)std::get<double>(v);
            };
            // Two integers are compared directly, without a detour through floating point; only
            // mixed or double pairs use long double.
            if (a.index() == 1 && b.index() == 1) {
                const int64_t x = std::get<int64_t>(a), y = std::get<int64_t>(b);
                return x < y ? -1 : x > y ? 1 : 0;
            }
            const long double x = num(a), y = num(b);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        case 2: {
            const std::string& x = std::get<std::string>(a);
            const std::string& y = std::get<std::string>(b);
            const size_t n = std::min(x.size(), y.size());
            for (size_t i = 0; i < n; ++i) {
                // Bytes compare as unsigned, so UTF-8 bytes above 127 sort after ASCII even where
                // char is signed.
                unsigned char cx = (unsigned char)x[i], cy = (unsigned char)y[i];
                if (nocase) {
                    // Only A to Z are folded; accented letters that differ in case stay different.
                    if (cx >= 'A' && cx <= 'Z') cx = (unsigned char)(cx + 32);
                    if (cy >= 'A' && cy <= 'Z') cy = (unsigned char)(cy + 32);
                }
                if (cx != cy) return cx < cy ? -1 : 1;
            }
            // When one text begins with the other, the shorter comes first: "ab" before "abc".
            return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
        }
        default: {
            const std::string& x = std::get<Blob>(a).Bytes;
            const std::string& y = std::get<Blob>(b).Bytes;
            // Compares the common length only; on a tie the shorter value sorts first.
            const int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
            if (c != 0) return c < 0 ? -1 : 1;
            return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
        }
    }
}

}  // namespace suite::data
