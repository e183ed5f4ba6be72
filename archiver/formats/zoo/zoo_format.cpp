// ZOO archives, read only.
#include "archiver/formats/registered_formats.h"
#include "archiver/formats/zoo/unzoo.h"

namespace vornix {

// Defined in lister_zoo.cpp; its name, namespace and parameters must match that definition, or the
// link fails.
std::vector<TFormatWalker> ZooListWalkers();

std::vector<TFormatDescriptor> ZooFormats() {
    using enum TArcType;
    // The same set serves listing, extraction, testing and searching alike.
    const TArcTypeSet all{atZoo};
    TFormatDescriptor d;
    d.ListName = "ZOO";
    d.Types = all;
    d.Walkers = ZooListWalkers();
    d.NewReader = [](rtl::TComponent* owner) -> TUnBase* { return new TUnZoo(owner); };
    d.ReaderName = "UnZOO1";
    d.Extract = all;
    d.Test = all;
    d.Search = all;
    d.SearchOpens = all;
    return {std::move(d)};
}

}  // namespace vornix
