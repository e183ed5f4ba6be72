#pragma once
// A small test-side LZW encoder in the compress format (it never clears the
// table), used where no peer writes a valid stream: block mode off, and 9-bit
// codes. ncompress 4.2.4 gets both wrong: its -C numbers the codes as if block
// mode were on, and its -b9 keeps 9-bit codes when the table fills where every
// decoder (its own uncompress and gzip) steps to 10 bits; neither reads those
// files back. The streams made here are checked with `gzip -dc` before use.
#include <cstdint>
#include <algorithm>
#include <string>
#include <unordered_map>

namespace testlzw {

inline std::string EncodeLzw(const std::string& data, unsigned maxBits, bool blockMode) {
    std::string out = {char(0x1F), char(0x9D), char(maxBits | (blockMode ? 0x80 : 0))};
    const uint32_t first = blockMode ? 257 : 256;
    uint64_t hold = 0;
    unsigned bits = 0;
    unsigned width = 9;
    uint32_t maxCode = 511;
    const uint32_t limit = uint32_t(1) << maxBits;
    unsigned groupCodes = 0;
    uint64_t emitted = 0;
    auto flushBits = [&] {
        while (bits >= 8) {
            out.push_back(char(hold & 0xFF));
            hold >>= 8;
            bits -= 8;
        }
    };
    auto put = [&](uint32_t code) {
        // The decoder's next free code when it reads this one.
        const uint64_t decoderNext = emitted == 0 ? first : std::min<uint64_t>(first + emitted - 1, limit);
        if (decoderNext > maxCode) {
            // Pad the group of eight codes at the old width.
            const unsigned rest = (8 - groupCodes % 8) % 8;
            for (unsigned i = 0; i < rest; ++i) {
                bits += width;
                flushBits();
            }
            groupCodes = 0;
            ++width;
            maxCode = width == maxBits ? limit : (uint32_t(1) << width) - 1;
        }
        hold |= uint64_t(code) << bits;
        bits += width;
        flushBits();
        ++groupCodes;
        ++emitted;
    };
    std::unordered_map<uint32_t, uint32_t> dict;
    uint32_t nextFree = first;
    if (data.empty()) return out;
    uint32_t w = uint8_t(data[0]);
    for (size_t i = 1; i < data.size(); ++i) {
        const uint8_t c = uint8_t(data[i]);
        const uint32_t key = (w << 8) | c;
        auto it = dict.find(key);
        if (it != dict.end()) {
            w = it->second;
            continue;
        }
        put(w);
        if (nextFree < limit) dict[key] = nextFree++;
        w = c;
    }
    put(w);
    if (bits) out.push_back(char(hold & 0xFF));
    return out;
}

}  // namespace testlzw
