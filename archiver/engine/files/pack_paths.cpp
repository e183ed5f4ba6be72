/*
 * Works on the text of paths and stored names, from joining and splitting to delimiter and
 * code-page conversion. Stored names pass through OemToAnsiName when read and AnsiToArchiveName
 * when written, and both leave forward slashes. ReadTextField and SplitAtDelimiter consume their
 * input step by step, so callers can repeat them to take a longer text apart.
 */
#include "archiver/engine/files/pack_paths.h"

#include "archiver/engine/files/oem_codepage.h"
#include "rtl/sysutils.h"

namespace vornix {

String AddTrailingBackslash(std::string_view s) {
    String r(s);
    // An empty path stays empty; adding the delimiter would make it name the root.
    if (!r.empty() && r.back() != kPathDelim) r += kPathDelim;
    return r;
}

String RemoveTrailingBackslash(std::string_view s) {
    String r(s);
    if (!r.empty() && r.back() == kPathDelim) r.pop_back();
    return r;
}

String JoinPath(std::string_view folder, std::string_view name) {
    // No folder gives an empty result, not the bare name.
    if (folder.empty()) return {};
    return AddTrailingBackslash(folder) + String(name);
}

namespace {
String Replace(std::string_view s, char from, char to) {
    String r(s);
    for (auto& c : r)
        if (c == from) c = to;
    return r;
}
}  // namespace

String SlashToBackslash(std::string_view s) { return Replace(s, '/', '\\'); }
// Works byte by byte, which is sound for UTF-8 because bytes of multi-byte characters are all 0x80
// or above.
String BackslashToSlash(std::string_view s) { return Replace(s, '\\', '/'); }

String NormalizePathDelimiters(std::string_view s) {
    String r(s);
    // The cast matters where char is signed, as 0xFF would otherwise compare as -1. That byte does
    // not occur in valid UTF-8.
    for (auto& c : r)
        if (c == '\\' || c == '/' || uint8_t(c) == 0xFF) c = kPathDelim;
    return rtl::Trim(r);
}

String OemToAnsiName(std::string_view name, bool translate, int codePage) {
    return BackslashToSlash(translate ? OemToUtf8(name, codePage) : String(name));
}

String AnsiToArchiveName(std::string_view name, bool translate, int codePage) {
    String r = BackslashToSlash(name);
    return translate ? Utf8ToOem(r, codePage) : r;
}

// Unlike AnsiToArchiveName, leaves backslashes as they are.
String AnsiToOemName(std::string_view name, bool translate, int codePage) {
    return translate ? Utf8ToOem(name, codePage) : String(name);
}

// Zero-based position of the first dot, or the length without one: "read.me" gives 4 and "readme"
// gives 6. The cap keeps 300 from wrapping to 44 in a Byte.
Byte DotPosition(std::string_view name) {
    size_t end = name.find('\0');
    if (end != std::string_view::npos) name = name.substr(0, end);
    size_t p = name.find('.');
    if (p == std::string_view::npos) p = name.size();
    return Byte(p > 255 ? 255 : p);
}

String GetFileNamePart(std::string_view path) { return rtl::ExtractFileName(path); }
String GetFileDirPart(std::string_view path) { return rtl::ExtractFileDir(path); }
String ReplaceFileExt(std::string_view name, std::string_view ext) { return rtl::ChangeFileExt(name, ext); }

bool IsUncPath(std::string_view s) {
    auto sep = [](char c) { return c == '\\' || c == '/'; };
    return s.size() > 2 && sep(s[0]) && sep(s[1]);
}

void SplitAtDelimiter(String& s, std::string_view delim, String& head) {
    // An empty delimiter would be found at 0 and never shorten s, so it counts as not found.
    // Splitting "a;b;c" at ";" gives head "a" and leaves "b;c". The two strings must be different
    // objects.
    size_t p = delim.empty() ? String::npos : s.find(delim);
    if (p == String::npos) {
        head = s;
        s.clear();
        return;
    }
    head = s.substr(0, p);
    s.erase(0, p + delim.size());
}

void ReadTextField(const uint8_t* buffer, Integer len, Integer& pos, String& s) {
    s.clear();
    if (pos < 0) pos = 0;
    while (pos < len && s.size() < 255) {
        uint8_t c = buffer[pos];
        if (c == '\r' || c == '\n' || c == 0 || c == '"') {
            // A stop character ends the whole buffer, so the next call yields an empty text. The
            // 255 limit instead leaves pos on the next unread byte: 300 plain bytes come out as
            // 255 and then 45.
            pos = len;
            return;
        }
        s += char(c);
        ++pos;
    }
}

}  // namespace vornix
