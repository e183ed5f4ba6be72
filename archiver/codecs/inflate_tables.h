#pragma once
// Huffman decode tables shared by the inflaters and the exploder.
//
// A table is an array of 32-bit entries indexed by the next input bits,
// least significant bit first (the order deflate and implode send codes in).
// Codes longer than the table's root width go through one level of
// sub-tables. Entry layout:
//   bits 0-7   number of input bits this entry consumes at its level
//   bits 8-15  operation (see DecodeOp)
//   bits 16-31 value: literal byte, base length/distance, or sub-table offset
#include <cstddef>
#include <cstdint>

namespace vornix {

namespace DecodeOp {
// 0..16: a length or distance base; the operation is its count of extra bits.
inline constexpr uint32_t kMaxExtra = 16;
inline constexpr uint32_t kEndOfBlock = 0x20;
inline constexpr uint32_t kInvalid = 0x21;
// 0x40 | k: link to a sub-table indexed by the next k bits.
inline constexpr uint32_t kLink = 0x40;
inline constexpr uint32_t kLiteral = 0x80;
}  // namespace DecodeOp

inline constexpr uint32_t MakeEntry(uint32_t bits, uint32_t op, uint32_t value) {
    return bits | (op << 8) | (value << 16);
}
inline constexpr uint32_t EntryBits(uint32_t e) { return e & 0xFF; }
inline constexpr uint32_t EntryOp(uint32_t e) { return (e >> 8) & 0xFF; }
inline constexpr uint32_t EntryValue(uint32_t e) { return e >> 16; }

// Root widths. Wider roots mean fewer sub-table hops in the hot loop; the
// exploder's builder narrows a root to the longest code present.
inline constexpr unsigned kLitLenRootBits = 11;
inline constexpr unsigned kDistRootBits = 8;
inline constexpr unsigned kCodeLenRootBits = 7;

// Worst-case table sizes. A sub-table of 2^k entries under a complete code
// holds a complete subtree of depth k, so it spends at least k + 1 codes; the
// most entries per code come from the deepest sub-tables (k = 15 - root).
//   literal/length, complete, 288 codes, root 11: 2048 + (288 / 5) * 16 = 2960
// Distance codes may be incomplete for the whole-entry inflater, where each
// sub-table may hold a single code:
//   distance, 32 codes, root 8: 256 + 32 * 128 = 4352
// The code-length code has at most 7-bit codes and never needs a sub-table.
inline constexpr size_t kLitLenTableSize = (size_t(1) << kLitLenRootBits) + (288 / (15 - kLitLenRootBits + 1)) * (size_t(1) << (15 - kLitLenRootBits));
inline constexpr size_t kDistTableSize = (size_t(1) << kDistRootBits) + 32 * (size_t(1) << (15 - kDistRootBits));
inline constexpr size_t kCodeLenTableSize = size_t(1) << kCodeLenRootBits;

// What each symbol of an alphabet decodes to (the entry's op and value).
struct SymbolMeaning {
    uint8_t op;
    uint16_t value;
};

enum class CodeSetRule {
    Complete,              // over-subscribed or incomplete: refused
    CompleteOrSingle,      // also accepts no code, or one code of one bit
    CompleteOrIncomplete,  // only over-subscription is refused
};

enum class BuildResult { Ok, OverSubscribed, Incomplete, TooLarge };

// Builds a decode table for `count` symbols with the given code lengths
// (0 = unused, at most maxLen bits). Unfilled slots of an incomplete code are
// the invalid code. `rootBits` is narrowed to the longest code (at least 1);
// the width used is returned through `rootOut`. `complementIndex` builds the
// table for codes whose bits arrive complemented (implode's Shannon-Fano codes
// are the complement of the canonical code of the same lengths).
BuildResult BuildDecodeTable(const uint8_t* lengths, unsigned count, unsigned maxLen, const SymbolMeaning* meanings,
                             CodeSetRule rule, unsigned rootBits, uint32_t* table, size_t tableSize,
                             unsigned& rootOut, bool complementIndex = false);

// Builds a deflate table in the inflaters' layout (codes of at most 15 bits,
// `count` symbols, `meanings` as for BuildDecodeTable):
// - the root is never narrowed, so that the decode loops index every table
//   with the same fixed mask of `rootBits`;
// - the extra bits of length and distance codes are folded into the root
//   entries where code and extra bits fit in the root width together: the
//   slot then holds the final value with no extra bits (operation 0);
// - every other length or distance entry counts its code and its extra bits
//   together in its bit count, so that one shift consumes both; the code
//   alone is InflateCodeBits(entry).
// Only the inflaters use this layout; the exploder reads plain tables.
BuildResult BuildInflateTable(const uint8_t* lengths, unsigned count, const SymbolMeaning* meanings, CodeSetRule rule,
                              unsigned rootBits, uint32_t* table, size_t tableSize);

// Bits of the code alone in an entry built by BuildInflateTable.
inline constexpr uint32_t InflateCodeBits(uint32_t e) {
    return EntryOp(e) <= DecodeOp::kMaxExtra ? EntryBits(e) - EntryOp(e) : EntryBits(e);
}

// Meanings of the literal/length alphabet (288 symbols) and the distance
// alphabet (32 symbols) for plain deflate or Deflate64.
const SymbolMeaning* LitLenMeanings(bool deflate64);
const SymbolMeaning* DistMeanings(bool deflate64);

// The fixed-code tables of RFC 1951 section 3.2.6, built once per variant
// and shared by every stream.
struct FixedTables {
    uint32_t litLen[1 << kLitLenRootBits];
    uint32_t dist[1 << kDistRootBits];
    unsigned litLenBits;
    unsigned distBits;
};
const FixedTables& GetFixedTables(bool deflate64);

}  // namespace vornix
