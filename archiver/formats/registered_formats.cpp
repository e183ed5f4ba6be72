#include "archiver/formats/registered_formats.h"

namespace vornix {

std::vector<TFormatWalker> BuiltInListWalkers() {
    std::vector<TFormatWalker> all;
    for (auto* walkers : {&ZipListWalkers, &CabListWalkers, &TextListWalkers, &LhaListWalkers})
        for (TFormatWalker& w : walkers()) all.push_back(std::move(w));
    return all;
}

}  // namespace vornix
