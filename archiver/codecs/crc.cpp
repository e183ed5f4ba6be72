#include "archiver/codecs/crc.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

void UpdateCrc32Table(const void* buffer, size_t count, uint32_t& crc) {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    uint32_t c = crc;
    while (count >= 8) {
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

#if defined(__x86_64__)

namespace {

// Carry-less multiplication folding (PCLMULQDQ). The buffer is kept as four
// 128-bit lanes; each step multiplies a lane by x^(512) mod P (split into two
// 64-bit constants, one per half) and adds the next 64 bytes, which leaves
// the CRC unchanged modulo P. At the end the lanes are folded into one and
// reduced to 32 bits with a Barrett step. All constants are for the
// bit-reflected polynomial 0xEDB88320:
//   k1, k2  = x^(4*128+32), x^(4*128-32) mod P   (fold by 512 bits)
//   k3, k4  = x^(128+32),   x^(128-32)   mod P   (fold by 128 bits)
//   k5      = x^64 mod P                          (128 -> 64 bits)
//   mu, P'  = floor(x^64 / P) and P itself        (Barrett reduction)
// each bit-reflected and shifted left by one, as reflected operands need.
constexpr uint64_t kK1 = 0x154442bd4ull, kK2 = 0x1c6e41596ull;
constexpr uint64_t kK3 = 0x1751997d0ull, kK4 = 0x0ccaa009eull;
constexpr uint64_t kK5 = 0x163cd6124ull;
constexpr uint64_t kPoly = 0x1db710641ull, kMu = 0x1f7011641ull;

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// count >= 64 and a multiple of 16.
__attribute__((target("pclmul,sse2"))) uint32_t Crc32Clmul(const uint8_t* p, size_t count, uint32_t crc) {
    auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(crc)));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64;
    count -= 64;
    const __m128i k12 = _mm_set_epi64x(int64_t(kK2), int64_t(kK1));
    while (count >= 64) {
        x0 = Fold(x0, k12, load(p));
        x1 = Fold(x1, k12, load(p + 16));
        x2 = Fold(x2, k12, load(p + 32));
        x3 = Fold(x3, k12, load(p + 48));
        p += 64;
        count -= 64;
    }
    const __m128i k34 = _mm_set_epi64x(int64_t(kK4), int64_t(kK3));
    __m128i x = Fold(x0, k34, x1);
    x = Fold(x, k34, x2);
    x = Fold(x, k34, x3);
    while (count >= 16) {
        x = Fold(x, k34, load(p));
        p += 16;
        count -= 16;
    }
    // 128 -> 64 bits: the low half times x^(128-32) added to the high half.
    x = _mm_xor_si128(_mm_clmulepi64_si128(x, k34, 0x10), _mm_srli_si128(x, 8));
    // 64 -> 32 bits.
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    __m128i t = _mm_srli_si128(x, 4);
    x = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), _mm_set_epi64x(0, int64_t(kK5)), 0x00);
    x = _mm_xor_si128(x, t);
    // Barrett reduction.
    const __m128i pmu = _mm_set_epi64x(int64_t(kMu), int64_t(kPoly));
    t = x;
    x = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), pmu, 0x10);
    x = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), pmu, 0x00);
    x = _mm_xor_si128(x, t);
    return uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
}

bool DetectClmul() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
}

}  // namespace

bool Crc32HasClmul() {
    static const bool has = DetectClmul();
    return has;
}

void UpdateCrc32(const void* buffer, size_t count, uint32_t& crc) {
    // Below a few blocks the set-up of the folding costs more than it saves.
    if (count >= 256 && Crc32HasClmul()) {
        const uint8_t* p = static_cast<const uint8_t*>(buffer);
        size_t bulk = count & ~size_t(15);
        crc = Crc32Clmul(p, bulk, crc);
        UpdateCrc32Table(p + bulk, count - bulk, crc);
        return;
    }
    UpdateCrc32Table(buffer, count, crc);
}

#else

bool Crc32HasClmul() { return false; }

void UpdateCrc32(const void* buffer, size_t count, uint32_t& crc) { UpdateCrc32Table(buffer, count, crc); }

#endif

void UpdateCrc16(const void* buffer, size_t count, uint32_t& crc) {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    uint32_t c = crc & 0xFFFF;
    while (count--) c = kCrc16[(c ^ *p++) & 0xFF] ^ (c >> 8);
    crc = c;
}

}  // namespace vornix
