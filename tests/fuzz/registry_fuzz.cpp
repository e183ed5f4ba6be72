// Arbitrary bytes as the registry store file: parsing must never misbehave,
// and anything accepted must write back to text that parses to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::RegistryData parsed;
    std::string error;
    if (!platform::ParseRegistryText(text, parsed, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    const std::string formatted = platform::FormatRegistryText(parsed);
    platform::RegistryData again;
    if (!platform::ParseRegistryText(formatted, again, &error)) std::abort();
    if (platform::FormatRegistryText(again) != formatted) std::abort();
    if (again.keys.size() != parsed.keys.size()) std::abort();
    return 0;
}
