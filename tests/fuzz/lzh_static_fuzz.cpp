// Fuzzes the static-Huffman LZH decoder. The first byte picks the caller's
// parameter set (low three bits) and its encryption switch (bit 3); the next
// three bytes give the unpacked size (little-endian, at most 256 KiB); the rest
// is the packed data. The sink traps when the decoder writes more than the
// unpacked size or returns a status it does not document. With 5 in the high
// nibble of the first byte the packed bytes also make a round trip through
// the encoder and back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "archiver/codecs/lzh_decode.h"
#include "archiver/codecs/lzh_encode.h"

using namespace vornix;

namespace {

constexpr int64_t kMaxUnpacked = 1 << 18;

void RoundTrip(const uint8_t* data, size_t size, StaticLzhCaller caller) {
    StaticLzhParams ep;
    if (!StaticLzhEncoderParams(caller, ep)) return;
    size_t at = 0;
    std::string packed;
    LzhEncodeCallbacks ecb;
    ecb.read = [&](uint8_t* buf, uint32_t count) -> uint32_t {
        const size_t n = std::min<size_t>(count, size - at);
        std::copy(data + at, data + at + n, buf);
        at += n;
        return uint32_t(n);
    };
    ecb.write = [&](const uint8_t* buf, uint32_t count) -> uint32_t {
        packed.append(reinterpret_cast<const char*>(buf), count);
        return count;
    };
    LzhEncodeResult result;
    if (!EncodeStaticLzhStream(ep, ecb, result)) abort();
    if (result.unpackable) {
        if (packed.size() > size) abort();
        return;
    }
    size_t rd = 0;
    std::string out;
    EntryDecodeCallbacks cb;
    cb.read = [&](uint8_t* buf, uint32_t count, bool) -> uint32_t {
        const size_t n = std::min<size_t>(count, packed.size() - rd);
        std::copy(packed.begin() + long(rd), packed.begin() + long(rd + n), buf);
        rd += n;
        return uint32_t(n);
    };
    cb.write = [&](const uint8_t* buf, uint32_t count) -> uint32_t {
        out.append(reinterpret_cast<const char*>(buf), count);
        return count;
    };
    EntryRecord rec;
    rec.PackedSize = int64_t(packed.size());
    rec.UnpackedSize = int64_t(size);
    int status;
    if (!DecodeStaticLzhEntry(StaticLzhCallerParams(caller), cb, rec, &status)) abort();
    if (out != std::string(reinterpret_cast<const char*>(data), size)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const auto caller = StaticLzhCaller(data[0] & 7);
    const bool encrypted = (data[0] & 8) != 0;
    const int64_t unpacked = std::min<int64_t>(data[1] | data[2] << 8 | data[3] << 16, kMaxUnpacked);
    const uint8_t* packed = data + 4;
    const size_t packedSize = size - 4;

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
        if (written > unpacked) __builtin_trap();
        return count;
    };
    EntryRecord rec;
    rec.PackedSize = int64_t(packedSize);
    rec.UnpackedSize = unpacked;
    int status = 0;
    DecodeStaticLzhEntry(StaticLzhCallerParams(caller, encrypted), cb, rec, &status);
    if (status != kEntryOk && status != kEntryInvalidData) __builtin_trap();
    if (status == kEntryOk && written != unpacked) __builtin_trap();
    if (at > packedSize) __builtin_trap();

    if ((data[0] >> 4) == 5 && packedSize <= 65536) RoundTrip(packed, packedSize, caller);
    return 0;
}
