// Fuzzes the -lh1- decoder. The first three bytes give the unpacked size
// (little-endian, at most 128 KiB: past the output block, the ring and
// several rebuilds of the model); the rest is the packed data. The sink traps
// when the decoder writes more than the unpacked size; a completed decode
// must have written exactly that size.
#include <cstdint>
#include <cstdlib>

#include "archiver/codecs/lzh_decode.h"

using namespace vornix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int64_t unpacked = std::min<int64_t>(data[0] | data[1] << 8 | data[2] << 16, 1 << 17);
    const uint8_t* packed = data + 3;
    const size_t packedSize = size - 3;
    size_t at = 0;
    int64_t written = 0;
    EntryDecodeCallbacks cb;
    cb.read = [&](uint8_t* buf, uint32_t count, bool decrypt) -> uint32_t {
        if (decrypt) __builtin_trap();
        const size_t n = std::min<size_t>(count, packedSize - at);
        std::copy(packed + at, packed + at + n, buf);
        at += n;
        return uint32_t(n);
    };
    cb.write = [&](const uint8_t*, uint32_t count) -> uint32_t {
        written += count;
        if (written > unpacked) __builtin_trap();
        return count;
    };
    EntryRecord rec;
    rec.PackedSize = int64_t(packedSize);
    rec.UnpackedSize = unpacked;
    int status = 0;
    DecodeLh1Entry(cb, rec, &status);
    if (status != kEntryOk || written != unpacked) __builtin_trap();
    return 0;
}
