// Type detection, the zip directory search and the extra-field parser over
// arbitrary bytes held in memory. The volume service is a fake with no disks
// and every prompt is answered "no", as a headless run would.
#include <cstddef>
#include <cstdint>
#include <span>

#include "archiver/engine/streams/memory_streams.h"
#include "archiver/engine/component/register_quarvo.h"
#include "archiver/engine/zip/zip_extra_fields.h"
#include "platform/hooks.h"
#include "platform/volumes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::FakeVolumeService volumes;
    static platform::HeadlessPrompter prompter(/*log=*/false);
    static const bool installed = [] {
        platform::SetVolumeService(&volumes);
        platform::SetPrompter(&prompter);
        return true;
    }();
    (void)installed;

    vornix::TMemoryStream32 stream;
    stream.Write(data, int64_t(size));

    vornix::TRegisterQuarvo q;
    vornix::TMainCommentStream comment;
    q.MainComment = &comment;
    q.DetectArchiveType(stream);
    try {
        q.LocateZipDirectory(stream, stream.Size(), 0);
        if (size > 8) q.LocateZipDirectory(stream, stream.Size() - 3, int64_t(data[0]));
    } catch (...) {
        // Stream errors may leave the search; detection itself never raises.
    }

    // The input as an extra field, for a local and a central header whose
    // size and offset fields all ask for ZIP64 values.
    for (rtl::Integer kind : {vornix::kExtraLocal, vornix::kExtraCentral}) {
        uint8_t header[46];
        for (auto& b : header) b = 0xFF;
        vornix::TZipExtraResult r;
        vornix::ParseZipExtraBytes(std::span<const uint8_t>(data, size), kind,
                                   std::span<uint8_t>(header, kind == vornix::kExtraLocal ? 30 : 46), r);
    }
    return 0;
}
