#pragma once
// TUnBaseHeaderObj: the readers' list of selected entries. A reader's first
// pass over the archive puts one 16-byte record per selected entry here
// (whatever the format needs to find the entry again: offsets, sizes,
// flags), optionally with a blob such as the zip reader's 46-byte central
// header; the second pass replays the list.
#include <cstdint>
#include <vector>

#include "rtl/le.h"
#include "rtl/types.h"

namespace vornix {

class TUnBaseHeaderObj {
public:
    static constexpr size_t kRecordSize = 16;
    using TRecord = rtl::TRecordBytes<kRecordSize>;

    TUnBaseHeaderObj() { Init(); }

    // Empties the list.
    void Init() { Clear(); }
    // Appends a copy of the 16 bytes at `rec`, and of `blobLen` bytes at
    // `blob` when both are given. False (the list unchanged) when memory ran
    // out or `rec` is null.
    bool AddItem(const void* rec, const void* blob, rtl::Word blobLen);
    // The record at `index`; null outside 0..Count-1.
    TRecord* GetItem(int index);
    const TRecord* GetItem(int index) const;
    // The blob kept with the record (null and 0 when it has none).
    const uint8_t* GetBlob(int index) const;
    rtl::Word GetBlobLength(int index) const;
    void Clear();
    void Done() { Clear(); }
    int Count() const { return int(records_.size()); }

private:
    std::vector<TRecord> records_;
    std::vector<std::vector<uint8_t>> blobs_;
};

}  // namespace vornix
