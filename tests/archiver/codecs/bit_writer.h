#pragma once
// Test-side writer of least-significant-bit-first bit streams, for building
// deflate and implode data by hand.
#include <cstdint>
#include <string>
#include <vector>

namespace testbits {

class BitWriter {
public:
    // Raw value, least significant bit first (deflate's extra bits, headers).
    void Put(uint32_t value, unsigned n) {
        for (unsigned i = 0; i < n; ++i) PutBit((value >> i) & 1);
    }
    // A Huffman code, most significant bit first.
    void PutCode(uint32_t code, unsigned len) {
        for (unsigned i = len; i-- > 0;) PutBit((code >> i) & 1);
    }
    void Align() {
        while (nbits_ != 0) PutBit(0);
    }
    void PutByte(uint8_t b) {
        Align();
        bytes_.push_back(b);
    }
    std::string Bytes() const {
        std::string s(bytes_.begin(), bytes_.end());
        if (nbits_) s.push_back(char(cur_));
        return s;
    }

private:
    void PutBit(uint32_t b) {
        cur_ |= uint8_t(b << nbits_);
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

// Canonical Huffman codes (RFC 1951 section 3.2.2) for the given lengths.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
    unsigned count[17] = {};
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

// RFC 1951 fixed literal/length code of a symbol.
inline void PutFixedLitLen(BitWriter& w, unsigned sym) {
    if (sym < 144) w.PutCode(0x30 + sym, 8);
    else if (sym < 256) w.PutCode(0x190 + (sym - 144), 9);
    else if (sym < 280) w.PutCode(sym - 256, 7);
    else w.PutCode(0xC0 + (sym - 280), 8);
}
inline void PutFixedDist(BitWriter& w, unsigned code) { w.PutCode(code, 5); }

// A stored block holding `data` (at most 65535 bytes).
inline void PutStored(BitWriter& w, const std::string& data, bool last) {
    w.Put(last ? 1 : 0, 1);
    w.Put(0, 2);
    w.Align();
    const uint32_t len = uint32_t(data.size());
    w.Put(len, 16);
    w.Put(~len & 0xFFFF, 16);
    for (char c : data) w.PutByte(uint8_t(c));
}

// A dynamic block with `ndist` distance codes (a complete code of 4 and 5
// bits), literals 0..254 of 8 bits, literal 255 and end-of-block of 9 bits,
// then the given literals.
inline std::string DynamicBlock(unsigned ndist, const std::string& literals) {
    BitWriter w;
    w.Put(1, 1);
    w.Put(2, 2);
    w.Put(0, 5);          // HLIT: 257 codes
    w.Put(ndist - 1, 5);  // HDIST
    w.Put(12 - 4, 4);     // HCLEN: up to the position of symbol 4
    // Code-length code: 4, 5, 8 and 9 with two bits each.
    static const uint8_t order[12] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4};
    for (uint8_t sym : order) w.Put((sym == 4 || sym == 5 || sym == 8 || sym == 9) ? 2 : 0, 3);
    auto putLen = [&](unsigned len) { w.PutCode(len == 4 ? 0 : len == 5 ? 1 : len == 8 ? 2 : 3, 2); };
    std::vector<uint8_t> lens(257, 8);
    lens[255] = lens[256] = 9;
    for (uint8_t l : lens) putLen(l);
    for (unsigned i = 0; i < ndist; ++i) putLen(i < 32 - ndist ? 4 : 5);
    const std::vector<uint32_t> codes = testbits::CanonicalCodes(lens);
    for (char c : literals) w.PutCode(codes[uint8_t(c)], lens[uint8_t(c)]);
    w.PutCode(codes[256], 9);
    return w.Bytes();
}

}  // namespace testbits
