/*
 * Compiles wildcard masks into lists of items, matches names against them and compares masks with
 * each other. FoldName turns both mask and name into upper-cased code points, so that an item
 * stands for one character, not one byte. Matches walks the items and the name side by side, but
 * compares a mask without wildcards byte by byte instead. MaskCovers runs one mask's items over
 * another mask's tokens, and MergeMask uses it to drop masks that another one already covers.
 */
#include "archiver/engine/scan/file_masks.h"

#include <cstddef>
#include <cstdint>

namespace vornix {

namespace {

// A byte that does not start a valid UTF-8 sequence is kept as one character
// in the low-surrogate range, which no valid sequence decodes to, so it can
// only ever equal the same stray byte.
constexpr char32_t kStrayByteBase = 0xDC00;

char32_t UpperChar(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 0x20;
    if (c < 0xE0) return c;
    if (c <= 0xFE) return c == 0xF7 ? c : c - 0x20;  // Latin-1, not the division sign
    if (c == 0xFF) return 0x178;
    // Capitals and small letters alternate in this block: here the small one is odd, so 0x101
    // becomes 0x100, while in the ranges that start at 0x139 and 0x179 it is even, so 0x13A
    // becomes 0x139. 0x130 and 0x131 are no such pair and stay as they are.
    if (c >= 0x100 && c <= 0x137) return (c != 0x130 && c != 0x131 && (c & 1)) ? c - 1 : c;
    if (c >= 0x139 && c <= 0x148) return (c & 1) ? c : c - 1;
    if (c >= 0x14A && c <= 0x177) return (c & 1) ? c - 1 : c;
    if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c : c - 1;
    if (c == 0x3C2) return 0x3A3;  // final sigma
    if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB)) return c - 0x20;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    return c;
}

bool IsCont(uint8_t b) { return (b & 0xC0) == 0x80; }

// Decodes one character at `i`, advancing `i`; stray bytes come back one by one.
char32_t DecodeOne(std::string_view s, size_t& i) {
    const auto at = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t b0 = at(i);
    const size_t left = s.size() - i;
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF && left >= 2 && IsCont(at(i + 1))) {
        char32_t c = char32_t(b0 & 0x1F) << 6 | (at(i + 1) & 0x3F);
        i += 2;
        return c;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF && left >= 3 && IsCont(at(i + 1)) && IsCont(at(i + 2))) {
        const uint8_t b1 = at(i + 1);
        // After 0xE0 a second byte below 0xA0 would be an overlong form, and after 0xED one above
        // 0x9F would give a surrogate, which could collide with the stray-byte range.
        const bool ok = (b0 == 0xE0) ? b1 >= 0xA0 : (b0 == 0xED) ? b1 <= 0x9F : true;
        if (ok) {
            char32_t c = char32_t(b0 & 0x0F) << 12 | char32_t(b1 & 0x3F) << 6 | (at(i + 2) & 0x3F);
            i += 3;
            return c;
        }
    }
    if (b0 >= 0xF0 && b0 <= 0xF4 && left >= 4 && IsCont(at(i + 1)) && IsCont(at(i + 2)) && IsCont(at(i + 3))) {
        const uint8_t b1 = at(i + 1);
        // Below 0x90 the 0xF0 form is overlong; above 0x8F the 0xF4 form would pass 0x10FFFF, the
        // last code point.
        const bool ok = (b0 == 0xF0) ? b1 >= 0x90 : (b0 == 0xF4) ? b1 <= 0x8F : true;
        if (ok) {
            char32_t c = char32_t(b0 & 0x07) << 18 | char32_t(b1 & 0x3F) << 12 | char32_t(at(i + 2) & 0x3F) << 6 |
                         (at(i + 3) & 0x3F);
            i += 4;
            return c;
        }
    }
    // Only the lead byte is consumed, so the bytes after it get their own try: E2 82 41 gives
    // 0xDCE2, 0xDC82 and then a plain A.
    ++i;
    return kStrayByteBase + b0;
}

}  // namespace

std::u32string FoldName(std::string_view name) {
    std::u32string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) out.push_back(UpperChar(DecodeOne(name, i)));
    return out;
}

bool TInternalMask::Compile(std::string_view mask) {
    items_.clear();
    hasWildcards_ = false;
    bool pendingStar = false;
    bool afterStar = false;
    for (char32_t c : FoldName(mask)) {
        if (c == U'*') {
            pendingStar = true;
            afterStar = true;
            hasWildcards_ = true;
            continue;
        }
        if (c == U'?') {
            hasWildcards_ = true;
            if (afterStar) {
                afterStar = false;
                continue;
            }
            items_.push_back({pendingStar, TItemKind::ikAnyChar, 0});
        } else {
            items_.push_back({pendingStar, TItemKind::ikLiteral, c});
        }
        pendingStar = false;
        afterStar = false;
    }
    // The end item takes over a trailing star and guarantees that Matches meets an item it can
    // stop at.
    items_.push_back({pendingStar, TItemKind::ikEnd, 0});
    endsWithDot_ = !mask.empty() && mask.back() == '.';
    literal_ = hasWildcards_ ? std::string() : std::string(mask);
    return true;
}

bool TInternalMask::Matches(std::string_view name) const {
    if (!hasWildcards_) {
        if (name == literal_) return true;
        // For "readme." this accepts "readme"; the two may differ by the final dot alone.
        return endsWithDot_ && name.find('.') == std::string_view::npos && name.size() + 1 == literal_.size() &&
               literal_.compare(0, name.size(), name) == 0;
    }
    std::u32string s = FoldName(name);
    if (endsWithDot_ && s.find(U'.') == std::u32string::npos) s.push_back(U'.');
    const size_t n = s.size();
    size_t p = 0, i = 0;
    // The latest starred item and where its next try starts.
    size_t backP = SIZE_MAX, backI = 0;
    for (;;) {
        const TMaskItem& it = items_[p];
        if (it.Star) {
            size_t k;
            if (it.Kind == TItemKind::ikEnd) return true;
            if (it.Kind == TItemKind::ikAnyChar) {
                if (i >= n) return false;
                k = i;
            } else {
                k = s.find(it.Char, i);
                // Earlier stars could only move later items further right.
                if (k == std::u32string::npos) return false;
            }
            backP = p;
            // A later mismatch resumes one character further on: for "*.txt" and "a.txt.txt" the
            // first try takes the dot at 1 and stops at 5 of 9, the next takes the dot at 5 and
            // reaches the end.
            backI = k + 1;
            i = k + 1;
            ++p;
            continue;
        }
        bool ok;
        switch (it.Kind) {
            case TItemKind::ikEnd:
                if (i == n) return true;
                ok = false;
                break;
            case TItemKind::ikAnyChar:
                ok = i < n;
                break;
            default:
                ok = i < n && s[i] == it.Char;
                break;
        }
        if (ok) {
            ++i;
            ++p;
            continue;
        }
        if (backP == SIZE_MAX) return false;
        p = backP;
        i = backI;
    }
}

bool MatchesMask(std::string_view name, std::string_view mask) noexcept {
    try {
        return TInternalMask(mask).Matches(name);
    } catch (...) {
        return false;
    }
}

bool MatchesAnyMask(const TMultiMasks& masks, std::string_view name) {
    for (const TMultiMask& m : masks)
        if (m.Matches(name)) return true;
    return false;
}

bool MaskCovers(std::string_view wide, std::string_view narrow) {
    const TInternalMask a(wide), b(narrow);
    if (!b.HasWildcards()) {
        // A plain name, or two when its trailing "." lets it match the name
        // without one.
        if (!a.Matches(narrow)) return false;
        if (b.EndsWithDot()) {
            const std::string_view stem = narrow.substr(0, narrow.size() - 1);
            if (stem.find('.') == std::string_view::npos && !a.Matches(stem)) return false;
        }
        return true;
    }
    // The names `narrow` matches without a "." through its trailing dot are
    // only surely matched by `wide` when it has the same rule.
    if (b.EndsWithDot() && !a.EndsWithDot()) return false;

    enum class Tok : uint8_t { Star, Any, Lit };
    struct Token {
        Tok kind;
        char32_t ch;
    };
    // A "*" or "?" in `narrow` always leaves a Star or Any token, and unstarred literals cover
    // neither, so a `wide` without wildcards is refused by the table below.
    std::vector<Token> t;
    for (const auto& it : b.Items()) {
        if (it.Star) t.push_back({Tok::Star, 0});
        if (it.Kind == TInternalMask::TItemKind::ikAnyChar) t.push_back({Tok::Any, 0});
        if (it.Kind == TInternalMask::TItemKind::ikLiteral) t.push_back({Tok::Lit, it.Char});
    }
    const auto& items = a.Items();
    const size_t m = items.size(), n = t.size();
    // covered[i][j]: items i.. of `wide` match every name tokens j.. stand for.
    std::vector<std::vector<char>> covered(m + 1, std::vector<char>(n + 1, 0));
    // Filled from the back, since a cell needs its neighbours at i + 1 and j + 1.
    for (size_t i = m; i-- > 0;) {
        const auto& it = items[i];
        for (size_t j = n + 1; j-- > 0;) {
            bool r;
            if (it.Kind == TInternalMask::TItemKind::ikEnd) {
                r = it.Star || j == n;
            } else {
                bool one = false;
                if (j < n) {
                    const Token& tok = t[j];
                    if (it.Kind == TInternalMask::TItemKind::ikLiteral)
                        one = tok.kind == Tok::Lit && tok.ch == it.Char;
                    else
                        one = tok.kind != Tok::Star;
                    one = one && covered[i + 1][j + 1];
                }
                // A starred item may swallow token j, even a Star, and stay in place: "*.txt"
                // covers "a*.txt" by swallowing A and the star, but "a*.txt" fails on the Star
                // that opens "*.txt".
                r = one || (it.Star && j < n && covered[i][j + 1]);
            }
            covered[i][j] = r;
        }
    }
    return covered[0][0] != 0;
}

// With "a*.txt", "*.doc" and "b*.txt" listed, adding "*.txt" leaves "*.txt" and "*.doc".
void MergeMask(std::vector<String>& masks, const String& mask) {
    for (const String& e : masks)
        if (MaskCovers(e, mask)) return;
    bool placed = false;
    for (size_t i = 0; i < masks.size();) {
        if (MaskCovers(mask, masks[i])) {
            if (!placed) {
                masks[i] = mask;
                placed = true;
            } else {
                // The next mask moves into slot i, so i must not advance.
                masks.erase(masks.begin() + std::ptrdiff_t(i));
                continue;
            }
        }
        ++i;
    }
    if (!placed) masks.push_back(mask);
}

}  // namespace vornix
