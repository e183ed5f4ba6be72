#pragma once
// Wildcard masks of the file scanner: "*" for any run of characters, "?" for
// one character, everything else literal and compared ignoring case. A mask
// without "*" or "?" names one name exactly, case included: on Linux
// "index.html" and "Index.html" are two files, and naming one must not
// take the other along.
//
// Two quirks users have always seen are kept: a "?" right after a "*" is
// dropped (so "*?.txt" matches ".txt"), and a mask ending in "." matches a
// name without any "." as though the name ended with one (so "*." picks the
// files without an extension).
//
// Names are UTF-8; each character counts once for "?", and case is folded
// for the Latin, Greek and Cyrillic letters. Bytes that are not valid UTF-8
// stand for themselves, one character each.
//
// Matching keeps only the latest star as its backtracking point, so a mask
// costs at most (mask length x name length) steps, whatever its stars.
#include <string>
#include <string_view>
#include <vector>

#include "rtl/types.h"

namespace vornix {

using rtl::String;

// One compiled mask.
class TInternalMask {
public:
    enum class TItemKind : uint8_t { ikLiteral, ikAnyChar, ikEnd };
    struct TMaskItem {
        bool Star = false;       // a "*" came before this item
        TItemKind Kind = TItemKind::ikEnd;
        char32_t Char = 0;       // upper-cased, for literals
    };

    TInternalMask() = default;
    explicit TInternalMask(std::string_view mask) { Compile(mask); }

    // Replaces what was compiled before. A mask always compiles; the answer
    // says whether it did, for callers that check it.
    bool Compile(std::string_view mask);
    bool Matches(std::string_view name) const;

    const std::vector<TMaskItem>& Items() const { return items_; }
    bool EndsWithDot() const { return endsWithDot_; }
    // Whether the mask had a "*" or "?" (a dropped "?" counts too).
    bool HasWildcards() const { return hasWildcards_; }

private:
    std::vector<TMaskItem> items_{TMaskItem{}};  // an empty mask matches only ""
    bool endsWithDot_ = false;
    bool hasWildcards_ = false;
    // The mask as written, for the exact comparison of one without wildcards.
    std::string literal_;
};

// One mask of a scan, as the scanner keeps them for a line of its
// FileSpec.
class TMultiMask {
public:
    TMultiMask() = default;
    explicit TMultiMask(const String& mask) { SetMask(mask); }

    const String& Mask() const { return mask_; }
    void SetMask(const String& mask) {
        mask_ = mask;
        internal_.Compile(mask);
    }
    const TInternalMask& InternalMask() const { return internal_; }
    bool Matches(std::string_view name) const { return internal_.Matches(name); }

private:
    String mask_;
    TInternalMask internal_;
};

using TMultiMasks = std::vector<TMultiMask>;

// Compiles `mask` and matches `name`; false on any failure.
bool MatchesMask(std::string_view name, std::string_view mask) noexcept;
// True when any of the masks matches.
bool MatchesAnyMask(const TMultiMasks& masks, std::string_view name);

// Whether every name `narrow` matches is also matched by `wide`. A mask
// without wildcards is simply read as a name (both names when its trailing
// "." makes it match two). With wildcards the "*" and "?" of `narrow` are
// not taken as plain characters: a "*" is only covered by a "*" of `wide`
// and a "?" by a "?" or a "*". The answer may be false for a few masks that
// do cover each other; it is never true for masks that do not.
bool MaskCovers(std::string_view wide, std::string_view narrow);

// Adds `mask` to the masks of one folder: a mask already covered by one in
// the list is dropped; one that covers masks of the list takes the place of
// the first of them and the others go; any other is appended.
void MergeMask(std::vector<String>& masks, const String& mask);

// The character-wise upper-case form the masks compare with (exposed for the
// scanner's name ordering and for tests).
std::u32string FoldName(std::string_view name);

}  // namespace vornix
