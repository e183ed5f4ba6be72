// RAR 1.5 to 5, plain, self-extracting and in volume sets; read only.
#include "archiver/formats/rar/unrar.h"
#include "archiver/formats/registered_formats.h"

namespace vornix {

std::vector<TFormatWalker> RarListWalkers();

std::vector<TFormatDescriptor> RarFormats() {
    using enum TArcType;
    const TArcTypeSet all{atRar, atRarExe};
    TFormatDescriptor d;
    d.ListName = "RAR";
    d.Types = all;
    d.Walkers = RarListWalkers();
    d.NewReader = [](rtl::TComponent* owner) -> TUnBase* { return new TUnRar(owner); };
    d.ReaderName = "UnRAR1";
    d.Extract = all;
    d.Test = all;
    d.Search = all;
    d.SearchOpens = all;
    d.AsksPasswords = true;
    d.Volumes = all;
    d.VolumeNaming = "name.rar, name.r00, name.r01 ... or name.part1.rar, name.part2.rar ...";
    return {std::move(d)};
}

}  // namespace vornix
