// Cabinets come from anywhere. The cabinet reader must hand any of them to
// the cabinet library and take back what it decodes without reading or
// writing outside its buffers, leaking, or looping. Each input is written to
// a file of this process (the library reads cabinets by name, through our
// own file calls) and extracted twice: in test mode (output kind 6) and into
// a fixed block of memory (output kind 3). A next cabinet is always refused,
// so nothing outside the input is read.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archiver/formats/cab/uncab.h"
#include "platform/hooks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vornix;
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    static std::vector<uint8_t> memory(1 << 20);
    static const std::string path = [] {
        std::string p = "/tmp/uncab-fuzz-XXXXXX";
        const int fd = ::mkstemp(p.data());
        if (fd >= 0) ::close(fd);
        return p;
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    for (Byte kind : {output_kind::kTest, output_kind::kMemory}) {
        TUnCab z;
        z.SetArchiveFile(path);
        z.FileSpec.Add("*");
        z.OnNextVolume = [](rtl::TObject*, String&, Integer, bool, bool& cancel) { cancel = true; };
        if (kind == output_kind::kMemory) {
            z.SetOutputMemory(memory.data(), int64_t(memory.size()));
            z.ExtractTo(kind);
        } else {
            z.Test();
        }
    }
    return 0;
}
