#pragma once
// The push interface of the engine's inflater over the coder record: the
// caller fills NextIn/AvailIn and NextOut/AvailOut and calls Inflate until it
// returns kInflateStreamEnd or an error. Status codes: see inflate_core.h
// (0 ok, 1 stream end, 2 preset dictionary needed, -2 stream error, -3 data
// error, -4 out of memory, -5 no progress possible, -6 record size mismatch).
#include <cstdint>

#include "archiver/codecs/inflate_core.h"

namespace vornix {

// The declared size of the coder record. Callers pass it to InflateInit2 as
// an interface check; it is not the C++ object size.
inline constexpr int kZStreamRecSize = 74;

inline constexpr int kInflateNoFlush = 0;
inline constexpr int kInflateFinish = 4;

using TZAllocFunc = void* (*)(void* opaque, uint32_t items, uint32_t size);
using TZFreeFunc = void (*)(void* opaque, void* address);

struct TInflateState;

struct TZStreamRec {
    const uint8_t* NextIn = nullptr;
    uint32_t AvailIn = 0;
    uint64_t TotalIn = 0;
    uint8_t* NextOut = nullptr;
    uint32_t AvailOut = 0;
    uint64_t TotalOut = 0;
    TInflateState* State = nullptr;
    TZAllocFunc ZAlloc = nullptr;  // null: zeroed heap memory
    TZFreeFunc ZFree = nullptr;    // null: the heap
    void* Opaque = nullptr;
    int32_t DataType = 0;
    uint32_t Adler = 0;  // Adler-32 of a wrapped stream; the dictionary id after status 2
    uint32_t Reserved = 0;
    // The variant of this stream, read once by InflateInit2: Deflate64 when
    // set, plain deflate otherwise. It belongs to the record, so streams of
    // both variants can be open side by side and nobody has to clear it.
    bool UseDeflate64 = false;
};

// WindowBits 8..15 (8..16 when the record's UseDeflate64 is set); negative
// for raw deflate. With UseDeflate64 the window is twice 1 << WindowBits, at
// most 64 KiB. Changing UseDeflate64 after InflateInit2 has no effect on the
// open stream.
int InflateInit2(TZStreamRec& stream, int windowBits, int recordSize);
int InflateReset(TZStreamRec& stream);
int Inflate(TZStreamRec& stream, int flush);
int InflateEnd(TZStreamRec& stream);

}  // namespace vornix
