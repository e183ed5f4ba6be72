#pragma once
// Small string and number helpers in the vocabulary the code uses.
#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

// ASCII case folding: stored names and masks compare without regard to the
// case of Latin letters, as the archives our users bring expect.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);

std::string Trim(std::string_view s);       // drops leading/trailing chars <= ' '
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

std::string IntToStr(int64_t v);
std::string IntToHex(uint64_t v, int digits);
// Decimal, or hex with a leading '$' or "0x"; surrounding blanks allowed.
bool TryStrToInt(std::string_view s, int64_t& out);
int64_t StrToIntDef(std::string_view s, int64_t def);
int64_t StrToInt(std::string_view s);  // throws EConvertError

bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);
std::string StringReplaceAll(std::string s, std::string_view from, std::string_view to);

// Path helpers on '/'-separated native paths.
std::string ExtractFileName(std::string_view path);
std::string ExtractFilePath(std::string_view path);  // with trailing '/'
std::string ExtractFileDir(std::string_view path);   // without trailing '/'
std::string ExtractFileExt(std::string_view path);   // with the dot
std::string ChangeFileExt(std::string_view path, std::string_view ext);
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);

// Text from outside: valid UTF-8 is kept, anything else is taken as
// Windows-1252 and converted.
bool IsValidUtf8(std::string_view s);
// Appends the UTF-8 form of one code point (up to U+10FFFF).
void AppendUtf8(std::string& out, uint32_t codePoint);
// Decodes the sequence at s[i] and advances i past it. False for a byte that
// does not start a valid, shortest-form sequence; i then moves past that
// byte only.
bool NextCodePoint(std::string_view s, size_t& i, uint32_t& codePoint);
std::string Cp1252ToUtf8(std::string_view s);
// UTF-8 to Windows-1252 for old binary formats; a character the code page
// lacks, or a byte that is not valid UTF-8, becomes `replacement`.
std::string Utf8ToCp1252(std::string_view s, char replacement = '?');
std::string TextToUtf8(std::string_view s);

}  // namespace rtl
