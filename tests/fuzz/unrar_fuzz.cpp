// RAR archives come from anywhere. The RAR reader walks their headers and
// lets the decoding layer read their data; neither may read or write
// outside its buffers, loop, or allocate by a size field. Each input is an
// archive, extracted twice: in test mode (output kind 6) and into a fixed
// block of memory (output kind 3).

#include <cstddef>
#include <cstdint>

#include "archiver/formats/rar/unrar.h"
#include "tests/fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using enum vornix::TArcType;
    fuzzsupport::ExtractTestAndMemory<vornix::TUnRar>(data, size, {atRar, atRarExe});
    return 0;
}
