// ARJ archives, single and multi-volume, garbled entries included; read only.
#include "archiver/formats/arj/unarj.h"
#include "archiver/formats/registered_formats.h"

namespace vornix {

std::vector<TFormatWalker> ArjListWalkers();

std::vector<TFormatDescriptor> ArjFormats() {
    using enum TArcType;
    const TArcTypeSet all{atArj, atArjExe};
    TFormatDescriptor d;
    d.ListName = "ARJ";
    d.Types = all;
    d.Walkers = ArjListWalkers();
    d.NewReader = [](rtl::TComponent* owner) -> TUnBase* { return new TUnARJ(owner); };
    d.ReaderName = "UnARJ1";
    d.Extract = all;
    d.Test = all;
    d.Search = all;
    d.SearchOpens = all;
    d.AsksPasswords = true;
    d.Volumes = all;
    d.VolumeNaming = "name.arj, name.a01, name.a02 ...";
    return {std::move(d)};
}

}  // namespace vornix
