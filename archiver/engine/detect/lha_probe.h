#pragma once
// What detection and the LHA reader share about an LHA entry header: the
// level-2 header CRC and the test that a sound header starts at a position.
// Self-extractor stubs carry method ids such as "-lh5-" in their own code
// and text, so a method id alone does not say where the archive starts.
#include <cstddef>
#include <cstdint>

#include "archiver/engine/streams/stream32.h"
#include "rtl/types.h"

namespace vornix {

// Offset of the level-2 header CRC field inside extended header 0x00's data
// is the field itself: the CRC-16 of the whole header with that field zeroed.
// `crcAt` is the field's offset in `header`.
rtl::Word LhaLevel2HeaderCrc(const uint8_t* header, size_t size, size_t crcAt);

// Whether a sound entry header starts at `pos`: "-lh?-" or "-lz?-" with a
// method character that names one, a level of 0 to 2, a header that fits the
// file, and the level-0/1 header checksum or the level-2 header CRC (where
// the header carries one) right.
bool IsLhaHeaderAt(const TReadAt& readAt, rtl::Int64 pos, rtl::Int64 fileSize);

}  // namespace vornix
