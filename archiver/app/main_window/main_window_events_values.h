#pragma once
// What the event handlers show and count of an archive component's current
// entry, per archive type: the size and date the overwrite question shows
// of the entry being extracted, and the packed and unpacked sizes by which
// the totals of an add grow once an entry is written. One row per type;
// a type without a row shows size 0 and 1 January 1980 and leaves the
// totals alone.
#include <cstdint>

#include "archiver/engine/component/arc_types.h"
#include "rtl/datetime.h"

namespace vornix {

class TZipCommon;

struct TEntryValues {
    int64_t Size = 0;    // unpacked
    int64_t Packed = 0;
    rtl::TDateTime Date;
};

// What an entry written by a type does to the add's totals.
enum class TTotalsRule : uint8_t {
    Leave,  // the totals stay as they are
    Grow,   // both grow by the entry's sizes
    Zero,   // both are set to 0 (the type's writer gives no per-entry sizes)
};

// 1 January 1980, the date shown when a type gives none.
rtl::TDateTime NoEntryDate();

// The entry a reader is about to write, as its header for `type` holds it.
TEntryValues ReaderEntryValues(TArcType type, const TZipCommon& reader);
// The entry a writer of `type` has just written; `values` is filled only
// when the rule is Grow.
TTotalsRule WriterEntryValues(TArcType type, TZipCommon& writer, TEntryValues& values);

}  // namespace vornix
