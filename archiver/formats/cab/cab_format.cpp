// Cabinets: read over libmspack, written stored or MSZIP. The tester does
// not read them; an existing cabinet is never changed in place.
#include "archiver/formats/cab/make_cab.h"
#include "archiver/formats/cab/uncab.h"
#include "archiver/formats/registered_formats.h"

namespace vornix {

std::vector<TFormatWalker> CabListWalkers();

std::vector<TFormatDescriptor> CabFormats() {
    using enum TArcType;
    TFormatDescriptor d;
    d.ListName = "CAB";
    d.Types = {atCab, atCabExe};
    d.Walkers = CabListWalkers();
    d.NewReader = [](rtl::TComponent* owner) -> TUnBase* { return new TUnCab(owner); };
    d.ReaderName = "UnCAB1";
    d.Extract = {atCab};
    d.Search = {atCab, atCabExe};
    d.SearchOpens = {atCab};
    d.Volumes = {atCab};
    d.VolumeNaming = "each cabinet records the name of the next one in its set";
    d.NewWriter = [](rtl::TComponent* owner) -> TZipCommon* { return new TMakeCab(owner); };
    d.WriterName = "MakeCAB1";
    d.Create = {atCab};
    return {std::move(d)};
}

}  // namespace vornix
