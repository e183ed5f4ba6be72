#pragma once
// The field scrambler of the company record and the settings store: a
// reversible byte shuffle whose key is stored in clear beside the texts. It
// hides nothing from anyone who has the file; it only keeps the files
// compatible with the programs that share them.
//
// All texts here are Windows-1252 byte strings, as they are stored.
#include <string>
#include <string_view>

namespace suite {

// The stored form of an empty text. Its bytes are control characters that no
// scrambled printable text can produce (a shift moves a byte by 4 at most),
// so no real value is ever mistaken for it, not even cut to a narrow field.
inline constexpr std::string_view kEmptyFieldMarker = "\x01\x02\x03\x04\x05\x06\x07\x08\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19";
// Appended to a one-character text before scrambling, for the same reason
// made of bytes nobody types.
inline constexpr std::string_view kShortFieldPad = "\x1A\x1B\x1C\x1D";

// What a field reads as when its record's key is damaged.
inline constexpr std::string_view kCorruptFieldText = "C\xF3" "digo corrompido";

// A new 10-character key.
std::string NewRecordKey();

// True when the key can drive the scrambler: digits at positions 6 and 7,
// position 7 from 1 to 9 within the key, and a digit at the position it names.
bool RecordKeyIsValid(std::string_view key);

// The stored form of a plain text. EConvertError for a key that is not valid
// (NewRecordKey never makes one).
std::string ScrambleField(std::string_view text, std::string_view key);
// The plain text of a stored form; kCorruptFieldText for a non-empty text
// under a key that is not valid.
std::string UnscrambleField(std::string_view text, std::string_view key);

}  // namespace suite
