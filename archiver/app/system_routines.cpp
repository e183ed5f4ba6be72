/*
 * Starts processes, maps folder numbers to XDG locations, writes launchers and reports the network
 * state. The folder lookup reads user-dirs.dirs afresh on each call and falls back to fixed places
 * under the home folder. CreateShortcut settles the file name through ShortcutFileName, creates
 * the parent folder, writes the entry and only then sets its mode. The network check is split in
 * two: InternetConnectionState gathers the interfaces, and InternetConnectionStateFor decides from
 * that list and an environment lookup passed in, so it can run on made-up data.
 */
#include "archiver/app/system_routines.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "archiver/engine/crypto/trad_cipher.h"
#include "platform/desktop_entry.h"
#include "platform/hooks.h"
#include "platform/places.h"
#include "platform/process.h"
#include "platform/replace_file.h"
#include "rtl/exceptions.h"

namespace vornix {

namespace {

std::string Trim(std::string s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// XDG_<NAME>_DIR from the user's user-dirs.dirs ("$HOME/..." expanded).
std::string XdgUserDir(const std::string& name) {
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base = config && *config == '/' ? config : platform::HomeDir() + "/.config";
    std::ifstream in(base + "/user-dirs.dirs");
    std::string line, key = "XDG_" + name + "_DIR=";
    while (std::getline(in, line)) {
        line = Trim(line);
        // The key must start the line, so entries commented out with "#" do not match.
        if (line.rfind(key, 0) != 0) continue;
        std::string v = line.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        // The 5 is the length of "$HOME": "$HOME/Docs" leaves "/Docs" to append to the home
        // folder. A result that is not absolute is passed over and the search goes on.
        if (v.rfind("$HOME", 0) == 0) v = platform::HomeDir() + v.substr(5);
        if (!v.empty() && v.front() == '/') return v;
    }
    return {};
}

}  // namespace

bool RunProcess(const std::string& CommandLine, bool Wait) {
    std::vector<std::string> argv = platform::SplitCommandLine(CommandLine);
    if (argv.empty()) return false;
    pid_t pid = 0;
    if (platform::SpawnProcess(argv, "", pid) != 0) return false;
    if (!Wait) {
        platform::ReapInBackground(pid);
        return true;
    }
    int code = 0;
    // Each poll step handles pending events, then sleeps. The exit code is dropped, so a program
    // that ran and failed still gives true.
    platform::WaitProcess(pid, code, 100, [](int stepMs) {
        platform::ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    });
    return true;
}

bool ExitWindowsPrivileged(int) { return false; }

void SetDefaultSeedKeys(TSeedKeys& Keys) {
    Keys.SetKeys(DefaultDataKeys.Key0, DefaultDataKeys.Key1, DefaultDataKeys.Key2);
}

std::string GetShellFolderPath(int Csidl, bool) {
    switch (Csidl) {
        case CSIDL_DESKTOP:
        case CSIDL_COMMON_DESKTOPDIRECTORY: {
            // Empty means that the file is missing, has no such entry or gives no absolute path.
            std::string d = XdgUserDir("DESKTOP");
            return d.empty() ? platform::HomeDir() + "/Desktop" : d;
        }
        case CSIDL_PROGRAMS:
        case CSIDL_STARTMENU:
        case CSIDL_COMMON_STARTMENU:
        case CSIDL_COMMON_PROGRAMS: return platform::UserDataHome() + "/applications";
        case CSIDL_PERSONAL: {
            std::string d = XdgUserDir("DOCUMENTS");
            return d.empty() ? platform::HomeDir() : d;
        }
        default: return {};
    }
}

std::string ShortcutFileName(const std::string& LinkFile) {
    std::filesystem::path p(LinkFile);
    std::string ext = p.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    // Only the copy of the extension is lowercased, so "Tool.DESKTOP" comes back unchanged.
    // "Tool.LNK" becomes "Tool.desktop", while "v1.2" keeps its ending and becomes "v1.2.desktop".
    if (ext == ".desktop") return LinkFile;
    if (ext == ".lnk") p.replace_extension(".desktop");
    else p += ".desktop";
    return p.string();
}

void CreateShortcut(const std::string& Description, const std::string& Target, const std::string& WorkingFolder,
                    const std::string& Arguments, const std::string& IconFile, const std::string& LinkFile, int) {
    // The target goes in whole and only the arguments are split, so a program path with blanks
    // stays one argument.
    std::vector<std::string> argv{Target};
    for (std::string& a : platform::SplitCommandLine(Arguments)) argv.push_back(std::move(a));
    platform::DesktopEntry entry;
    const std::string g = platform::kDesktopEntryGroup;
    entry.Set(g, "Type", "Application");
    entry.Set(g, "Version", "1.0");
    // A target ending in "/" has no file name part; the whole target then serves, since a launcher
    // must have a name.
    std::string name = Description.empty() ? std::filesystem::path(Target).filename().string() : Description;
    entry.Set(g, "Name", name.empty() ? Target : name);
    entry.Set(g, "Exec", platform::BuildExec(argv));
    if (!WorkingFolder.empty()) entry.Set(g, "Path", WorkingFolder);
    if (!IconFile.empty()) entry.Set(g, "Icon", IconFile);
    entry.Set(g, "Terminal", "false");
    std::string file = ShortcutFileName(LinkFile);
    std::filesystem::path folder = std::filesystem::path(file).parent_path();
    if (!folder.empty()) platform::MakeDirs(folder.string(), 0755);
    if (!platform::WriteFileReplacing(file, entry.Format()))
        throw rtl::EInOutError("Cannot write the launcher " + file);
    // Desktops start only launchers marked executable.
    ::chmod(file.c_str(), 0755);
}

int16_t InternetConnectionStateFor(const std::vector<NetInterface>& interfaces,
                                   const std::function<const char*(const char*)>& getEnv) {
    bool connected = false;
    // One interface that meets all three conditions is enough.
    for (const NetInterface& i : interfaces)
        if (i.up && !i.loopback && i.hasAddress) connected = true;
    if (!connected) return -1;
    // SystemProxy does not look at all_proxy, so both spellings are tested here. With a usable
    // interface and only all_proxy set, the result is 4.
    return SystemProxy(getEnv).empty() && !(getEnv("all_proxy") && *getEnv("all_proxy")) &&
                   !(getEnv("ALL_PROXY") && *getEnv("ALL_PROXY"))
               ? 2
               : 4;
}

std::string SystemProxy(const std::function<const char*(const char*)>& getEnv) {
    // The order is the priority: https before http, and lower case before upper case within each.
    // A variable that is empty or holds only blanks falls through to the next.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"}) {
        const char* v = getEnv(name);
        if (v && *v) {
            std::string t = Trim(v);
            if (!t.empty()) return t;
        }
    }
    return {};
}

int16_t InternetConnectionState() {
    std::vector<NetInterface> list;
    struct ifaddrs* addrs = nullptr;
    if (::getifaddrs(&addrs) != 0) return -1;
    // getifaddrs gives an entry per address, so one interface can appear several times in the
    // list; the decision needs just one suitable entry.
    for (struct ifaddrs* a = addrs; a; a = a->ifa_next) {
        NetInterface i;
        i.name = a->ifa_name ? a->ifa_name : "";
        i.up = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
        i.loopback = a->ifa_flags & IFF_LOOPBACK;
        // The address pointer may be null, and link-level entries have another family; neither
        // counts as having an address.
        i.hasAddress = a->ifa_addr && (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6);
        list.push_back(i);
    }
    ::freeifaddrs(addrs);
    return InternetConnectionStateFor(list, [](const char* n) { return static_cast<const char*>(std::getenv(n)); });
}

}  // namespace vornix
