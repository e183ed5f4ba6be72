#pragma once
// Little-endian access to binary records held as byte arrays. Records are
// never packed structs: every field is read and written through these.
#include <cstddef>
#include <cstdint>

namespace rtl {

inline uint16_t GetLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t GetLE64(const uint8_t* p) { return uint64_t(GetLE32(p)) | uint64_t(GetLE32(p + 4)) << 32; }

inline void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void PutLE64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

inline uint16_t GetBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t GetBE32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// A fixed-size record: a byte array with named little-endian fields at fixed
// offsets. Derived record types add accessors named after their fields.
template <size_t N>
struct TRecordBytes {
    uint8_t bytes[N] = {};
    static constexpr size_t Size = N;
    uint8_t* data() { return bytes; }
    const uint8_t* data() const { return bytes; }
    uint8_t U8(size_t off) const { return bytes[off]; }
    uint16_t U16(size_t off) const { return GetLE16(bytes + off); }
    uint32_t U32(size_t off) const { return GetLE32(bytes + off); }
    uint64_t U64(size_t off) const { return GetLE64(bytes + off); }
    void SetU8(size_t off, uint8_t v) { bytes[off] = v; }
    void SetU16(size_t off, uint16_t v) { PutLE16(bytes + off, v); }
    void SetU32(size_t off, uint32_t v) { PutLE32(bytes + off, v); }
    void SetU64(size_t off, uint64_t v) { PutLE64(bytes + off, v); }
    void Clear() {
        for (auto& b : bytes) b = 0;
    }
};

}  // namespace rtl
