/*
 * Decides whether an LHA entry header really begins at a file position by testing the fixed fields
 * first, then the sizes, then a checksum over the header bytes. IsLhaHeaderAt reads through readAt
 * alone and checks each range against fileSize before reading it. Levels 0 and 1 end in a byte
 * sum, while level 2 walks its extended headers and calls LhaLevel2HeaderCrc for those that store
 * a CRC.
 */
#include "archiver/engine/detect/lha_probe.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "archiver/codecs/crc.h"
#include "rtl/le.h"

namespace vornix {

// Feeds one running CRC in three spans, with two zero bytes standing in for the stored field, so
// `header` itself stays unchanged. The field must lie within `size`.
rtl::Word LhaLevel2HeaderCrc(const uint8_t* header, size_t size, size_t crcAt) {
    uint32_t crc = 0;
    UpdateCrc16(header, crcAt, crc);
    const uint8_t zero[2] = {0, 0};
    UpdateCrc16(zero, 2, crc);
    if (crcAt + 2 < size) UpdateCrc16(header + crcAt + 2, size - crcAt - 2, crc);
    return rtl::Word(crc);
}

bool IsLhaHeaderAt(const TReadAt& readAt, rtl::Int64 pos, rtl::Int64 fileSize) {
    constexpr size_t kFixed = 22;
    uint8_t f[kFixed];
    if (pos < 0 || pos + rtl::Int64(kFixed) > fileSize || readAt(pos, f, kFixed) != rtl::Int64(kFixed)) return false;
    const std::string_view id(reinterpret_cast<const char*>(f + 2), 5);
    const bool lh = id.substr(0, 3) == "-lh" && std::string_view("01234567d").find(id[3]) != std::string_view::npos;
    const bool lz = id.substr(0, 3) == "-lz" && std::string_view("s45").find(id[3]) != std::string_view::npos;
    if ((!lh && !lz) || id[4] != '-') return false;
    const uint8_t level = f[20];
    if (level <= 1) {
        const size_t size = f[0];
        // The size byte leaves out the first two bytes. What follows them is 20 fixed bytes, the
        // name (length in f[21]) and a 2-byte CRC, hence at least 22 plus the name length.
        if (size < kFixed + size_t(f[21]) || pos + rtl::Int64(size) + 2 > fileSize) return false;
        std::vector<uint8_t> h(size + 2);
        if (readAt(pos, h.data(), rtl::Int64(h.size())) != rtl::Int64(h.size())) return false;
        uint8_t sum = 0;
        // The sum wraps at 8 bits and starts after the size and checksum bytes.
        for (size_t i = 2; i < h.size(); ++i) sum = uint8_t(sum + h[i]);
        return sum == f[1];
    }
    if (level != 2) return false;
    const size_t size = rtl::GetLE16(f);
    if (size < 26 || pos + rtl::Int64(size) > fileSize) return false;
    // Two bytes more: OS-9 archivers leave the last next-size field out of
    // the header size.
    const size_t room = size_t(std::min<rtl::Int64>(rtl::Int64(size) + 2, fileSize - pos));
    std::vector<uint8_t> h(room);
    if (readAt(pos, h.data(), rtl::Int64(room)) != rtl::Int64(room)) return false;
    // The extended headers must chain inside the header; a header-CRC one
    // must hold the right CRC.
    size_t at = 26, next = rtl::GetLE16(h.data() + 24);
    // Each extended header ends with the size of the next one, and zero ends the chain. With 5 at
    // offset 24, the type is at 26, the CRC at 27 and the next size at 29. Sizes below 3 cannot
    // hold type and next size, and refusing them also keeps the walk moving forward.
    while (next != 0) {
        if (next < 3 || at + next > room) return false;
        if (h[at] == 0x00 && next >= 5 && at + next <= size) {
            const rtl::Word stored = rtl::GetLE16(h.data() + at + 1);
            // The CRC may also cover the two bytes past the stated size, so that reading is tried
            // when the file has them.
            if (LhaLevel2HeaderCrc(h.data(), size, at + 1) != stored &&
                (room != size + 2 || LhaLevel2HeaderCrc(h.data(), room, at + 1) != stored))
                return false;
        }
        at += next;
        next = rtl::GetLE16(h.data() + at - 2);
    }
    return true;
}

}  // namespace vornix
