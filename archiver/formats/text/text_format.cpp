// Uuencoded, xxencoded and Base64 texts: tested and searched, listed; the
// window extracts them through the tester's reader only.
#include "archiver/formats/registered_formats.h"
#include "archiver/formats/text/uudecode.h"

namespace vornix {

std::vector<TFormatWalker> TextListWalkers();

std::vector<TFormatDescriptor> TextFormats() {
    using enum TArcType;
    TFormatDescriptor d;
    d.ListName = "UUE";
    d.Types = {atB64, atUUE};
    d.Walkers = TextListWalkers();
    d.NewReader = [](rtl::TComponent* owner) -> TUnBase* { return new TUUDecode(owner); };
    d.ReaderName = "UUDecode1";
    d.Test = {atB64, atUUE};
    d.Search = {atB64, atUUE};
    d.SearchOpens = {atB64, atUUE};
    return {std::move(d)};
}

}  // namespace vornix
