// Tar archives come from anywhere. The tar reader must parse any of them
// without reading outside its buffers, allocating by a size field or
// looping. Each input is an archive, extracted twice: in test mode (output
// kind 6) and into a fixed block of memory (output kind 3). Nothing touches
// the disk.

#include <cstddef>
#include <cstdint>

#include "archiver/formats/tar/untar.h"
#include "tests/fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::ExtractTestAndMemory<vornix::TUnTar>(data, size, {vornix::TArcType::atTar});
    return 0;
}
