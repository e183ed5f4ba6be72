// The LHA writer reading an old archive it is about to update: the header
// walk, the length and information of every kept entry, and every entry
// given a new name as the rename step writes it. Never raises past the
// component; any E_RAISE is a refused archive or entry.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archiver/formats/lha/lha_writer.h"
#include "tests/fuzz/writer_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::ReadOldInMemory<vornix::TLha>(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
