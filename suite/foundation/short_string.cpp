/*
 * Reads and writes strings that sit inside a binary record as one length byte followed by a fixed
 * run of bytes. The byte-level pair limits the length to the capacity, the text pair adds the
 * Windows-1252 to UTF-8 conversion on top of it, and the capitals work on the stored single bytes,
 * not on UTF-8.
 */
#include "suite/foundation/short_string.h"

#include "rtl/sysutils.h"

namespace suite {

std::string GetShortBytes(const uint8_t* record, size_t offset, size_t capacity) {
    size_t len = record[offset];
    if (len > capacity) len = capacity;
    return std::string(reinterpret_cast<const char*>(record + offset + 1), len);
}

void SetShortBytes(uint8_t* record, size_t offset, size_t capacity, std::string_view bytes) {
    if (bytes.size() > capacity) bytes = bytes.substr(0, capacity);
    record[offset] = uint8_t(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) record[offset + 1 + i] = uint8_t(bytes[i]);
}

std::string GetShortText(const uint8_t* record, size_t offset, size_t capacity) {
    return rtl::Cp1252ToUtf8(GetShortBytes(record, offset, capacity));
}

void SetShortText(uint8_t* record, size_t offset, size_t capacity, std::string_view utf8) {
    SetShortBytes(record, offset, capacity, rtl::Utf8ToCp1252(utf8));
}

std::string AnsiUpper(std::string_view bytes) {
    std::string out(bytes);
    for (char& ch : out) {
        const uint8_t c = uint8_t(ch);
        // 0xF7 is the division sign amid the accented small letters and has no capital. For the
        // rest, é (0xE9) less 0x20 gives É (0xC9).
        if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) ch = char(c - 0x20);
        else if (c == 0x9A || c == 0x9C || c == 0x9E) ch = char(c - 0x10);  // š œ ž
        else if (c == 0xFF) ch = char(0x9F);                                  // ÿ
    }
    return out;
}

bool SameAnsiText(std::string_view a, std::string_view b) { return a.size() == b.size() && AnsiUpper(a) == AnsiUpper(b); }

}  // namespace suite
