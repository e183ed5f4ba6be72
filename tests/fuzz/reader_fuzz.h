#pragma once
// The run most reader fuzz targets make: the input is an archive held in
// memory, its type detected (or, when detection names a type the reader
// does not read, taken as the reader's first type from its start), then
// extracted twice: in test mode (output kind 6) and into a fixed block of
// memory (output kind 3). Nothing touches the disk; `prepare` may set a
// run up (a password for the memory run, say).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "archiver/engine/streams/memory_streams.h"
#include "platform/hooks.h"

namespace fuzzsupport {

template <class Reader>
class DetectingReader : public Reader {
public:
    // Detection as SetArchiveFile does it, held to the reader's own types.
    void Detect(vornix::TStream32& stream, std::initializer_list<vornix::TArcType> types) {
        this->arcType_ = this->DetectArchiveType(stream);
        if (std::find(types.begin(), types.end(), this->arcType_) == types.end()) {
            this->arcType_ = *types.begin();
            this->ArchiveStart = 0;
        }
    }
};

template <class Reader>
void ExtractTestAndMemory(const uint8_t* data, size_t size, std::initializer_list<vornix::TArcType> types,
                          const std::function<void(Reader&, vornix::Byte kind)>& prepare = {}) {
    using namespace vornix;
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    static std::vector<uint8_t> memory(1 << 20);
    for (Byte kind : {output_kind::kTest, output_kind::kMemory}) {
        DetectingReader<Reader> z;
        z.FileSpec.Add("*");
        if (prepare) prepare(z, kind);
        std::unique_ptr<TStream32> stream = std::make_unique<TMemoryStream32>();
        stream->WriteBuffer(data, int64_t(size));
        stream->SetPosition(0);
        z.Detect(*stream, types);
        z.ArchiveSize = int64_t(size);
        z.OutputKind = kind;
        z.SetOutputMemory(memory.data(), int64_t(memory.size()));
        std::unique_ptr<TStream32> base;
        z.RunExtraction(stream, base);
    }
}

}  // namespace fuzzsupport
