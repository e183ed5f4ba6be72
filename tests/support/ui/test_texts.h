#pragma once
// The kit's suites stand where a program would: they install a text source
// of their own (the kit's texts and a few prompts, in Portuguese and English)
// and switch its language, as a program switches its settings.
#include <cstdint>
#include <string>

#include "ui/ui_texts.h"

namespace uitest {

// Prompts the suites show in their boxes, beside the kit's own ids.
enum : int32_t {
    kDeleteQuestion = 40,
    kNewScript = 559,
    kSchedulingScripts = 773,
    kNewScriptPrompt = 842,
    kSelectScriptPrompt = 843,
};

class TestTexts : public vornix::UiTextSource {
public:
    int32_t Base = vornix::kPortugueseBase;
    int32_t LanguageBase() const override { return Base; }
    std::string Text(int32_t id, int32_t languageBase) const override;
};

// The source the suites' main installs.
TestTexts& Texts();

}  // namespace uitest
