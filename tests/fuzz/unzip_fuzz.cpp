// Zip archives come from anywhere. The zip reader must list, decrypt and
// decode any of them without reading or writing outside its buffers. Each
// input is an archive, extracted twice: in test mode (output kind 6) and
// into a fixed block of memory (output kind 3). Nothing touches the disk.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archiver/engine/streams/memory_streams.h"
#include "archiver/formats/zip/unzip.h"
#include "platform/hooks.h"

namespace {

// The type detection of a file, run over the input in memory.
class FuzzUnZip : public vornix::TUnZip {
public:
    void Detect(vornix::TStream32& stream) {
        arcType_ = DetectArchiveType(stream);
        if (!vornix::IsZipFamily(arcType_)) arcType_ = vornix::TArcType::atZip;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vornix;
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    static std::vector<uint8_t> memory(1 << 20);

    for (Byte kind : {output_kind::kTest, output_kind::kMemory}) {
        FuzzUnZip z;
        z.FileSpec.Add("*");
        z.Password = "pw";
        z.PasswordAttempts = 1;
        z.OnGetPassword = [](rtl::TObject*, const String&, String& password, TSeedKeyRecord&, TSeedKeyRecord&,
                             bool&) { password = "typed"; };
        z.OnCorruptZipHeader = [](rtl::TObject*, THeaderTypeState, bool& cancel) { cancel = false; };
        std::unique_ptr<TStream32> stream = std::make_unique<TMemoryStream32>();
        stream->WriteBuffer(data, int64_t(size));
        stream->SetPosition(0);
        z.Detect(*stream);
        z.ArchiveSize = int64_t(size);
        z.OutputKind = kind;
        z.SetOutputMemory(memory.data(), int64_t(memory.size()));
        std::unique_ptr<TStream32> base;
        z.RunExtraction(stream, base);
    }
    return 0;
}
