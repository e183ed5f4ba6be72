#pragma once
// The bit reader and the Huffman trees of ACE's packed streams.
//
// Bits come most significant first out of 32-bit little-endian words. A tree
// is a lookup table indexed by the next `maxWidth` bits: shorter codes come
// first, and symbols of equal width follow the order a descending partition
// sort leaves them in, which is what every ACE encoder assumes when it
// assigns codes.
#include <array>
#include <cstdint>
#include <vector>

#include "archiver/codecs/inflate64.h"

namespace vornix {

class AceBitReader {
public:
    explicit AceBitReader(EntryBlockReader& in) : in_(in) {}

    // The next `n` bits (n <= 32) without consuming them; past the end of
    // the input they read as zeros.
    uint32_t Peek(unsigned n) {
        if (n == 0) return 0;
        Refill();
        return uint32_t(buf_ >> (64 - n));
    }
    void Skip(unsigned n) {
        if (n == 0) return;
        Refill();
        buf_ <<= n;
        count_ -= n;
        consumed_ += n;
    }
    uint32_t Get(unsigned n) {
        const uint32_t v = Peek(n);
        Skip(n);
        return v;
    }
    // True once more bits were consumed than the input holds.
    bool Overrun() const { return consumed_ > available_; }

private:
    void Refill() {
        while (count_ <= 32) {
            uint8_t b[4] = {0, 0, 0, 0};
            size_t got = 0;
            while (got < 4 && (in_.Available() || in_.Fill())) {
                b[got++] = *in_.Data();
                in_.Consume(1);
            }
            available_ += uint64_t(got) * 8;
            const uint64_t word = uint64_t(b[0]) | uint64_t(b[1]) << 8 | uint64_t(b[2]) << 16 | uint64_t(b[3]) << 24;
            buf_ |= word << (32 - count_);
            count_ += 32;
        }
    }

    EntryBlockReader& in_;
    uint64_t buf_ = 0;      // unread bits, left-aligned
    unsigned count_ = 0;    // unread bits in buf_
    uint64_t consumed_ = 0;
    uint64_t available_ = 0;
};

class AceTree {
public:
    // Builds the lookup table from `count` code widths. False when the
    // widths do not fit the table (an over-full code or a width above
    // `maxWidth`). Table slots no code reaches read as symbol 0, and a tree
    // of fewer than two symbols gives one symbol a one-bit code.
    bool Build(const uint8_t* widths, unsigned count, unsigned maxWidth);
    unsigned Decode(AceBitReader& bits) const {
        const unsigned sym = table_[bits.Peek(maxWidth_)];
        bits.Skip(widths_[sym]);
        return sym;
    }

    static constexpr unsigned kMaxSymbols = 284;
    static constexpr unsigned kMaxTableBits = 11;

private:
    std::array<uint16_t, 1u << kMaxTableBits> table_{};
    std::array<uint8_t, kMaxSymbols> widths_{};
    unsigned maxWidth_ = 1;
};

// Reads a transmitted tree of at most `numCodes` symbols: the last symbol
// index (9 bits), the lowest width less one and the width span (4 bits
// each), the width tree's widths (3 bits each), then the widths coded as
// differences modulo the span, with one extra width-tree symbol for a run of
// 4 to 19 unchanged widths. False on a tree that cannot be built.
bool ReadAceTree(AceBitReader& bits, AceTree& tree, unsigned maxWidth, unsigned numCodes);

}  // namespace vornix
