#pragma once
// Test-side writer of most-significant-bit-first bit streams, for building
// LZH data by hand (the LSB-first counterpart is bit_writer.h).
#include <cstdint>
#include <string>
#include <vector>

namespace testbits {

class MsbBitWriter {
public:
    // The low n bits of value, highest first.
    void Put(uint32_t value, unsigned n) {
        for (unsigned i = n; i-- > 0;) PutBit((value >> i) & 1);
    }
    // A run of n one bits followed by a zero (the unary tail of a length).
    void PutUnary(unsigned ones) {
        for (unsigned i = 0; i < ones; ++i) PutBit(1);
        PutBit(0);
    }
    void Align() {
        while (nbits_ != 0) PutBit(0);
    }
    std::string Bytes() const {
        std::string s(bytes_.begin(), bytes_.end());
        if (nbits_) s.push_back(char(cur_ << (8 - nbits_)));
        return s;
    }

private:
    void PutBit(uint32_t b) {
        cur_ = uint8_t((cur_ << 1) | (b & 1));
        if (++nbits_ == 8) {
            bytes_.push_back(cur_);
            cur_ = 0;
            nbits_ = 0;
        }
    }
    std::vector<uint8_t> bytes_;
    uint8_t cur_ = 0;
    unsigned nbits_ = 0;
};

// Canonical codes for the given lengths: shortest first, within a length in
// increasing symbol order, the first code all zeros.
inline std::vector<uint32_t> MsbCanonicalCodes(const std::vector<uint8_t>& lengths) {
    unsigned count[18] = {};
    for (uint8_t l : lengths) ++count[l];
    count[0] = 0;
    uint32_t next[18] = {};
    uint32_t code = 0;
    for (unsigned len = 1; len <= 16; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    std::vector<uint32_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

}  // namespace testbits
