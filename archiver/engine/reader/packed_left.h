#pragma once
// Data beyond the declared size: a decoder that has produced an entry's
// declared unpacked size stops, and a header whose size and CRC describe
// only the start of a longer stream would then pass. The readers count the
// packed bytes their decoder never asked for and fail such an entry with
// 25116, as the zip reader fails a stream that runs past its size.
#include "rtl/types.h"

namespace vornix {

// The entry status a reader's decode step gives for it (next to the
// decoders' own kEntry* statuses).
inline constexpr int kEntryPackedLeft = -20;

// The decoders take packed bytes in blocks of up to 32 KiB as they need
// them, so a sound stream is read to its end but for the few padding bytes
// an encoder may put behind its last code.
inline constexpr rtl::Int64 kPackedPaddingSlack = 16;

inline bool PackedDataLeftOver(rtl::Int64 unread) { return unread > kPackedPaddingSlack; }

}  // namespace vornix
