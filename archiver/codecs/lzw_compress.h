#pragma once
// The LZW family of Unix compress (.Z files) as a whole-entry decoder: codes
// of 9 bits that widen one bit at a time up to `maxBits`, optionally with
// block mode (code 256 clears the table). Codes come in groups of eight,
// packed least significant bit first; when the width grows or the table is
// cleared the rest of the current group is padding. ARC's crunched (8) and
// squashed (9) methods are the same coding with other parameters.
#include <cstdint>

#include "archiver/codecs/inflate64.h"

namespace vornix {

struct LzwParams {
    unsigned maxBits = 16;   // 9..16
    bool blockMode = true;   // code 256 clears the table
};

// Status codes of the decoder besides the shared ones: the first code of the
// stream does not name a byte.
inline constexpr int kLzwFirstCodeInvalid = -7;
// The parameters are outside 9..16 bits.
inline constexpr int kLzwBadParams = -8;

// The 3-byte compress header: magic 1F 9D, then the flags byte. False when
// the reserved bits 0x60 are set or maxbits is outside 9..16.
bool ParseCompressHeader(const uint8_t header[3], LzwParams& params);

// Decodes the codes of one stream (the bytes after any header) from the
// entry's packed bytes. Output stops at the entry's unpacked size when it is
// not negative; a negative size leaves the end to the input, as a .Z file
// carries no size. The input ending, or a trailing part too short for one
// more code, is the normal end. Status kEntryOk, kLzwFirstCodeInvalid,
// kEntryInvalidData (a code beyond the next free one), kLzwBadParams,
// kEntryWriteFailed or kEntryCancelled; true when kEntryOk. Progress is
// reported by the packed bytes taken, as the unpacked size may be unknown.
bool LzwDecodeEntry(const EntryDecodeCallbacks& callbacks, const EntryRecord& entry, const LzwParams& params,
                    int* status = nullptr);

}  // namespace vornix
