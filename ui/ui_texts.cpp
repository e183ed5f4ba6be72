/*
 * Resolves a text id to a string through the installed source, or through a built-in table source
 * while none is installed. UiText asks that source for its language base on each call and hands it
 * back with the id.
 */
#include "ui/ui_texts.h"

#include "rtl/texts.h"

namespace vornix {

namespace {

class TableTextSource : public UiTextSource {
public:
    int32_t LanguageBase() const override { return kPortugueseBase; }
    std::string Text(int32_t id, int32_t languageBase) const override {
        // Added in 64 bits so a large id cannot overflow: 187 with base 10000 looks up 10187.
        int64_t number = int64_t(id) + languageBase;
        if (number < INT32_MIN || number > INT32_MAX) return {};
        return rtl::LoadStr(int32_t(number));
    }
};

const UiTextSource*& Installed() {
    static const UiTextSource* source = nullptr;
    return source;
}

}  // namespace

void SetUiTextSource(const UiTextSource* source) { Installed() = source; }

const UiTextSource& CurrentUiTextSource() {
    static const TableTextSource fallback;
    const UiTextSource* source = Installed();
    return source ? *source : fallback;
}

std::string UiText(int32_t id) {
    const UiTextSource& source = CurrentUiTextSource();
    return source.Text(id, source.LanguageBase());
}

int32_t UiLanguageBase() { return CurrentUiTextSource().LanguageBase(); }

}  // namespace vornix
