// The BH writer updating an old archive: its own record and length logic
// over outside headers, and its encoders over outside data (writer_fuzz.h).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archiver/formats/bh/bh_writer.h"
#include "tests/fuzz/writer_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    fuzzsupport::ReadOldInMemory<vornix::TBlakHole>(fuzzsupport::SplitParts(input, 2).front());
    fuzzsupport::UpdateOnDisk<vornix::TBlakHole>(input, "old.bh");
    return 0;
}
