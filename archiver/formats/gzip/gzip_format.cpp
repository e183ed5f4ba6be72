// gzip and its relatives: gzip, compress and pack files are read by one
// reader; bzip2 and MsGZ files are listed only. The writer makes gzip files.
#include "archiver/formats/gzip/gzip_writer.h"
#include "archiver/formats/gzip/ungzip.h"
#include "archiver/formats/registered_formats.h"

namespace vornix {

std::vector<TFormatWalker> GzipListWalkers();

std::vector<TFormatDescriptor> GzipFormats() {
    using enum TArcType;
    TFormatDescriptor d;
    d.ListName = "GZ";
    d.Types = {atGZip, atBz2, atMsGZ};
    d.Walkers = GzipListWalkers();
    d.NewReader = [](rtl::TComponent* owner) -> TUnBase* { return new TUnGZip(owner); };
    d.ReaderName = "UnGZIP1";
    d.Extract = {atGZip};
    d.Test = {atGZip};
    d.Search = {atGZip};
    d.SearchOpens = {atGZip};
    d.NewWriter = [](rtl::TComponent* owner) -> TZipCommon* { return new TGZip(owner); };
    d.WriterName = "GZip1";
    d.Create = {atGZip};
    d.Change = {atGZip};
    return {std::move(d)};
}

}  // namespace vornix
