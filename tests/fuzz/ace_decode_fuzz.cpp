// Fuzzes the ACE decoder. Layout: one byte choosing the compression type
// (low two bits: 0 stored, 1 ACE 1.0 LZ77, 2 ACE 2.0 blocked, 3 an unknown
// type) and whether a second entry follows solid (bit 2); one byte of
// dictionary bits (10 + value % 14, so 23 is out of range); three bytes of
// unpacked size (little-endian, at most 1 MiB); two bytes giving where the
// packed data of the first entry ends; then the packed data. The second
// entry, when asked for, takes the rest with the same sizes and continues
// the first one's state. The sink traps when the decoder writes more than
// an entry's unpacked size or a decode that reports success wrote less.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "archiver/codecs/ace_decode.h"

using namespace vornix;

namespace {

void DecodeOne(TAceDecoder& dec, const uint8_t* packed, size_t packedSize, int64_t unpacked, TAceCompression type,
               unsigned bits, bool solid) {
    size_t at = 0;
    int64_t written = 0;
    uint32_t crc = 0;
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
    cb.crc = &crc;
    EntryRecord rec;
    rec.PackedSize = int64_t(packedSize);
    rec.UnpackedSize = unpacked;
    int status = 0;
    const bool ok = dec.DecodeEntry(cb, rec, type, bits, solid, &status);
    if (ok != (status == kEntryOk)) __builtin_trap();
    if (status == kEntryOk && written != unpacked) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7) return 0;
    const unsigned typeByte = data[0] & 3;
    const bool second = (data[0] & 4) != 0;
    const unsigned bits = 10 + data[1] % 14;
    const int64_t unpacked = std::min<int64_t>(data[2] | data[3] << 8 | data[4] << 16, 1 << 20);
    const size_t split = std::min<size_t>(size_t(data[5] | data[6] << 8), size - 7);
    const uint8_t* packed = data + 7;
    const size_t packedSize = size - 7;
    TAceDecoder dec;
    const TAceCompression type = TAceCompression(typeByte);
    if (!second) {
        DecodeOne(dec, packed, packedSize, unpacked, type, bits, false);
        return 0;
    }
    DecodeOne(dec, packed, split, unpacked, type, bits, false);
    DecodeOne(dec, packed + split, packedSize - split, unpacked, type, bits, true);
    return 0;
}
