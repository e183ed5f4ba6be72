/*
 * Makes scratch files and folders, gives finished nameless files a name, and sweeps up old
 * leftovers. A caller of CreateTempOutput writes through the descriptor; if `path` came back
 * empty, it calls LinkTempFile once the content is complete, otherwise the file already has its
 * name. AnonymousTempPath joins the two steps, since linkat reaches the nameless file through that
 * path. The names made here and the test in OursByName must stay in step, because
 * RemoveStaleTempItems picks what to delete by that test.
 */
#include "platform/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/os_error.h"

namespace platform {

namespace {

constexpr char kProcFd[] = "/proc/self/fd/";

// `base` is not empty when back() looks at it, as DefaultTempFolder falls back to "/tmp". The
// slash is added only where it is missing: "/tmp" gives "/tmp/kqvXXXXXX", and "/" gives
// "/kqvXXXXXX".
std::string InFolder(const std::string& folder, const char* pattern) {
    std::string base = folder.empty() ? DefaultTempFolder() : folder;
    if (base.back() != '/') base += '/';
    return base + pattern;
}

// A fresh name of our pattern: "kqv" + six characters + ".tmp", as mkstemp
// would pick them.
std::string RandomTempName() {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char r[6] = {};
    // Without six random bytes the name is built from process id and time, lowest byte first.
    // Uniqueness is not settled here: linkat refuses a name that is taken.
    if (::getrandom(r, sizeof r, 0) != ssize_t(sizeof r)) {
        const unsigned long long t = (unsigned long long)(::getpid()) ^ (unsigned long long)(::time(nullptr));
        for (size_t k = 0; k < sizeof r; ++k) r[k] = static_cast<unsigned char>(t >> (k * 8));
    }
    std::string name = "kqv";
    // The array's size includes its closing zero, hence the - 1, which leaves 62 characters. A
    // byte of 200 picks index 200 % 62 = 14, the letter O.
    for (unsigned char c : r) name += kChars[c % (sizeof kChars - 1)];
    return name + ".tmp";
}

bool OursByName(const char* name, bool folder) {
    // Exactly what mkdtemp and mkstemps make of our patterns: "kqv" and six
    // characters, with ".tmp" for a file.
    const size_t n = std::strlen(name);
    if (std::strncmp(name, "kqv", 3) != 0) return false;
    // "kqvAb3xYz" has 9 characters and "kqvAb3xYz.tmp" has 13, with the suffix starting at index
    // 9.
    if (folder) return n == 9;
    return n == 13 && std::strcmp(name + 9, ".tmp") == 0;
}

// Empties the folder depth first, since AT_REMOVEDIR works only on an empty one. Each step goes
// through the parent's descriptor and does not follow links, so a symbolic link inside is itself
// removed and its target left alone. Entries that cannot be removed are passed over, and the
// folder then stays.
void RemoveTreeAt(int dirFd, const char* name) {
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        // On success the stream owns `fd` and closedir closes it; only when fdopendir fails is it
        // closed separately.
        if (DIR* d = ::fdopendir(fd)) {
            while (dirent* e = ::readdir(d)) {
                if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
                struct stat st {};
                if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                if (S_ISDIR(st.st_mode)) RemoveTreeAt(fd, e->d_name);
                else ::unlinkat(fd, e->d_name, 0);
            }
            ::closedir(d);
        } else {
            ::close(fd);
        }
    }
    ::unlinkat(dirFd, name, AT_REMOVEDIR);
}

}  // namespace

std::string DefaultTempFolder() {
    const char* t = getenv("TMPDIR");
    // A relative TMPDIR is ignored, so the result does not depend on the current directory.
    if (t != nullptr && t[0] == '/') return t;
    return "/tmp";
}

int CreateTempFile(const std::string& folder, std::string& path) {
    std::string tmpl = InFolder(folder, "kqvXXXXXX.tmp");
    // The 4 is the length of ".tmp", which tells mkostemps where the six X end. It writes the
    // chosen name into `tmpl` itself.
    int fd = mkostemps(tmpl.data(), 4, O_CLOEXEC);
    if (fd < 0) {
        SetLastOsErrorFromErrno(errno, IoDirection::Writing);
        path.clear();
        return -1;
    }
    path = tmpl;
    return fd;
}

bool NamelessFilesLinkable() {
    // A nameless file gets its name through /proc/self/fd; without /proc
    // (some containers) it never could.
    return ::access("/proc/self/fd", X_OK) == 0;
}

int CreateTempOutput(const std::string& folder, std::string& path) {
    path.clear();
    if (!NamelessFilesLinkable()) return CreateTempFile(folder, path);
    const std::string dir = folder.empty() ? DefaultTempFolder() : folder;
    // O_EXCL must not be added here: combined with O_TMPFILE it would forbid linking the file to a
    // name later.
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // Only a file system (or kernel) without nameless files takes the named
    // way; a real failure (no room, no right) is the answer as it stands.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS) {
        SetLastOsErrorFromErrno(errno, IoDirection::Writing);
        return -1;
    }
    return CreateTempFile(folder, path);
}

bool LinkTempFile(int fd, const std::string& folder, std::string& path) {
    const std::string source = AnonymousTempPath(fd);
    std::string base = folder.empty() ? DefaultTempFolder() : folder;
    if (base.back() != '/') base += '/';
    for (int attempt = 0; attempt < 32; ++attempt) {
        const std::string name = base + RandomTempName();
        // The source is a symbolic link in /proc; AT_SYMLINK_FOLLOW makes linkat name the open
        // file behind it instead of the link. Only a taken name is worth another try, so other
        // errors such as EXDEV end the loop at once.
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            path = name;
            return true;
        }
        if (errno != EEXIST) break;
    }
    SetLastOsErrorFromErrno(errno, IoDirection::Writing);
    path.clear();
    return false;
}

std::string AnonymousTempPath(int fd) { return kProcFd + std::to_string(fd); }

bool IsAnonymousTempPath(const std::string& path) { return AnonymousTempFd(path) >= 0; }

int AnonymousTempFd(const std::string& path) {
    const size_t n = sizeof kProcFd - 1;
    if (path.size() <= n || path.compare(0, n, kProcFd) != 0) return -1;
    int fd = 0;
    for (size_t k = n; k < path.size(); ++k) {
        // The limit is tested before the next digit is added, so the value stays at or below
        // 1000000009 and fits a 32-bit int. "/proc/self/fd/17" goes through 1 to 17.
        if (path[k] < '0' || path[k] > '9' || fd > 100000000) return -1;
        fd = fd * 10 + (path[k] - '0');
    }
    return fd;
}

std::string CreateTempFolder(const std::string& parent) {
    std::string tmpl = InFolder(parent, "kqvXXXXXX");
    if (mkdtemp(tmpl.data()) == nullptr) {
        SetLastOsErrorFromErrno(errno, IoDirection::Writing);
        return {};
    }
    return tmpl;
}

int RemoveStaleTempItems(const std::string& folder, long maxAgeSeconds) {
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened gives 0, the same as one with nothing stale in it.
    if (dirFd < 0) return 0;
    DIR* d = ::fdopendir(dirFd);
    if (!d) {
        ::close(dirFd);
        return 0;
    }
    const time_t now = ::time(nullptr);
    const uid_t me = ::geteuid();
    int removed = 0;
    while (dirent* e = ::readdir(d)) {
        struct stat st {};
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (st.st_uid != me) continue;
        const bool folderItem = S_ISDIR(st.st_mode);
        // Links, sockets and devices are left alone even when their name fits, because the entry
        // itself was examined and not a link's target.
        if (!folderItem && !S_ISREG(st.st_mode)) continue;
        if (!OursByName(e->d_name, folderItem)) continue;
        // The newest of the three times: a file being written right now by
        // another of our processes is never old.
        time_t newest = st.st_mtime;
        // The change time also moves on a rename, a new link or a mode change, so a file whose
        // modification time was set back still counts as recent.
        if (st.st_ctime > newest) newest = st.st_ctime;
        // With a limit of 3600, an item last changed 3599 seconds ago stays and one at 3600 goes.
        if (now - newest < maxAgeSeconds) continue;
        if (folderItem) RemoveTreeAt(dirFd, e->d_name);
        else ::unlinkat(dirFd, e->d_name, 0);
        ++removed;
    }
    ::closedir(d);
    return removed;
}

}  // namespace platform
