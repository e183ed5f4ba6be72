#pragma once
// Archiver texts in the user's language, and the small text conversions the
// settings and forms share.
#include <cstdint>
#include <string>
#include <string_view>

#include "archiver/app/text_ids.h"
#include "ui/ui_texts.h"

namespace vornix {

// The text numbered id + the current language base (FormPrincipal's); "" when
// the table has none. Engine ids below 10000 (5157, 6001...) land in the
// engine's table the same way.
std::string LanguageText(int32_t id);
std::string LanguageText(int32_t id, int32_t languageBase);

// The base stored per user in "Software\Vornix\Idioma" "Language": read with
// TextToInt64Def(text, 10000); missing, unreadable or below 10000 gives 10000.
int32_t ReadLanguageBase();
// Stores the base as decimal text (creating the key when missing).
bool WriteLanguageBase(int32_t base);

// The base a locale names: the first of LC_ALL, LC_MESSAGES and LANG that is
// set and not empty decides; one beginning with "pt" is Portuguese (10000),
// anything else, and no locale at all, English (20000). Null stands for
// unset.
int32_t LanguageBaseOfLocale(const char* LcAll, const char* LcMessages, const char* Lang);
// A first start: with no language stored yet, stores the one the process's
// locale names, as an installer's language choice would; afterwards the
// stored value rules. Returns whether it stored one.
bool StoreFirstStartLanguage();

// "SIM" / "NAO", the Boolean texts of the settings file.
std::string BoolToSimNao(bool value);
// True only for "S", "T", "V" and "SIM" in any case; false for every other
// text, including "", "N", "NAO", "Y" and "YES".
bool SimNaoToBool(std::string_view text);
// "1" / "0".
std::string BoolToDigit(bool value);

// Every "." removed (thousands separators), then trimmed and read as a
// signed decimal 64-bit integer; `def` when that fails.
int64_t TextToInt64Def(std::string_view text, int64_t def);

// Reversible scrambling of short texts kept in settings files: each byte as
// its value plus a fixed offset in decimal, followed by a blank. Decoding a
// text holding anything but such numbers gives "". Only read now, to migrate
// older stored passwords; new secrets go through platform::ProtectSecret.
std::string ScrambleText(std::string_view text, bool encode);

}  // namespace vornix
