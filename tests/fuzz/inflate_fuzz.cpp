// Fuzzes the inflate core through the push interface (plain deflate and
// Deflate64, raw and zlib-wrapped, window bits 8 to 15 (16 for Deflate64),
// fed in chunks into output buffers down to one byte) and through the
// whole-entry decoders (inflater with gzip members, exploder). Plain deflate
// is also run through zlib, fed the same way (with a narrow window the verdict
// depends on where calls end): both must agree on the verdict and on the
// output.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "archiver/codecs/crc.h"
#include "archiver/codecs/explode.h"
#include "archiver/codecs/inflate.h"
#include "archiver/codecs/inflate64.h"

using namespace vornix;

namespace {

constexpr size_t kOutCap = 1u << 20;

enum Verdict { kEnd, kError, kDict, kOpen };

struct Feed {
    bool deflate64;
    bool wrapped;
    int windowBits;
    size_t inChunk;
    size_t outChunk;
};

Verdict Ours(const uint8_t* data, size_t size, const Feed& f, std::string& out) {
    const size_t inChunk = f.inChunk;
    TZStreamRec s;
    s.UseDeflate64 = f.deflate64;
    if (InflateInit2(s, f.wrapped ? f.windowBits : -f.windowBits, kZStreamRecSize) != kInflateOk) abort();
    std::vector<uint8_t> buf(f.outChunk);
    size_t fed = 0;
    s.NextIn = data;
    Verdict v = kOpen;
    for (;;) {
        if (s.AvailIn == 0 && fed < size) {
            s.NextIn = data + fed;
            s.AvailIn = uint32_t(std::min(inChunk, size - fed));
            fed += s.AvailIn;
        }
        s.NextOut = buf.data();
        s.AvailOut = uint32_t(buf.size());
        const int r = Inflate(s, kInflateNoFlush);
        out.append(reinterpret_cast<char*>(buf.data()), buf.size() - s.AvailOut);
        if (r == kInflateStreamEnd) { v = kEnd; break; }
        if (r == kInflateDataError) { v = kError; break; }
        if (r == kInflateNeedDict) { v = kDict; break; }
        if (out.size() > kOutCap) break;
        if (r == kInflateBufError && s.AvailIn == 0 && fed == size) break;
        if (r != kInflateOk && r != kInflateBufError) abort();
    }
    if (s.TotalOut != out.size()) abort();
    InflateEnd(s);
    return v;
}

Verdict Zlib(const uint8_t* data, size_t size, const Feed& f, std::string& out) {
    z_stream z{};
    if (inflateInit2(&z, f.wrapped ? f.windowBits : -f.windowBits) != Z_OK) abort();
    std::vector<uint8_t> buf(f.outChunk);
    size_t fed = 0;
    Verdict v = kOpen;
    for (;;) {
        if (z.avail_in == 0 && fed < size) {
            z.next_in = const_cast<Bytef*>(data + fed);
            z.avail_in = uInt(std::min(f.inChunk, size - fed));
            fed += z.avail_in;
        }
        z.next_out = buf.data();
        z.avail_out = uInt(buf.size());
        const int r = inflate(&z, Z_NO_FLUSH);
        out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
        if (r == Z_STREAM_END) { v = kEnd; break; }
        if (r == Z_DATA_ERROR) { v = kError; break; }
        if (r == Z_NEED_DICT) { v = kDict; break; }
        if (out.size() > kOutCap) break;
        if (r == Z_BUF_ERROR && z.avail_in == 0 && fed == size) break;
        if (r != Z_OK && r != Z_BUF_ERROR) abort();
    }
    inflateEnd(&z);
    return v;
}

void WholeEntry(const uint8_t* data, size_t size, uint8_t cfg) {
    std::string in(reinterpret_cast<const char*>(data), size);
    size_t pos = 0;
    size_t written = 0;
    int64_t left = int64_t(kOutCap);
    uint32_t crc = 0xFFFFFFFFu;
    bool cancel = false;
    GzipMemberHeader header;
    EntryDecodeCallbacks cb;
    cb.read = [&](uint8_t* buf, uint32_t count, bool) -> uint32_t {
        const size_t n = std::min<size_t>(count, in.size() - pos);
        std::copy(in.begin() + long(pos), in.begin() + long(pos + n), buf);
        pos += n;
        return uint32_t(n);
    };
    cb.write = [&](const uint8_t* buf, uint32_t count) -> uint32_t {
        // Stop runaway outputs the way a full disk would.
        if (written > kOutCap) return 0;
        written += count;
        UpdateCrc32(buf, count, crc);
        return count;
    };
    cb.bytesLeft = &left;
    cb.bytesTotal = left;
    cb.cancel = &cancel;
    cb.crc = &crc;
    cb.gzipMembers = (cfg & 0x20) != 0;
    cb.gzipHeader = &header;
    EntryRecord e;
    e.PackedSize = int64_t(size);
    e.UnpackedSize = int64_t((size_t(cfg) << 10) % kOutCap);
    e.Flags = uint16_t(cfg & 6);
    if (cfg & 0x40) {
        ExplodeEntry(cb, e);
    } else {
        e.UseDeflate64 = (cfg & 1) != 0;
        Inflate64Entry(cb, e);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t cfg = data[0];
    const uint8_t chunks = data[1];
    data += 2;
    size -= 2;
    if (cfg & 0x80) {
        WholeEntry(data, size, cfg);
        return 0;
    }
    // Push interface: bit 0 Deflate64, bit 1 zlib wrapper, bits 2-4 narrow
    // the window from 15 bits down to 8, bit 5 widens a Deflate64 window by
    // one (16 bits). Chunking byte: low nibble input chunk (0: all at once),
    // high nibble output buffer 1 << (n - 1) bytes (0: 70000).
    Feed f;
    f.deflate64 = (cfg & 1) != 0;
    f.wrapped = (cfg & 2) != 0;
    f.windowBits = 15 - ((cfg >> 2) & 7) + ((f.deflate64 && (cfg & 0x20)) ? 1 : 0);
    f.inChunk = (chunks & 0x0F) == 0 ? size + 1 : (chunks & 0x0F);
    f.outChunk = (chunks >> 4) == 0 ? 70000 : size_t(1) << ((chunks >> 4) - 1);
    std::string ours;
    const Verdict v = Ours(data, size, f, ours);
    if (!f.deflate64) {
        std::string ref;
        const Verdict z = Zlib(data, size, f, ref);
        const bool capped = ours.size() > kOutCap || ref.size() > kOutCap;
        if (!capped && v != z) abort();
        if (!capped && ours != ref) abort();
    }
    return 0;
}
