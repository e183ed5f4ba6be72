#pragma once
// The decoders of ARC and PAK entries, one call per entry:
//   1, 2  stored
//   3     packed: run-length coding with the escape byte 0x90
//   4     squeezed: a Huffman tree stored in front of the data, then
//         run-length coding
//   5     crunched: 12-bit LZW over a hashed string table (the old hash),
//         no run-length coding
//   6     as 5, then run-length coding
//   7     as 6 with the new hash
//   8     crunched: the compress-family LZW up to 12 bits with clear code
//         behind a leading byte 12, then run-length coding
//   9     squashed: the same LZW up to 13 bits, no leading byte, no
//         run-length coding
// Output never goes past the entry's unpacked size; the CRC-16 of what was
// written decides whether the entry is sound. All state lives in the call.
#include <cstdint>
#include <functional>
#include <vector>

#include "archiver/codecs/inflate64.h"

namespace vornix {

// Status codes besides the shared ones.
// A squeeze tree whose node count is outside 0..256, or with a child that
// names no node and no value.
inline constexpr int kArcBadTree = -9;
// A method-8 entry whose leading byte is not 12.
inline constexpr int kArcBadBits = -10;
// A method this decoder does not know.
inline constexpr int kArcUnknownMethod = -11;

// True for the methods ArcDecodeEntry decodes (1 to 9).
bool ArcMethodDecodable(int method);

// The run-length stage every packed, squeezed and crunched method ends with:
// a byte 0x90 followed by a count c repeats the byte before it c - 1 more
// times, and 0x90 0x00 stands for 0x90 itself. Bytes go to `sink` in blocks;
// the stage stops taking bytes once `limit` bytes were produced (a negative
// limit: no bound).
class ArcRunLengthOutput {
public:
    // `sink` returns the count it took.
    using Sink = std::function<uint32_t(const uint8_t* buf, uint32_t count)>;
    ArcRunLengthOutput(Sink sink, int64_t limit, bool expand);
    // Feeds bytes; false when the limit is reached or the sink failed.
    bool Put(const uint8_t* data, size_t n);
    bool Put(uint8_t b) { return Put(&b, 1); }
    // Hands what is pending to the sink; false when it took fewer bytes.
    bool Flush();
    bool Full() const { return limit_ >= 0 && produced_ >= limit_; }
    bool Failed() const { return failed_; }
    int64_t Produced() const { return produced_; }

private:
    bool Emit(uint8_t b);
    static constexpr size_t kBlock = 32767;
    Sink sink_;
    int64_t limit_;
    bool expand_;
    bool escaped_ = false;
    uint8_t last_ = 0;
    int64_t produced_ = 0;
    bool failed_ = false;
    std::vector<uint8_t> buf_;
};

// Decodes one ARC entry of `method`. Status kEntryOk (the CRC decides: data
// that ends early simply ends), kArcBadTree, kArcBadBits, kEntryStackOverflow
// (a crunch string longer than its table can form), kEntryInvalidData (a code
// naming no string), kArcUnknownMethod, kEntryWriteFailed or kEntryCancelled.
// True when the status is kEntryOk.
bool ArcDecodeEntry(int method, const EntryDecodeCallbacks& callbacks, const EntryRecord& entry,
                    int* status = nullptr);

}  // namespace vornix
