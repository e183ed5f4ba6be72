// BH archives, plain and self-extracting: read, written, and encrypted with
// the traditional zip cipher.
#include "archiver/formats/bh/bh_writer.h"
#include "archiver/formats/bh/unbh.h"
#include "archiver/formats/registered_formats.h"

namespace vornix {

std::vector<TFormatWalker> BhListWalkers();

// One descriptor covers both types: reading, testing and searching take the full set, while Create
// and Change name atBh alone, so the self-extracting form is read but not offered for writing.
std::vector<TFormatDescriptor> BhFormats() {
    using enum TArcType;
    const TArcTypeSet all{atBh, atBhExe};
    TFormatDescriptor d;
    d.ListName = "BH";
    d.Types = all;
    d.Walkers = BhListWalkers();
    d.NewReader = [](rtl::TComponent* owner) -> TUnBase* { return new TUnBh(owner); };
    d.ReaderName = "UnBH1";
    d.Extract = all;
    d.Test = all;
    d.Search = all;
    d.SearchOpens = all;
    d.AsksPasswords = true;
    d.NewWriter = [](rtl::TComponent* owner) -> TZipCommon* { return new TBlakHole(owner); };
    d.WriterName = "BlakHole1";
    d.Create = {atBh};
    d.Change = {atBh};
    d.Ciphers = {TEncryptionMethod::emZip_V2};
    // The vector copies its elements out of the initializer list, so the descriptor must stay
    // copyable despite the move.
    return {std::move(d)};
}

}  // namespace vornix
