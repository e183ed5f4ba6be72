/*
 * Reads Huffman code widths from the bit stream and builds decoding tables from them. ReadAceTree
 * reads a small tree first, decodes the real tree's widths with it, undoes their packing and
 * passes them to AceTree::Build. Build orders the symbols by width through SortRange and gives
 * each one a run of table slots, longer for shorter codes.
 */
#include "archiver/codecs/ace_huffman.h"

#include <algorithm>
#include <utility>

namespace vornix {

namespace {

// Widths of the small tree are read as 3 bits each, so none exceeds 7.
constexpr unsigned kMaxWidthTreeWidth = 7;

// Descending sort of the widths carrying the symbol numbers along. It is a
// partition sort on purpose: the order it leaves among equal widths decides
// which code each symbol gets, so a stable sort would decode other symbols.
void SortRange(uint8_t* keys, uint16_t* org, int left, int right) {
    int zl = left, zr = right;
    const uint8_t pivot = keys[right];
    do {
        while (keys[zl] > pivot) ++zl;
        while (keys[zr] < pivot) --zr;
        if (zl <= zr) {
            std::swap(keys[zl], keys[zr]);
            std::swap(org[zl], org[zr]);
            ++zl;
            --zr;
        }
    } while (zl < zr);
    // A part of two elements is swapped only when out of order, so equal widths stay put here,
    // while the partition loop above does swap equals.
    if (left < zr) {
        if (left < zr - 1) {
            SortRange(keys, org, left, zr);
        } else if (keys[left] < keys[zr]) {
            std::swap(keys[left], keys[zr]);
            std::swap(org[left], org[zr]);
        }
    }
    if (right > zl) {
        if (zl < right - 1) {
            SortRange(keys, org, zl, right);
        } else if (keys[zl] < keys[right]) {
            std::swap(keys[zl], keys[right]);
            std::swap(org[zl], org[right]);
        }
    }
}

}  // namespace

bool AceTree::Build(const uint8_t* widths, unsigned count, unsigned maxWidth) {
    if (count == 0 || count > kMaxSymbols || maxWidth > kMaxTableBits || maxWidth == 0) return false;
    maxWidth_ = maxWidth;
    table_.fill(0);
    widths_.fill(0);
    std::copy(widths, widths + count, widths_.begin());
    std::array<uint8_t, kMaxSymbols + 1> keys{};
    std::array<uint16_t, kMaxSymbols + 1> org{};
    std::copy(widths, widths + count, keys.begin());
    for (unsigned i = 0; i < count; ++i) org[i] = uint16_t(i);
    if (count > 1) SortRange(keys.data(), org.data(), 0, int(count) - 1);
    unsigned used = 0;
    while (used < count && keys[used]) ++used;
    // When no width is set, keys[0] is still 0, so the single span below covers the whole table
    // and each slot yields that symbol.
    if (used < 2) {
        widths_[org[0]] = 1;
        if (used == 0) used = 1;
    }
    const unsigned tableSize = 1u << maxWidth;
    unsigned c = 0;
    // Runs from the shortest width to the longest, so short codes take the lowest slots. With
    // maxWidth 3, widths 1, 2, 2 get spans 4, 2, 2 and fill all 8 slots. Widths that overshoot the
    // table are refused.
    for (unsigned i = used; i-- > 0 && c < tableSize;) {
        if (keys[i] > maxWidth) return false;
        const unsigned span = 1u << (maxWidth - keys[i]);
        if (c + span > tableSize) return false;
        std::fill(table_.begin() + c, table_.begin() + c + span, org[i]);
        c += span;
    }
    return true;
}

bool ReadAceTree(AceBitReader& bits, AceTree& tree, unsigned maxWidth, unsigned numCodes) {
    unsigned last = bits.Get(9);
    // last is an index, not a count; the clamp keeps the loops below within the alphabet.
    if (last > numCodes - 1) last = numCodes - 1;
    const unsigned lower = bits.Get(4);
    const unsigned span = bits.Get(4);
    uint8_t preWidths[16] = {};
    for (unsigned i = 0; i <= span; ++i) preWidths[i] = uint8_t(bits.Get(3));
    AceTree pre;
    if (!pre.Build(preWidths, span + 1, kMaxWidthTreeWidth)) return false;
    uint8_t widths[AceTree::kMaxSymbols] = {};
    unsigned j = 0;
    while (j <= last) {
        if (bits.Overrun()) return false;
        const unsigned c = pre.Decode(bits);
        if (c < span) {
            widths[j++] = uint8_t(c);
        } else {
            // A run covers 4 to 19 symbols. The values are still differences, so a zero repeats
            // the width before it.
            unsigned run = bits.Get(4) + 4;
            while (run-- && j <= last) widths[j++] = 0;
        }
    }
    // Also keeps the modulo from dividing by zero. With span 5, the values 3 4 0 become 3 2 2.
    if (span) {
        for (unsigned i = 1; i <= last; ++i) widths[i] = uint8_t((widths[i] + widths[i - 1]) % span);
    }
    for (unsigned i = 0; i <= last; ++i) {
        // Zero still means an unused symbol, so only real widths are raised by lower.
        if (widths[i]) widths[i] = uint8_t(widths[i] + lower);
    }
    // Input that ran out is refused before the caller's tree is touched.
    if (bits.Overrun()) return false;
    return tree.Build(widths, last + 1, maxWidth);
}

}  // namespace vornix
