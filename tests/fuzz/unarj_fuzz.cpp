// ARJ archives come from anywhere. The ARJ reader must parse and decode any
// of them (methods 0-4, garbled entries, volume flags with no volume to
// follow) without reading or writing outside its buffers or allocating by
// a size field. Each input is an archive, extracted twice: in test mode
// (output kind 6) and into a fixed block of memory (output kind 3), the
// second time with a password set.

#include <cstddef>
#include <cstdint>

#include "archiver/formats/arj/unarj.h"
#include "tests/fuzz/header_reseal.h"
#include "tests/fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using enum vornix::TArcType;
    const auto password = [](vornix::TUnARJ& z, vornix::Byte kind) {
        if (kind == vornix::output_kind::kMemory) z.Password = "pw";
    };
    fuzzsupport::ExtractTestAndMemory<vornix::TUnARJ>(data, size, {atArj, atArjExe}, password);
    return 0;
}

// Mutated headers keep a right CRC, so their fields reach the reader.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    return fuzzsupport::MutateAndReseal<fuzzsupport::ResealArjHeaders>(data, size, maxSize, seed);
}
