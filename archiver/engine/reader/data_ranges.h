#pragma once
// The check that keeps a forged directory from writing one stretch of data
// many times over: formats whose directory points at their data (ZOO
// entries, cabinet files within a folder) may not let two entries share a
// byte. A thousand records over one large stretch would otherwise fill a
// disk from a small file; such an archive is refused (25115) before
// anything is written.
#include <algorithm>
#include <vector>

#include "rtl/types.h"

namespace vornix {

struct TDataRange {
    rtl::Int64 From = 0;
    rtl::Int64 Size = 0;
};

// True when two of the ranges share a byte; an empty range shares none.
inline bool DataRangesOverlap(std::vector<TDataRange> ranges) {
    std::erase_if(ranges, [](const TDataRange& r) { return r.Size <= 0; });
    std::sort(ranges.begin(), ranges.end(), [](const TDataRange& a, const TDataRange& b) { return a.From < b.From; });
    for (size_t i = 0; i + 1 < ranges.size(); ++i)
        if (ranges[i + 1].From - ranges[i].From < ranges[i].Size) return true;
    return false;
}

}  // namespace vornix
