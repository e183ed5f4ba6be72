// Encoded texts come from anywhere. The UU/XX/Base64 decoder must take any
// bytes as a text without reading or writing outside its buffers, looping
// or growing a line without bound. Each input is decoded twice: in test mode
// (output kind 6) and into a fixed block of memory (output kind 3).

#include <cstddef>
#include <cstdint>

#include "archiver/formats/text/uudecode.h"
#include "tests/fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using enum vornix::TArcType;
    fuzzsupport::ExtractTestAndMemory<vornix::TUUDecode>(data, size, {atUUE, atB64});
    return 0;
}
