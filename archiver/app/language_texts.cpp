/*
 * Looks up texts by language, keeps the user's language base in the registry, and converts the
 * small values that settings store as text. A text's number is its id plus the base, so switching
 * language means changing one number. ParseDecimal is the strict reader beneath both
 * TextToInt64Def and the decoding half of ScrambleText, which is why malformed numbers are refused
 * the same way in both.
 */
#include "archiver/app/language_texts.h"

#include <cstdlib>

#include "archiver/app/vornix_settings.h"
#include "platform/registry.h"
#include "rtl/sysutils.h"
#include "rtl/texts.h"

namespace vornix {

namespace {

// Small and positive, the same both ways; any such value would do, but it
// can never change again once a text has been stored with it.
constexpr int kScrambleOffset = 27;

// Accepts one optional sign and then digits alone; blanks, a lone sign and overflow fail, and
// `out` is then left untouched.
bool ParseDecimal(std::string_view s, int64_t& out) {
    if (s.empty()) return false;
    size_t i = 0;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        i = 1;
    }
    if (i >= s.size()) return false;
    uint64_t value = 0;
    // The negative range reaches one further, so that INT64_MIN can be read.
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c < '0' || c > '9') return false;
        unsigned d = unsigned(c - '0');
        // Tests before multiplying, so value never wraps. With the limit 9223372036854775807 and
        // 922337203685477580 read so far, a 7 is accepted and an 8 refused.
        if (value > (limit - d) / 10) return false;
        value = value * 10 + d;
    }
    out = negative ? int64_t(0 - value) : int64_t(value);
    return true;
}

}  // namespace

std::string LanguageText(int32_t id, int32_t languageBase) {
    // Added in 64 bits, as the sum of two 32-bit numbers can leave their range.
    int64_t number = int64_t(id) + languageBase;
    if (number < INT32_MIN || number > INT32_MAX) return {};
    return rtl::LoadStr(int32_t(number));
}

std::string LanguageText(int32_t id) { return LanguageText(id, FormPrincipal->LanguageBase); }

int32_t ReadLanguageBase() {
    platform::Registry reg;
    int64_t base = kPortugueseBase;
    if (reg.OpenKey("Software\\Vornix\\Idioma", false)) {
        if (auto text = reg.ReadString("Language")) base = TextToInt64Def(*text, kPortugueseBase);
    }
    // The upper bound keeps the cast below from changing the value.
    if (base < kPortugueseBase || base > INT32_MAX) base = kPortugueseBase;
    return int32_t(base);
}

bool WriteLanguageBase(int32_t base) {
    platform::Registry reg;
    return reg.OpenKey("Software\\Vornix\\Idioma", true) && reg.WriteString("Language", rtl::IntToStr(base));
}

int32_t LanguageBaseOfLocale(const char* LcAll, const char* LcMessages, const char* Lang) {
    for (const char* value : {LcAll, LcMessages, Lang})
        if (value && *value) return (value[0] == 'p' && value[1] == 't') ? kPortugueseBase : kEnglishBase;
    return kEnglishBase;
}

bool StoreFirstStartLanguage() {
    {
        // The inner block ends this registry object before WriteLanguageBase opens the same key
        // with its own.
        platform::Registry reg;
        if (reg.OpenKey("Software\\Vornix\\Idioma", false) && reg.ValueExists("Language")) return false;
    }
    return WriteLanguageBase(
        LanguageBaseOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")));
}

std::string BoolToSimNao(bool value) { return value ? "SIM" : "NAO"; }

bool SimNaoToBool(std::string_view text) {
    std::string u = rtl::UpperCase(text);
    return u == "S" || u == "T" || u == "V" || u == "SIM";
}

std::string BoolToDigit(bool value) { return value ? "1" : "0"; }

int64_t TextToInt64Def(std::string_view text, int64_t def) {
    std::string s;
    // "20.000" is read as 20000.
    for (char c : text)
        if (c != '.') s += c;
    int64_t v;
    return ParseDecimal(rtl::Trim(s), v) ? v : def;
}

std::string ScrambleText(std::string_view text, bool encode) {
    std::string out;
    if (encode) {
        // "AB" (65, 66) becomes "92 93 ", with a blank after the last number too; decoding trims
        // it away.
        for (unsigned char c : text) {
            out += std::to_string(int(c) + kScrambleOffset);
            out += ' ';
        }
        return out;
    }
    std::string rest = rtl::Trim(text);
    while (!rest.empty()) {
        size_t blank = rest.find(' ');
        std::string piece = rest.substr(0, blank);
        rest = blank == std::string::npos ? std::string() : rtl::Trim(rest.substr(blank + 1));
        int64_t v;
        if (!ParseDecimal(piece, v)) return {};
        v -= kScrambleOffset;
        // Only 27 to 282 decode to a byte; one number outside that discards the whole text, not
        // just its own character.
        if (v < 0 || v > 255) return {};
        out += char(v);
    }
    return out;
}

}  // namespace vornix
