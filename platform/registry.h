#pragma once
// The per-user registry stand-in: keys ("Software\Vornix\Idioma") holding
// string and integer values, names compared ignoring ASCII case.
//
// Kept in one UTF-8 text file, $XDG_CONFIG_HOME/<app>/registry.txt:
//
//   VornixRegistry 1
//   K Software\\Vornix
//   S Idioma<TAB>pt
//   I Janelas<TAB>3
//
// The first line names the format. "K path" starts a key (the full path from
// the root, components separated by a backslash); "S name<TAB>text" and
// "I name<TAB>decimal" are values of the key above them. In paths, names and
// texts a backslash, tab, line feed and carriage return are written as \\,
// \t, \n and \r. Blank lines and lines starting with '#' are ignored. A file
// that breaks these rules is refused as a whole (reads and writes fail with
// code 1009) rather than half-read and then overwritten.
//
// Several of our processes share the file: every operation takes an advisory
// lock on registry.txt.lock (shared to read, exclusive to change), reads the
// file afresh, and a change is written to a temp file renamed over it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Ordinals are the Windows registry value type codes, kept in the files.
enum class RegValueType : uint32_t { String = 1, Integer = 4 };

struct RegValue {
    std::string name;
    RegValueType type = RegValueType::String;
    std::string text;
    int32_t number = 0;
};

struct RegKeyData {
    std::string path;  // as first created, components joined with '\'
    std::vector<RegValue> values;
};

// The whole store, keys by their case-folded path ("" is the root).
struct RegistryData {
    std::map<std::string, RegKeyData> keys;
};

// Parses the file format above; false (and a reason in `error`) when the
// text breaks it. Missing ancestor keys are added.
bool ParseRegistryText(std::string_view text, RegistryData& out, std::string* error = nullptr);
std::string FormatRegistryText(const RegistryData& data);

// ASCII case folding used for key and value names.
std::string FoldName(std::string_view s);

class Registry {
public:
    // The store of application `app` ($XDG_CONFIG_HOME/<app>/registry.txt).
    explicit Registry(const std::string& app = "vornix");
    // A store kept in `filePath` (its folder must exist).
    static Registry AtFile(const std::string& filePath);

    const std::string& FilePath() const { return file_; }

    // Key paths starting with '\' are from the root, others from the current
    // key. OpenKey makes `key` current; without `canCreate` it fails (code 2)
    // when the key does not exist.
    bool OpenKey(const std::string& key, bool canCreate);
    void CloseKey();  // back to the root
    const std::string& CurrentKey() const { return current_; }
    bool KeyExists(const std::string& key);
    bool CreateKey(const std::string& key);
    // Deletes the key with all its subkeys and values.
    bool DeleteKey(const std::string& key);
    // Names of the current key's direct subkeys / values, as written.
    bool GetKeyNames(std::vector<std::string>& out);
    bool GetValueNames(std::vector<std::string>& out);

    // Values of the current key.
    bool ValueExists(const std::string& name);
    std::optional<RegValueType> GetDataType(const std::string& name);
    // Empty when the value is missing or of the other type (last OS error 2 / 13).
    std::optional<std::string> ReadString(const std::string& name);
    std::optional<int32_t> ReadInteger(const std::string& name);
    bool WriteString(const std::string& name, const std::string& value);
    bool WriteInteger(const std::string& name, int32_t value);
    bool DeleteValue(const std::string& name);

private:
    struct Tag {};
    Registry(Tag, std::string file) : file_(std::move(file)) {}
    std::string Resolve(const std::string& key) const;
    bool Load(RegistryData& data);
    // One value of the current key, read under the shared lock.
    std::optional<RegValue> ReadValue(const std::string& name);
    bool Save(const RegistryData& data);
    bool WriteValue(const RegValue& value);

    std::string file_;
    std::string current_;  // the current key's path from the root, as given
};

}  // namespace platform
