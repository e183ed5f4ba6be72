#pragma once
// The resumable inflate core: stored, fixed and dynamic deflate blocks
// (RFC 1951), optionally inside the zlib wrapper (RFC 1950), in plain deflate
// or Deflate64 (PKWARE's enhanced deflate: 64 KiB window, length code 285
// with 16 extra bits, distance codes 30 and 31).
//
// Output is decoded straight into the caller's buffer; only what a later call
// may still refer back to is kept in the history window. The core can stop
// at any bit of the input and any byte of the output and resume on the next
// call.
#include <cstddef>
#include <cstdint>

#include "archiver/codecs/inflate_tables.h"

namespace vornix {

// Status codes of the inflaters.
inline constexpr int kInflateOk = 0;
inline constexpr int kInflateStreamEnd = 1;
inline constexpr int kInflateNeedDict = 2;
inline constexpr int kInflateStreamError = -2;
inline constexpr int kInflateDataError = -3;
inline constexpr int kInflateMemError = -4;
inline constexpr int kInflateBufError = -5;
inline constexpr int kInflateRecordSizeError = -6;

struct InflateRules {
    bool deflate64 = false;
    bool zlibWrapper = false;
    // The whole-entry decoder's header rules: the 5-bit HLIT/HDIST fields are
    // taken as they come (an unused code only fails when it is decoded) and
    // an incomplete distance code is accepted.
    bool entryRules = false;
};

struct InflateIo {
    const uint8_t* nextIn = nullptr;
    size_t availIn = 0;
    uint8_t* nextOut = nullptr;
    size_t availOut = 0;
};

uint32_t Adler32Update(uint32_t adler, const uint8_t* data, size_t n);

class InflateCore {
public:
    // `history` is the caller's buffer of 1 << historyBits bytes; it must live
    // as long as the core.
    InflateCore(const InflateRules& rules, uint8_t* history, unsigned historyBits);
    InflateCore(const InflateCore&) = delete;
    InflateCore& operator=(const InflateCore&) = delete;

    void Reset();
    // Decodes as much as the buffers allow and advances `io`. Returns
    // kInflateStreamEnd, kInflateNeedDict, kInflateDataError, kInflateOk
    // (progress was made) or kInflateBufError (no progress, or `finish` and
    // not at the end).
    int Run(InflateIo& io, bool finish);

    // The running Adler-32 of a wrapped stream, or the dictionary id once
    // kInflateNeedDict was returned.
    uint32_t Check() const { return check_; }
    unsigned HistoryBits() const { return wbits_; }

private:
    enum class Mode : uint8_t {
        Head, DictId, Dict, Type, Stored, Copy, Table, LenLens, CodeLens,
        Len, Lit, LenExt, Dist, DistExt, Match, Check, Done, Bad
    };

    void FastLoop(const uint8_t*& in, const uint8_t* inEnd, uint8_t*& out, uint8_t* outBeg, uint8_t* outEnd);
    void FastLoopBody(const uint8_t*& in, const uint8_t* inEnd, uint8_t*& out, uint8_t* outBeg, uint8_t* outEnd);
    void FastLoopGeneric(const uint8_t*& in, const uint8_t* inEnd, uint8_t*& out, uint8_t* outBeg, uint8_t* outEnd);
    void FastLoopBmi2(const uint8_t*& in, const uint8_t* inEnd, uint8_t*& out, uint8_t* outBeg, uint8_t* outEnd);
    uint8_t* CopyMatch(uint8_t* out, const uint8_t* outBeg, uint32_t dist, uint32_t len) const;
    void UpdateHistory(const uint8_t* end, size_t n);
    bool BuildDynamicTables();

    InflateRules rules_;
    uint8_t* window_;
    unsigned wbits_;
    uint32_t wsize_;
    uint32_t whave_ = 0;
    uint32_t wnext_ = 0;

    Mode mode_ = Mode::Head;
    bool last_ = false;
    uint64_t hold_ = 0;
    unsigned bits_ = 0;
    uint32_t length_ = 0;
    uint32_t offset_ = 0;
    unsigned extra_ = 0;
    uint32_t check_ = 1;

    const uint32_t* lenCode_ = nullptr;
    const uint32_t* distCode_ = nullptr;
    unsigned lenBits_ = 0;
    unsigned distBits_ = 0;

    unsigned nlen_ = 0;
    unsigned ndist_ = 0;
    unsigned ncode_ = 0;
    unsigned have_ = 0;
    uint8_t lens_[320] = {};

    uint32_t lenTable_[kLitLenTableSize];
    uint32_t distTable_[kDistTableSize];
    uint32_t codeTable_[kCodeLenTableSize];
};

}  // namespace vornix
