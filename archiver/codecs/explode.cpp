#include "archiver/codecs/explode.h"

#include <algorithm>
#include <vector>

#include "archiver/codecs/inflate_tables.h"

namespace vornix {

namespace {

constexpr size_t kWindowSize = 32768;
constexpr unsigned kMaxTreeCodeLen = 16;

// Sizes for complete codes (see inflate_tables.h): a sub-table of 2^k entries
// spends at least k + 1 codes.
constexpr unsigned kLiteralRoot = 9;
constexpr unsigned kSmallRoot = 8;
constexpr size_t kLiteralTableSize = (size_t(1) << kLiteralRoot) + (256 / 8) * (size_t(1) << 7);
constexpr size_t kSmallTableSize = (size_t(1) << kSmallRoot) + (64 / 9) * (size_t(1) << 8);

// One compressed Shannon-Fano tree: a count byte, then bytes giving
// (high nibble + 1) codes of (low nibble + 1) bits, in symbol order.
int ReadTree(EntryBlockReader& reader, uint8_t* lens, unsigned n) {
    uint8_t b;
    if (!reader.ReadByte(b)) return kEntryInputEnded;
    const unsigned count = unsigned(b) + 1;
    unsigned k = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (!reader.ReadByte(b)) return kEntryInputEnded;
        const unsigned run = (b >> 4) + 1u;
        if (k + run > n) return kEntryInvalidData;
        std::fill(lens + k, lens + k + run, uint8_t((b & 15) + 1));
        k += run;
    }
    return k == n ? kEntryOk : kEntryInvalidData;
}

struct Tree {
    std::vector<uint32_t> table;
    unsigned root = 0;
};

int LoadTree(EntryBlockReader& reader, unsigned n, bool literal, Tree& tree) {
    uint8_t lens[256];
    int st = ReadTree(reader, lens, n);
    if (st != kEntryOk) return st;
    SymbolMeaning meanings[256];
    for (unsigned s = 0; s < n; ++s)
        meanings[s] = {uint8_t(literal ? DecodeOp::kLiteral : 0), uint16_t(s)};
    tree.table.resize(literal ? kLiteralTableSize : kSmallTableSize);
    // Implode sends the complement of the canonical code of these lengths.
    if (BuildDecodeTable(lens, n, kMaxTreeCodeLen, meanings, CodeSetRule::Complete, literal ? kLiteralRoot : kSmallRoot,
                         tree.table.data(), tree.table.size(), tree.root, true) != BuildResult::Ok)
        return kEntryInvalidData;
    return kEntryOk;
}

// Bit input over the entry's blocks. Past the end it supplies zero bytes and
// counts them, so a symbol can be looked up near the end and is refused only
// when it really used bits that were not there.
class BitInput {
public:
    explicit BitInput(EntryBlockReader& r) : r_(r) {}
    void Need(unsigned n) {
        while (bits_ < n) {
            uint64_t b = 0;
            if (r_.Available() || r_.Fill()) {
                b = *r_.Data();
                r_.Consume(1);
            } else {
                ++padding_;
            }
            hold_ |= b << bits_;
            bits_ += 8;
        }
    }
    uint32_t Peek(unsigned n) const { return uint32_t(hold_ & ((uint64_t(1) << n) - 1)); }
    void Drop(unsigned n) {
        hold_ >>= n;
        bits_ -= n;
    }
    uint32_t Take(unsigned n) {
        const uint32_t v = Peek(n);
        Drop(n);
        return v;
    }
    uint32_t Decode(const Tree& t) {
        uint32_t e = t.table[Peek(t.root)];
        if (EntryOp(e) & DecodeOp::kLink) {
            Drop(t.root);
            e = t.table[EntryValue(e) + Peek(EntryOp(e) & 0x3F)];
        }
        Drop(EntryBits(e));
        return EntryValue(e);
    }
    bool Overrun() const { return bits_ < 8 * padding_; }

private:
    EntryBlockReader& r_;
    uint64_t hold_ = 0;
    unsigned bits_ = 0;
    unsigned padding_ = 0;
};

}  // namespace

bool ExplodeEntry(const EntryDecodeCallbacks& cb, const EntryRecord& entry, int* statusOut) {
    const bool literalTree = (entry.Flags & 4) != 0;
    const unsigned lowBits = (entry.Flags & 2) ? 7 : 6;
    const unsigned minMatch = literalTree ? 3 : 2;

    EntryBlockReader reader(cb, entry);
    EntryWindowWriter writer(cb, entry);
    // Zeroed: a match reaching before the first byte reads zeros.
    std::vector<uint8_t> window(kWindowSize, 0);
    size_t pos = 0;
    int status = kEntryOk;
    Tree lit, len, dist;
    if (literalTree) status = LoadTree(reader, 256, true, lit);
    if (status == kEntryOk) status = LoadTree(reader, 64, false, len);
    if (status == kEntryOk) status = LoadTree(reader, 64, false, dist);

    auto put = [&](uint8_t b) {
        window[pos++] = b;
        if (pos == kWindowSize) {
            pos = 0;
            return writer.Flush(window.data(), kWindowSize);
        }
        return true;
    };

    BitInput in(reader);
    int64_t left = entry.UnpackedSize;
    while (status == kEntryOk && left > 0) {
        if (cb.cancel && *cb.cancel) {
            status = kEntryCancelled;
            break;
        }
        // Enough for the longest symbol: flag, low distance bits, two codes
        // and the extra length byte.
        in.Need(1 + 7 + 2 * kMaxTreeCodeLen + 8);
        if (in.Take(1)) {
            const uint8_t b = uint8_t(literalTree ? in.Decode(lit) : in.Take(8));
            if (in.Overrun()) {
                status = kEntryInputEnded;
                break;
            }
            if (!put(b)) status = kEntryWriteFailed;
            --left;
            continue;
        }
        const uint32_t low = in.Take(lowBits);
        const uint32_t distance = ((in.Decode(dist) << lowBits) | low) + 1;
        uint32_t length = in.Decode(len);
        if (length == 63) length += in.Take(8);
        length += minMatch;
        if (in.Overrun()) {
            status = kEntryInputEnded;
            break;
        }
        // Never more than the entry's size.
        uint32_t n = uint32_t(std::min<int64_t>(length, left));
        left -= n;
        size_t src = (pos + kWindowSize - distance) & (kWindowSize - 1);
        while (n--) {
            const uint8_t b = window[src];
            src = (src + 1) & (kWindowSize - 1);
            if (!put(b)) {
                status = kEntryWriteFailed;
                break;
            }
        }
    }
    if (status != kEntryWriteFailed && !writer.Flush(window.data(), pos)) status = kEntryWriteFailed;
    if (statusOut) *statusOut = status;
    return status == kEntryOk;
}

}  // namespace vornix
