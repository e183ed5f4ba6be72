// The tar writer updating an old archive: its own record and length logic
// over outside headers (long names, pax records, sizes), and its writing of
// outside data (writer_fuzz.h).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archiver/formats/tar/tar_writer.h"
#include "tests/fuzz/writer_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    fuzzsupport::ReadOldInMemory<vornix::TTar>(fuzzsupport::SplitParts(input, 2).front());
    fuzzsupport::UpdateOnDisk<vornix::TTar>(input, "old.tar");
    return 0;
}
