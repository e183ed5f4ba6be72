/*
 * Drives an InflateCore through a caller-owned stream record. InflateInit2 checks the window size,
 * then allocates the state and history window through the record's allocator; each Inflate call
 * lends the record's cursors to the core for one run and writes them back. InflateReset readies
 * the same allocation for another stream, and InflateEnd must come last to release both blocks.
 */
#include "archiver/codecs/inflate.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace vornix {

// Owns the history window the core works in. The release function and its opaque are copied at
// init, so InflateEnd uses that pair even if the caller has since changed the record.
struct TInflateState {
    InflateCore core;
    uint8_t* window;
    TZFreeFunc free;
    void* opaque;

    TInflateState(const InflateRules& rules, uint8_t* w, unsigned bits, TZFreeFunc f, void* o)
        : core(rules, w, bits), window(w), free(f), opaque(o) {}
};

namespace {

void* DefaultAlloc(void*, uint32_t items, uint32_t size) { return std::calloc(items, size); }
void DefaultFree(void*, void* p) { std::free(p); }

}  // namespace

int InflateInit2(TZStreamRec& stream, int windowBits, int recordSize) {
    if (recordSize != kZStreamRecSize) return kInflateRecordSizeError;
    if (!stream.ZAlloc) {
        stream.ZAlloc = DefaultAlloc;
        stream.Opaque = nullptr;
    }
    // A caller that sets only ZAlloc gets std::free here, so its blocks must then come from the C
    // heap.
    if (!stream.ZFree) stream.ZFree = DefaultFree;

    InflateRules rules;
    rules.deflate64 = stream.UseDeflate64;
    rules.zlibWrapper = windowBits >= 0;
    const int bits = windowBits < 0 ? -windowBits : windowBits;
    // The caller's value is checked first; Deflate64 then doubles the window,
    // which its 64 KiB distances need, and never goes beyond that.
    const int maxBits = rules.deflate64 ? 16 : 15;
    if (bits < 8 || bits > maxBits) return kInflateStreamError;
    // Deflate64 with 15 gives 16, a 64 KiB window; 16 stays 16.
    const unsigned historyBits = rules.deflate64 ? unsigned(std::min(bits + 1, 16)) : unsigned(bits);

    void* mem = stream.ZAlloc(stream.Opaque, 1, sizeof(TInflateState));
    if (!mem) return kInflateMemError;
    auto* window = static_cast<uint8_t*>(stream.ZAlloc(stream.Opaque, 1, uint32_t(1) << historyBits));
    if (!window) {
        stream.ZFree(stream.Opaque, mem);
        return kInflateMemError;
    }
    stream.State = new (mem) TInflateState(rules, window, historyBits, stream.ZFree, stream.Opaque);
    return InflateReset(stream);
}

int InflateReset(TZStreamRec& stream) {
    if (!stream.State) return kInflateStreamError;
    stream.TotalIn = stream.TotalOut = 0;
    stream.State->core.Reset();
    stream.Adler = 1;
    return kInflateOk;
}

int Inflate(TZStreamRec& stream, int flush) {
    if (!stream.State || !stream.NextOut || (!stream.NextIn && stream.AvailIn != 0)) return kInflateStreamError;
    InflateIo io{stream.NextIn, stream.AvailIn, stream.NextOut, stream.AvailOut};
    InflateCore& core = stream.State->core;
    const int status = core.Run(io, flush == kInflateFinish);
    // Both differences need the old AvailIn and AvailOut, which are overwritten below.
    const uint32_t consumed = stream.AvailIn - uint32_t(io.availIn);
    const uint32_t produced = stream.AvailOut - uint32_t(io.availOut);
    stream.NextIn = io.nextIn;
    stream.AvailIn = uint32_t(io.availIn);
    stream.TotalIn += consumed;
    stream.NextOut = io.nextOut;
    stream.AvailOut = uint32_t(io.availOut);
    stream.TotalOut += produced;
    stream.Adler = core.Check();
    return status;
}

int InflateEnd(TZStreamRec& stream) {
    TInflateState* s = stream.State;
    if (!s) return kInflateStreamError;
    // Copied out first, because the destructor ends the life of these fields.
    TZFreeFunc release = s->free;
    void* opaque = s->opaque;
    uint8_t* window = s->window;
    s->~TInflateState();
    release(opaque, window);
    release(opaque, s);
    // A second InflateEnd then returns kInflateStreamError instead of freeing twice.
    stream.State = nullptr;
    return kInflateOk;
}

}  // namespace vornix
