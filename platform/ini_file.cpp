/*
 * Holds an INI file as a list of raw text lines and answers each query by scanning that list, so
 * no separate index has to be kept in step with it. Parse splits the bytes into lines and notes
 * the byte-order mark, line-end style and final newline, which ToBytes needs to rebuild the file.
 * Classify alone decides what a line is, for readers and writers alike, so a write finds a key
 * where a read would. Writers edit the lines first and then call Save, which writes the whole file
 * out.
 */
#include "platform/ini_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/os_error.h"
#include "platform/replace_file.h"
#include "platform/temp_files.h"
#include "platform/whole_file.h"
#include "rtl/sysutils.h"

namespace platform {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The result is a view into the argument, so the string behind it must outlive it. Carriage
// returns and newlines are not trimmed.
std::string_view Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// Only ASCII letters are folded; other bytes, such as those of an accented letter in UTF-8, must
// match exactly. Folding never changes the length, so the size test can come first.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

enum class Kind { Blank, Comment, Section, Key, Other };

// The name points into the classified line and must not be used once that line is changed or moved
// within the list.
struct LineInfo {
    Kind kind = Kind::Other;
    std::string_view name;  // section or key name, trimmed
    size_t eq = 0;          // position of '=' for keys
};

// The order of the tests matters: "; a=b" is a comment and "[a=b]" a section, although both
// contain '='. A line with nothing before its '=', such as "=5", stays Other, so lookups pass over
// it and saving keeps it.
LineInfo Classify(const std::string& line) {
    LineInfo info;
    std::string_view t = Trim(line);
    if (t.empty()) {
        info.kind = Kind::Blank;
    } else if (t[0] == ';') {
        info.kind = Kind::Comment;
    } else if (t[0] == '[') {
        info.kind = Kind::Section;
        size_t close = t.find(']');
        // "[ Main ] x" gives "Main", as text after the bracket is ignored. Without a closing
        // bracket the rest of the line is the name, so "[Main" also gives "Main".
        info.name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    } else if (size_t eq = line.find('='); eq != std::string::npos) {
        std::string_view key = Trim(std::string_view(line).substr(0, eq));
        if (!key.empty()) {
            info.kind = Kind::Key;
            info.name = key;
            // This index counts from the start of the untrimmed line, because ValueOf and
            // WriteString cut the original string at it.
            info.eq = eq;
        }
    }
    return info;
}

std::string ValueOf(const std::string& line, size_t eq) {
    std::string_view v = Trim(std::string_view(line).substr(eq + 1));
    // Trimming comes before the quotes are removed, so spaces inside them survive. The size test
    // stops a lone quote from matching itself as both ends of a pair.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// The whole string must be a number: "12px" fails. The output is set only on success.
bool ParseInteger(std::string_view s, int32_t& out) {
    bool neg = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (!s.empty() && s[0] == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return false;
    int64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * base + d;
        // Checking after each digit keeps the running value at 2^32 or less, so the next
        // multiplication cannot overflow 64 bits however long the input is.
        if (v > int64_t(UINT32_MAX) + 1) return false;
    }
    if (base == 16) {
        // Hex spells the bit pattern, so $FFFFFFFF is -1.
        if (v > int64_t(UINT32_MAX)) return false;
        int32_t bits = int32_t(uint32_t(v));
        // Negating as unsigned avoids signed overflow for $80000000, which has no positive
        // counterpart. For example, -$1 becomes 0xFFFFFFFF, which is -1.
        out = neg ? int32_t(0u - uint32_t(bits)) : bits;
        return true;
    }
    if (neg) v = -v;
    // The range is tested after the sign is applied, so -2147483648 is accepted while 2147483648
    // is not.
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = int32_t(v);
    return true;
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
    std::string bytes;
    bool missing = false;
    if (!ReadWholeFile(path_, bytes, missing)) {
        loaded_ = false;
        return;
    }
    // A missing file leaves the list empty and Loaded() true; only a failed read clears that flag.
    if (!missing) Parse(bytes);
}

IniFile IniFile::FromBytes(std::string_view bytes) {
    IniFile f;
    f.Parse(bytes);
    return f;
}

void IniFile::Parse(std::string_view bytes) {
    lines_.clear();
    bom_ = false;
    std::string text;
    // The mark counts only when the rest is valid UTF-8. Otherwise all the bytes, these three
    // included, go through the general conversion and no mark is written back.
    if (bytes.substr(0, kBom.size()) == kBom && rtl::IsValidUtf8(bytes.substr(kBom.size()))) {
        bom_ = true;
        text = std::string(bytes.substr(kBom.size()));
    } else {
        text = rtl::TextToUtf8(bytes);
    }
    // A single CRLF anywhere selects CRLF for the whole file, so mixed line ends become uniform at
    // the next save.
    crlf_ = text.find("\r\n") != std::string::npos;
    // Empty text counts as terminated, so the first lines written to a new file end with a
    // newline.
    finalNewline_ = text.empty() || text.back() == '\n';
    size_t pos = 0;
    // "a\nb" and "a\nb\n" both give two lines, since a final newline leaves nothing more to split.
    // Only finalNewline_ tells them apart.
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        // Stray carriage returns at a line end are line-end debris, whatever
        // the file's convention.
        while (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.push_back(std::move(line));
        pos = end + 1;
    }
}

std::string IniFile::ToBytes() const {
    const std::string_view eol = crlf_ ? "\r\n" : "\n";
    std::string out;
    if (bom_) out += kBom;
    for (size_t i = 0; i < lines_.size(); ++i) {
        out += lines_[i];
        if (i + 1 < lines_.size() || finalNewline_) out += eol;
    }
    return out;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
    const std::string_view sec = Trim(section), k = Trim(key);
    bool in = false;
    for (const std::string& line : lines_) {
        LineInfo info = Classify(line);
        // Each header switches matching on or off, so repeated sections are searched as one, in
        // file order. Keys above the first header are never found.
        if (info.kind == Kind::Section) in = SameName(info.name, sec);
        else if (in && info.kind == Kind::Key && SameName(info.name, k)) return ValueOf(line, info.eq);
    }
    return defaultValue;
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) const {
    const std::string s = ReadString(section, key, "");
    int32_t v;
    // A missing key reads as an empty string, which fails to parse just as a malformed number
    // does, so both give the default.
    return ParseInteger(Trim(s), v) ? v : defaultValue;
}

// Words are not numbers, so a value of "true" or "yes" gives the default rather than true.
bool IniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const {
    const std::string_view sec = Trim(section);
    std::vector<std::string> names;
    bool in = false;
    for (const std::string& line : lines_) {
        LineInfo info = Classify(line);
        if (info.kind == Kind::Section) {
            in = SameName(info.name, sec);
        } else if (in && info.kind == Kind::Key) {
            bool seen = false;
            for (const std::string& n : names) seen = seen || SameName(n, info.name);
            if (!seen) names.emplace_back(info.name);
        }
    }
    return names;
}

std::vector<std::string> IniFile::ReadSections() const {
    std::vector<std::string> names;
    for (const std::string& line : lines_) {
        LineInfo info = Classify(line);
        if (info.kind != Kind::Section) continue;
        bool seen = false;
        for (const std::string& n : names) seen = seen || SameName(n, info.name);
        if (!seen) names.emplace_back(info.name);
    }
    return names;
}

bool IniFile::SectionExists(const std::string& section) const {
    const std::string_view sec = Trim(section);
    for (const std::string& line : lines_) {
        LineInfo info = Classify(line);
        if (info.kind == Kind::Section && SameName(info.name, sec)) return true;
    }
    return false;
}

bool IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    const std::string_view sec = Trim(section), k = Trim(key);
    // Line breaks are looked for in the untrimmed arguments, because one inside a stored line
    // would split it in two at the next load.
    if (sec.empty() || k.empty() || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
        sec.find(']') != std::string_view::npos || k.find('=') != std::string_view::npos || k[0] == ';' ||
        k[0] == '[') {
        SetLastOsError(kErrorInvalidParameter);
        return false;
    }
    // Update the key where reading would find it.
    bool in = false;
    // The list size stands for "section not found". Only the first matching header is recorded, so
    // a new key joins the first occurrence, while an existing key is updated in whichever
    // occurrence holds it first.
    size_t firstHeader = lines_.size();
    for (size_t i = 0; i < lines_.size(); ++i) {
        LineInfo info = Classify(lines_[i]);
        if (info.kind == Kind::Section) {
            in = SameName(info.name, sec);
            if (in && firstHeader == lines_.size()) firstHeader = i;
        } else if (in && info.kind == Kind::Key && SameName(info.name, k)) {
            std::string& line = lines_[i];
            size_t start = info.eq + 1;
            while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
            // Everything up to the value stays: writing 10 over "Size =  4" gives "Size =  10".
            // Quotes around the old value go with it.
            line = line.substr(0, start) + value;
            return Save();
        }
    }
    const std::string newLine = std::string(k) + "=" + value;
    if (firstHeader < lines_.size()) {
        // The insertion point moves past each non-blank line, so blank lines before the next
        // header stay below the new key. With "[A]", "x=1", "", "[B]" the key goes in at index 2.
        size_t insertAt = firstHeader + 1;
        for (size_t i = firstHeader + 1; i < lines_.size(); ++i) {
            LineInfo info = Classify(lines_[i]);
            if (info.kind == Kind::Section) break;
            if (info.kind != Kind::Blank) insertAt = i + 1;
        }
        lines_.insert(lines_.begin() + std::ptrdiff_t(insertAt), newLine);
        return Save();
    }
    // One blank line sets the new section apart, unless the file is empty or already ends with
    // one.
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + std::string(sec) + "]");
    lines_.push_back(newLine);
    return Save();
}

bool IniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

bool IniFile::DeleteKey(const std::string& section, const std::string& key) {
    const std::string_view sec = Trim(section), k = Trim(key);
    bool in = false, changed = false;
    // After an erase the next line slides into position i, so the index advances only when nothing
    // was removed.
    for (size_t i = 0; i < lines_.size();) {
        LineInfo info = Classify(lines_[i]);
        if (info.kind == Kind::Section) in = SameName(info.name, sec);
        if (in && info.kind == Kind::Key && SameName(info.name, k)) {
            lines_.erase(lines_.begin() + std::ptrdiff_t(i));
            changed = true;
            continue;
        }
        ++i;
    }
    // Finding nothing to delete counts as success and leaves the file on disk untouched.
    return changed ? Save() : true;
}

bool IniFile::EraseSection(const std::string& section) {
    const std::string_view sec = Trim(section);
    bool changed = false;
    for (size_t i = 0; i < lines_.size();) {
        LineInfo info = Classify(lines_[i]);
        if (info.kind != Kind::Section || !SameName(info.name, sec)) {
            ++i;
            continue;
        }
        // The header and its body up to the last non-blank line; the blank
        // lines that separate it from the next section stay.
        size_t end = i + 1;
        for (size_t j = i + 1; j < lines_.size(); ++j) {
            LineInfo b = Classify(lines_[j]);
            if (b.kind == Kind::Section) break;
            if (b.kind != Kind::Blank) end = j + 1;
        }
        // With "[A]", "x=1", "", "[B]" this removes the first two lines. The index stays put, so
        // the scan resumes at the blank line and still reaches later repeats of the section.
        lines_.erase(lines_.begin() + std::ptrdiff_t(i), lines_.begin() + std::ptrdiff_t(end));
        changed = true;
    }
    return changed ? Save() : true;
}

// An in-memory file has no path and reports success without writing. When a write fails, the
// edited lines stay in memory.
bool IniFile::Save() {
    if (path_.empty()) return true;
    return WriteFileReplacing(path_, ToBytes());
}

}  // namespace platform
