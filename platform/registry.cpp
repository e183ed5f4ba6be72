/*
 * Keeps a tree of keys with string and integer values in a text file that is read and rewritten as
 * a whole. A Registry object holds just the file path and the current key, so nothing is cached
 * between calls. An operation takes the file lock, parses the text into a map sorted by folded
 * path, works on that map and, if it changed something, saves before the lock is released. Value
 * calls act on the current key, so OpenKey normally comes first; without it they work on the root.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>

#include "platform/os_error.h"
#include "platform/places.h"
#include "platform/replace_file.h"
#include "platform/temp_files.h"
#include "platform/whole_file.h"

namespace platform {

namespace {

constexpr std::string_view kHeader = "VornixRegistry 1";
constexpr uint32_t kErrorKeyDeleted = 1018;

// Covers the characters that give the file its structure. With tabs in names escaped, the first
// raw tab on a value line is certain to be the separator.
std::string Escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Reverses Escape. A backslash at the very end or before an unknown letter returns false, and out
// then holds what was decoded so far.
bool Unescape(std::string_view s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i == s.size()) return false;
        switch (s[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return false;
        }
    }
    return true;
}

// Components split on '\', empty ones dropped.
std::string NormalizePath(std::string_view key) {
    // For example "\Software\\Vornix\" becomes "Software\Vornix", and a path of backslashes alone
    // becomes "", the root.
    std::string out;
    size_t i = 0;
    while (i <= key.size()) {
        size_t end = key.find('\\', i);
        if (end == std::string_view::npos) end = key.size();
        if (end > i) {
            if (!out.empty()) out += '\\';
            out.append(key.substr(i, end - i));
        }
        i = end + 1;
    }
    return out;
}

// A top-level key gives "", the root's path, which is where the recursion in EnsureKey ends.
std::string ParentPath(const std::string& path) {
    size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Adds `path` and every missing ancestor.
RegKeyData& EnsureKey(RegistryData& data, const std::string& path) {
    const std::string folded = FoldName(path);
    auto it = data.keys.find(folded);
    if (it != data.keys.end()) return it->second;
    // With just "A" stored, asking for "A\B\C" adds "A\B" and then "A\B\C". Existing keys keep
    // their spelling.
    if (!path.empty()) EnsureKey(data, ParentPath(path));
    RegKeyData& k = data.keys[folded];
    k.path = path;
    return k;
}

// The pointer refers into data and is valid while that key stays in the map; adding other keys
// does not move it.
RegKeyData* FindKey(RegistryData& data, const std::string& path) {
    auto it = data.keys.find(FoldName(path));
    return it == data.keys.end() ? nullptr : &it->second;
}

bool ParseInt32(std::string_view s, int32_t& out) {
    // Eleven characters are enough for "-2147483648", and the limit keeps v far from overflowing
    // 64 bits.
    if (s.empty() || s.size() > 11) return false;
    size_t i = 0;
    bool neg = false;
    if (s[0] == '-') {
        neg = true;
        i = 1;
        if (s.size() == 1) return false;
    }
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    if (neg) v = -v;
    // Refuses 2147483648, for instance. out is assigned only after this check, so a failed parse
    // leaves it untouched.
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = int32_t(v);
    return true;
}

// Holds the advisory lock on the store for one operation.
class StoreLock {
public:
    // The lock sits on a separate file because each save renames a new file over the store, and a
    // lock on the store itself would stay with the replaced one. Each StoreLock opens the file
    // anew, so taking an exclusive one while this thread already holds another would block
    // forever; methods that call each other must not hold a lock while doing so.
    StoreLock(const std::string& file, bool exclusive) {
        const std::string lockPath = file + ".lock";
        fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            SetLastOsErrorFromErrno(errno, IoDirection::Writing);
            return;
        }
        while (flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            if (errno == EINTR) continue;
            SetLastOsErrorFromErrno(errno);
            close(fd_);
            fd_ = -1;
            return;
        }
    }
    ~StoreLock() {
        // Closing the descriptor releases the lock. The lock file stays, since removing it could
        // let two processes lock different files under the same name.
        if (fd_ >= 0) close(fd_);
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace

// Bytes outside A to Z, including those of multibyte UTF-8 characters, pass unchanged and the
// length stays the same. GetKeyNames relies on that equal length.
std::string FoldName(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// An empty text is accepted as a store with just the root. On failure out is left with no keys at
// all, not even the root.
bool ParseRegistryText(std::string_view text, RegistryData& out, std::string* error) {
    out = RegistryData{};
    out.keys[""] = RegKeyData{};
    auto fail = [&](size_t line, const char* why) {
        if (error) *error = "line " + std::to_string(line) + ": " + why;
        out = RegistryData{};
        return false;
    };
    size_t pos = 0, lineNo = 0;
    bool sawHeader = false;
    RegKeyData* key = nullptr;
    // Keys that had a K line of their own. The map cannot tell this, because EnsureKey also puts
    // unlisted ancestors there.
    std::set<std::string> listed;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        // Accepts CRLF line ends. A carriage return that belongs to the data is written escaped,
        // so nothing is lost.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!sawHeader) {
            if (line != kHeader) return fail(lineNo, "not a registry store");
            sawHeader = true;
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        // The path may be empty: "K " alone names the root and passes this test.
        if (line.size() < 2 || line[1] != ' ') return fail(lineNo, "unknown line");
        const char kind = line[0];
        std::string_view rest = line.substr(2);
        if (kind == 'K') {
            std::string path;
            if (!Unescape(rest, path)) return fail(lineNo, "bad escape");
            // Refuses leading, trailing and doubled separators, so that each key has one spelling
            // apart from case.
            if (NormalizePath(path) != path) return fail(lineNo, "bad key path");
            if (!listed.insert(FoldName(path)).second) return fail(lineNo, "key listed twice");
            key = &EnsureKey(out, path);
            // An ancestor added earlier carries the spelling of its child's path; its own K line
            // replaces that here.
            key->path = path;
            continue;
        }
        if (kind != 'S' && kind != 'I') return fail(lineNo, "unknown line");
        // Root values also need their "K " line first; they do not attach to the root by default.
        if (key == nullptr) return fail(lineNo, "value outside a key");
        size_t tab = rest.find('\t');
        if (tab == std::string_view::npos) return fail(lineNo, "value without a tab");
        RegValue v;
        std::string data;
        if (!Unescape(rest.substr(0, tab), v.name) || !Unescape(rest.substr(tab + 1), data))
            return fail(lineNo, "bad escape");
        const std::string folded = FoldName(v.name);
        for (const RegValue& other : key->values)
            if (FoldName(other.name) == folded) return fail(lineNo, "value listed twice");
        if (kind == 'S') {
            v.type = RegValueType::String;
            v.text = std::move(data);
        } else {
            v.type = RegValueType::Integer;
            if (!ParseInt32(data, v.number)) return fail(lineNo, "bad integer");
        }
        key->values.push_back(std::move(v));
    }
    if (!sawHeader && !text.empty()) return fail(1, "not a registry store");
    return true;
}

// Comments and blank lines of the loaded file are not in the data, so a save drops them. Map order
// puts a key before its subkeys, since a prefix sorts first.
std::string FormatRegistryText(const RegistryData& data) {
    std::string out(kHeader);
    out += '\n';
    for (const auto& [folded, key] : data.keys) {
        // The root is present in every parsed store, so it is written only when it has values to
        // carry.
        if (folded.empty() && key.values.empty()) continue;
        out += "K " + Escape(key.path) + "\n";
        for (const RegValue& v : key.values) {
            if (v.type == RegValueType::String)
                out += "S " + Escape(v.name) + "\t" + Escape(v.text) + "\n";
            else
                out += "I " + Escape(v.name) + "\t" + std::to_string(v.number) + "\n";
        }
    }
    return out;
}

Registry::Registry(const std::string& app) {
    std::string dir = ConfigDir(app);
    // Without a configuration folder the store is placed in the current directory.
    file_ = (dir.empty() ? std::string(".") : dir) + "/registry.txt";
}

Registry Registry::AtFile(const std::string& filePath) { return Registry(Tag{}, filePath); }

// With "Software" current, "Vornix" gives "Software\Vornix", "\Vornix" gives "Vornix" and "" gives
// the current key itself. At the root the added leading separator is dropped by NormalizePath.
std::string Registry::Resolve(const std::string& key) const {
    if (!key.empty() && key[0] == '\\') return NormalizePath(key);
    return NormalizePath(current_ + "\\" + key);
}

// Call with the lock held. For a change, the same exclusive lock must last until Save, or another
// process could write in between and lose its update.
bool Registry::Load(RegistryData& data) {
    std::string text;
    bool missing = false;
    if (!ReadWholeFile(file_, text, missing)) return false;
    // A file that does not exist yet counts as an empty store, so the first change creates it.
    if (missing) {
        data = RegistryData{};
        data.keys[""] = RegKeyData{};
        return true;
    }
    if (!ParseRegistryText(text, data)) {
        SetLastOsError(kErrorBadDatabase);
        return false;
    }
    return true;
}

bool Registry::Save(const RegistryData& data) {
    // A new store gets mode 0600; an existing one keeps the mode it has.
    return WriteFileReplacing(file_, FormatRegistryText(data), /*privateWhenNew=*/true);
}

bool Registry::OpenKey(const std::string& key, bool canCreate) {
    const std::string path = Resolve(key);
    if (canCreate) {
        // The path is already resolved, so the leading separator stops CreateKey from resolving it
        // against the current key again. current_ changes only after success.
        if (!CreateKey("\\" + path)) return false;
    } else if (!KeyExists("\\" + path)) {
        // KeyExists returns false both for an absent key and for a store it could not read. A code
        // still at success means the key is absent.
        if (GetLastOsError() == kErrorSuccess) SetLastOsError(kErrorFileNotFound);
        return false;
    }
    current_ = path;
    return true;
}

void Registry::CloseKey() { current_.clear(); }

namespace {
// The key an open handle names; another process may have deleted it since,
// which is reported as such.
RegKeyData* OpenedKey(RegistryData& data, const std::string& path) {
    RegKeyData* k = FindKey(data, path);
    if (k == nullptr) SetLastOsError(kErrorKeyDeleted);
    return k;
}
}  // namespace

bool Registry::KeyExists(const std::string& key) {
    // Cleared so that an older error is not mistaken for a failure of this call; OpenKey depends
    // on it.
    SetLastOsError(kErrorSuccess);
    StoreLock lock(file_, false);
    if (!lock.ok()) return false;
    RegistryData data;
    if (!Load(data)) return false;
    return FindKey(data, Resolve(key)) != nullptr;
}

bool Registry::CreateKey(const std::string& key) {
    const std::string path = Resolve(key);
    StoreLock lock(file_, true);
    if (!lock.ok()) return false;
    RegistryData data;
    if (!Load(data)) return false;
    // An existing key is a success and leaves the file unwritten.
    if (FindKey(data, path) != nullptr) return true;
    EnsureKey(data, path);
    return Save(data);
}

bool Registry::DeleteKey(const std::string& key) {
    const std::string path = Resolve(key);
    if (path.empty()) {
        SetLastOsError(kErrorAccessDenied);  // the root cannot go
        return false;
    }
    StoreLock lock(file_, true);
    if (!lock.ok()) return false;
    RegistryData data;
    if (!Load(data)) return false;
    const std::string folded = FoldName(path);
    if (data.keys.erase(folded) == 0) {
        SetLastOsError(kErrorFileNotFound);
        return false;
    }
    const std::string prefix = folded + "\\";
    // Subkeys are neighbours in the sorted map, but not always right behind the key: "a b" sorts
    // between "a" and "a\c". Starting at the prefix with its separator skips such siblings and
    // leaves them alone.
    for (auto it = data.keys.lower_bound(prefix); it != data.keys.end() && it->first.rfind(prefix, 0) == 0;)
        it = data.keys.erase(it);
    return Save(data);
}

bool Registry::GetKeyNames(std::vector<std::string>& out) {
    out.clear();
    StoreLock lock(file_, false);
    if (!lock.ok()) return false;
    RegistryData data;
    if (!Load(data)) return false;
    if (OpenedKey(data, current_) == nullptr) return false;
    // With "Software" current the prefix is "software\", 9 characters. "software\vornix" is listed
    // as "Vornix", while "software\vornix\idioma" has a further separator and is skipped. At the
    // root the prefix is empty and matches everything, so the root's own entry is excluded by
    // name.
    const std::string prefix = current_.empty() ? std::string() : FoldName(current_) + "\\";
    for (const auto& [folded, k] : data.keys) {
        if (folded.empty() || folded.rfind(prefix, 0) != 0) continue;
        if (folded.find('\\', prefix.size()) != std::string::npos) continue;
        out.push_back(k.path.substr(prefix.size()));
    }
    return true;
}

bool Registry::GetValueNames(std::vector<std::string>& out) {
    out.clear();
    StoreLock lock(file_, false);
    if (!lock.ok()) return false;
    RegistryData data;
    if (!Load(data)) return false;
    RegKeyData* k = OpenedKey(data, current_);
    if (k == nullptr) return false;
    for (const RegValue& v : k->values) out.push_back(v.name);
    return true;
}

namespace {
// Looks a value up in a freshly loaded store; sets the error when missing.
std::optional<RegValue> LookUp(RegistryData& data, const std::string& keyPath, const std::string& name) {
    RegKeyData* k = OpenedKey(data, keyPath);
    if (k == nullptr) return std::nullopt;
    const std::string folded = FoldName(name);
    // Returns a copy, which outlives the loaded store.
    for (const RegValue& v : k->values)
        if (FoldName(v.name) == folded) return v;
    SetLastOsError(kErrorFileNotFound);
    return std::nullopt;
}
}  // namespace

// False also covers a store that could not be read or a current key that is gone; the last OS
// error tells which.
bool Registry::ValueExists(const std::string& name) { return GetDataType(name).has_value(); }

std::optional<RegValue> Registry::ReadValue(const std::string& name) {
    StoreLock lock(file_, false);
    if (!lock.ok()) return std::nullopt;
    RegistryData data;
    if (!Load(data)) return std::nullopt;
    return LookUp(data, current_, name);
}

std::optional<RegValueType> Registry::GetDataType(const std::string& name) {
    auto v = ReadValue(name);
    if (!v) return std::nullopt;
    return v->type;
}

std::optional<std::string> Registry::ReadString(const std::string& name) {
    auto v = ReadValue(name);
    if (!v) return std::nullopt;
    // A stored integer is not converted to text; asking for the wrong type is an error.
    if (v->type != RegValueType::String) {
        SetLastOsError(kErrorInvalidData);
        return std::nullopt;
    }
    return v->text;
}

std::optional<int32_t> Registry::ReadInteger(const std::string& name) {
    auto v = ReadValue(name);
    if (!v) return std::nullopt;
    if (v->type != RegValueType::Integer) {
        SetLastOsError(kErrorInvalidData);
        return std::nullopt;
    }
    return v->number;
}

// The current key must still exist: it is not created again if another process deleted it.
bool Registry::WriteValue(const RegValue& value) {
    StoreLock lock(file_, true);
    if (!lock.ok()) return false;
    RegistryData data;
    if (!Load(data)) return false;
    RegKeyData* k = OpenedKey(data, current_);
    if (k == nullptr) return false;
    const std::string folded = FoldName(value.name);
    bool replaced = false;
    for (RegValue& v : k->values) {
        if (FoldName(v.name) == folded) {
            // The name keeps the spelling it was created with.
            std::string keep = v.name;
            // Replaces the type too, so writing an integer over a string turns the value into an
            // integer.
            v = value;
            v.name = keep;
            replaced = true;
            break;
        }
    }
    // New values go to the end, so GetValueNames lists them in the order they were added.
    if (!replaced) k->values.push_back(value);
    return Save(data);
}

bool Registry::WriteString(const std::string& name, const std::string& value) {
    RegValue v;
    v.name = name;
    v.type = RegValueType::String;
    v.text = value;
    return WriteValue(v);
}

bool Registry::WriteInteger(const std::string& name, int32_t value) {
    RegValue v;
    v.name = name;
    v.type = RegValueType::Integer;
    v.number = value;
    return WriteValue(v);
}

bool Registry::DeleteValue(const std::string& name) {
    StoreLock lock(file_, true);
    if (!lock.ok()) return false;
    RegistryData data;
    if (!Load(data)) return false;
    RegKeyData* k = OpenedKey(data, current_);
    if (k == nullptr) return false;
    const std::string folded = FoldName(name);
    for (auto it = k->values.begin(); it != k->values.end(); ++it) {
        if (FoldName(it->name) == folded) {
            k->values.erase(it);
            // Must return here, because the erase has invalidated the iterator. The file is
            // rewritten only when a value was removed.
            return Save(data);
        }
    }
    SetLastOsError(kErrorFileNotFound);
    return false;
}

}  // namespace platform
