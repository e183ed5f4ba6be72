#pragma once
// Numbered texts: tables of (id, text) kept as UTF-8 TSV files beside the code
// and compiled into the program. Each table registers itself at start-up.
#include <cstddef>
#include <cstdint>
#include <string>

namespace rtl {

struct TextEntry {
    int32_t Id;
    const char* Text;  // as in the table file; \t, \n and \\ still escaped
};

// Constructed by the generated table sources; never by hand.
class TextTableRegistration {
public:
    TextTableRegistration(const char* name, const TextEntry* entries, size_t count);
};

// The text with the given id, or "" when no table has it.
std::string LoadStr(int32_t id);

}  // namespace rtl
