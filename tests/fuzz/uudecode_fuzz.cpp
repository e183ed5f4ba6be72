// Encoded texts come from anywhere. The UU/XX/Base64 decoder must take any
// bytes as a text without reading or writing outside its buffers, looping
// or growing a line without bound. Each input is decoded twice: in test mode
// (output kind 6) and into a fixed block of memory (output kind 3).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "archiver/engine/streams/memory_streams.h"
#include "archiver/formats/text/uudecode.h"
#include "platform/hooks.h"

namespace {

class FuzzUUDecode : public vornix::TUUDecode {
public:
    void Detect(vornix::TStream32& stream) {
        using enum vornix::TArcType;
        arcType_ = DetectArchiveType(stream);
        if (arcType_ != atUUE && arcType_ != atB64) {
            arcType_ = atUUE;
            ArchiveStart = 0;
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vornix;
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    static std::vector<uint8_t> memory(1 << 20);

    for (Byte kind : {output_kind::kTest, output_kind::kMemory}) {
        FuzzUUDecode z;
        z.FileSpec.Add("*");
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
