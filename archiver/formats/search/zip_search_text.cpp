// The search text by SearchMode: smAsc searches the text itself; the other
// modes read it as space-separated numbers, one byte each.
#include <cstdint>

#include "archiver/formats/search/zip_search.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

// The value of one token's valid digits, as an integer conversion of the
// system would give it: false when there is no digit or the value does not
// fit (hexadecimal takes 32 bits, the others a signed 32-bit value).
bool TokenValue(const String& digits, int base, uint32_t& value) {
    if (digits.empty()) return false;
    uint64_t v = 0;
    const uint64_t limit = base == 16 ? 0xFFFFFFFFull : 0x7FFFFFFFull;
    for (char c : digits) {
        const int d = c <= '9' ? c - '0' : c - 'A' + 10;
        v = v * uint64_t(base) + uint64_t(d);
        if (v > limit) return false;
    }
    value = uint32_t(v);
    return true;
}

bool IsDigitOf(char c, int base) {
    switch (base) {
        case 2: return c == '0' || c == '1';
        case 8: return c >= '0' && c <= '7';
        case 10: return c >= '0' && c <= '9';
        default: return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    }
}

}  // namespace

String TZipSearch::ConvertSearchText(const String& text, TkqvSearchMode mode) {
    int base = 10;
    switch (mode) {
        case TkqvSearchMode::smAsc: return text;
        case TkqvSearchMode::smBin: base = 2; break;
        case TkqvSearchMode::smDec: base = 10; break;
        case TkqvSearchMode::smHex: base = 16; break;
        case TkqvSearchMode::smOct: base = 8; break;
    }
    const String s = base == 16 ? rtl::UpperCase(text) : text;
    if (rtl::Trim(s).empty()) return s;
    String out;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ') {
            // Two spaces in a row stand for the space byte.
            if (i + 1 < s.size() && s[i + 1] == ' ') out.push_back(' ');
            ++i;
            continue;
        }
        String digits;
        while (i < s.size() && s[i] != ' ') {
            if (IsDigitOf(s[i], base)) digits.push_back(s[i]);
            ++i;
        }
        uint32_t value = 0;
        if (!TokenValue(digits, base, value)) return {};
        out.push_back(char(uint8_t(value & 0xFF)));
    }
    return out;
}

}  // namespace vornix
