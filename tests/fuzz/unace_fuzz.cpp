// ACE archives come from anywhere. The ACE reader walks their headers
// itself and hands each entry's data to the ACE decoder; neither may read
// or write outside its buffers, loop, or allocate by a size field. Each
// input is an archive (plain, solid, self-extracting or the first volume of
// a set with no volume to follow), extracted twice: in test mode (output
// kind 6) and into a fixed block of memory (output kind 3).

#include <cstddef>
#include <cstdint>

#include "archiver/formats/ace/unace.h"
#include "tests/fuzz/header_reseal.h"
#include "tests/fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using enum vornix::TArcType;
    fuzzsupport::ExtractTestAndMemory<vornix::TUnACE>(data, size, {atAce, atAceExe});
    return 0;
}

// Mutated headers keep a right CRC, so their fields reach the reader.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    return fuzzsupport::MutateAndReseal<fuzzsupport::ResealAceHeaders>(data, size, maxSize, seed);
}
