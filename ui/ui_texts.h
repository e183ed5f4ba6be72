#pragma once
// Where the kit's boxes and translated forms get their texts. The kit keeps
// no settings of its own: each program installs at start-up a source that
// knows the user's language and the program's text tables.
#include <cstdint>
#include <string>

namespace vornix {

// The texts the kit's own boxes show, by id. A program's tables number them
// so (the archiver's do); a program that numbers them otherwise maps these
// ids in its source.
enum UiTextId : int32_t {
    uiCancelButton = 121,
    uiOkButton = 187,
    uiYesButton = 232,
    uiNoButton = 233,
    uiAbortButton = 284,
    uiRetryButton = 285,
    uiIgnoreButton = 286,
    uiAllButton = 287,
    uiHelpButton = 288,
    uiWarningCaption = 289,
    uiErrorCaption = 290,
    uiInformationCaption = 291,
    uiConfirmationCaption = 292,
    uiCannotAccessFile = 860,
    uiCheckWriteAccess = 861,
};

// The language bases of the text tables: an id plus the base is the number
// of its text in that language.
inline constexpr int32_t kPortugueseBase = 10000;
inline constexpr int32_t kEnglishBase = 20000;
inline constexpr int32_t kSpanishBase = 50000;

class UiTextSource {
public:
    virtual ~UiTextSource() = default;
    // The base of the user's language, asked each time a text is wanted, so a
    // change of language shows in the next form.
    virtual int32_t LanguageBase() const = 0;
    // The text numbered `id` in the language of `languageBase`; "" for none.
    virtual std::string Text(int32_t id, int32_t languageBase) const = 0;
};

// Installs the program's source (not owned; it must outlive its use); null
// puts back the default one: Portuguese, from the compiled-in tables.
void SetUiTextSource(const UiTextSource* source);
const UiTextSource& CurrentUiTextSource();

// The text `id` in the user's language.
std::string UiText(int32_t id);
int32_t UiLanguageBase();

}  // namespace vornix
