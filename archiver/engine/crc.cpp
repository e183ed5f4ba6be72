/*
 * Computes running CRC-32 and CRC-16 values over byte buffers with lookup tables built at compile
 * time. The 32-bit update folds eight bytes per step through eight tables and finishes the tail
 * byte by byte, while the 16-bit update uses one table throughout. Neither inverts the value on
 * entry or exit: the caller's crc is the raw register, so a buffer split over several calls gives
 * the same result as one call.
 */
#include "archiver/engine/crc.h"

#include <array>
#include <cstring>

namespace vornix {

namespace {

// Slicing-by-8: eight tables let the loop consume eight bytes per step with
// independent lookups, which is what makes a table CRC keep up with zlib.
using SliceTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr SliceTables MakeSlices() {
    SliceTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    // Table s gives the effect of a byte with s zero bytes behind it, so each entry is the one
    // from table s - 1 pushed through one more zero byte. Table 0 must be complete before this
    // loop.
    for (uint32_t i = 0; i < 256; ++i)
        for (int s = 1; s < 8; ++s) t[s][i] = t[0][t[s - 1][i] & 0xFF] ^ (t[s - 1][i] >> 8);
    return t;
}

constexpr SliceTables kSlices = MakeSlices();

constexpr std::array<uint16_t, 256> MakeCrc16() {
    std::array<uint16_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xA001u ^ (c >> 1) : c >> 1;
        t[i] = uint16_t(c);
    }
    return t;
}

constexpr std::array<uint16_t, 256> kCrc16 = MakeCrc16();

// Puts the low byte first on any host and needs no alignment, so the sliced loop agrees with the
// byte loop everywhere.
inline uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

const uint32_t Crc32Table[256] = {
#define ROW(i) kSlices[0][i]
#define R8(i) ROW(i), ROW(i + 1), ROW(i + 2), ROW(i + 3), ROW(i + 4), ROW(i + 5), ROW(i + 6), ROW(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
#undef ROW
};

const uint16_t Crc16Table[256] = {
#define ROW(i) kCrc16[i]
#define R8(i) ROW(i), ROW(i + 1), ROW(i + 2), ROW(i + 3), ROW(i + 4), ROW(i + 5), ROW(i + 6), ROW(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
#undef ROW
};

uint32_t Crc32Value = 0;
uint32_t Crc16Value = 0;

void UpdateCrc32(const void* buffer, size_t count, uint32_t& crc) {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    uint32_t c = crc;
    while (count >= 8) {
        // The register is folded into the first four bytes only. Byte p[0] has seven more behind
        // it in this step and so uses table 7, down to p[7] with table 0.
        uint32_t lo = Load32(p) ^ c;
        uint32_t hi = Load32(p + 4);
        c = kSlices[7][lo & 0xFF] ^ kSlices[6][(lo >> 8) & 0xFF] ^ kSlices[5][(lo >> 16) & 0xFF] ^
            kSlices[4][lo >> 24] ^ kSlices[3][hi & 0xFF] ^ kSlices[2][(hi >> 8) & 0xFF] ^
            kSlices[1][(hi >> 16) & 0xFF] ^ kSlices[0][hi >> 24];
        p += 8;
        count -= 8;
    }
    while (count--) c = kSlices[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    crc = c;
}

void UpdateCrc16(const void* buffer, size_t count, uint32_t& crc) {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    // Upper bits left in the caller's 32-bit variable would shift down into the result, so they
    // are dropped first.
    uint32_t c = crc & 0xFFFF;
    while (count--) c = kCrc16[(c ^ *p++) & 0xFF] ^ (c >> 8);
    crc = c;
}

}  // namespace vornix
