#pragma once
// The LZW decoder of ZOO method 1: codes of 9 bits that widen one bit each
// time the next free code reaches the width's limit, up to 13 bits, packed
// least significant bit first with no padding. Code 256 clears the table,
// 257 ends the data, 258 is the first free code.
//
// A code above the next free one names no string and is damage; the table
// never grows past its 8192 codes (a stream that fills it without a clear
// goes on with the codes it has). Output stops at the entry's unpacked size.
#include <cstdint>

#include "archiver/codecs/inflate64.h"

namespace vornix {

// Decodes one entry. Status kEntryOk (also when the data ends without its
// end code: the CRC decides), kEntryInvalidData, kEntryWriteFailed or
// kEntryCancelled. True when the status is kEntryOk.
bool ZooLzwDecodeEntry(const EntryDecodeCallbacks& callbacks, const EntryRecord& entry, int* status = nullptr);

}  // namespace vornix
