#pragma once
// Desktop entry files (freedesktop.org): launchers on the desktop and in the
// applications menu. Reading, writing, quoting arguments for Exec and
// expanding Exec into an argument vector.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class DesktopEntry {
public:
    struct Key {
        std::string name;   // with its locale, as in "Name[pt_BR]"
        std::string value;  // unescaped
    };
    struct Group {
        std::string name;
        std::vector<Key> keys;
    };

    // Parses `text`; false (with what is understood so far kept) on a line
    // that is neither a group, a key, a comment nor blank, on a key before
    // any group, or on a repeated group.
    bool Parse(std::string_view text);
    // The file's text: groups in order, values escaped.
    std::string Format() const;

    // The value of `key` in `group` ("" when missing).
    std::string Get(const std::string& group, const std::string& key) const;
    bool Has(const std::string& group, const std::string& key) const;
    // Sets or adds a key (adding the group when missing).
    void Set(const std::string& group, const std::string& key, const std::string& value);

    const std::vector<Group>& Groups() const { return groups_; }

private:
    std::vector<Group> groups_;
};

inline constexpr const char* kDesktopEntryGroup = "Desktop Entry";

// Escapes a string value: "\\", "\n", "\t", "\r", and a blank at either end as "\s".
std::string EscapeDesktopValue(std::string_view value);
// The reverse; unknown escapes are kept as they are.
std::string UnescapeDesktopValue(std::string_view value);

// One argument as Exec wants it (before the string-value escaping): quoted
// when it holds a reserved character, with '"', '`', '$' and '\' escaped
// inside the quotes, and '%' doubled.
std::string QuoteExecArgument(std::string_view argument);
// Joins arguments into an Exec value.
std::string BuildExec(const std::vector<std::string>& argv);

// What the field codes of Exec stand for when it is started.
struct ExecContext {
    std::vector<std::string> files;  // %f (first), %F (all)
    std::vector<std::string> urls;   // %u (first), %U (all)
    std::string icon;                // %i gives "--icon" and this, when set
    std::string name;                // %c
    std::string location;            // %k
};
// Splits an (unescaped) Exec value into arguments and expands its field
// codes; deprecated codes are dropped, "%%" is "%". False on an unbalanced
// quote or an unknown field code.
bool ExpandExec(std::string_view exec, const ExecContext& context, std::vector<std::string>& argv);

// ---- Installed applications -------------------------------------------------------------

// The items of a list value ("a;b;c;"); "\;" is a ';' inside an item, and
// empty items are dropped.
std::vector<std::string> SplitDesktopList(std::string_view value);

// The value of `key` for a locale such as "pt_BR": "key[pt_BR]", then
// "key[pt]", then "key" ("" when none is there).
std::string LocalizedValue(const DesktopEntry& entry, const std::string& group, const std::string& key,
                           const std::string& locale);

// The folders desktop applications are installed in, most important first:
// $XDG_DATA_HOME/applications (~/.local/share when unset), then
// <folder>/applications for each absolute folder of $XDG_DATA_DIRS
// (/usr/local/share and /usr/share when unset or empty). Each folder once.
std::vector<std::string> ApplicationFolders();

struct InstalledApplication {
    std::string id;    // desktop-file id: the path below its folder, '/' given as '-'
    std::string path;  // the file
    DesktopEntry entry;
};
// The applications of ApplicationFolders() that can be started: group
// "Desktop Entry" with Type=Application, not Hidden, with an Exec, and a
// TryExec (when given) that names an executable. Each id is taken from the
// first folder that has it; an entry there that is hidden or broken hides
// the same id in the later folders. Sorted by id. Files above 256 KiB and
// folders more than 8 levels deep are not read.
std::vector<InstalledApplication> InstalledApplications();

}  // namespace platform
