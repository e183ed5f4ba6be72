/*
 * Turns numbers, sizes, times and paths into display text, reads numbers back and splits text into
 * lines, keeping no state between calls. Pattern formatting goes through TryFormatFloat, whose
 * empty optional marks a failure; its callers turn that into an empty string or the given
 * fallback. Overloads without separators ask UserSeparators at the call, so a numeric locale set
 * later counts from the next call on. The path functions work on text alone and do not look at the
 * disk.
 */
#include "archiver/app/text_routines.h"

#include <langinfo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vornix {

namespace {

// Compared as unsigned, so control characters and NUL are blank, while the bytes of UTF-8 letters,
// which can be negative as char, are not.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool IsSep(char c) { return c == '/' || c == '\\'; }

// '0' and '#' after the point set the decimals, '0' before it the least number of integer digits.
// '#' before the point changes nothing, since integer digits are never cut. Pattern "0000" gives
// 0042 for 42.
std::optional<std::string> TryFormatFloat(std::string_view pattern, double value, const NumberSeparators& seps) {
    if (!std::isfinite(value)) return std::nullopt;
    size_t point = pattern.find('.');
    std::string_view intPat = pattern.substr(0, point);
    std::string_view fracPat = point == std::string_view::npos ? std::string_view{} : pattern.substr(point + 1);
    bool group = intPat.find(',') != std::string_view::npos;
    int minInt = 0, minFrac = 0, maxFrac = 0;
    for (char c : intPat)
        if (c == '0') ++minInt;
    for (char c : fracPat) {
        if (c == '0') ++minFrac, ++maxFrac;
        if (c == '#') ++maxFrac;
    }
    char buf[400];
    int n = std::snprintf(buf, sizeof buf, "%.*f", maxFrac, std::fabs(value));
    // The largest double has 309 integer digits, so the buffer leaves room for 89 decimals; a
    // longer result counts as a failure instead of being shown cut off.
    if (n <= 0 || size_t(n) >= sizeof buf) return std::nullopt;
    std::string digits(buf, size_t(n));
    size_t dot = digits.find('.');
    std::string intDigits = digits.substr(0, dot);
    std::string fracDigits = dot == std::string::npos ? std::string{} : digits.substr(dot + 1);
    while (int(fracDigits.size()) > minFrac && fracDigits.back() == '0') fracDigits.pop_back();
    // An integer part of "0" becomes empty here and stays so unless the pattern asks for digits: 0
    // gives "" with "###" but "0" with "0".
    size_t firstNonZero = intDigits.find_first_not_of('0');
    intDigits = firstNonZero == std::string::npos ? std::string{} : intDigits.substr(firstNonZero);
    while (int(intDigits.size()) < minInt) intDigits.insert(intDigits.begin(), '0');
    // Tested on the rounded digits, not on value, so that -0.4 with pattern "0" gives "0" and not
    // "-0".
    bool zero = intDigits.find_first_not_of('0') == std::string::npos &&
                fracDigits.find_first_not_of('0') == std::string::npos;
    std::string out;
    if (value < 0 && !zero) out += '-';
    for (size_t i = 0; i < intDigits.size(); ++i) {
        // Counts the digits still to come: in 1234567 a separator goes before the 2 (six left) and
        // the 5 (three left).
        if (group && i > 0 && (intDigits.size() - i) % 3 == 0) out += seps.Thousands;
        out += intDigits[i];
    }
    if (!fracDigits.empty()) out += seps.Decimal + fracDigits;
    return out;
}

std::optional<double> ParseFloat(std::string_view text, const NumberSeparators& seps) {
    std::string s;
    // Dots go before the decimal separator is looked for, so they can only group: with "," as
    // decimal, "1.234,5" becomes "1234,5" and below "1234.5".
    for (char c : text)
        if (c != '.') s += c;
    std::string t(Trim(s));
    // For an empty text strtod stops at its end, which the later check would take for success with
    // value 0, so it has to fail here.
    if (t.empty()) return std::nullopt;
    if (!seps.Decimal.empty() && seps.Decimal != ".") {
        size_t at = t.find(seps.Decimal);
        if (at != std::string::npos) t.replace(at, seps.Decimal.size(), ".");
    }
    // Only plain decimal notation: no hexadecimal, infinities or NaN.
    for (char c : t)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

NumberSeparators UserSeparators() {
    NumberSeparators seps;
    const char* dec = nl_langinfo(RADIXCHAR);
    const char* thou = nl_langinfo(THOUSEP);
    // An empty entry keeps the default ".", so Decimal is never empty on return.
    if (dec && *dec) seps.Decimal = dec;
    // The C locale has no thousands separator; a number is still grouped.
    seps.Thousands = thou && *thou ? thou : (seps.Decimal == "," ? "." : ",");
    return seps;
}

std::string FormatFloatPattern(std::string_view pattern, double value, const NumberSeparators& seps) {
    return TryFormatFloat(pattern, value, seps).value_or(std::string{});
}

std::string FormatVariantFloat(std::string_view format, double value, std::string_view fallback) {
    auto out = TryFormatFloat(format, value, UserSeparators());
    // A successful but empty result, such as 0 with "###", is returned as it is; the fallback is
    // for failures only.
    return out ? *out : std::string(fallback);
}

std::string FormatVariantFloat(std::string_view format, std::string_view value, std::string_view fallback) {
    NumberSeparators seps = UserSeparators();
    std::string t(Trim(value));
    // A variant holding text converts with the user's decimal separator and
    // no thousands separators.
    if (seps.Decimal != ".") {
        // Unlike in ParseFloat, dots are kept, so with "," as decimal "1.234,5" becomes "1.234.5"
        // and the two-dot test below gives the fallback.
        size_t at = t.find(seps.Decimal);
        if (at != std::string::npos) t.replace(at, seps.Decimal.size(), ".");
    }
    if (t.empty() || t.find('.') != t.rfind('.')) return std::string(fallback);
    char* end = nullptr;
    for (char c : t)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::string(fallback);
    double v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::string(fallback);
    auto out = TryFormatFloat(format, v, seps);
    return out ? *out : std::string(fallback);
}

std::string DeleteAllOccurrences(std::string_view subText, std::string_view text) {
    std::string out(text);
    // An empty subText would match at 0 for ever without removing anything.
    if (subText.empty()) return out;
    // Searches from the start again after each removal, since the joined ends can form a new
    // match: "ab" taken from "aabb" leaves "ab", then nothing. Each round shortens the text, so
    // the loop ends.
    for (size_t at = out.find(subText); at != std::string::npos; at = out.find(subText)) out.erase(at, subText.size());
    return out;
}

std::string PadWithZeros(std::string_view text, int width) {
    std::string_view trimmed = Trim(text);
    // Negative widths are sorted out first because the cast to size_t would make them huge.
    if (width < 0 || trimmed.size() >= size_t(width)) return std::string(text);
    return std::string(size_t(width) - trimmed.size(), '0') + std::string(trimmed);
}

std::string RepeatText(std::string_view text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

double TextToFloatOrZero(std::string_view text, const NumberSeparators& seps) {
    return ParseFloat(text, seps).value_or(0.0);
}

double TextToFloatOrZero(std::string_view text) { return TextToFloatOrZero(text, UserSeparators()); }

void StreamToLines(rtl::TStrings& lines, std::string_view bytes) {
    lines.Clear();
    size_t start = 0;
    size_t i = 0;
    while (i < bytes.size()) {
        char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.Add(std::string(bytes.substr(start, i - start)));
            i += (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    // Nothing is added after a final break: "a", LF, "b", LF gives two lines, and empty input
    // gives none.
    if (start < bytes.size()) lines.Add(std::string(bytes.substr(start)));
}

std::string FormatByteSize(int64_t size, const NumberSeparators& seps) {
    // Negative sizes end up here too, so the branches below format values from 1 up and "###.##"
    // cannot give an empty number.
    if (size < 1024) return std::to_string(size) + " bytes";
    if (size < 1048576) return FormatFloatPattern("###.##", double(size) / 1024.0, seps) + " Kb";
    if (size < 1073741824) return FormatFloatPattern("###.##", double(size) / 1048576.0, seps) + " Mb";
    return FormatFloatPattern("###.##", double(size) / 1073741824.0, seps) + " Gb";
}

std::string FormatByteSize(int64_t size) { return FormatByteSize(size, UserSeparators()); }

// Subtracting in unsigned arithmetic gives the right size even for the lowest int64_t, whose
// magnitude 9223372036854775808 does not fit the signed type.
std::string FormatByteCount(int64_t count, const NumberSeparators& seps) {
    // Through integers: a double would round counts above 2^53.
    uint64_t magnitude = count < 0 ? uint64_t(0) - uint64_t(count) : uint64_t(count);
    std::string digits = std::to_string(magnitude);
    std::string out = count < 0 ? "-" : "";
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += seps.Thousands;
        out += digits[i];
    }
    return out;
}

std::string FormatByteCount(int64_t count) { return FormatByteCount(count, UserSeparators()); }

rtl::TDateTime FileTimeToLocalDateTime(const struct timespec& fileTime) {
    rtl::TDateTime dt = rtl::UnixToLocalDateTime(int64_t(fileTime.tv_sec));
    // The value counts days, so half a second adds 0.5 / 86400; the conversion to local time
    // before it sees whole seconds only.
    return rtl::TDateTime{dt.Value + double(fileTime.tv_nsec) / 1e9 / 86400.0};
}

std::string ShortenPathToWidth(const std::string& fileName, const std::function<int(const std::string&)>& textWidth,
                               int maxWidth) {
    std::string result = fileName;
    size_t cut = fileName.find_last_of('/');
    std::string dir = cut == std::string::npos ? std::string{} : fileName.substr(0, cut + 1);
    std::string name = cut == std::string::npos ? fileName : fileName.substr(cut + 1);
    std::string drive;
    if (dir.size() >= 2 && dir[1] == ':') {
        drive = dir.substr(0, 2);
        dir.erase(0, 2);
    }
    // Each pass shortens the folder part and measures again. /usr/share/doc/a.txt becomes
    // /.../share/doc/a.txt, /.../doc/a.txt, /.../a.txt, .../a.txt and at last a.txt, which is
    // returned even when wider than maxWidth.
    while ((!dir.empty() || !drive.empty()) && textWidth(result) > maxWidth) {
        if (dir == "/.../") {
            drive.clear();
            dir = ".../";
        } else if (dir.empty()) {
            drive.clear();
        } else if (dir == "/") {
            dir.clear();
        } else {
            std::string lead;
            if (dir[0] == '/') {
                lead = "/";
                dir.erase(0, 1);
            }
            // Takes off the ".../" of an earlier pass, so that the next folder goes and not the
            // marker itself.
            if (!dir.empty() && dir[0] == '.') dir.erase(0, std::min<size_t>(4, dir.size()));
            size_t slash = dir.find('/');
            dir = slash != std::string::npos ? ".../" + dir.substr(slash + 1) : std::string{};
            dir = lead + dir;
        }
        result = drive + dir + name;
    }
    return result;
}

bool IsArchiveExtension(std::string_view path) {
    std::string_view p = Trim(path);
    size_t dot = p.find_last_of('.');
    size_t sep = p.find_last_of('/');
    if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return false;
    std::string ext;
    for (char c : p.substr(dot + 1, 3)) ext += char(std::toupper(static_cast<unsigned char>(c)));
    // Shorter types may be followed by blanks: "a.gz old" is cut to "GZ " and has to become "GZ"
    // to match.
    ext = std::string(Trim(ext));
    static const char* const kTypes[] = {"ACE", "ARC", "ARJ", "BH",  "CAB", "GZ",  "HA",  "JAR",
                                         "LHA", "LZH", "PAK", "RAR", "TAR", "Z",   "ZIP", "ZOO"};
    for (const char* t : kTypes)
        if (ext == t) return true;
    return false;
}

std::string ExtractFileNameAnySep(std::string_view path) {
    size_t at = path.find_last_of("/\\");
    return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

std::string ExtractFilePathAnySep(std::string_view path) {
    size_t at = path.find_last_of("/\\");
    std::string out = at == std::string_view::npos ? std::string{} : std::string(path.substr(0, at + 1));
    // Separators change only when a '/' is present: "a\b/c" gives "a/b/", while "a\b\c" keeps its
    // backslashes.
    if (path.find('/') != std::string_view::npos)
        for (char& c : out)
            if (c == '\\') c = '/';
    return out;
}

std::string PathWithoutDrive(std::string_view path) {
    std::string s(path);
    // Drive part of Windows-style input: "X:" or "\\server\share".
    if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]))) {
        s.erase(0, 2);
    } else if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') {
        size_t i = 2;
        int seps = 0;
        while (i < s.size()) {
            // The second separator counted is the one after the share; it stays for the next step.
            // \\server\share\a.txt is cut to \a.txt, and a path that ends with the share is
            // removed whole.
            if (IsSep(s[i]) && ++seps == 2) break;
            ++i;
        }
        s.erase(0, i);
    }
    if (!s.empty() && IsSep(s[0])) {
        s.erase(0, 1);
    } else if (size_t colon = s.find(':'); colon != std::string::npos) {
        if (s.find(":\\") != std::string::npos || s.find(":/") != std::string::npos)
            s.erase(0, std::min<size_t>(3, s.size()));
        else
            s.erase(0, colon + 1);
    }
    for (char& c : s)
        if (c == '\\') c = '/';
    // A second leading separator goes here, as in "//a", which the step above made "/a".
    if (!s.empty() && s[0] == '/') s.erase(0, 1);
    return s;
}

}  // namespace vornix
