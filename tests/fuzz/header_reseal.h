#pragma once
// A custom mutator for the targets whose formats seal every header with a
// checksum (ARJ: CRC-32 of the basic header and of each extended header;
// ACE: the low 16 bits of the CRC-32 of each header). Mutating a header
// field almost always breaks its checksum, so plain mutation never gets past
// the check to the branches behind it (minimum versions, methods, flags).
// After libFuzzer's own mutation the checksums of the headers found in the
// input are computed afresh, three times in four; the fourth keeps the
// broken ones, so the checks themselves stay covered.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "archiver/codecs/crc.h"
#include "rtl/le.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace fuzzsupport {

inline uint32_t Crc32Of(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    vornix::UpdateCrc32(p, n, crc);
    return ~crc;
}

// Every ARJ header (60 EA, basic size, basic header, CRC-32, then the chain
// of extended headers: size, data, CRC-32) anywhere in the input.
inline void ResealArjHeaders(uint8_t* data, size_t size) {
    constexpr size_t kMaxBasic = 2600;
    for (size_t p = 0; p + 4 <= size; ++p) {
        if (data[p] != 0x60 || data[p + 1] != 0xEA) continue;
        const size_t basic = rtl::GetLE16(data + p + 2);
        if (basic == 0 || basic > kMaxBasic || p + 4 + basic + 4 > size) continue;
        rtl::PutLE32(data + p + 4 + basic, Crc32Of(data + p + 4, basic));
        size_t q = p + 4 + basic + 4;
        while (q + 2 <= size) {
            const size_t ext = rtl::GetLE16(data + q);
            if (ext == 0 || q + 2 + ext + 4 > size) break;
            rtl::PutLE32(data + q + 2 + ext, Crc32Of(data + q + 2, ext));
            q += 2 + ext + 4;
        }
    }
}

// The ACE headers from the main header ("**ACE**" 7 bytes into it) on: CRC
// (2 bytes), size (2), the header; a file header's packed data follows it.
inline void ResealAceHeaders(uint8_t* data, size_t size) {
    const uint8_t* mark = nullptr;
    for (size_t p = 7; p + 7 <= size && !mark; ++p)
        if (std::memcmp(data + p, "**ACE**", 7) == 0) mark = data + p;
    if (!mark) return;
    size_t pos = size_t(mark - data) - 7;
    while (pos + 4 <= size) {
        const size_t head = rtl::GetLE16(data + pos + 2);
        if (head == 0 || pos + 4 + head > size) break;
        rtl::PutLE16(data + pos, uint16_t(Crc32Of(data + pos + 4, head) ^ 0xFFFFFFFFu));
        size_t next = pos + 4 + head;
        // A file header (type 1) carries its packed size behind its flags.
        if (data[pos + 4] == 1 && head >= 7) next += rtl::GetLE32(data + pos + 7);
        if (next <= pos) break;
        pos = next;
    }
}

// libFuzzer's mutation, then the headers resealed by each of `Reseal...`.
template <void (*... Reseal)(uint8_t*, size_t)>
size_t MutateAndReseal(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (seed % 4 != 0) (Reseal(data, size), ...);
    return size;
}

}  // namespace fuzzsupport
