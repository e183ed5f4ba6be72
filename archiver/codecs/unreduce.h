#pragma once
// Unreduce: PKWARE's reducing (zip methods 2-5, compression factor 1-4) as a
// whole-entry decoder. A probabilistic stage (a follower set of up to 63
// bytes per preceding byte) feeds a run/copy stage in which 0x90 escapes a
// copy from the last 4096 bytes (0x90 0x00 stands for the byte 0x90).
#include "archiver/codecs/inflate64.h"

namespace vornix {

// Decodes until the entry's unpacked size is produced or its packed bytes
// run out; copies reaching before the first byte read zeros. `factor` is
// 1-4 (method - 1). Status kEntryOk, kEntryInputEnded, kEntryInvalidData
// (a factor outside 1-4), kEntryWriteFailed or kEntryCancelled. True when
// the status is kEntryOk.
bool Unreduce(const EntryDecodeCallbacks& callbacks, const EntryRecord& entry, int factor, int* status = nullptr);

}  // namespace vornix
