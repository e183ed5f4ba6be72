// LHA and LZH archives, plain and self-extracting; the writer makes level-0
// archives under either name.
#include "archiver/formats/lha/lha_writer.h"
#include "archiver/formats/lha/unlha.h"
#include "archiver/formats/registered_formats.h"

namespace vornix {

std::vector<TFormatWalker> LhaListWalkers();

std::vector<TFormatDescriptor> LhaFormats() {
    using enum TArcType;
    // The self-extracting types belong to reading only: this set feeds extraction, testing and
    // searching, while Create and Change below name just the two plain types.
    const TArcTypeSet all{atLha, atLhaExe, atLzh, atLzhExe};
    TFormatDescriptor d;
    d.ListName = "LHA";
    d.Types = all;
    d.Walkers = LhaListWalkers();
    d.NewReader = [](rtl::TComponent* owner) -> TUnBase* { return new TUnLha(owner); };
    d.ReaderName = "UnLHA1";
    d.Extract = all;
    d.Test = all;
    d.Search = all;
    d.SearchOpens = all;
    // One writer class serves both plain types; TLha starts out as atLha, so an LZH archive gets
    // the same level-0 headers and methods.
    d.NewWriter = [](rtl::TComponent* owner) -> TZipCommon* { return new TLha(owner); };
    d.WriterName = "Lha1";
    d.Create = {atLha, atLzh};
    d.Change = {atLha, atLzh};
    return {std::move(d)};
}

}  // namespace vornix
