#pragma once
// Installing the archiver for the current user, its file associations and
// their removal. Everything here is per user and uses the freedesktop
// files: the menu entry in $XDG_DATA_HOME/applications, a launcher on the
// desktop, a MIME package for the kinds the system database lacks, and the
// default applications in $XDG_CONFIG_HOME/mimeapps.list. Nothing is written
// system-wide and nothing asks for more rights; the package manager installs
// and removes the program's own files.
#include <functional>
#include <string>
#include <vector>

namespace vornix {

// The version an installation records in "Software\Vornix\Versao".
inline constexpr const char* kProgramVersion = "9.0.027";

// One archive kind: the name it had as a file type of ours, its icon index,
// and the extensions with the MIME type each of them has.
struct TArchiveAssociation {
    const char* ProgID;
    int Icon;
    struct Extension {
        const char* Name;  // ".zip"
        const char* MimeType;
    };
    std::vector<Extension> Extensions;
};
// The sixteen kinds, in the order they are checked and written.
const std::vector<TArchiveAssociation>& ArchiveAssociations();
// The distinct MIME types of the table, in table order (sixteen).
std::vector<std::string> AssociatedMimeTypes();
// The three MIME types we declare ourselves, with their extension.
struct TOwnMimeType {
    const char* MimeType;
    const char* Glob;
};
const std::vector<TOwnMimeType>& OwnMimeTypes();

// The program the entries start: the running executable's absolute path.
std::string InstalledProgramPath();

// The files installing writes (for the current XDG folders).
std::string MenuEntryFileName();    // $XDG_DATA_HOME/applications/vornix.desktop
std::string MimePackageFileName();  // $XDG_DATA_HOME/mime/packages/vornix.xml
std::string IconFileName();         // $XDG_DATA_HOME/icons/hicolor/48x48/apps/vornix.png
std::string MimeAppsFileName();     // $XDG_CONFIG_HOME/mimeapps.list
// The desktop launcher; "" when the user has no desktop folder.
std::string DesktopLauncherFileName();
// The texts of our menu entry and MIME package, as installing writes them.
std::string MenuEntryText(const std::string& ProgramPath);
std::string MimePackageText();

// What registering the context-menu extension does is up to the shells'
// extensions; each one adds a registrar, called with true to register and
// false to unregister. With none added, registering changes nothing.
using ShellExtensionRegistrar = std::function<void(bool Register)>;
// Adds a registrar under a name (replacing one of the same name); an empty
// function removes it.
void SetShellExtensionRegistrar(const std::string& Name, ShellExtensionRegistrar Registrar);
void RegisterShellExtension(bool Register);

// The install or update step of a start. Args are the command-line
// arguments after the program name. When "Software\Vornix\Versao" holds
// kProgramVersion and the first argument is not "/INST", nothing happens.
// Otherwise: the version is stored, the shell extension registered, the menu
// entry, icon and desktop launcher written (unless the third or fourth
// argument is "NOICONS"), and with "/INST ASSOCIA" every association.
// Always true.
bool InstallOrUpdate(const std::vector<std::string>& Args);

// Writes the menu entry, the MIME package and the default applications of
// every kind, then refreshes the per-user MIME and desktop databases.
void AssociateAll();

// True when every association is in place, compared kind by kind in table
// order: the menu entry starts this program with our icon and names every
// type, our MIME package is as written, and each type's default
// application is our menu entry.
bool AssociationsInPlace();
// Checks the associations and, when they are not in place, offers to
// associate (TFrmAssociacao; without a main window the answer is Yes). No
// with "never display" stores Associacao=NAO and clears VerifyAssociations.
void CheckAssociations();

// Removes the per-user installation (verb /DEINST). Unless the second
// argument starts with "MUTE" the user is asked first; with nobody to ask
// (no display) it says that MUTE is needed and returns false, having
// changed nothing. Removes our menu entry, icon, desktop launcher and MIME
// package, every mimeapps.list line naming our menu entry (the defaults it
// replaced come back), unregisters the shell extension, deletes the
// per-user keys and the settings file. True otherwise, also when the user
// answered No.
bool UninstallProgram(const std::vector<std::string>& Args);

// The mimeapps.list half of uninstalling: our menu entry leaves every list;
// where it was the default, the default installing replaced comes back
// (AssociateAll keeps them); lines left empty go.
void RestoreReplacedDefaults();

}  // namespace vornix
