#pragma once
// The LZH encoder: writes the static-Huffman block format that
// lzh_decode.h reads (LHA -lh4- to -lh6-, BH method 3). Matches come from a
// search tree over the sliding window whose child links are hashed; a match
// is taken only when the next position does not start a longer one; blocks
// of up to 32744 buffered bytes get their own codes, limited to 16 bits.
// When the packed data would reach the size of the input read so far the
// encoder stops and reports the entry as unpackable, so that the writer
// stores it instead. All state lives in the call.
#include <cstdint>
#include <functional>

#include "archiver/codecs/lzh_decode.h"

namespace vornix {

// How the encoder reaches its owner.
struct LzhEncodeCallbacks {
    // Reads up to `count` input bytes, keeping the input's CRC (of the width
    // the caller's format uses); returns the count read, 0 at the end.
    std::function<uint32_t(uint8_t* buf, uint32_t count)> read;
    // Writes packed bytes (encrypting them when the entry is encrypted);
    // returns the count written.
    std::function<uint32_t(const uint8_t* buf, uint32_t count)> write;
    // Percent of the entry and of the operation read so far.
    std::function<void(uint8_t byFile, uint8_t byArchive)> progress;
    int64_t inputSize = 0;        // the entry's size, for the entry's percent
    int64_t* inputLeft = nullptr;  // the owner's remaining-input count, decremented per read
    int64_t* bytesLeft = nullptr;  // the operation's bytes left, decremented per read
    int64_t bytesTotal = 0;
    bool* cancel = nullptr;
};

// What an encoding left behind.
struct LzhEncodeResult {
    // kEntryOk, kEntryCancelled (checked after every code), kEntryWriteFailed
    // (the writer took fewer bytes than given) or kEntryInvalidData (window
    // bits outside 12..14, or a position-count field too narrow for them).
    int status = kEntryOk;
    // The packed data would not be smaller than the input: the caller stores
    // the entry. Only meaningful with kEntryOk.
    bool unpackable = false;
    int64_t packedSize = 0;  // bytes handed to the writer
    int64_t inputSize = 0;   // bytes read
};

// The encoder's parameters for the callers that write the format: LHA -lh4-
// (dicbit 12, pbit 4), -lh5- (13, 4), -lh6- (14, 5: a 16 KiB dictionary,
// which every -lh6- decoder reads) and BH method 3 (14, 5, CRC-32). False for
// callers that have no encoder.
bool StaticLzhEncoderParams(StaticLzhCaller caller, StaticLzhParams& params);

// Encodes the whole input with params.dicbit and params.pbit (np is dicbit + 1).
// True when the status is kEntryOk (packed or unpackable).
bool EncodeStaticLzhStream(const StaticLzhParams& params, const LzhEncodeCallbacks& callbacks, LzhEncodeResult& result);

}  // namespace vornix
