#pragma once
// The text forms that carry a file as lines of printable characters:
// uuencoding and xxencoding ("begin MODE NAME" ... "end"), Base64 after
// "begin-base64" (... "===="), and MIME parts whose Content-Transfer-Encoding
// is base64. One header scanner serves the decoder and the lister, so both
// find the same name; the line decoders are the decoder's.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornix {

enum class TEncodedForm : uint8_t { None, UuXx, Base64Begin, Mime };

// What a header search found.
struct TEncodedHeader {
    TEncodedForm Form = TEncodedForm::None;
    std::string Name;               // as written (cut at 255 bytes)
    std::string Mode;               // the "begin" line's mode digits
    bool PartSet = false;           // mode "999": every part is a file of its own
    std::optional<int64_t> Size;    // a "size N" line
    std::string Alphabet;           // 64 characters from "table" or "charmap"; empty for none
    size_t DataStart = 0;           // offset of the first data line in the text searched
};

// Line-oriented view of a text: each line without its line feed; `Next`
// moves on. Carriage returns stay in the line.
class TTextLines {
public:
    explicit TTextLines(std::string_view text, size_t from = 0) : text_(text), pos_(from) {}
    bool AtEnd() const { return pos_ >= text_.size(); }
    size_t Position() const { return pos_; }
    std::string_view Next();

private:
    std::string_view text_;
    size_t pos_;
};

// The header search, one line at a time: Feed returns true on the line
// that completes a header (the data starts with the next line). A MIME
// part's headers may come in any order and case; its name is
// Content-Disposition's filename or Content-Type's name, quoted or not, and
// its data starts behind the blank line that ends them.
class TEncodedHeaderScan {
public:
    bool Feed(std::string_view line);
    const TEncodedHeader& Header() const { return header_; }

private:
    struct MimeBlock {
        std::string transferEncoding, disposition, contentType;
        int last = -1;  // which of the three a folded line continues
        bool any = false;
    };
    void AddMimeLine(std::string_view line);
    std::string MimeName() const;

    TEncodedHeader header_;
    MimeBlock block_;
    int tableLines_ = 0;  // lines of a "table" still to come
    std::string table_;
};

// Searches `text` from `from` for the first header, reading at most
// `maxLines` lines; DataStart is the offset of its first data line.
bool FindEncodedHeader(std::string_view text, size_t from, int maxLines, TEncodedHeader& out);

// A decode map: the value of every byte under a 64-character alphabet, -1
// for characters outside it; the space decodes as 0 (uuencoding's old zero).
using TDecodeMap = std::array<int8_t, 256>;
TDecodeMap MakeDecodeMap(std::string_view alphabet);

inline constexpr std::string_view kUuAlphabet =
    "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
inline constexpr std::string_view kXxAlphabet = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
inline constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The alphabet of a uu/xx stream, chosen by whether the first data line's
// count character fits the line's length under it (uu first, then xx);
// empty when neither does.
std::string_view ChooseUuAlphabet(std::string_view firstDataLine);

// One uu/xx data line (its CR/LF already cut): appends the bytes its count
// character announces; false when the line is too short for them or holds
// a character outside the alphabet.
bool DecodeUuLine(std::string_view line, const TDecodeMap& map, std::vector<uint8_t>& out);

// Base64 across lines: characters are collected in quads whatever the line
// breaks; "=" ends the data. Whitespace is skipped; any other character
// outside the alphabet is a failure.
class TBase64Decoder {
public:
    TBase64Decoder();
    // False when the line held a character outside the alphabet.
    bool Line(std::string_view line, std::vector<uint8_t>& out);
    // False when characters of an unfinished quad were left over.
    bool Finish() const { return have_ == 0; }

private:
    TDecodeMap map_;
    uint32_t quad_ = 0;
    int have_ = 0;
    bool ended_ = false;
};

// Line tests (a trailing CR is ignored): the uu/xx end line "end"; the
// Base64 "begin-base64" end line "====".
bool IsUuEndLine(std::string_view line);
bool IsBase64EndLine(std::string_view line);
std::string_view WithoutCr(std::string_view line);

}  // namespace vornix
