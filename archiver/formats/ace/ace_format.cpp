// ACE 1.0 and 2.0 archives, plain, self-extracting and in volume sets; read
// by our own decoder. The window extracts plain archives only; the tester
// and the search read the self-extracting form too.
#include "archiver/formats/ace/unace.h"
#include "archiver/formats/registered_formats.h"

namespace vornix {

std::vector<TFormatWalker> AceListWalkers();

std::vector<TFormatDescriptor> AceFormats() {
    using enum TArcType;
    const TArcTypeSet all{atAce, atAceExe};
    TFormatDescriptor d;
    d.ListName = "ACE";
    d.Types = all;
    d.Walkers = AceListWalkers();
    d.NewReader = [](rtl::TComponent* owner) -> TUnBase* { return new TUnACE(owner); };
    d.ReaderName = "UnACE1";
    d.Extract = {atAce};
    d.Test = all;
    d.Search = all;
    d.SearchOpens = {atAce};
    d.AsksPasswords = true;
    d.Volumes = all;
    d.VolumeNaming = "name.ace, name.c00, name.c01 ...";
    return {std::move(d)};
}

}  // namespace vornix
