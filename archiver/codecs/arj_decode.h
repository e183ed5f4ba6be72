#pragma once
// ARJ's fast method (method 4): LZ77 over a 32 KiB window with no Huffman
// stage. Lengths and distances are written as a unary prefix of at most 7
// (lengths) or 4 (distances) one bits, ended by a zero bit unless the prefix
// is full, followed by as many value bits as the prefix counted (9 more for
// distances). A length value of 0 is a literal byte in the next 8 bits.
#include <cstdint>

#include "archiver/codecs/inflate64.h"

namespace vornix {

// Decodes one method-4 entry: reads entry.PackedSize packed bytes through
// the owner's reader (decrypting them when entry.Flags bit 0 is set) and
// hands entry.UnpackedSize bytes to the owner's writer, which keeps the CRC.
// The window starts filled with zero bytes. Status: kEntryOk (the CRC
// decides), kEntryInputEnded (a code needed bits past the packed data),
// kEntryWriteFailed or kEntryCancelled (checked after every code). True when
// the status is kEntryOk.
bool DecodeArjMethod4(const EntryDecodeCallbacks& callbacks, const EntryRecord& entry, int* status = nullptr);

}  // namespace vornix
