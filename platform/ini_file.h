#pragma once
// INI ("profile") files as the suite has always read them: sections and
// keys found ignoring case, the first occurrence winning; whitespace around
// keys and values trimmed and one pair of matching quotes (' or ") stripped
// from a value on reading. Writing touches only the lines it must: comments
// (';' lines), blank lines, odd spacing and order all stay, a changed key
// keeps its line (and the spacing around its '='), a new key goes after the
// last line of its section, a new section goes at the end.
//
// Files are read as UTF-8 when valid, else as Windows-1252, and written as
// UTF-8 (a UTF-8 byte-order mark is kept when the file had one). A file that
// used CRLF line ends is written with CRLF. Each change is saved at once,
// atomically (temp file renamed over the old one, its mode kept).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniFile {
public:
    // Reads `path`; a missing file is an empty one (created on the first write).
    explicit IniFile(std::string path);
    // An in-memory file from raw bytes; changes are never saved.
    static IniFile FromBytes(std::string_view bytes);

    const std::string& FileName() const { return path_; }
    // False when the file existed but could not be read (last OS error set).
    bool Loaded() const { return loaded_; }

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Decimal, or hexadecimal with a "$" or "0x" prefix; the default when the
    // key is missing or not a number.
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) const;
    // Any non-zero integer is true.
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;
    // Key names of `section` (all its occurrences, first spelling, no repeats).
    std::vector<std::string> ReadSection(const std::string& section) const;
    std::vector<std::string> ReadSections() const;
    bool SectionExists(const std::string& section) const;

    // Refused (code 87) for names or values that would break the file's
    // structure: line breaks anywhere, '=' in a key, ']' in a section name,
    // empty names, keys starting with ';' or '['.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInteger(const std::string& section, const std::string& key, int32_t value);
    bool WriteBool(const std::string& section, const std::string& key, bool value);
    // Removes the key from every occurrence of the section.
    bool DeleteKey(const std::string& section, const std::string& key);
    // Removes every occurrence of the section with its keys and comments.
    bool EraseSection(const std::string& section);

    // The bytes the file holds / would hold.
    std::string ToBytes() const;

private:
    IniFile() = default;
    void Parse(std::string_view bytes);
    bool Save();

    std::string path_;  // "" for an in-memory file
    std::vector<std::string> lines_;
    bool crlf_ = false;
    bool bom_ = false;
    bool finalNewline_ = true;
    bool loaded_ = true;
};

}  // namespace platform
