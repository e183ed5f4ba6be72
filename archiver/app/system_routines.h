#pragma once
// Processes, the user's special folders, launchers and the network state,
// on Linux terms. Qt-free.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vornix {

class TSeedKeys;

// Sets the three keys to the initial key words of traditional zip
// encryption (0x12345678, 0x23456789, 0x34567890).
void SetDefaultSeedKeys(TSeedKeys& Keys);

// Starts the command line (split with platform::SplitCommandLine, never
// through a shell). With `wait`, waits for it to end, pumping events so the
// window stays responsive. True when the program was started.
bool RunProcess(const std::string& CommandLine, bool Wait);

// The program never shuts the computer down or restarts it: always false.
bool ExitWindowsPrivileged(int Flags);

// The special folders the callers ask for by their numbers.
enum : int {
    CSIDL_DESKTOP = 0,
    CSIDL_PROGRAMS = 2,
    CSIDL_PERSONAL = 5,
    CSIDL_STARTMENU = 11,
    CSIDL_COMMON_STARTMENU = 22,
    CSIDL_COMMON_PROGRAMS = 23,
    CSIDL_COMMON_DESKTOPDIRECTORY = 25,
};
// Always the current user's folder: the desktop from the XDG user folders
// (else ~/Desktop), programs and start menu $XDG_DATA_HOME/applications,
// documents the XDG documents folder (else the home folder); "" for numbers
// without a Linux counterpart. `CurrentUser` is kept for the callers.
std::string GetShellFolderPath(int Csidl, bool CurrentUser);

// Writes a desktop-entry launcher: Name = Description (else the target's file
// name), Exec = the target with the arguments (split like a command line),
// Path = WorkingFolder, Icon = IconFile. A LinkFile ending in ".lnk" (or
// without ".desktop") is written as ".desktop". Raises rtl::EInOutError when
// the file cannot be written. IconIndex has no meaning here.
void CreateShortcut(const std::string& Description, const std::string& Target, const std::string& WorkingFolder,
                    const std::string& Arguments, const std::string& IconFile, const std::string& LinkFile,
                    int IconIndex);
// The file CreateShortcut writes for LinkFile.
std::string ShortcutFileName(const std::string& LinkFile);

// -1 without a network interface other than loopback that is up and has an
// address; 4 when a proxy variable (http_proxy, https_proxy, all_proxy, in
// either case) is set; else 2.
int16_t InternetConnectionState();
struct NetInterface {
    std::string name;
    bool up = false;
    bool loopback = false;
    bool hasAddress = false;
};
int16_t InternetConnectionStateFor(const std::vector<NetInterface>& interfaces,
                                   const std::function<const char*(const char*)>& getEnv);
// The system's proxy: https_proxy, else http_proxy (either case), trimmed.
std::string SystemProxy(const std::function<const char*(const char*)>& getEnv);

}  // namespace vornix
