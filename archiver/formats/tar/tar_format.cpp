// tar archives of every dialect, read and written.
#include "archiver/formats/registered_formats.h"
#include "archiver/formats/tar/tar_writer.h"
#include "archiver/formats/tar/untar.h"

namespace vornix {

// Builds the single descriptor that ties the tar walkers, reader and writer to one type set, so
// every operation it enables covers exactly atTar.
std::vector<TFormatWalker> TarListWalkers();

std::vector<TFormatDescriptor> TarFormats() {
    using enum TArcType;
    const TArcTypeSet all{atTar};
    TFormatDescriptor d;
    d.ListName = "TAR";
    d.Types = all;
    d.Walkers = TarListWalkers();
    // Each call hands back a new component as a raw pointer; nothing is kept here.
    d.NewReader = [](rtl::TComponent* owner) -> TUnBase* { return new TUnTar(owner); };
    d.ReaderName = "UnTAR1";
    d.Extract = all;
    d.Test = all;
    d.Search = all;
    d.SearchOpens = all;
    d.NewWriter = [](rtl::TComponent* owner) -> TZipCommon* { return new TTar(owner); };
    d.WriterName = "Tar1";
    d.Create = all;
    d.Change = all;
    // The vector copies from the initializer list, so the descriptor must stay copyable despite
    // the move.
    return {std::move(d)};
}

}  // namespace vornix
