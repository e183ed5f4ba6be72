/*
 * Case-blind replacement, character removal and accent stripping for UTF-8 text. Each routine
 * decodes its input to one char32_t per character, works on those and encodes the result again, so
 * a letter of several bytes is handled as a unit. The routines share nothing but constant tables
 * and can be called in any order.
 */
#include "suite/foundation/text_helpers.h"

#include <cstdint>

#include "rtl/sysutils.h"

namespace suite {

namespace {

std::u32string Decode(std::string_view s) {
    const std::string utf8 = rtl::TextToUtf8(s);
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp = 0;
        if (rtl::NextCodePoint(utf8, i, cp)) out += char32_t(cp);
    }
    return out;
}

std::string Encode(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) rtl::AppendUtf8(out, uint32_t(c));
    return out;
}

// Covers A to Z and the Latin-1 capitals, where the small letter lies 32 higher: É (0xC9) becomes
// é (0xE9). 0xD7 is the multiplication sign, not a letter. One character always gives one, which
// ReplaceAllText relies on.
char32_t Fold(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    return c;
}

constexpr std::u32string_view kSymbols = U"!@#$%^&*()_-+=;:,./<>?[]{}\\~`\"";
constexpr std::u32string_view kLetters =
    U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyzáéíóúÁÉÍÓÚãõÃÕâêîôûÂÊÎÔÛñÑàèìòùÀÈÌÒÙçÇ";

}  // namespace

void ReplaceAllText(std::string& text, std::string_view oldText, std::string_view newText) {
    if (oldText == newText || oldText.empty()) return;
    const std::u32string src = Decode(text), from = Decode(oldText), to = Decode(newText);
    std::u32string folded = src, fromFolded = from;
    for (auto& c : folded) c = Fold(c);
    for (auto& c : fromFolded) c = Fold(c);
    std::u32string out;
    size_t i = 0;
    while (i < src.size()) {
        // The folded copy has the same length as src, so index i fits both. Near the end compare()
        // takes the shorter rest, which cannot equal a longer search text.
        if (folded.compare(i, fromFolded.size(), fromFolded) == 0) {
            // The inserted text is not searched again: "a" to "aa" turns "aba" into "aabaa".
            out += to;
            i += from.size();
        } else {
            out += src[i++];
        }
    }
    text = Encode(out);
}

std::string StripChars(std::string_view text, std::string_view set) {
    std::u32string chars;
    // Special sets are recognised only as whole strings; "a..f" is no range and removes a, f and
    // the full stop.
    if (set.empty()) chars = kSymbols;
    else if (set == " ") chars = U" " + std::u32string(kSymbols);
    else if (set == "a..z" || set == "A..Z") chars = kLetters;
    else chars = Decode(set);
    std::u32string out;
    for (char32_t c : Decode(text))
        if (chars.find(c) == std::u32string::npos) out += c;
    return Encode(out);
}

std::string StripAccents(std::string_view text) {
    struct Map {
        std::u32string_view from;
        std::u32string_view to;
    };
    static const Map kMaps[] = {
        {U"àáãâä", U"a"}, {U"èéêë", U"e"}, {U"ìíîï", U"i"}, {U"òóôöõ", U"o"}, {U"ùúûü", U"u"},
        {U"ñ", U"n"},     {U"ç", U"c"},    {U"ÀÁÃÂÄ", U"A"}, {U"ÈÉÊË", U"E"}, {U"ÌÍÎÏ", U"I"},
        {U"ÒÓÔÖÕ", U"O"}, {U"ÙÚÛÜ", U"U"}, {U"Ñ", U"N"},    {U"Ç", U"C"},    {U"'", U" "},
        {U"&", U"e"},     {U"º°", U"o."},  {U"ª", U"a."},   {U"¹", U"1"},    {U"²", U"2"},
        {U"³", U"3"},
    };
    std::u32string out;
    for (char32_t c : Decode(text)) {
        bool mapped = false;
        for (const Map& m : kMaps)
            if (m.from.find(c) != std::u32string_view::npos) {
                // The result may grow: "1º" becomes "1o.".
                out += m.to;
                mapped = true;
                break;
            }
        if (!mapped) out += c;
    }
    return Encode(out);
}

}  // namespace suite
