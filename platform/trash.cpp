#include "platform/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "platform/os_error.h"
#include "platform/places.h"

namespace platform {

namespace {

std::string ParentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The absolute path of `path` with its folders resolved but its last
// component left alone (the item itself may be a link we must not follow).
bool AbsoluteItemPath(const std::string& path, std::string& out) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    std::string base = BaseOf(p);
    if (base.empty() || base == "." || base == "..") {
        SetLastOsError(kErrorInvalidParameter);
        return false;
    }
    char buf[PATH_MAX];
    if (realpath(ParentOf(p).c_str(), buf) == nullptr) {
        SetLastOsErrorFromErrno(errno);
        return false;
    }
    std::string parent = buf;
    out = parent == "/" ? "/" + base : parent + "/" + base;
    return true;
}

// The mount point holding `path` (an absolute, resolved folder path): the
// highest ancestor still on the same device.
std::string MountTop(const std::string& folder, dev_t dev) {
    std::string top = folder;
    while (top != "/") {
        std::string up = ParentOf(top);
        struct stat st;
        if (stat(up.c_str(), &st) != 0 || st.st_dev != dev) break;
        top = up;
    }
    return top;
}

bool IsPrivateDir(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// Makes `trash`/files and `trash`/info (mode 0700) when missing.
bool EnsureTrash(const std::string& trash) {
    if (!MakeDirs(trash + "/files", 0700) || !MakeDirs(trash + "/info", 0700)) return false;
    return true;
}

// Picks the trash on the item's device; "" when none can be used. `topdir`
// receives the mount top for a per-mount trash ("" for the home trash).
std::string TrashFor(const std::string& item, dev_t dev, std::string& topdir) {
    topdir.clear();
    std::string home = HomeTrashDir();
    if (!home.empty()) {
        // The home trash is on the device of its nearest existing folder.
        std::string probe = home;
        struct stat st;
        while (stat(probe.c_str(), &st) != 0 && probe != "/") probe = ParentOf(probe);
        if (st.st_dev == dev) {
            if (!EnsureTrash(home)) return {};
            return home;
        }
    }
    const std::string top = MountTop(ParentOf(item), dev);
    const std::string uid = std::to_string(geteuid());
    const std::string base = top == "/" ? "" : top;
    // An administrator-made $topdir/.Trash must be a real sticky folder;
    // anything else is ignored as the layout requires.
    struct stat st;
    std::string shared = base + "/.Trash";
    if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        std::string mine = shared + "/" + uid;
        if (mkdir(mine.c_str(), 0700) == 0 || IsPrivateDir(mine)) {
            if (EnsureTrash(mine)) {
                topdir = top;
                return mine;
            }
        }
    }
    std::string own = base + "/.Trash-" + uid;
    if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
        SetLastOsErrorFromErrno(errno, IoDirection::Writing);
        return {};
    }
    if (!IsPrivateDir(own)) {
        SetLastOsError(kErrorAccessDenied);
        return {};
    }
    if (!EnsureTrash(own)) return {};
    topdir = top;
    return own;
}

std::string LocalDate() {
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

bool WriteAll(int fd, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = write(fd, data.data() + off, data.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        off += size_t(n);
    }
    return true;
}

// "name.ext" -> "name.N.ext" for the N-th try (a leading dot is not an extension).
std::string Candidate(const std::string& name, int n) {
    if (n == 1) return name;
    size_t dot = name.find_last_of('.');
    std::string suffix = "." + std::to_string(n);
    if (dot == std::string::npos || dot == 0) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

}  // namespace

std::string HomeTrashDir() {
    std::string data = UserDataHome();
    return data.empty() ? data : data + "/Trash";
}

std::string EscapeTrashPath(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
        if (keep) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string UnescapeTrashPath(const std::string& escaped) {
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '%' && i + 2 < escaped.size() && val(escaped[i + 1]) >= 0 && val(escaped[i + 2]) >= 0) {
            out += char(val(escaped[i + 1]) * 16 + val(escaped[i + 2]));
            i += 2;
        } else {
            out += escaped[i];
        }
    }
    return out;
}

bool MoveToTrash(const std::string& path, std::string* trashedAs) {
    std::string item;
    if (!AbsoluteItemPath(path, item)) return false;
    struct stat st;
    if (lstat(item.c_str(), &st) != 0) {
        SetLastOsErrorFromErrno(errno);
        return false;
    }
    std::string topdir;
    const std::string trash = TrashFor(item, st.st_dev, topdir);
    if (trash.empty()) return false;

    // Per-mount trashes record the path relative to the mount top so the
    // entry stays valid wherever the medium is mounted next time.
    std::string recorded = item;
    if (!topdir.empty() && topdir != "/") recorded = item.substr(topdir.size() + 1);
    else if (!topdir.empty()) recorded = item.substr(1);
    const std::string info = "[Trash Info]\nPath=" + EscapeTrashPath(recorded) +
                             "\nDeletionDate=" + LocalDate() + "\n";

    const std::string name = BaseOf(item);
    for (int n = 1; n < 100000; ++n) {
        const std::string cand = Candidate(name, n);
        const std::string infoPath = trash + "/info/" + cand + ".trashinfo";
        const std::string filePath = trash + "/files/" + cand;
        // Creating the info file exclusively is what reserves the name.
        int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            SetLastOsErrorFromErrno(errno, IoDirection::Writing);
            return false;
        }
        struct stat existing;
        if (lstat(filePath.c_str(), &existing) == 0) {
            // An orphan in files/ without its info file: leave it, try another name.
            close(fd);
            unlink(infoPath.c_str());
            continue;
        }
        bool ok = WriteAll(fd, info) && fsync(fd) == 0;
        int err = errno;
        if (close(fd) != 0 && ok) {
            ok = false;
            err = errno;
        }
        if (ok && rename(item.c_str(), filePath.c_str()) != 0) {
            ok = false;
            err = errno;
        }
        if (!ok) {
            unlink(infoPath.c_str());
            SetLastOsErrorFromErrno(err, IoDirection::Writing);
            return false;
        }
        if (trashedAs != nullptr) *trashedAs = filePath;
        return true;
    }
    SetLastOsError(kErrorFileExists);
    return false;
}

}  // namespace platform
