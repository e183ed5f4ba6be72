// RAR volumes come from anywhere. The header walk must take any bytes as a
// volume without reading outside them, looping, or allocating by a size
// field; every entry it keeps must lie inside the volume.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "archiver/formats/rar/rar_blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vornix;
    const TReadAt readAt = [data, size](rtl::Int64 pos, void* buffer, rtl::Int64 count) -> rtl::Int64 {
        if (pos < 0 || count < 0 || uint64_t(pos) >= size) return 0;
        const size_t n = std::min<size_t>(size_t(count), size - size_t(pos));
        std::memcpy(buffer, data + pos, n);
        return rtl::Int64(n);
    };
    TRarVolumeWalk walk;
    WalkRarVolume(readAt, 0, rtl::Int64(size), walk);
    for (const TRarBlockEntry& e : walk.Entries) {
        if (e.DataPos < 0 || e.PackedSize < 0 || uint64_t(e.DataPos + e.PackedSize) > size) std::abort();
        (void)RarNameToUtf8(e, walk.Version, true, 850);
    }
    return 0;
}
