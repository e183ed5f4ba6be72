#include "archiver/formats/registered_formats.h"

namespace vornix {

std::vector<TFormatWalker> BuiltInListWalkers() {
    std::vector<TFormatWalker> all;
    const auto folders = {
        &ZipListWalkers,
        &CabListWalkers,
        &TextListWalkers,
        &GzipListWalkers,
        &LhaListWalkers,
        &RarListWalkers,
        &TarListWalkers,
        &ArcListWalkers,
        &ZooListWalkers,
        &HaListWalkers,
        &ArjListWalkers,
        &BhListWalkers,
        &AceListWalkers,
    };
    for (auto* walkers : folders)
        for (TFormatWalker& w : walkers()) all.push_back(std::move(w));
    return all;
}

}  // namespace vornix
