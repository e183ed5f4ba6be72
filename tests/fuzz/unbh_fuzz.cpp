// BH archives come from anywhere. The BH reader must parse and decode any
// of them (methods 0-3 and 8, encrypted entries) without reading or writing outside its buffers or allocating by
// a size field. Each input is an archive, extracted twice: in test mode
// (output kind 6) and into a fixed block of memory (output kind 3), the
// second time with a password set.

#include <cstddef>
#include <cstdint>

#include "archiver/formats/bh/unbh.h"
#include "tests/fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using enum vornix::TArcType;
    const auto password = [](vornix::TUnBh& z, vornix::Byte kind) {
        if (kind == vornix::output_kind::kMemory) z.Password = "pw";
    };
    fuzzsupport::ExtractTestAndMemory<vornix::TUnBh>(data, size, {atBh, atBhExe}, password);
    return 0;
}
