// The split sizes of the part-size boxes and of the backup scripts.
#include "archiver/app/size_text.h"

#include <climits>
#include <utility>

#include "archiver/app/language_texts.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

// Reads a signed 32-bit decimal number (blanks around it allowed).
bool ReadInt32(const std::string& text, int64_t& value) {
    const std::string t = rtl::Trim(text);
    if (t.empty()) return false;
    size_t i = 0;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        i = 1;
    }
    if (i >= t.size()) return false;
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        v = v * 10 + (t[i] - '0');
        if (v > int64_t(INT32_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    value = v;
    return true;
}

// One unit step of ParseSizeText: when `text` holds `unit`, the number in
// front of " unit" times `factor` (0 when it does not convert), and the
// text keeps what follows.
bool TakeUnit(std::string& text, const std::string& unit, int64_t factor, int64_t& value) {
    if (text.find(unit) == std::string::npos) return false;
    const size_t at = text.find(" " + unit);
    int64_t number = 0;
    if (at == std::string::npos) {
        // The unit is glued to something: the whole text is the number.
        value = ReadInt32(text, number) ? number * factor : 0;
        return true;
    }
    value = ReadInt32(text.substr(0, at), number) ? number * factor : 0;
    text = text.substr(at + 1 + unit.size());
    return true;
}

}  // namespace

int64_t ParseSizeText(const std::string& Text) {
    // The floppy preset in either language: a script saved in one language
    // and run in the other must not read "1.44 MB" as 144 MB.
    for (const std::string& floppy :
         {LanguageText(txtFloppySize), LanguageText(txtFloppySize, kPortugueseBase), LanguageText(txtFloppySize, kEnglishBase)})
        if (!floppy.empty() && Text == floppy) return 1457664;
    static const std::pair<const char*, int64_t> kPresets[] = {
        {"100 MB (Zip 100 Disk)", 104857600},
        {"250 MB (Zip 250 Disk)", 262144000},
        {"650 MB (CD-ROM)", 681574400},
        {"700 MB (CD-ROM)", 734003200},
    };
    for (const auto& [text, bytes] : kPresets)
        if (Text == text) return bytes;

    std::string text;
    for (char c : Text)
        if (c != '.') text += c;
    int64_t value = 0;
    TakeUnit(text, "bytes", 1, value);
    TakeUnit(text, "KB", 1024, value);
    TakeUnit(text, "MB", 1048576, value);
    return value;
}

}  // namespace vornix
