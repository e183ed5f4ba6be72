// ARC archives, plain and self-extracting, read; PAK archives (ARC with
// folders and methods of their own) are listed only.
#include "archiver/formats/arc/unarc.h"
#include "archiver/formats/registered_formats.h"

namespace vornix {

std::vector<TFormatWalker> ArcListWalkers();

std::vector<TFormatDescriptor> ArcFormats() {
    using enum TArcType;
    const TArcTypeSet read{atArc, atArcExe};
    TFormatDescriptor d;
    d.ListName = "ARC";
    d.Types = {atArc, atArcExe, atPak, atPakExe};
    d.Walkers = ArcListWalkers();
    d.NewReader = [](rtl::TComponent* owner) -> TUnBase* { return new TUnArc(owner); };
    d.ReaderName = "UnARC1";
    d.Extract = read;
    d.Test = read;
    d.Search = read;
    d.SearchOpens = read;
    return {std::move(d)};
}

}  // namespace vornix
