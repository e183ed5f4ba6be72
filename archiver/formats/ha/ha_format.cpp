// HA archives: listed only, there is no reader.
#include "archiver/formats/registered_formats.h"

namespace vornix {

std::vector<TFormatWalker> HaListWalkers();

std::vector<TFormatDescriptor> HaFormats() {
    TFormatDescriptor d;
    d.ListName = "HA";
    d.Types = {TArcType::atHA};
    d.Walkers = HaListWalkers();
    return {std::move(d)};
}

}  // namespace vornix
