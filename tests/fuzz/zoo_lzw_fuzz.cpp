// Fuzzes the ZOO LZW decoder. The first two bytes give the unpacked size;
// the sink traps when the decoder writes past it.
#include <algorithm>
#include <cstdint>

#include "archiver/codecs/zoo_lzw.h"

using namespace vornix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int64_t bound = data[0] | data[1] << 8;
    const uint8_t* packed = data + 2;
    const size_t packedSize = size - 2;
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
    ZooLzwDecodeEntry(cb, rec);
    return 0;
}
