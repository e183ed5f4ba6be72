// ARC and PAK archives come from anywhere. The ARC reader must parse and decode any
// of them without reading or writing outside its buffers or allocating by
// a size field. Each input is an archive, extracted twice: in test mode
// (output kind 6) and into a fixed block of memory (output kind 3).

#include <cstddef>
#include <cstdint>

#include "archiver/formats/arc/unarc.h"
#include "tests/fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using enum vornix::TArcType;
    fuzzsupport::ExtractTestAndMemory<vornix::TUnArc>(data, size, {atArc, atArcExe, atPak, atPakExe});
    return 0;
}
