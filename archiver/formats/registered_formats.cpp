/*
 * Calls each format folder's function in a fixed order and gathers the results into one list, from
 * which the lister's walkers are drawn.
 */
#include "archiver/formats/registered_formats.h"

namespace vornix {

std::vector<TFormatDescriptor> BuiltInFormats() {
    std::vector<TFormatDescriptor> all;
    const auto folders = {
        &ZipFormats,
        &CabFormats,
        &TextFormats,
        &GzipFormats,
        &LhaFormats,
        &RarFormats,
        &TarFormats,
        &ArcFormats,
        &ZooFormats,
        &HaFormats,
        &ArjFormats,
        &BhFormats,
        &AceFormats,
    };
    for (auto* formats : folders)
        for (TFormatDescriptor& d : formats()) all.push_back(std::move(d));
    return all;
}

std::vector<TFormatWalker> BuiltInListWalkers() {
    std::vector<TFormatWalker> all;
    // The descriptors are a temporary that lives until the loop ends, so their walkers can be
    // moved out.
    for (TFormatDescriptor& d : BuiltInFormats())
        for (TFormatWalker& w : d.Walkers) all.push_back(std::move(w));
    return all;
}

}  // namespace vornix
