/*
 * Installs the program for the current user, ties the archive types to it and takes all of that
 * back. InstallOrUpdate writes the version, shell keys, menu entry and launcher, and hands over to
 * AssociateAll when asked. AssociateAll makes our menu entry the default for each MIME type and
 * records the replaced default in the registry. CheckAssociations compares the files with what
 * would be written now and may ask the user. UninstallProgram first restores the recorded
 * defaults, then removes files and keys.
 */
#include "archiver/app/install/install.h"

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <system_error>

#include "archiver/app/install/frm_associacao.h"
#include "archiver/app/install/shell_extension_keys.h"
#include "archiver/app/language_texts.h"
#include "ui/message_box.h"
#include "ui/run_modal.h"
#include "archiver/app/system_routines.h"
#include "rtl/sysutils.h"
#include "archiver/app/vornix_settings.h"
#include "platform/desktop_entry.h"
#include "platform/hooks.h"
#include "platform/ini_file.h"
#include "platform/places.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/replace_file.h"
#include "platform/whole_file.h"

namespace vornix {

namespace fs = std::filesystem;

namespace {

using rtl::Trim;

// Both the menu entry's file name and the value looked for in mimeapps.list. Entries written under
// another name would no longer be recognised as ours on checking or uninstalling.
constexpr const char* kMenuEntryName = "vornix.desktop";
// Icon themes are searched by name without extension, so this has to match the vornix.png in
// IconFileName.
constexpr const char* kIconName = "vornix";
constexpr const char* kDefaultApplications = "Default Applications";
// Where installing keeps each default application it replaced (value name:
// the MIME type; text: the list as it was, "" for none), so that
// uninstalling can put it back.
constexpr const char* kReplacedDefaultsKey = "\\Software\\Vornix\\DefaultsReplaced";

// Changes only the letters a to z, whatever the locale; bytes of UTF-8 characters pass through
// unchanged.
std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

std::string ConfigHome() {
    const char* v = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute path counts, as the XDG base directory rules ask; a relative or empty value
    // falls back to ~/.config.
    if (v && *v == '/') return v;
    return platform::HomeDir() + "/.config";
}

// The first entry of a desktop-entry list value ("a.desktop;b.desktop;").
std::string FirstListItem(const std::string& value) {
    std::string s = Trim(value);
    size_t semi = s.find(';');
    return Trim(semi == std::string::npos ? s : s.substr(0, semi));
}

// A desktop-entry list without `item`; "" when nothing else was in it.
std::string ListWithout(const std::string& value, const std::string& item) {
    std::string out;
    size_t start = 0;
    // The bound includes the end, so a value closing with a semicolon gets one last empty piece,
    // which is dropped. Removing "vornix.desktop" from "a.desktop;vornix.desktop;" gives
    // "a.desktop;". A non-empty result ends in a semicolon even if the input did not.
    while (start <= value.size()) {
        const size_t semi = value.find(';', start);
        const std::string piece =
            Trim(value.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (!piece.empty() && piece != item) out += piece + ";";
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    return out;
}

// Runs a database tool on a per-user folder and waits for it; a tool that is
// missing or fails leaves the databases as they were, which only delays
// what the desktop shows.
void RunTool(const std::vector<std::string>& argv) {
    pid_t pid = 0;
    if (platform::SpawnProcess(argv, "", pid) != 0) return;
    int code = 0;
    platform::WaitProcess(pid, code, 20);
}

void RefreshMimeDatabase() {
    std::string mime = platform::UserDataHome() + "/mime";
    // The tool builds its database from the packages folder, so without one there is nothing to
    // run it on.
    if (fs::is_directory(mime + "/packages")) RunTool({"update-mime-database", mime});
}

void RefreshDesktopDatabase() {
    std::string apps = platform::UserDataHome() + "/applications";
    if (fs::is_directory(apps)) RunTool({"update-desktop-database", apps});
}

bool WriteTextFile(const std::string& file, const std::string& text) {
    // The folders may not exist yet in a new user's home, and the file cannot be created without
    // them.
    platform::MakeDirs(fs::path(file).parent_path().string(), 0755);
    return platform::WriteFileReplacing(file, text);
}

// Our icon: a small archive box, drawn rather than shipped so the per-user
// installation needs no file beside the program.
bool WriteIcon() {
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved; painting must be finished by
        // then.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(60, 40, 20), 2));
        p.setBrush(QColor(200, 150, 80));
        p.drawRoundedRect(QRectF(5, 14, 38, 29), 3, 3);
        p.setBrush(QColor(225, 180, 110));
        p.drawRoundedRect(QRectF(3, 6, 42, 10), 2, 2);
        p.setBrush(QColor(70, 110, 190));
        p.drawRect(QRectF(20, 6, 8, 37));
    }
    std::string file = IconFileName();
    platform::MakeDirs(fs::path(file).parent_path().string(), 0755);
    return image.save(QString::fromStdString(file), "PNG");
}

void WriteMenuEntry() { WriteTextFile(MenuEntryFileName(), MenuEntryText(InstalledProgramPath())); }

// The map is built on first use and shared by SetShellExtensionRegistrar and
// RegisterShellExtension. The built-in entry works out its paths each time it is called, not when
// the map is made.
std::map<std::string, ShellExtensionRegistrar>& Registrars() {
    // The context-menu library's keys are always written; the file managers'
    // adapters add registrars of their own.
    static std::map<std::string, ShellExtensionRegistrar> registrars = {
        {"registry", [](bool Register) {
             RegisterShellExtensionKeys(Register, ShellExtensionLibraryPath(), InstalledProgramPath());
         }}};
    return registrars;
}

// A missing argument reads as "", so callers compare positions without checking the count. The
// result refers into args or to the static empty string, and must not outlive args.
const std::string& Arg(const std::vector<std::string>& args, size_t i) {
    static const std::string empty;
    return i < args.size() ? args[i] : empty;
}

// True only when something was really deleted. A missing file or an error gives false without an
// exception, so uninstalling can go on after a partial installation.
bool RemoveFile(const std::string& file) {
    std::error_code ec;
    return fs::remove(file, ec);
}

}  // namespace

// One row per archive kind, with one or more extensions each. The number is not the row's
// position: VornixJar has 15 and stands before VornixAce with 14. The .lha and .lzh rows share a
// MIME type, so a type does not identify a row.
const std::vector<TArchiveAssociation>& ArchiveAssociations() {
    static const std::vector<TArchiveAssociation> table = {
        {"Vornix", 0, {{".zip", "application/zip"}}},
        {"VornixArj", 1, {{".arj", "application/x-arj"}}},
        {"VornixBh", 2, {{".bh", "application/x-vornix-bh"}}},
        {"VornixZoo", 3, {{".zoo", "application/x-zoo"}}},
        {"VornixTar", 4, {{".tar", "application/x-tar"}}},
        {"VornixRar", 5, {{".rar", "application/vnd.rar"}}},
        {"VornixLha", 6, {{".lha", "application/x-lha"}}},
        {"VornixLzh", 7, {{".lzh", "application/x-lha"}}},
        {"VornixGz", 8, {{".gz", "application/gzip"}, {".tgz", "application/x-compressed-tar"}}},
        {"VornixCab", 9, {{".cab", "application/vnd.ms-cab-compressed"}}},
        {"VornixArc", 10, {{".arc", "application/x-vornix-arc"}}},
        {"VornixPak", 11, {{".pak", "application/x-pak"}}},
        {"VornixHa", 12, {{".ha", "application/x-vornix-ha"}}},
        {"VornixUue", 13, {{".uue", "text/x-uuencode"}}},
        {"VornixJar", 15, {{".jar", "application/x-java-archive"}}},
        {"VornixAce", 14, {{".ace", "application/x-ace"}}},
    };
    return table;
}

// Keeps the table's order and drops repeats: its 17 extensions give 16 types, because
// application/x-lha occurs twice.
std::vector<std::string> AssociatedMimeTypes() {
    std::vector<std::string> types;
    for (const TArchiveAssociation& a : ArchiveAssociations())
        for (const auto& e : a.Extensions)
            if (std::find(types.begin(), types.end(), e.MimeType) == types.end()) types.push_back(e.MimeType);
    return types;
}

// Types that our own package file defines. Each string must equal the one in ArchiveAssociations,
// because AssociationsInPlace matches them by text to decide whether the package file is needed.
const std::vector<TOwnMimeType>& OwnMimeTypes() {
    static const std::vector<TOwnMimeType> own = {
        {"application/x-vornix-bh", "*.bh"},
        {"application/x-vornix-arc", "*.arc"},
        {"application/x-vornix-ha", "*.ha"},
    };
    return own;
}

std::string InstalledProgramPath() {
    std::error_code ec;
    // The link names the running executable. On an error the result is an empty path and nothing
    // is thrown.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

std::string MenuEntryFileName() { return platform::UserDataHome() + "/applications/" + kMenuEntryName; }
std::string MimePackageFileName() { return platform::UserDataHome() + "/mime/packages/vornix.xml"; }
std::string IconFileName() { return platform::UserDataHome() + "/icons/hicolor/48x48/apps/vornix.png"; }
std::string MimeAppsFileName() { return ConfigHome() + "/mimeapps.list"; }

std::string DesktopLauncherFileName() {
    std::string desktop = GetShellFolderPath(CSIDL_DESKTOP, true);
    // An empty result means there is no desktop folder to use; both installing and uninstalling
    // then skip the launcher.
    if (desktop.empty() || !fs::is_directory(desktop)) return {};
    return ShortcutFileName(desktop + "/Vornix.lnk");
}

std::string MenuEntryText(const std::string& ProgramPath) {
    platform::DesktopEntry entry;
    const std::string g = platform::kDesktopEntryGroup;
    entry.Set(g, "Type", "Application");
    entry.Set(g, "Version", "1.0");
    entry.Set(g, "Name", "Vornix");
    entry.Set(g, "Comment", LanguageText(txtVornixArchive, kEnglishBase));
    entry.Set(g, "Comment[pt]", LanguageText(txtVornixArchive, kPortugueseBase));
    // The %f, which the desktop replaces with the chosen file, is added after BuildExec.
    // AssociationsInPlace builds the same string to compare, so the two must change together.
    entry.Set(g, "Exec", platform::BuildExec({ProgramPath}) + " %f");
    entry.Set(g, "Icon", kIconName);
    entry.Set(g, "Terminal", "false");
    entry.Set(g, "Categories", "Utility;Archiving;Compression;");
    std::string types;
    // Each type ends in a semicolon, the last one included, as desktop-entry lists require.
    for (const std::string& t : AssociatedMimeTypes()) types += t + ";";
    entry.Set(g, "MimeType", types);
    return entry.Format();
}

// AssociationsInPlace compares the file on disk with this text as a whole. Any change to the
// layout or to the language texts therefore makes existing associations count as not in place
// until AssociateAll writes the file again.
std::string MimePackageText() {
    std::string pt = LanguageText(txtVornixArchive, kPortugueseBase);
    std::string en = LanguageText(txtVornixArchive, kEnglishBase);
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const TOwnMimeType& t : OwnMimeTypes()) {
        text += std::string("  <mime-type type=\"") + t.MimeType + "\">\n";
        text += "    <comment>" + en + "</comment>\n";
        text += "    <comment xml:lang=\"pt\">" + pt + "</comment>\n";
        text += std::string("    <glob pattern=\"") + t.Glob + "\"/>\n";
        text += "  </mime-type>\n";
    }
    text += "</mime-info>\n";
    return text;
}

// A name holds one registrar: a second call replaces the first, and an empty function removes it.
// That goes for the built-in "registry" entry as well.
void SetShellExtensionRegistrar(const std::string& Name, ShellExtensionRegistrar Registrar) {
    if (Registrar)
        Registrars()[Name] = std::move(Registrar);
    else
        Registrars().erase(Name);
}

void RegisterShellExtension(bool Register) {
    // A copy: a registrar may add or remove registrars while it runs.
    std::map<std::string, ShellExtensionRegistrar> registrars = Registrars();
    for (auto& [name, registrar] : registrars) {
        try {
            registrar(Register);
        } catch (...) {
            // A shell that cannot take the registration keeps the others'.
        }
    }
}

// Arguments go by position: "/INST" first, "ASSOCIA" second, "NOICONS" third or fourth, in upper
// or lower case. Without "/INST" this is the update check, which works only when the stored
// version differs.
bool InstallOrUpdate(const std::vector<std::string>& Args) {
    const bool inst = UpperAscii(Arg(Args, 0)) == "/INST";
    platform::Registry reg;
    std::string stored;
    if (reg.OpenKey("\\Software\\Vornix\\Versao", false)) stored = Trim(reg.ReadString("").value_or(""));
    reg.CloseKey();
    // On a first start no version is stored, so the empty text differs from ours and the
    // installation goes ahead. "/INST" repeats it even for the same version.
    if (stored == kProgramVersion && !inst) return true;

    if (reg.OpenKey("\\Software\\Vornix\\Versao", true)) reg.WriteString("", kProgramVersion);
    reg.CloseKey();

    RegisterShellExtension(true);

    if (UpperAscii(Arg(Args, 2)) != "NOICONS" && UpperAscii(Arg(Args, 3)) != "NOICONS") {
        WriteIcon();
        WriteMenuEntry();
        std::string launcher = DesktopLauncherFileName();
        if (!launcher.empty()) {
            try {
                std::string program = InstalledProgramPath();
                CreateShortcut("Vornix", program, fs::path(program).parent_path().string(), "", kIconName, launcher,
                               0);
            } catch (...) {
                // A desktop that cannot take the launcher keeps the menu entry.
            }
        }
        // Runs after the menu entry is written, so that the database picks up its MIME types.
        RefreshDesktopDatabase();
    }

    // An update without "/INST" does not reach this, so a new version leaves the user's default
    // applications alone.
    if (inst && UpperAscii(Arg(Args, 1)) == "ASSOCIA") AssociateAll();
    return true;
}

void AssociateAll() {
    // The icon may be missing because the installation ran with "NOICONS", yet the menu entry
    // refers to it.
    if (!fs::exists(IconFileName())) WriteIcon();
    WriteMenuEntry();
    WriteTextFile(MimePackageFileName(), MimePackageText());
    platform::MakeDirs(ConfigHome(), 0700);
    platform::IniFile apps(MimeAppsFileName());
    platform::Registry replaced;
    // If the key cannot be opened, the defaults are still taken over, but uninstalling will have
    // no record of them.
    const bool keep = replaced.OpenKey(kReplacedDefaultsKey, true);
    for (const std::string& type : AssociatedMimeTypes()) {
        // A list that already starts with our entry stays as the user left it.
        const std::string previous = apps.ReadString(kDefaultApplications, type, "");
        // The skip also protects the record: on a second run it would otherwise be overwritten
        // with our own entry, and the user's earlier default would be lost.
        if (FirstListItem(previous) == kMenuEntryName) continue;
        // The default we replace now is the one to come back.
        if (keep) replaced.WriteString(type, previous);
        // Replaces the whole list, not just its first entry; the other entries survive only in the
        // record.
        apps.WriteString(kDefaultApplications, type, kMenuEntryName);
    }
    RefreshMimeDatabase();
    RefreshDesktopDatabase();
}

bool AssociationsInPlace() {
    std::string text;
    bool missing = false;
    // A file that cannot be read and one that does not exist both count as not in place.
    if (!platform::ReadWholeFile(MenuEntryFileName(), text, missing) || missing) return false;
    platform::DesktopEntry entry;
    if (!entry.Parse(text)) return false;
    const std::string g = platform::kDesktopEntryGroup;
    // Includes the path of the running program, so a program that was moved no longer matches its
    // old menu entry. Differences in ASCII case are ignored.
    if (UpperAscii(entry.Get(g, "Exec")) != UpperAscii(platform::BuildExec({InstalledProgramPath()}) + " %f"))
        return false;
    if (entry.Get(g, "Icon") != kIconName) return false;
    std::vector<std::string> listed;
    {
        std::string types = entry.Get(g, "MimeType");
        size_t start = 0;
        while (start <= types.size()) {
            size_t semi = types.find(';', start);
            std::string t = Trim(types.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
            if (!t.empty()) listed.push_back(t);
            if (semi == std::string::npos) break;
            start = semi + 1;
        }
    }
    std::string package;
    // Read once before the loop. A failure matters only when a type of our own is reached, since
    // the common types do not depend on this file.
    bool packageRead = platform::ReadWholeFile(MimePackageFileName(), package, missing) && !missing;
    platform::IniFile apps(MimeAppsFileName());
    for (const TArchiveAssociation& a : ArchiveAssociations()) {
        for (const auto& e : a.Extensions) {
            if (std::find(listed.begin(), listed.end(), e.MimeType) == listed.end()) return false;
            bool own = std::any_of(OwnMimeTypes().begin(), OwnMimeTypes().end(),
                                   [&](const TOwnMimeType& t) { return std::string(t.MimeType) == e.MimeType; });
            if (own && (!packageRead || package != MimePackageText())) return false;
            // Only the first entry is the default: "other.desktop;vornix.desktop;" counts as not
            // in place.
            if (FirstListItem(apps.ReadString(kDefaultApplications, e.MimeType, "")) != kMenuEntryName)
                return false;
        }
    }
    return true;
}

void CheckAssociations() {
    bool inPlace = false;
    try {
        inPlace = AssociationsInPlace();
    } catch (...) {
        // Files that cannot be examined are handled like missing associations, so the question is
        // still asked.
        inPlace = false;
    }
    if (inPlace) return;
    auto form = std::make_unique<TFrmAssociacao>(nullptr);
    QApplication::processEvents();
    // Yes is preset because without a main window that is a widget nobody is asked, and the
    // associations are made directly.
    int answer = mrYes;
    if (dynamic_cast<QWidget*>(FormPrincipal) != nullptr) answer = RunModal(*form);
    if (answer == mrYes) {
        // Frees the dialog first, so it is gone from the screen while the database tools run.
        form.reset();
        AssociateAll();
        return;
    }
    // Reached only after the dialog was really shown, which also proves that FormPrincipal is not
    // null below. The choice is written to the settings file for later starts and to the main
    // window for this one.
    if (form->NaoAvisarChk->isChecked()) {
        platform::IniFile ini(SettingsFileName());
        ini.WriteString("Configuracoes", "Associacao", BoolToSimNao(false));
        FormPrincipal->VerifyAssociations = false;
    }
}

// The second argument is tested for the prefix "MUTE", which skips the question. False means only
// that there was nobody to ask; a user who answers No gets true with nothing removed.
bool UninstallProgram(const std::vector<std::string>& Args) {
    if (UpperAscii(Arg(Args, 1)).rfind("MUTE", 0) != 0) {
        // Nobody to ask: a silent No would look like a removal.
        if (dynamic_cast<platform::HeadlessPrompter*>(&platform::CurrentPrompter())) {
            ShowMessageBox(LanguageText(txtUninstallNeedsMute), TMessageBoxKind::mbkError, kOkButton);
            return false;
        }
        std::string text = LanguageText(txtAboutToRemove) + "\n" + LanguageText(txtSureToContinue);
        if (ShowMessageBox(text, TMessageBoxKind::mbkQuestion, kYesNoButtons) != mrYes) return true;
    }
    // Comes first, so that the list of defaults stops naming our menu entry before that file is
    // deleted.
    RestoreReplacedDefaults();
    RemoveFile(MenuEntryFileName());
    RemoveFile(IconFileName());
    std::string launcher = DesktopLauncherFileName();
    if (!launcher.empty()) RemoveFile(launcher);
    // The MIME database is rebuilt only if the package file was there; otherwise our types were
    // not in it.
    if (RemoveFile(MimePackageFileName())) RefreshMimeDatabase();
    RefreshDesktopDatabase();

    RegisterShellExtension(false);

    platform::Registry reg;
    // The record of replaced defaults is not listed because RestoreReplacedDefaults has already
    // deleted its key.
    for (const char* key : {"\\Software\\Vornix\\Colunas", "\\Software\\Vornix\\VornixLastFiles",
                            "\\Software\\Vornix\\Versao", "\\Software\\Vornix\\Idioma", "\\Software\\Vornix\\Posicoes"})
        if (reg.KeyExists(key)) reg.DeleteKey(key);
    RemoveFile(SettingsFileName());
    return true;
}

// Goes through every section of mimeapps.list, so our entry also leaves lists of added
// associations. Only a default that still starts with our entry gets its recorded value back; one
// the user has changed since then merely loses our name.
void RestoreReplacedDefaults() {
    platform::IniFile apps(MimeAppsFileName());
    platform::Registry replaced;
    std::vector<std::string> stored;
    if (replaced.OpenKey(kReplacedDefaultsKey, false)) replaced.GetValueNames(stored);
    // No value means that nothing was recorded for the type, while an empty text means that it had
    // no default. Only the second replaces what is left of the list.
    auto previousOf = [&](const std::string& type) -> std::optional<std::string> {
        for (const std::string& name : stored)
            if (name == type) return replaced.ReadString(name);
        return std::nullopt;
    };
    for (const std::string& section : apps.ReadSections()) {
        for (const std::string& key : apps.ReadSection(section)) {
            const std::string value = apps.ReadString(section, key, "");
            std::string rest = ListWithout(value, kMenuEntryName);
            // Our default goes back to the one installing replaced.
            if (section == kDefaultApplications && FirstListItem(value) == kMenuEntryName)
                if (std::optional<std::string> previous = previousOf(key)) rest = Trim(*previous);
            if (rest == value) continue;
            // An empty list would leave a key without meaning, so the key itself goes.
            if (rest.empty()) apps.DeleteKey(section, key);
            else apps.WriteString(section, key, rest);
        }
    }
    // The key is closed before it is deleted. Deleting it keeps a later installation from
    // restoring defaults recorded by this one.
    replaced.CloseKey();
    if (replaced.KeyExists(kReplacedDefaultsKey)) replaced.DeleteKey(kReplacedDefaultsKey);
}

}  // namespace vornix
