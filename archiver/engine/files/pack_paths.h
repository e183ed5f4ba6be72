#pragma once
// Path and stored-name routines. Real paths use the native '/'; names stored
// inside archives are converted at the format boundary, where both '\' and
// '/' read as separators and the stored form uses '/'.
#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/types.h"

namespace vornix {

using rtl::Byte;
using rtl::Integer;
using rtl::String;

inline constexpr char kPathDelim = '/';

// Appends the separator unless `s` is empty or already ends with one.
String AddTrailingBackslash(std::string_view s);
// Drops one trailing separator.
String RemoveTrailingBackslash(std::string_view s);
// Empty when `folder` is empty; else folder and name with exactly one
// separator between them.
String JoinPath(std::string_view folder, std::string_view name);
String SlashToBackslash(std::string_view s);
String BackslashToSlash(std::string_view s);
// Every '\', '/' and the LHA separator byte 0xFF becomes the native
// separator; then blanks and control characters are trimmed at both ends.
// Names here are UTF-8 or single-byte OEM text, so no double-byte lead bytes
// are skipped.
String NormalizePathDelimiters(std::string_view s);

// `codePage` is the OEM code page of the component at work (850 or 437).
// Stored name -> native name: OEM -> UTF-8 when `translate`, then '\' -> '/'.
String OemToAnsiName(std::string_view name, bool translate, int codePage);
// Native name -> stored name: '\' -> '/', then UTF-8 -> OEM when `translate`.
String AnsiToArchiveName(std::string_view name, bool translate, int codePage);
// UTF-8 -> OEM when `translate`.
String AnsiToOemName(std::string_view name, bool translate, int codePage);

// 0-based position of the first '.' before any NUL, else the name's length;
// capped at 255 since callers keep it in a byte.
Byte DotPosition(std::string_view name);
String GetFileNamePart(std::string_view path);
// The folder part without a trailing separator ("/" for a file in the root).
String GetFileDirPart(std::string_view path);
String ReplaceFileExt(std::string_view name, std::string_view ext);
// Longer than two characters and starting with two separators.
bool IsUncPath(std::string_view s);

// head := the text before the first `delim` and s := the text after it;
// without `delim`, head := s and s := "".
void SplitAtDelimiter(String& s, std::string_view delim, String& head);

// Copies from buffer[pos] up to 255 characters, stopping before a CR, LF,
// NUL or double quote, or at `len`. When it stops at such a character, pos
// becomes len (the rest of the buffer is not a continuation of the field).
void ReadTextField(const uint8_t* buffer, Integer len, Integer& pos, String& s);

}  // namespace vornix
