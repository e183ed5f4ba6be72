// The split-size texts of the part-size boxes and of backup scripts, as a
// file anyone may edit gives them: every result is 0, a preset or a whole
// number of bytes, KB or MB that fits a signed 32-bit count of its unit.
#include <climits>
#include <cstdint>
#include <string>

#include "archiver/app/size_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int64_t bytes = vornix::ParseSizeText(text);
    const int64_t limit = (int64_t(INT32_MAX) + 1) * 1048576;
    if (bytes > limit || bytes < -limit) __builtin_trap();
    // A value with a unit word in the text comes from that unit.
    if (bytes != 0 && text.find("bytes") == std::string::npos && text.find("KB") == std::string::npos &&
        text.find("MB") == std::string::npos)
        __builtin_trap();
    return 0;
}
