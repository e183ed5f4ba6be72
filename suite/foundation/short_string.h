#pragma once
// Length-prefixed byte strings of the suite's binary records: one length byte
// and a fixed capacity of Windows-1252 bytes. Our code holds UTF-8; the
// conversion happens here, at the record boundary.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace suite {

// The stored bytes; a length byte that claims more than the capacity is
// read as the capacity.
std::string GetShortBytes(const uint8_t* record, size_t offset, size_t capacity);
// Stores `bytes` cut to the capacity. Bytes past the new length stay as they
// were: they are not significant and the files keep them.
void SetShortBytes(uint8_t* record, size_t offset, size_t capacity, std::string_view bytes);

// The same as UTF-8 text (a character outside Windows-1252 is stored "?").
std::string GetShortText(const uint8_t* record, size_t offset, size_t capacity);
void SetShortText(uint8_t* record, size_t offset, size_t capacity, std::string_view utf8);

// Windows-1252 capitals, accented letters included, for names compared
// without regard to case.
std::string AnsiUpper(std::string_view bytes);
bool SameAnsiText(std::string_view a, std::string_view b);

}  // namespace suite
