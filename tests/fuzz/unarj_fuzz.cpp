// ARJ archives come from anywhere. The ARJ reader must parse and decode any
// of them (methods 0-4, garbled entries, volume flags with no volume to
// follow) without reading or writing outside its buffers or allocating by
// a size field. Each input is an archive, extracted twice: in test mode
// (output kind 6) and into a fixed block of memory (output kind 3), the
// second time with a password set.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "archiver/formats/arj/unarj.h"
#include "archiver/engine/streams/memory_streams.h"
#include "platform/hooks.h"

namespace {

class FuzzTUnARJ : public vornix::TUnARJ {
public:
    void Detect(vornix::TStream32& stream) {
        using enum vornix::TArcType;
        arcType_ = DetectArchiveType(stream);
        if (arcType_ != atArj && arcType_ != atArjExe) {
            arcType_ = atArj;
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
        FuzzTUnARJ z;
        z.FileSpec.Add("*");
        if (kind == output_kind::kMemory) z.Password = "pw";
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
