#pragma once
// The exploder: PKWARE's imploding (zip method 6) as a whole-entry decoder.
// Entry flag bit 2 selects three Shannon-Fano trees (a literal tree, minimum
// match 3) over two (raw literal bytes, minimum match 2); bit 1 selects the
// 8 KiB dictionary (7 raw low distance bits) over the 4 KiB one (6 bits).
#include "archiver/codecs/inflate64.h"

namespace vornix {

// Decodes until the entry's unpacked size is produced. Matches reaching
// before the first byte of the entry read zeros, as PKWARE defines. True when
// the status is kEntryOk; the status goes to `status` when given.
bool ExplodeEntry(const EntryDecodeCallbacks& callbacks, const EntryRecord& entry, int* status = nullptr);

}  // namespace vornix
