#pragma once
// The extra-field parser of zip entries. It reads the fields the engine
// understands (ZIP64 0x0001, strong encryption 0x0017, our high-size field
// 0x0064, WinZip AES 0x9901, Info-ZIP Unicode Path 0x7075) and skips the
// rest. Every field is bounded by
// the smaller of its declared size and what is left of the extra field; a
// field that runs past the end is read as far as it goes and ends the parse.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "rtl/le.h"
#include "rtl/types.h"

namespace vornix {

inline constexpr rtl::Integer kExtraLocal = 0;
inline constexpr rtl::Integer kExtraCentral = 1;

// What one parse yields besides the header fields it completes.
struct TZipExtraResult {
    // [0] id and [1] size of the last field read, [2] bits 32-47 of the
    // packed size, [3] of the unpacked size, [4] of the local-header offset.
    rtl::Word Words[5] = {};
    // id, size, vendor version, vendor id, strength, real method.
    rtl::TRecordBytes<11> AesExtra;
    // id, size, format, algorithm id, bit length, flags.
    rtl::TRecordBytes<12> StrongCryptExtra;
    bool HasAesExtra = false;
    bool HasStrongCryptExtra = false;
    // A ZIP64 value needs more than 48 bits, which the engine cannot hold.
    bool TooLarge = false;
};

// Parses `data` (the whole extra field of one local (kind 0) or central
// (kind 1) header). `header` is that header's fixed part (30 or 46 bytes):
// where a 32-bit size or offset field holds 0xFFFFFFFF, the ZIP64 field's
// low 32 bits are written into it and bits 32-47 into Words. Returns false
// when a value was too large (TooLarge).
// The Info-ZIP Unicode Path field (0x7075, version 1): the UTF-8 name of an
// entry and the CRC-32 of the header's name bytes it was written for.
struct TZipUnicodePath {
    uint32_t NameCrc = 0;
    std::string Name;
};

// Finds a version-1 Unicode Path field in a whole extra field; false when
// there is none (or it is cut short).
bool FindZipUnicodePath(std::span<const uint8_t> data, TZipUnicodePath& out);

bool ParseZipExtraBytes(std::span<const uint8_t> data, rtl::Integer kind, std::span<uint8_t> header,
                        TZipExtraResult& out);

}  // namespace vornix
