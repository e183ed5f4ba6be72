#pragma once
// Most-significant-bit-first bit streams, as the LZH family (LHA, ZOO, ARJ,
// BH) packs them: a field of n bits is the next n bits read as a number, the
// first bit highest.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archiver/codecs/inflate64.h"

namespace vornix {

// Bits taken from an entry's packed bytes. Past the end of the packed data
// zero bytes are fed in, so a decoder can always look 16 bits ahead; the
// padding is counted for callers that want to know whether a field used it.
class MsbBitReader {
public:
    explicit MsbBitReader(EntryBlockReader& reader) : reader_(reader) {}

    // The next n bits (n at most 24) without consuming them.
    uint32_t Peek(unsigned n) {
        if (bits_ < n) Refill();
        return uint32_t(hold_ >> (bits_ - n)) & ((uint32_t(1) << n) - 1);
    }
    // Consumes n bits (n at most 24) already made available by Peek or not.
    void Skip(unsigned n) {
        if (bits_ < n) Refill();
        bits_ -= n;
    }
    // Reads an n-bit field (n at most 24).
    uint32_t Get(unsigned n) {
        if (n == 0) return 0;
        const uint32_t v = Peek(n);
        bits_ -= n;
        return v;
    }
    // Zero bits fed in after the packed data ended, counted whether or not
    // they were consumed.
    uint64_t PaddingBits() const { return padding_ * 8; }
    // True when a consumed bit lay past the end of the packed data.
    bool PastEnd() const { return padding_ * 8 > bits_; }

private:
    void Refill();

    EntryBlockReader& reader_;
    uint64_t hold_ = 0;  // the low `bits_` bits are unread, highest first
    unsigned bits_ = 0;
    uint64_t padding_ = 0;  // zero bytes fed in
};

// Bits gathered most significant first into bytes. The writer keeps the
// bytes it finished until the owner takes them. An optional budget stops it
// from finishing more bytes than the budget allows (the LZH encoder's rule
// that packed data never reaches the size of the input read so far); a byte
// refused by the budget sets Over() and is dropped.
class MsbBitWriter {
public:
    // Appends the low n bits of value (n at most 24).
    void Put(uint32_t value, unsigned n) {
        if (n == 0) return;
        hold_ = (hold_ << n) | (value & ((uint32_t(1) << n) - 1));
        bits_ += n;
        while (bits_ >= 8) {
            bits_ -= 8;
            Emit(uint8_t(hold_ >> bits_));
        }
    }
    // Completes the last byte with zero bits.
    void Align() {
        if (bits_) Put(0, 8 - bits_);
    }
    // Finished bytes not yet taken.
    std::vector<uint8_t>& Bytes() { return bytes_; }
    // Bytes finished and kept since the start.
    uint64_t Count() const { return count_; }
    // nullptr: no budget. Otherwise a byte is kept only while Count() is
    // below *budget.
    void SetBudget(const uint64_t* budget) { budget_ = budget; }
    bool Over() const { return over_; }

private:
    void Emit(uint8_t b) {
        if (budget_ && count_ >= *budget_) {
            over_ = true;
            return;
        }
        bytes_.push_back(b);
        ++count_;
    }

    uint64_t hold_ = 0;
    unsigned bits_ = 0;
    std::vector<uint8_t> bytes_;
    uint64_t count_ = 0;
    const uint64_t* budget_ = nullptr;
    bool over_ = false;
};

}  // namespace vornix
