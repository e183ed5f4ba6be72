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

namespace {

// Folding constants, derived here rather than written down: the folding
// identity is  A(x)·x^D + B(x) ≡ (A(x)·(x^D mod P)) + B(x)  (mod P), so a
// block D bits ahead of the next one is "moved" there by a carry-less
// multiplication with x^D mod P. With bit-reflected operands a 64-bit half
// multiplied by a 33-bit constant lands 32 bits off, which is why each
// 128-bit fold over D bits uses the pair x^(D+32) mod P (for the half that
// holds the earlier bytes) and x^(D-32) mod P (for the later half), each
// bit-reflected over 32 bits and shifted left by one.
//
// x^n mod P for the normal (unreflected) polynomial x^32 + 0x04C11DB7.
constexpr uint32_t XPowModP(unsigned n) {
    uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    return r;
}

constexpr uint64_t Reflect(uint64_t v, unsigned bits) {
    uint64_t r = 0;
    for (unsigned i = 0; i < bits; ++i) r |= ((v >> i) & 1) << (bits - 1 - i);
    return r;
}

// The constant that multiplies a 64-bit half to move it n bits on.
constexpr uint64_t FoldConstant(unsigned n) { return Reflect(XPowModP(n), 32) << 1; }

// floor(x^64 / P) by long division of polynomials over GF(2).
constexpr uint64_t BarrettQuotient() {
    constexpr uint64_t p = 0x104C11DB7ull;  // 33 bits
    unsigned __int128 rem = static_cast<unsigned __int128>(1) << 64;
    uint64_t q = 0;
    for (int shift = 64 - 32; shift >= 0; --shift)
        if ((rem >> (shift + 32)) & 1) {
            rem ^= static_cast<unsigned __int128>(p) << shift;
            q |= uint64_t(1) << shift;
        }
    return q;
}

//   fold over D bits:  lo = FoldConstant(D + 32), hi = FoldConstant(D - 32)
//   128 -> 64 bits:    FoldConstant(96), then 64 -> 32 bits: FoldConstant(64)
//   Barrett step:      mu = floor(x^64 / P) and P, both reflected over 33 bits
constexpr uint64_t kPoly = Reflect(0x104C11DB7ull, 33);
constexpr uint64_t kMu = Reflect(BarrettQuotient(), 33);
constexpr uint64_t kK5 = FoldConstant(64);

// Values published with the PCLMULQDQ CRC technique (Intel's white paper),
// as a check on the derivation above.
static_assert(FoldConstant(4 * 128 + 32) == 0x154442bd4ull && FoldConstant(4 * 128 - 32) == 0x1c6e41596ull);
static_assert(FoldConstant(128 + 32) == 0x1751997d0ull && FoldConstant(128 - 32) == 0x0ccaa009eull);
static_assert(kK5 == 0x163cd6124ull && kPoly == 0x1db710641ull && kMu == 0x1f7011641ull);

// The two 64-bit multipliers of a fold over `bits`, low lane first.
struct FoldPair {
    uint64_t lo, hi;
};
constexpr FoldPair Fold(unsigned bits) { return {FoldConstant(bits + 32), FoldConstant(bits - 32)}; }

constexpr FoldPair kFold128 = Fold(128), kFold256 = Fold(256), kFold384 = Fold(384), kFold512 = Fold(512);
constexpr FoldPair kFold1024 = Fold(1024), kFold2048 = Fold(2048);

}  // namespace

#if defined(__x86_64__)

namespace {

// Carry-less multiplication folding (PCLMULQDQ). The buffer is kept as four
// 128-bit lanes; each step moves a lane 512 bits on and adds the next 64
// bytes, which leaves the CRC unchanged modulo P. At the end the lanes are
// folded into one and reduced to 32 bits with a Barrett step.
__attribute__((target("pclmul,sse2"))) inline __m128i Pair128(FoldPair k) {
    return _mm_set_epi64x(int64_t(k.hi), int64_t(k.lo));
}

__attribute__((target("pclmul,sse2"))) inline __m128i Fold128(__m128i x, __m128i k, __m128i next) {
    __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

__attribute__((target("pclmul,sse2"))) inline __m128i Load128(const uint8_t* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

// Folds the remaining whole 16-byte blocks into x and reduces it to the CRC.
// count is a multiple of 16.
__attribute__((target("pclmul,sse2"))) uint32_t Finish128(__m128i x, const uint8_t* p, size_t count) {
    const __m128i k34 = Pair128(kFold128);
    while (count >= 16) {
        x = Fold128(x, k34, Load128(p));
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

// count >= 64 and a multiple of 16.
__attribute__((target("pclmul,sse2"))) uint32_t Crc32Clmul(const uint8_t* p, size_t count, uint32_t crc) {
    __m128i x0 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(int(crc)));
    __m128i x1 = Load128(p + 16), x2 = Load128(p + 32), x3 = Load128(p + 48);
    p += 64;
    count -= 64;
    const __m128i k12 = Pair128(kFold512);
    while (count >= 64) {
        x0 = Fold128(x0, k12, Load128(p));
        x1 = Fold128(x1, k12, Load128(p + 16));
        x2 = Fold128(x2, k12, Load128(p + 32));
        x3 = Fold128(x3, k12, Load128(p + 48));
        p += 64;
        count -= 64;
    }
    const __m128i k34 = Pair128(kFold128);
    __m128i x = Fold128(x0, k34, x1);
    x = Fold128(x, k34, x2);
    x = Fold128(x, k34, x3);
    return Finish128(x, p, count);
}

// The same folding over 256-bit registers (VPCLMULQDQ with AVX2): four
// registers of two lanes each take 128 bytes per step.
#define VORNIX_TARGET_V256 __attribute__((target("avx2,vpclmulqdq,pclmul")))

VORNIX_TARGET_V256 inline __m256i Pair256(FoldPair k) {
    return _mm256_set_epi64x(int64_t(k.hi), int64_t(k.lo), int64_t(k.hi), int64_t(k.lo));
}

VORNIX_TARGET_V256 inline __m256i Fold256(__m256i x, __m256i k, __m256i next) {
    __m256i lo = _mm256_clmulepi64_epi128(x, k, 0x00);
    __m256i hi = _mm256_clmulepi64_epi128(x, k, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(lo, hi), next);
}

VORNIX_TARGET_V256 inline __m256i Load256(const uint8_t* q) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

// count >= 128 and a multiple of 16.
VORNIX_TARGET_V256 uint32_t Crc32Vpclmul256(const uint8_t* p, size_t count, uint32_t crc) {
    __m256i x0 = _mm256_xor_si256(Load256(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(int(crc))));
    __m256i x1 = Load256(p + 32), x2 = Load256(p + 64), x3 = Load256(p + 96);
    p += 128;
    count -= 128;
    const __m256i k1024 = Pair256(kFold1024);
    while (count >= 128) {
        x0 = Fold256(x0, k1024, Load256(p));
        x1 = Fold256(x1, k1024, Load256(p + 32));
        x2 = Fold256(x2, k1024, Load256(p + 64));
        x3 = Fold256(x3, k1024, Load256(p + 96));
        p += 128;
        count -= 128;
    }
    const __m256i k256 = Pair256(kFold256);
    __m256i x = Fold256(x0, k256, x1);
    x = Fold256(x, k256, x2);
    x = Fold256(x, k256, x3);
    while (count >= 32) {
        x = Fold256(x, k256, Load256(p));
        p += 32;
        count -= 32;
    }
    // Two lanes into one: the earlier lane moves 128 bits on.
    const __m128i y = Fold128(_mm256_castsi256_si128(x), Pair128(kFold128), _mm256_extracti128_si256(x, 1));
    return Finish128(y, p, count);
}

// And over 512-bit registers (VPCLMULQDQ with AVX-512): four registers of
// four lanes take 256 bytes per step.
#define VORNIX_TARGET_V512 __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul")))

VORNIX_TARGET_V512 inline __m512i Pair512(FoldPair k) {
    return _mm512_set_epi64(int64_t(k.hi), int64_t(k.lo), int64_t(k.hi), int64_t(k.lo), int64_t(k.hi),
                            int64_t(k.lo), int64_t(k.hi), int64_t(k.lo));
}

VORNIX_TARGET_V512 inline __m512i Fold512(__m512i x, __m512i k, __m512i next) {
    __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
    __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
    return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // lo ^ hi ^ next
}

VORNIX_TARGET_V512 inline __m512i Load512(const uint8_t* q) { return _mm512_loadu_si512(q); }

// count >= 256 and a multiple of 16.
VORNIX_TARGET_V512 uint32_t Crc32Vpclmul512(const uint8_t* p, size_t count, uint32_t crc) {
    __m512i x0 = _mm512_xor_si512(Load512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(int(crc))));
    __m512i x1 = Load512(p + 64), x2 = Load512(p + 128), x3 = Load512(p + 192);
    p += 256;
    count -= 256;
    const __m512i k2048 = Pair512(kFold2048);
    while (count >= 256) {
        x0 = Fold512(x0, k2048, Load512(p));
        x1 = Fold512(x1, k2048, Load512(p + 64));
        x2 = Fold512(x2, k2048, Load512(p + 128));
        x3 = Fold512(x3, k2048, Load512(p + 192));
        p += 256;
        count -= 256;
    }
    const __m512i k512 = Pair512(kFold512);
    __m512i x = Fold512(x0, k512, x1);
    x = Fold512(x, k512, x2);
    x = Fold512(x, k512, x3);
    while (count >= 64) {
        x = Fold512(x, k512, Load512(p));
        p += 64;
        count -= 64;
    }
    // Four lanes into one: lane i moves (3 - i) * 128 bits on; the last lane
    // gets a zero multiplier and is added as it is.
    const __m512i kLanes =
        _mm512_set_epi64(0, 0, int64_t(kFold128.hi), int64_t(kFold128.lo), int64_t(kFold256.hi),
                         int64_t(kFold256.lo), int64_t(kFold384.hi), int64_t(kFold384.lo));
    const __m512i moved = _mm512_xor_si512(_mm512_clmulepi64_epi128(x, kLanes, 0x00),
                                           _mm512_clmulepi64_epi128(x, kLanes, 0x11));
    // (The zero-masking extracts: GCC 12 warns about the plain ones, whose
    // unused upper part it takes for an uninitialised variable.)
    const __m256i half = _mm256_xor_si256(_mm512_maskz_extracti64x4_epi64(0xF, moved, 0),
                                          _mm512_maskz_extracti64x4_epi64(0xF, moved, 1));
    __m128i y = _mm_ternarylogic_epi64(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1),
                                       _mm512_maskz_extracti32x4_epi32(0xF, x, 3), 0x96);
    return Finish128(y, p, count);
}

struct CpuPaths {
    bool clmul = false, v256 = false, v512 = false;
};

CpuPaths DetectPaths() {
    __builtin_cpu_init();
    CpuPaths c;
    // The library checks that the system saves the wide registers, too.
    c.clmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    const bool vpclmul = c.clmul && __builtin_cpu_supports("vpclmulqdq");
    c.v256 = vpclmul && __builtin_cpu_supports("avx2");
    c.v512 = vpclmul && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    return c;
}

const CpuPaths& Paths() {
    static const CpuPaths paths = DetectPaths();
    return paths;
}

// Each folding path wants this many bytes before it starts; shorter buffers
// go down to the next path, and below the 128-bit path's minimum the set-up
// of the folding costs more than it saves.
constexpr size_t kMin128 = 256, kMin256 = 256, kMin512 = 256;

}  // namespace

bool Crc32HasClmul() { return Paths().clmul; }

bool Crc32PathAvailable(Crc32Path path) {
    switch (path) {
        case Crc32Path::Table: return true;
        case Crc32Path::Clmul128: return Paths().clmul;
        case Crc32Path::Vpclmul256: return Paths().v256;
        case Crc32Path::Vpclmul512: return Paths().v512;
    }
    return false;
}

void UpdateCrc32Using(Crc32Path path, const void* buffer, size_t count, uint32_t& crc) {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    const size_t bulk = count & ~size_t(15);
    if (path == Crc32Path::Vpclmul512 && Paths().v512 && count >= kMin512)
        crc = Crc32Vpclmul512(p, bulk, crc);
    else if ((path == Crc32Path::Vpclmul512 || path == Crc32Path::Vpclmul256) && Paths().v256 && count >= kMin256)
        crc = Crc32Vpclmul256(p, bulk, crc);
    else if (path != Crc32Path::Table && Paths().clmul && count >= kMin128)
        crc = Crc32Clmul(p, bulk, crc);
    else {
        UpdateCrc32Table(p, count, crc);
        return;
    }
    UpdateCrc32Table(p + bulk, count - bulk, crc);
}

Crc32Path Crc32BestPath() {
    static const Crc32Path best = Paths().v512   ? Crc32Path::Vpclmul512
                                  : Paths().v256 ? Crc32Path::Vpclmul256
                                  : Paths().clmul ? Crc32Path::Clmul128
                                                  : Crc32Path::Table;
    return best;
}

void UpdateCrc32(const void* buffer, size_t count, uint32_t& crc) {
    if (count < kMin128) {
        UpdateCrc32Table(buffer, count, crc);
        return;
    }
    UpdateCrc32Using(Crc32BestPath(), buffer, count, crc);
}

#else

bool Crc32HasClmul() { return false; }

bool Crc32PathAvailable(Crc32Path path) { return path == Crc32Path::Table; }

Crc32Path Crc32BestPath() { return Crc32Path::Table; }

void UpdateCrc32Using(Crc32Path, const void* buffer, size_t count, uint32_t& crc) {
    UpdateCrc32Table(buffer, count, crc);
}

void UpdateCrc32(const void* buffer, size_t count, uint32_t& crc) { UpdateCrc32Table(buffer, count, crc); }

#endif

void UpdateCrc16(const void* buffer, size_t count, uint32_t& crc) {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    uint32_t c = crc & 0xFFFF;
    while (count--) c = kCrc16[(c ^ *p++) & 0xFF] ^ (c >> 8);
    crc = c;
}

}  // namespace vornix
