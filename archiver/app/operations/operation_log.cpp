/*
 * Builds log text from UTF-8 parts. The name is escaped before it is measured, so the escapes
 * count towards the padding width.
 */
#include "archiver/app/operations/operation_log.h"

#include "archiver/app/language_texts.h"
#include "archiver/app/text_ids.h"
#include "archiver/app/text_routines.h"

namespace vornix {

namespace {

size_t CodePoints(const std::string& s) {
    size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are skipped: "é" takes two bytes but counts as
    // 1.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

std::string OperationLogLine(const std::string& text, const std::string& rawName, const std::string& result,
                             int width) {
    const std::string name = EscapeControlChars(rawName);
    const size_t len = CodePoints(name);
    const std::string dots = len < size_t(width) ? std::string(size_t(width) - len, '.') : std::string();
    return text + " " + name + dots + result;
}

std::string EngineErrorText(const std::string& ExtendedMsg, int ECode) {
    const bool known = (ECode >= 25100 && ECode <= 25450) || (ECode >= 26500 && ECode <= 26899);
    if (!known) return {};
    // Text ids lie 20000 below the codes: 25100 takes text 5100.
    return LanguageText(txtErrorPrefix) + "  " + ExtendedMsg + " " + LanguageText(ECode - 20000) + "  ";
}

}  // namespace vornix
