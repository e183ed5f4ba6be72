/*
 * Reads, edits and writes desktop entry files, turns their Exec lines into argument lists and
 * back, and lists the applications installed on the system. DesktopEntry keeps groups and keys in
 * file order, with values unescaped in memory: Parse unescapes them, Format escapes them again.
 * BuildExec and ExpandExec are a similar pair, one adding the quotes and doubled percent signs
 * that the other takes off. InstalledApplications walks the folders from ApplicationFolders in
 * order of precedence, parses the files it finds there and keeps those that can be offered as
 * applications.
 */
#include "platform/desktop_entry.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/places.h"
#include "platform/process.h"
#include "platform/whole_file.h"

namespace platform {

namespace {

// Takes off '\r' at the end too, so files with CRLF line ends parse like those with LF. The result
// is a view into the caller's text and lives no longer than it.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Accepts a plain key such as "Exec" or one with a locale suffix such as "Name[de]". Without a
// bracket, find gives npos and the base is the whole key.
bool ValidKeyName(std::string_view key) {
    if (key.empty()) return false;
    size_t bracket = key.find('[');
    std::string_view base = key.substr(0, bracket);
    if (base.empty()) return false;
    for (char c : base)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
    if (bracket != std::string_view::npos) {
        // The tail must hold at least one character between the brackets: "Name[]" leaves a tail
        // of 2 and is refused, while "Name[de]" leaves 4 and passes.
        if (key.back() != ']' || key.size() - bracket < 3) return false;
        for (char c : key.substr(bracket + 1, key.size() - bracket - 2))
            if (c == '[' || c == ']' || c == '=') return false;
    }
    return true;
}

}  // namespace

// Works on the raw value and undoes what UnescapeDesktopValue does, so a value survives Format
// followed by Parse. A line break must become \n here, or it would end the key's line early.
std::string EscapeDesktopValue(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case ' ':
                // Blanks at either end would be trimmed on reading.
                out += i == 0 || i + 1 == value.size() ? "\\s" : " ";
                break;
            default: out += c;
        }
    }
    return out;
}

// An escape it doesn't know keeps its backslash. That matters for lists: "\;" comes through
// unchanged, and SplitDesktopList can still tell it from a separator.
std::string UnescapeDesktopValue(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash as the very last character has nothing to escape and is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        char n = value[++i];
        switch (n) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default:
                out += '\\';
                out += n;
        }
    }
    return out;
}

// Replaces whatever the entry held. It stops with false at the first malformed line, and the
// groups and keys read before that line stay in place. Empty text is valid and gives no groups.
// Comments and blank lines are not stored, so Format cannot bring them back.
bool DesktopEntry::Parse(std::string_view text) {
    groups_.clear();
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // One past the end is what stops the loop. A start equal to text.size() still gets a pass,
        // over an empty last line that is skipped.
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
        std::string_view t = TrimBlanks(line);
        if (t.empty() || t.front() == '#') continue;
        if (t.front() == '[') {
            if (t.back() != ']' || t.size() < 3) return false;
            std::string name(t.substr(1, t.size() - 2));
            if (name.find_first_of("[]") != std::string::npos) return false;
            for (char c : name)
                if (static_cast<unsigned char>(c) < 0x20) return false;
            // A repeated group is an error rather than a merge, as is a repeated key within one
            // group further down.
            for (const Group& g : groups_)
                if (g.name == name) return false;
            groups_.push_back({name, {}});
            continue;
        }
        size_t eq = t.find('=');
        // A key line before the first group header is refused here, which also makes
        // groups_.back() below valid.
        if (eq == std::string_view::npos || groups_.empty()) return false;
        std::string key(TrimBlanks(t.substr(0, eq)));
        if (!ValidKeyName(key)) return false;
        // Trimming has to come before unescaping: a blank at either end written as \s is still two
        // visible characters at this point and so isn't lost.
        std::string value = UnescapeDesktopValue(TrimBlanks(t.substr(eq + 1)));
        auto& keys = groups_.back().keys;
        auto it = std::find_if(keys.begin(), keys.end(), [&](const Key& k) { return k.name == key; });
        if (it != keys.end()) return false;
        keys.push_back({key, value});
    }
    return true;
}

std::string DesktopEntry::Format() const {
    std::string out;
    for (size_t g = 0; g < groups_.size(); ++g) {
        if (g > 0) out += '\n';
        out += "[" + groups_[g].name + "]\n";
        for (const Key& k : groups_[g].keys) out += k.name + "=" + EscapeDesktopValue(k.value) + "\n";
    }
    return out;
}

// Gives an empty string both for a missing key and for an empty value; Has tells the two apart.
std::string DesktopEntry::Get(const std::string& group, const std::string& key) const {
    for (const Group& g : groups_)
        if (g.name == group)
            for (const Key& k : g.keys)
                if (k.name == key) return k.value;
    return {};
}

bool DesktopEntry::Has(const std::string& group, const std::string& key) const {
    for (const Group& g : groups_)
        if (g.name == group)
            for (const Key& k : g.keys)
                if (k.name == key) return true;
    return false;
}

// Changes a value in place, so the key keeps its position; new keys and groups go to the end.
void DesktopEntry::Set(const std::string& group, const std::string& key, const std::string& value) {
    auto g = std::find_if(groups_.begin(), groups_.end(), [&](const Group& x) { return x.name == group; });
    if (g == groups_.end()) {
        groups_.push_back({group, {}});
        // push_back may have moved the vector's storage, so the iterator is taken afresh.
        g = groups_.end() - 1;
    }
    for (Key& k : g->keys)
        if (k.name == key) {
            k.value = value;
            return;
        }
    g->keys.push_back({key, value});
}

// Makes one argument that ExpandExec reads back as the same text. For example, a b$5% becomes "a
// b\$5%%". An empty argument becomes a pair of quotes, since otherwise it would vanish between the
// blanks.
std::string QuoteExecArgument(std::string_view argument) {
    static const std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
    std::string out;
    if (quote) out += '"';
    for (char c : argument) {
        // Percent signs are doubled whether or not the argument is quoted, because ExpandExec
        // looks for field codes inside quotes too.
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        out += c;
    }
    if (quote) out += '"';
    return out;
}

std::string BuildExec(const std::vector<std::string>& argv) {
    std::string out;
    for (size_t i = 0; i < argv.size(); ++i) {
        if (i > 0) out += ' ';
        out += QuoteExecArgument(argv[i]);
    }
    return out;
}

// Splits the line and fills in field codes in a single pass, so inserted text is never split or
// expanded again: a file name with blanks stays one argument. Returns false on an unclosed quote,
// a percent sign at the end or a code not accepted at that place; argv may then hold the arguments
// finished so far.
bool ExpandExec(std::string_view exec, const ExecContext& context, std::vector<std::string>& argv) {
    argv.clear();
    size_t i = 0;
    while (i < exec.size()) {
        while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t')) ++i;
        if (i >= exec.size()) break;
        std::string arg;
        bool quoted = false;
        // A lone field code standing for several arguments (or none).
        std::string_view rest = exec.substr(i);
        // The code must start the argument and be followed by a blank or the end. In "--open=%F"
        // it isn't alone, and the switch below refuses it.
        auto lone = [&](std::string_view code) {
            return rest.substr(0, 2) == code && (rest.size() == 2 || rest[2] == ' ' || rest[2] == '\t');
        };
        if (lone("%F") || lone("%U")) {
            const auto& list = rest[1] == 'F' ? context.files : context.urls;
            argv.insert(argv.end(), list.begin(), list.end());
            i += 2;
            continue;
        }
        if (lone("%i")) {
            if (!context.icon.empty()) {
                argv.push_back("--icon");
                argv.push_back(context.icon);
            }
            i += 2;
            continue;
        }
        // With no file, a lone %f adds no argument at all, whereas "--file=%f" still gives
        // "--file=".
        if (lone("%f") || lone("%u")) {
            const auto& list = rest[1] == 'f' ? context.files : context.urls;
            if (!list.empty()) argv.push_back(list.front());
            i += 2;
            continue;
        }
        // Tells an argument that is empty but present, such as a pair of quotes, from one that
        // came to nothing.
        bool any = false;
        while (i < exec.size() && (quoted || (exec[i] != ' ' && exec[i] != '\t'))) {
            char c = exec[i];
            if (c == '"') {
                quoted = !quoted;
                any = true;
                ++i;
                continue;
            }
            // Backslashes escape only inside quotes; outside them they are ordinary characters.
            if (quoted && c == '\\' && i + 1 < exec.size()) {
                arg += exec[i + 1];
                i += 2;
                continue;
            }
            if (c == '%') {
                if (i + 1 >= exec.size()) return false;
                char code = exec[i + 1];
                i += 2;
                switch (code) {
                    case '%': arg += '%'; break;
                    case 'f':
                        if (!context.files.empty()) arg += context.files.front();
                        break;
                    case 'u':
                        if (!context.urls.empty()) arg += context.urls.front();
                        break;
                    case 'c': arg += context.name; break;
                    case 'k': arg += context.location; break;
                    // This continue goes on with the while loop and passes over any = true, so a
                    // lone %d leaves no empty argument behind.
                    case 'd': case 'D': case 'n': case 'N': case 'v': case 'm': continue;  // deprecated: dropped
                    default: return false;
                }
                any = true;
                continue;
            }
            arg += c;
            any = true;
            ++i;
        }
        if (quoted) return false;
        if (any) argv.push_back(arg);
    }
    return true;
}

// ---- Installed applications -------------------------------------------------------------

std::vector<std::string> SplitDesktopList(std::string_view value) {
    std::vector<std::string> items;
    std::string item;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ';') {
            item += ';';
            ++i;
        } else if (value[i] == ';') {
            // Empty items are dropped, so the usual closing semicolon adds nothing: "a;b;" gives a
            // and b.
            if (!item.empty()) items.push_back(item);
            item.clear();
        } else {
            item += value[i];
        }
    }
    if (!item.empty()) items.push_back(item);
    return items;
}

// Tries the most specific name first: for de_DE.UTF-8 it looks up key[de_DE], then key[de], then
// the plain key. It asks Has rather than testing for an empty value, so a translation that is
// present but empty still wins.
std::string LocalizedValue(const DesktopEntry& entry, const std::string& group, const std::string& key,
                           const std::string& locale) {
    std::string lang = locale.substr(0, locale.find_first_of(".@"));
    if (!lang.empty()) {
        if (entry.Has(group, key + "[" + lang + "]")) return entry.Get(group, key + "[" + lang + "]");
        const size_t underscore = lang.find('_');
        if (underscore != std::string::npos) {
            const std::string language = lang.substr(0, underscore);
            if (entry.Has(group, key + "[" + language + "]")) return entry.Get(group, key + "[" + language + "]");
        }
    }
    return entry.Get(group, key);
}

// The order is the precedence: InstalledApplications lets the earlier folder win when two hold the
// same id.
std::vector<std::string> ApplicationFolders() {
    std::vector<std::string> bases;
    const std::string home = UserDataHome();
    if (!home.empty()) bases.push_back(home);
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(start, end - start);
        // Relative and empty items in the list are ignored.
        if (!dir.empty() && dir[0] == '/') bases.push_back(dir);
        start = end + 1;
    }
    std::vector<std::string> folders;
    for (std::string base : bases) {
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        // Trailing slashes are gone by now, so /usr/share and /usr/share/ count as one folder and
        // the first position is kept.
        std::string folder = base == "/" ? "/applications" : base + "/applications";
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    return folders;
}

std::vector<InstalledApplication> InstalledApplications() {
    namespace fs = std::filesystem;
    constexpr std::uintmax_t kMaxFileSize = 256 * 1024;
    constexpr int kMaxDepth = 8;
    std::set<std::string> seen;
    std::vector<InstalledApplication> apps;
    for (const std::string& folder : ApplicationFolders()) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        // Sorted, so that which of two names wins never depends on the
        // order the file system lists them in.
        std::vector<std::pair<std::string, fs::path>> files;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // Entries directly in the folder have depth 0. Those at depth 8 are still looked at,
            // but nothing below them.
            if (it.depth() >= kMaxDepth) it.disable_recursion_pending();
            const fs::path& p = it->path();
            if (p.extension() != ".desktop") continue;
            std::error_code fe;
            if (!it->is_regular_file(fe)) continue;
            std::string id = fs::relative(p, folder, fe).generic_string();
            if (fe || id.empty()) continue;
            // The id is the path below the folder with dashes for slashes: kde/foo.desktop becomes
            // kde-foo.desktop.
            std::replace(id.begin(), id.end(), '/', '-');
            files.emplace_back(id, p);
        }
        std::sort(files.begin(), files.end());
        for (const auto& [id, path] : files) {
            // The id is claimed before the file is checked. An entry with Hidden=true in an
            // earlier folder therefore also hides the one of the same id in a later folder.
            if (!seen.insert(id).second) continue;
            std::error_code fe;
            const std::uintmax_t size = fs::file_size(path, fe);
            if (fe || size > kMaxFileSize) continue;
            std::string text;
            bool missing = false;
            if (!ReadWholeFile(path.string(), text, missing) || missing) continue;
            InstalledApplication app;
            app.id = id;
            app.path = path.string();
            app.entry.Parse(text);
            const DesktopEntry& e = app.entry;
            if (e.Get(kDesktopEntryGroup, "Type") != "Application") continue;
            if (e.Get(kDesktopEntryGroup, "Hidden") == "true") continue;
            if (e.Get(kDesktopEntryGroup, "Exec").empty()) continue;
            const std::string tryExec = e.Get(kDesktopEntryGroup, "TryExec");
            if (!tryExec.empty() && !FindExecutable(tryExec)) continue;
            apps.push_back(std::move(app));
        }
    }
    // Orders the whole result by id, across folders; seen has already made the ids unique.
    std::sort(apps.begin(), apps.end(),
              [](const InstalledApplication& a, const InstalledApplication& b) { return a.id < b.id; });
    return apps;
}

}  // namespace platform
