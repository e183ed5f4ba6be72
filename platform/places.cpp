/*
 * Finds per-user folders from the XDG variables, falling back to the home folder, and creates them
 * on demand. An empty string carries failure upwards: with no home folder the base is empty, and
 * MakeAppDir turns that into a path-not-found error. RuntimeDir adds ownership and mode checks, or
 * makes a temporary folder and remembers it for the life of the process.
 */
#include "platform/places.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/os_error.h"

namespace platform {

namespace {

// The base-directory rules only accept absolute values; a relative one is
// treated as unset.
std::string XdgVar(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || v[0] != '/') return {};
    return v;
}

// An empty folder would give "/name" at the root, so callers rule that out first.
std::string Join(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::string MakeAppDir(const std::string& base, const std::string& app) {
    if (base.empty()) {
        SetLastOsError(kErrorPathNotFound);
        return {};
    }
    std::string dir = Join(base, app);
    if (!MakeDirs(dir, 0700)) return {};
    return dir;
}

}  // namespace

std::string HomeDir() {
    if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') return h;
    struct passwd pw;
    struct passwd* res = nullptr;
    char buf[4096];
    // The entry's strings live in the local buffer, so the path is copied into the returned
    // string. A zero result with a null entry means the user is not listed.
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res != nullptr && res->pw_dir)
        return res->pw_dir;
    return {};
}

std::string UserDataHome() {
    std::string base = XdgVar("XDG_DATA_HOME");
    if (base.empty()) {
        std::string home = HomeDir();
        if (!home.empty()) base = Join(home, ".local/share");
    }
    return base;
}

// Works upwards to the nearest existing folder, then creates the missing ones on the way back. An
// existing folder keeps its mode.
bool MakeDirs(const std::string& path, unsigned mode) {
    if (path.empty()) {
        SetLastOsError(kErrorPathNotFound);
        return false;
    }
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        SetLastOsError(kErrorPathNotFound);
        return false;
    }
    size_t slash = path.find_last_of('/');
    // A slash at position 0 means the parent is the root, which ends the recursion.
    if (slash != std::string::npos && slash > 0) {
        if (!MakeDirs(path.substr(0, slash), mode)) return false;
    }
    // Another process may create the folder between the stat and this call, so EEXIST is accepted.
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
        SetLastOsErrorFromErrno(errno, IoDirection::Writing);
        return false;
    }
    return true;
}

std::string ConfigDir(const std::string& app) {
    std::string base = XdgVar("XDG_CONFIG_HOME");
    if (base.empty()) {
        std::string home = HomeDir();
        if (!home.empty()) base = Join(home, ".config");
    }
    return MakeAppDir(base, app);
}

std::string DataDir(const std::string& app) { return MakeAppDir(UserDataHome(), app); }

std::string RuntimeDir(const std::string& app) {
    std::string base = XdgVar("XDG_RUNTIME_DIR");
    if (!base.empty()) {
        std::string dir = MakeAppDir(base, app);
        if (dir.empty()) return {};
        // Hand-over files are private: tighten a folder left with a wider mode.
        struct stat st;
        // Unlike stat, lstat does not follow links, so a link to a folder is refused here.
        if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
            SetLastOsError(kErrorAccessDenied);
            return {};
        }
        // The mask includes the setuid, setgid and sticky bits, so 01700 is also reset to 0700.
        if ((st.st_mode & 07777) != 0700 && chmod(dir.c_str(), 0700) != 0) {
            SetLastOsErrorFromErrno(errno);
            return {};
        }
        return dir;
    }
    // No runtime folder (a cron job, a bare container): one private folder per
    // process; other processes are handed full paths, never this folder's name.
    static std::mutex mu;
    static std::map<std::string, std::string> made;
    // Held until the folder is recorded, so two threads asking for the same app get the same one.
    std::lock_guard<std::mutex> lock(mu);
    auto it = made.find(app);
    if (it != made.end()) {
        struct stat st;
        if (stat(it->second.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return it->second;
        // The remembered folder has since been removed, so its entry is dropped and a new one is
        // made below.
        made.erase(it);
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = Join(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp", app + "-XXXXXX");
    // mkdtemp replaces the X characters in place, so afterwards the template holds the real path.
    if (mkdtemp(tmpl.data()) == nullptr) {
        SetLastOsErrorFromErrno(errno, IoDirection::Writing);
        return {};
    }
    made[app] = tmpl;
    return tmpl;
}

}  // namespace platform
