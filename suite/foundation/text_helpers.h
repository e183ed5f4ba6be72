#pragma once
// Text helpers of the parking program. Texts are UTF-8; comparisons are made
// on characters, not bytes.
#include <string>
#include <string_view>

namespace suite {

// Replaces every occurrence of `oldText` by `newText`, ignoring letter case
// (accented Latin letters included); nothing when the two are equal or
// `oldText` is empty.
void ReplaceAllText(std::string& text, std::string_view oldText, std::string_view newText);

// Removes every character of `set` from the text. Special sets: "" the 30
// symbols ! @ # $ % ^ & * ( ) _ - + = ; : , . / < > ? [ ] { } \ ~ ` and the
// double quote; " " a blank and the same symbols; "a..z" and "A..Z" every
// letter, accented ones included.
std::string StripChars(std::string_view text, std::string_view set);

// Plain letters for accented ones, and printable stand-ins for the
// characters receipt printers lack (' & º ° ª ¹ ² ³).
std::string StripAccents(std::string_view text);

}  // namespace suite
