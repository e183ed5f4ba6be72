// Fuzzes the compress-family LZW decoder. The first byte gives the
// parameters as a compress flags byte does (0x80 block mode, low 5 bits the
// largest width, 9..16 used, anything else must be refused); the next two
// bytes an unpacked bound (0: none). The sink traps when the decoder writes
// past a bound.
#include <algorithm>
#include <cstdint>

#include "archiver/codecs/lzw_compress.h"

using namespace vornix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    LzwParams params;
    params.maxBits = data[0] & 0x1F;
    params.blockMode = (data[0] & 0x80) != 0;
    const int64_t bound = data[1] | data[2] << 8;
    const uint8_t* packed = data + 3;
    const size_t packedSize = size - 3;
    size_t at = 0;
    int64_t written = 0;
    EntryDecodeCallbacks cb;
    cb.read = [&](uint8_t* buf, uint32_t count, bool) -> uint32_t {
        const size_t n = std::min<size_t>(count, packedSize - at);
        std::copy(packed + at, packed + at + n, buf);
        at += n;
        return uint32_t(n);
    };
    cb.write = [&](const uint8_t*, uint32_t count) -> uint32_t {
        written += count;
        if (bound > 0 && written > bound) __builtin_trap();
        return count;
    };
    EntryRecord rec;
    rec.PackedSize = int64_t(packedSize);
    rec.UnpackedSize = bound > 0 ? bound : -1;
    int status = 0;
    LzwDecodeEntry(cb, rec, params, &status);
    const bool validParams = params.maxBits >= 9 && params.maxBits <= 16;
    if (!validParams && status != kLzwBadParams) __builtin_trap();
    return 0;
}
