#include "archiver/codecs/inflate_tables.h"

#include <algorithm>
#include <array>

namespace vornix {

namespace {

constexpr unsigned kMaxRootBits = 12;
constexpr unsigned kMaxCodeLen = 16;

constexpr std::array<uint8_t, 256> MakeByteReverse() {
    std::array<uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned r = 0;
        for (unsigned i = 0; i < 8; ++i) r |= ((b >> i) & 1) << (7 - i);
        t[b] = uint8_t(r);
    }
    return t;
}
constexpr std::array<uint8_t, 256> kByteReverse = MakeByteReverse();

// The low `len` bits of `code` (len at most 16) in reverse order: a table is
// rebuilt for every dynamic block, so this runs for every symbol twice.
inline uint32_t Reverse(uint32_t code, unsigned len) {
    const uint32_t r16 = (uint32_t(kByteReverse[code & 0xFF]) << 8) | kByteReverse[(code >> 8) & 0xFF];
    return r16 >> (16 - len);
}

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2, 3,  3,  4,  4,  5,  5,  6,  6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

using LitLenArray = std::array<SymbolMeaning, 288>;
using DistArray = std::array<SymbolMeaning, 32>;

constexpr LitLenArray MakeLitLen(bool deflate64) {
    LitLenArray m{};
    for (unsigned s = 0; s < 256; ++s) m[s] = {uint8_t(DecodeOp::kLiteral), uint16_t(s)};
    m[256] = {uint8_t(DecodeOp::kEndOfBlock), 0};
    for (unsigned s = 257; s < 286; ++s) m[s] = {kLengthExtra[s - 257], kLengthBase[s - 257]};
    // Deflate64 turns the last length code into a 16-bit extension reaching
    // 65538 bytes.
    if (deflate64) m[285] = {16, 3};
    m[286] = m[287] = {uint8_t(DecodeOp::kInvalid), 0};
    return m;
}

constexpr DistArray MakeDist(bool deflate64) {
    DistArray m{};
    for (unsigned s = 0; s < 32; ++s) m[s] = {kDistExtra[s], kDistBase[s]};
    if (!deflate64) m[30] = m[31] = {uint8_t(DecodeOp::kInvalid), 0};
    return m;
}

constexpr LitLenArray kLitLen[2] = {MakeLitLen(false), MakeLitLen(true)};
constexpr DistArray kDist[2] = {MakeDist(false), MakeDist(true)};

FixedTables BuildFixed(bool deflate64) {
    FixedTables t{};
    uint8_t lens[288];
    for (unsigned s = 0; s < 288; ++s) lens[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    BuildInflateTable(lens, 288, LitLenMeanings(deflate64), CodeSetRule::Complete, kLitLenRootBits, t.litLen,
                      1 << kLitLenRootBits);
    uint8_t dl[32];
    std::fill(dl, dl + 32, uint8_t(5));
    BuildInflateTable(dl, 32, DistMeanings(deflate64), CodeSetRule::Complete, kDistRootBits, t.dist,
                      1 << kDistRootBits);
    t.litLenBits = kLitLenRootBits;
    t.distBits = kDistRootBits;
    return t;
}

}  // namespace

const SymbolMeaning* LitLenMeanings(bool deflate64) { return kLitLen[deflate64 ? 1 : 0].data(); }
const SymbolMeaning* DistMeanings(bool deflate64) { return kDist[deflate64 ? 1 : 0].data(); }

const FixedTables& GetFixedTables(bool deflate64) {
    // Function-local statics: built on first use, once per variant, and
    // thread-safe without a separate flag.
    static const FixedTables plain = BuildFixed(false);
    static const FixedTables wide = BuildFixed(true);
    return deflate64 ? wide : plain;
}

namespace {

// One builder for both layouts: `kInflate` keeps the root at full width and
// writes the inflaters' entries (see BuildInflateTable).
template <bool kInflate>
BuildResult BuildTable(const uint8_t* lengths, unsigned count, unsigned maxLen, const SymbolMeaning* meanings,
                       CodeSetRule rule, unsigned rootBits, uint32_t* table, size_t tableSize, unsigned& rootOut,
                       bool complementIndex) {
    maxLen = std::min(maxLen, kMaxCodeLen);
    unsigned lenCount[kMaxCodeLen + 1] = {};
    for (unsigned s = 0; s < count; ++s) {
        if (lengths[s] > maxLen) return BuildResult::OverSubscribed;
        ++lenCount[lengths[s]];
    }
    unsigned longest = 0;
    for (unsigned len = 1; len <= maxLen; ++len)
        if (lenCount[len]) longest = len;

    // Kraft sum, counted in units of the code space left at each depth.
    int64_t left = 1;
    for (unsigned len = 1; len <= kMaxCodeLen; ++len) {
        left = left * 2 - lenCount[len];
        if (left < 0) return BuildResult::OverSubscribed;
    }
    if (left > 0) {
        const bool allowed = rule == CodeSetRule::CompleteOrIncomplete ||
                             (rule == CodeSetRule::CompleteOrSingle && longest <= 1);
        if (!allowed) return BuildResult::Incomplete;
    }

    const unsigned root =
        kInflate ? std::min(rootBits, kMaxRootBits) : std::min({rootBits, kMaxRootBits, std::max(longest, 1u)});
    const uint32_t rootSize = uint32_t(1) << root;
    const uint32_t rootMask = rootSize - 1;

    // Canonical codes, as the least-significant-bit-first index they arrive as.
    uint32_t next[kMaxCodeLen + 2] = {};
    {
        uint32_t code = 0;
        for (unsigned len = 1; len <= kMaxCodeLen; ++len) {
            // Unused symbols (length 0) take no code space.
            code = (code + (len > 1 ? lenCount[len - 1] : 0)) << 1;
            next[len] = code;
        }
    }

    uint8_t subLongest[1u << kMaxRootBits] = {};
    auto indexOf = [&](uint32_t code, unsigned len) {
        uint32_t r = Reverse(code, len);
        if (complementIndex) r ^= (uint32_t(1) << len) - 1;
        return r;
    };
    // Root slots that lead to a sub-table, found from the codes longer than
    // the root alone.
    uint16_t linked[1u << kMaxRootBits];
    unsigned nlinked = 0;
    if (longest > root) {
        uint32_t nx[kMaxCodeLen + 2];
        std::copy(next, next + kMaxCodeLen + 2, nx);
        for (unsigned s = 0; s < count; ++s) {
            const unsigned len = lengths[s];
            if (len <= root) continue;
            const uint32_t p = indexOf(nx[len]++, len) & rootMask;
            if (!subLongest[p]) linked[nlinked++] = uint16_t(p);
            subLongest[p] = uint8_t(std::max<unsigned>(subLongest[p], len));
        }
    }
    // Sub-tables in the order of their root slots.
    std::sort(linked, linked + nlinked);
    uint32_t subOffset[1u << kMaxRootBits];
    size_t total = rootSize;
    for (unsigned j = 0; j < nlinked; ++j) {
        const uint32_t p = linked[j];
        subOffset[p] = uint32_t(total);
        total += size_t(1) << (subLongest[p] - root);
    }
    if (total > tableSize || total > 0xFFFF) return BuildResult::TooLarge;

    // A complete code fills every slot itself; only the gaps of an incomplete
    // one need the invalid entry first. Its bit count is that of a root
    // narrowed to the longest code in either layout, so that a gap is told
    // as soon as that many bits are in.
    const bool gaps = left > 0;
    const unsigned gapBits = std::min(root, std::max(longest, 1u));
    if (gaps) std::fill(table, table + rootSize, MakeEntry(gapBits, DecodeOp::kInvalid, 0));
    for (unsigned j = 0; j < nlinked; ++j) {
        const uint32_t p = linked[j];
        const unsigned k = subLongest[p] - root;
        table[p] = MakeEntry(root, DecodeOp::kLink | k, subOffset[p]);
        if (gaps)
            std::fill(table + subOffset[p], table + subOffset[p] + (size_t(1) << k),
                      MakeEntry(k, DecodeOp::kInvalid, 0));
    }

    for (unsigned s = 0; s < count; ++s) {
        const unsigned len = lengths[s];
        if (len == 0) continue;
        const uint32_t idx = indexOf(next[len]++, len);
        const SymbolMeaning& m = meanings[s];
        // In the inflaters' layout a length or distance entry counts its
        // extra bits in its bit count.
        const bool withExtra = kInflate && m.op != 0 && m.op <= DecodeOp::kMaxExtra;
        if (len <= root) {
            if (withExtra && len + m.op <= root) {
                // Folded: the index bits above the code are the extra bits
                // that follow it, so each slot holds its final value.
                const uint32_t extraMask = (uint32_t(1) << m.op) - 1;
                for (uint32_t i = idx; i < rootSize; i += uint32_t(1) << len)
                    table[i] = MakeEntry(len + m.op, 0, m.value + ((i >> len) & extraMask));
                continue;
            }
            const uint32_t e = MakeEntry(withExtra ? len + m.op : len, m.op, m.value);
            for (uint32_t i = idx; i < rootSize; i += uint32_t(1) << len) table[i] = e;
        } else {
            const uint32_t p = idx & rootMask;
            const unsigned k = subLongest[p] - root;
            const unsigned sublen = len - root;
            const uint32_t e = MakeEntry(withExtra ? sublen + m.op : sublen, m.op, m.value);
            uint32_t* sub = table + subOffset[p];
            for (uint32_t i = idx >> root; i < (uint32_t(1) << k); i += uint32_t(1) << sublen) sub[i] = e;
        }
    }
    rootOut = root;
    return BuildResult::Ok;
}

}  // namespace

BuildResult BuildDecodeTable(const uint8_t* lengths, unsigned count, unsigned maxLen, const SymbolMeaning* meanings,
                             CodeSetRule rule, unsigned rootBits, uint32_t* table, size_t tableSize,
                             unsigned& rootOut, bool complementIndex) {
    return BuildTable<false>(lengths, count, maxLen, meanings, rule, rootBits, table, tableSize, rootOut,
                             complementIndex);
}

BuildResult BuildInflateTable(const uint8_t* lengths, unsigned count, const SymbolMeaning* meanings, CodeSetRule rule,
                              unsigned rootBits, uint32_t* table, size_t tableSize) {
    unsigned root = 0;
    return BuildTable<true>(lengths, count, 15, meanings, rule, rootBits, table, tableSize, root, false);
}

}  // namespace vornix
