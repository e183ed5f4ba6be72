// The cabinet writer updating an old cabinet: the old cabinet read through
// the cabinet library by name (so only on disk), its kept files decoded and
// packed again, and the new file's outside data through our MSZIP packer
// (writer_fuzz.h).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archiver/formats/cab/make_cab.h"
#include "tests/fuzz/writer_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    fuzzsupport::UpdateOnDisk<vornix::TMakeCab>(input, "old.cab");
    return 0;
}
