// Fuzzes the ARC decoders. The first byte picks the method (its value mod 12,
// so unknown methods are tried too); the next two bytes give the unpacked
// size. The sink traps when a decoder writes past that size.
#include <algorithm>
#include <cstdint>

#include "archiver/codecs/arc_unpack.h"

using namespace vornix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int method = data[0] % 12;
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
        if (written > bound) __builtin_trap();
        return count;
    };
    EntryRecord rec;
    rec.PackedSize = int64_t(packedSize);
    rec.UnpackedSize = bound;
    int status = 0;
    ArcDecodeEntry(method, cb, rec, &status);
    if (!ArcMethodDecodable(method) && status != kArcUnknownMethod) __builtin_trap();
    return 0;
}
