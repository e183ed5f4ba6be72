/*
 * Turns the block's text lists into menu entries and file types and installs them in the user's
 * data folder. ParseMenuItems and ParseAssociations drop lines they cannot use, and the caller
 * expands the applications before passing the items on. InstallDesktopItems makes the folder first
 * and the icon second, because the entries name the icon's path, and then writes the desktop
 * files. For an association it also registers a MIME type through xdg-mime. Without the folder
 * nothing is done; a later entry or type that fails clears Ok and the rest goes on.
 */
#include "archiver/sfx/sfx_desktop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cctype>
#include <cstdlib>

#include "platform/desktop_entry.h"
#include "platform/process.h"
#include "platform/replace_file.h"
#include "rtl/sysutils.h"

namespace vornix::sfx {

namespace {

// Empty parts are kept and there is at least one part, even for an empty line, so callers may read
// p[0] unchecked: "a||b" gives "a", "" and "b".
std::vector<std::string> Split(const std::string& line, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = line.find(sep, start);
        parts.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

// The stub carries no vendor layer, so the list splitting is its own.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        // CR and LF each end a line, and the empty piece between the two of a CR LF is dropped
        // here, as blank lines are.
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A name part made of letters, digits and '-' only.
std::string Slug(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        // A run of other characters becomes a single dash, with none at either end: "My App (2)"
        // gives "my-app-2".
        if (std::isalnum(c)) out += char(std::tolower(c));
        else if (!out.empty() && out.back() != '-') out += '-';
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    // A text without a usable character still needs a file name, and 40 characters keep the names
    // built from several slugs short.
    return out.empty() ? std::string("item") : out.substr(0, 40);
}

std::string DataHome() {
    const char* x = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask.
    if (x && *x == '/') return x;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/") + "/.local/share";
}

bool MakeFolders(const std::string& path) {
    std::string sofar;
    // Goes down the path one folder at a time. The leading slash yields an empty first part, which
    // starts the path at the root; later empty parts come from doubled slashes and are skipped, so
    // "/a//b" makes /a and then /a/b.
    for (const std::string& part : Split(path, '/')) {
        if (part.empty()) {
            if (sofar.empty()) sofar = "/";
            continue;
        }
        sofar += (sofar.empty() || sofar.back() == '/' ? "" : "/") + part;
        if (::mkdir(sofar.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// True only when the tool started, was seen to end, and returned 0.
bool RunTool(const std::vector<std::string>& argv) {
    pid_t pid = 0;
    if (platform::SpawnProcess(argv, {}, pid) != 0) return false;
    int code = -1;
    return platform::WaitProcess(pid, code, 20) && code == 0;
}

// Looks at each character once, so the ampersand of a replacement is not replaced again.
std::string XmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// Builds two kinds of entry. Without a MIME type it is a menu entry; with one it opens files: it
// takes the file's path through %f and stays out of the menu.
std::string EntryText(const std::string& name, const std::string& comment, const std::string& application,
                      const std::string& icon, const std::string& mimeType) {
    platform::DesktopEntry e;
    const std::string g = platform::kDesktopEntryGroup;
    e.Set(g, "Type", "Application");
    e.Set(g, "Name", name.empty() ? application : name);
    if (!comment.empty()) e.Set(g, "Comment", comment);
    e.Set(g, "Exec", platform::BuildExec({application}) + (mimeType.empty() ? "" : " %f"));
    if (!icon.empty()) e.Set(g, "Icon", icon);
    if (!mimeType.empty()) {
        e.Set(g, "MimeType", mimeType + ";");
        e.Set(g, "NoDisplay", "true");
    }
    return e.Format();
}

}  // namespace

std::vector<TSfxMenuItem> ParseMenuItems(const std::string& text) {
    std::vector<TSfxMenuItem> items;
    for (const std::string& line : Lines(text)) {
        const std::vector<std::string> p = Split(line, '|');
        if (rtl::Trim(p[0]).empty()) continue;
        // A line without "|" is kept with an empty description, and EntryText then shows the
        // application as the name.
        items.push_back({rtl::Trim(p[0]), p.size() > 1 ? rtl::Trim(p[1]) : std::string()});
    }
    return items;
}

std::vector<TSfxAssociation> ParseAssociations(const std::string& text) {
    std::vector<TSfxAssociation> list;
    for (const std::string& line : Lines(text)) {
        const std::vector<std::string> p = Split(line, '|');
        if (p.size() < 3) continue;
        std::string ext = rtl::Trim(p[1]);
        while (!ext.empty() && (ext.front() == '.' || ext.front() == '*')) ext.erase(0, 1);
        bool plain = !ext.empty();
        // The extension is put into the MIME package unescaped, so nothing but letters, digits,
        // "_" and "-" passes. "*.txt" has become "txt" by now and is kept; "tar.gz" still has a
        // dot inside and its line is dropped.
        for (unsigned char c : ext) plain = plain && (std::isalnum(c) || c == '_' || c == '-');
        if (!plain || rtl::Trim(p[2]).empty()) continue;
        list.push_back({rtl::Trim(p[0]), ext, rtl::Trim(p[2])});
    }
    return list;
}

TSfxDesktopResult InstallDesktopItems(const std::string& groupTitle, const std::vector<TSfxMenuItem>& items,
                                      const std::vector<TSfxAssociation>& associations, const std::string& iconName,
                                      const std::string& iconBytes) {
    TSfxDesktopResult r;
    const std::string folder = DataHome() + "/applications";
    if (!MakeFolders(folder)) {
        r.Ok = false;
        return r;
    }
    std::string icon;
    if (!iconBytes.empty()) {
        // The slug covers the whole icon name and the extension is added again, so "My.ico" ends
        // in "my-ico.ico".
        icon = folder + "/vornix-sfx-" + Slug(groupTitle) + "-" + Slug(iconName.empty() ? "icon" : iconName);
        const size_t dot = iconName.rfind('.');
        if (dot != std::string::npos) icon += iconName.substr(dot);
        // A failed icon is no failure of the installation: the entries are written without an Icon
        // line and Ok stays true.
        if (!platform::WriteFileReplacing(icon, iconBytes)) icon.clear();
    }
    const std::string prefix = "vornix-sfx-" + Slug(groupTitle);
    for (size_t i = 0; i < items.size(); ++i) {
        // The number keeps apart items whose descriptions give the same slug. The second item
        // "Read me" of the group "Tools" goes to vornix-sfx-tools-2-read-me.desktop, and a second
        // run arrives at the same name.
        const std::string path = folder + "/" + prefix + "-" + std::to_string(i + 1) + "-" +
                                 Slug(items[i].Description) + ".desktop";
        if (platform::WriteFileReplacing(path, EntryText(items[i].Description, groupTitle, items[i].Application,
                                                         icon, {})))
            r.Entries.push_back(path);
        else
            r.Ok = false;
    }
    for (const TSfxAssociation& a : associations) {
        const std::string type = "application/x-vornix-sfx-" + Slug(a.Extension);
        // Kept apart from the folder because xdg-mime wants the desktop file's name, not its path.
        const std::string id = prefix + "-type-" + Slug(a.Extension) + ".desktop";
        const std::string entry = folder + "/" + id;
        if (!platform::WriteFileReplacing(entry, EntryText(a.Description, groupTitle, a.Application, icon, type))) {
            r.Ok = false;
            // A type without its entry would have no program to open it, so it is not registered.
            continue;
        }
        r.Entries.push_back(entry);
        // The type's package goes through a file of its own name, which
        // xdg-mime installs into the user's MIME database.
        const std::string package = folder + "/vornix-sfx-" + Slug(a.Extension) + "-mime.xml";
        const std::string xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
            "  <mime-type type=\"" + type + "\">\n"
            "    <comment>" + XmlEscape(a.Description.empty() ? a.Extension : a.Description) + "</comment>\n"
            "    <glob pattern=\"*." + a.Extension + "\"/>\n"
            "  </mime-type>\n"
            "</mime-info>\n";
        // The order matters and the first failure ends it: the package must be on disk before it
        // is installed, and the type installed before it gets a default program. The package is
        // removed afterwards in either case.
        const bool installed = platform::WriteFileReplacing(package, xml) &&
                               RunTool({"xdg-mime", "install", "--mode", "user", package}) &&
                               RunTool({"xdg-mime", "default", id, type});
        ::unlink(package.c_str());
        if (installed) r.Types.push_back(type);
        else r.Ok = false;
    }
    return r;
}

}  // namespace vornix::sfx
