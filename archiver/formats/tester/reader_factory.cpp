#include "archiver/formats/tester/reader_factory.h"

#include "archiver/engine/reader/reader_base.h"
#include "archiver/formats/format_registry.h"

namespace vornix {

namespace {

// Readers that keep the archive comment get a buffer as large as the
// largest comment the formats allow.
constexpr Integer kCommentBufferSize = 32000;

}  // namespace

std::unique_ptr<TUnBase> CreateReaderForType(TArcType type, TReaderTable table) {
    const bool tester = table == TReaderTable::rtTester;
    for (const TFormatDescriptor* d : RegisteredFormats()) {
        if (!d->NewReader || !(tester ? d->Test : d->SearchOpens).Contains(type)) continue;
        std::unique_ptr<TUnBase> r(d->NewReader(nullptr));
        if (r && d->ReadsComment) r->SetZipCmntBufSize(kCommentBufferSize);
        return r;
    }
    return nullptr;
}

}  // namespace vornix
