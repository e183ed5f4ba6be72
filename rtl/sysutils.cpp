/*
 * Provides stateless helpers for text, numbers, paths and character encoding. Case folding and
 * trimming work byte by byte and leave bytes from 0x80 up unchanged, so UTF-8 sequences survive
 * them whole. NextCodePoint is the one UTF-8 decoder, behind both validation and conversion to
 * Windows-1252; AppendUtf8 is the encoder for the opposite direction. TextToUtf8 validates first
 * and converts only when that fails.
 */
#include "rtl/sysutils.h"

#include <cstdio>

#include "rtl/exceptions.h"

namespace rtl {

namespace {
// Unlike toupper, this does not depend on the C locale; bytes outside a to z pass through.
char Up(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }
char Low(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
}  // namespace

std::string UpperCase(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = Up(c);
    return r;
}

std::string LowerCase(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = Low(c);
    return r;
}

int CompareText(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Bytes compare as unsigned, so non-ASCII text sorts after ASCII even where char is
        // signed. Folding to upper case also puts '_' (0x5F) after the letters, since 'Z' is 0x5A.
        uint8_t x = uint8_t(Up(a[i])), y = uint8_t(Up(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

std::string TrimLeft(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && uint8_t(s[i]) <= ' ') ++i;
    return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && uint8_t(s[n - 1]) <= ' ') --n;
    return std::string(s.substr(0, n));
}

std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

std::string IntToStr(int64_t v) { return std::to_string(v); }

std::string IntToHex(uint64_t v, int digits) {
    char buf[32];
    // digits is a minimum width: 10 with 4 digits gives "000A", while 0x12345 with 2 still gives
    // "12345".
    snprintf(buf, sizeof buf, "%0*llX", digits, static_cast<unsigned long long>(v));
    return buf;
}

// The sign comes before the hex prefix, so "-$10" is -16. out is written only on success.
bool TryStrToInt(std::string_view text, int64_t& out) {
    std::string s = Trim(text);
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digits after it is not a number.
    if (i >= s.size()) return false;
    uint64_t v = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        // Tested before multiplying, because unsigned overflow would wrap silently.
        if (v > (UINT64_MAX - uint64_t(d)) / uint64_t(base)) return false;
        v = v * uint64_t(base) + uint64_t(d);
    }
    // Decimal input must fit int64_t, with one more allowed below zero. Hex may fill all 64 bits,
    // so "$FFFFFFFFFFFFFFFF" yields -1.
    if (base == 10 && v > uint64_t(INT64_MAX) + (neg ? 1u : 0u)) return false;
    // Negating as unsigned avoids signed overflow for the smallest int64_t.
    out = neg ? int64_t(0 - v) : int64_t(v);
    return true;
}

int64_t StrToIntDef(std::string_view s, int64_t def) {
    int64_t v;
    return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt(std::string_view s) {
    int64_t v;
    if (!TryStrToInt(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
    return v;
}

bool StartsText(std::string_view prefix, std::string_view s) {
    return s.size() >= prefix.size() && CompareText(s.substr(0, prefix.size()), prefix) == 0;
}

bool EndsText(std::string_view suffix, std::string_view s) {
    return s.size() >= suffix.size() && CompareText(s.substr(s.size() - suffix.size()), suffix) == 0;
}

std::string StringReplaceAll(std::string s, std::string_view from, std::string_view to) {
    // An empty pattern matches at every position, so the loop below could not finish.
    if (from.empty()) return s;
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        // Skipping the inserted text keeps it from being searched again; replacing "a" with "aa"
        // would otherwise never end.
        pos += to.size();
    }
    return s;
}

std::string ExtractFileName(std::string_view path) {
    size_t p = path.find_last_of('/');
    return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string ExtractFilePath(std::string_view path) {
    size_t p = path.find_last_of('/');
    return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

std::string ExtractFileDir(std::string_view path) {
    size_t p = path.find_last_of('/');
    if (p == std::string_view::npos) return {};
    // A file directly under the root keeps "/" as its directory instead of an empty string.
    if (p == 0) return "/";
    return std::string(path.substr(0, p));
}

std::string ExtractFileExt(std::string_view path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "a.b/c" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    // ext is appended as given and must bring its own dot: "a/b.txt" with ".bak" gives "a/b.bak".
    // An empty ext strips the old one.
    std::string e = ExtractFileExt(path);
    return std::string(path.substr(0, path.size() - e.size())) + std::string(ext);
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
    std::string s(path);
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
    std::string s(path);
    // The root "/" is left alone, and only one trailing slash is dropped.
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// Requires i < s.size(). cp is meaningful only when the result is true, as a failed decode may
// leave a partial value in it.
bool NextCodePoint(std::string_view s, size_t& i, uint32_t& cp) {
    uint8_t c = uint8_t(s[i]);
    if (c < 0x80) {
        cp = c;
        ++i;
        return true;
    }
    size_t len;
    uint32_t min;
    // The lead byte gives the length, the top bits and the smallest value that needs that length.
    // E2 82 AC starts with 2, then becomes 0x82 and 0x20AC; C0 80 decodes to 0, below its minimum
    // of 0x80, and is refused.
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
    else { ++i; return false; }
    if (i + len > s.size()) { ++i; return false; }
    for (size_t k = 1; k < len; ++k) {
        uint8_t cc = uint8_t(s[i + k]);
        if ((cc & 0xC0) != 0x80) { ++i; return false; }
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return false; }
    i += len;
    return true;
}

bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    uint32_t cp;
    while (i < s.size())
        if (!NextCodePoint(s, i, cp)) return false;
    return true;
}

// The caller must pass a valid code point; nothing is checked here. The limits are what 7, 11 and
// 16 payload bits can hold: 0xE9 needs two bytes and becomes C3 A9.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

namespace {
// Windows-1252 0x80..0x9F; the five unassigned slots map to their C1 code points.
const uint16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string Cp1252ToUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() + s.size() / 4);
    for (char ch : s) {
        uint8_t c = uint8_t(ch);
        // Outside 0x80 to 0x9F a Windows-1252 byte equals its code point; inside, 0x80 becomes
        // 0x20AC.
        uint32_t cp = c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c;
        AppendUtf8(out, cp);
    }
    return out;
}

std::string Utf8ToCp1252(std::string_view s, char replacement) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = 0;
        if (!NextCodePoint(s, i, cp)) {
            // The decoder moved on by one byte, so each undecodable byte yields its own
            // replacement.
            out += replacement;
            continue;
        }
        // Code points 0x80 to 0x9F must go through the table: 0x81 is listed there, but 0x80 is
        // not and becomes the replacement.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += char(cp);
            continue;
        }
        char mapped = replacement;
        for (int k = 0; k < 32; ++k)
            if (kCp1252High[k] == cp) mapped = char(0x80 + k);
        out += mapped;
    }
    return out;
}

// The choice covers the whole string: a single invalid byte makes all of it be read as
// Windows-1252.
std::string TextToUtf8(std::string_view s) { return IsValidUtf8(s) ? std::string(s) : Cp1252ToUtf8(s); }

}  // namespace rtl
