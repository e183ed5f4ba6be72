#include "platform/file_attributes.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/os_error.h"

namespace platform {

namespace {

std::string StampFor(const struct stat& st) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "v1 %lld.%09ld %lld", static_cast<long long>(st.st_mtim.tv_sec),
                  static_cast<long>(st.st_mtim.tv_nsec), static_cast<long long>(st.st_size));
    return buf;
}

// Reads a small attribute; -1 errno-style on failure (ENODATA when absent).
ssize_t ReadXattr(int fd, const std::string& path, const char* name, char* buf, size_t len) {
    return fd >= 0 ? fgetxattr(fd, name, buf, len) : getxattr(path.c_str(), name, buf, len);
}

bool HasXattr(int fd, const std::string& path, const char* name) {
    char buf[4];
    ssize_t n = ReadXattr(fd, path, name, buf, 0);
    return n >= 0;
}

bool IsUnsupported(int err) { return err == ENOTSUP || err == ENOSYS; }

}  // namespace

std::string LastPathComponent(const std::string& path) {
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    size_t slash = path.find_last_of('/', end == 0 ? 0 : end - 1);
    if (slash == std::string::npos) return path.substr(0, end);
    if (slash + 1 == end) return path.substr(0, end);  // "/" itself
    return path.substr(slash + 1, end - slash - 1);
}

uint32_t SynthesizeAttributes(const std::string& name, const struct stat& st, int fd,
                              const std::string& path) {
    uint32_t attr = 0;
    if (S_ISDIR(st.st_mode)) attr |= kAttrDirectory;
    if ((st.st_mode & S_IWUSR) == 0) attr |= kAttrReadOnly;
    if (name.size() > 1 && name[0] == '.' && name != "..") attr |= kAttrHidden;
    if (S_ISLNK(st.st_mode)) return attr;  // links carry no user attributes of their own
    // Most files carry no attribute of ours: one list of the names answers
    // both questions, where asking for each costs a call apiece on every file
    // a folder walk meets.
    char names[512];
    const ssize_t listed = fd >= 0 ? flistxattr(fd, names, sizeof names) : listxattr(path.c_str(), names, sizeof names);
    bool hasSystem = true, hasStamp = true;
    if (listed >= 0) {
        hasSystem = hasStamp = false;
        for (size_t at = 0; at < size_t(listed);) {
            const std::string_view entry(names + at, strnlen(names + at, size_t(listed) - at));
            if (entry == kSystemXattr) hasSystem = true;
            if (entry == kArchiveStampXattr) hasStamp = true;
            at += entry.size() + 1;
        }
    }
    if (hasSystem && HasXattr(fd, path, kSystemXattr)) attr |= kAttrSystem;
    char buf[96];
    const ssize_t n = hasStamp ? ReadXattr(fd, path, kArchiveStampXattr, buf, sizeof buf) : -1;
    if (n < 0 || std::string(buf, size_t(n)) != StampFor(st)) attr |= kAttrArchive;
    return attr;
}

uint32_t GetFileAttributes(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        SetLastOsErrorFromErrno(errno);
        return kInvalidFileAttributes;
    }
    return SynthesizeAttributes(LastPathComponent(path), st, -1, path);
}

bool XattrsSupported(const std::string& path) {
    errno = 0;
    if (getxattr(path.c_str(), kSystemXattr, nullptr, 0) >= 0) return true;
    if (errno == ENODATA) return true;
    return false;
}

namespace {

// Where the attributes go: an open descriptor when `fd` >= 0, else a path.
struct TTarget {
    int fd;
    const char* path;
    int Stat(struct stat& st) const { return fd >= 0 ? fstat(fd, &st) : stat(path, &st); }
    int Chmod(mode_t mode) const { return fd >= 0 ? fchmod(fd, mode) : chmod(path, mode); }
    int SetXattr(const char* name, const std::string& value) const {
        const int r = fd >= 0 ? fsetxattr(fd, name, value.data(), value.size(), 0)
                              : setxattr(path, name, value.data(), value.size(), 0);
        return r == 0 ? 0 : errno;
    }
    int RemoveXattr(const char* name) const {
        if ((fd >= 0 ? fremovexattr(fd, name) : removexattr(path, name)) == 0) return 0;
        return errno == ENODATA ? 0 : errno;
    }
};

// Applies the system flag and the archive stamp; returns errno (0 on success).
// Unsupported file systems are not an error: the bits simply cannot be kept.
// A `fresh` file carries neither attribute, so nothing is removed from it.
// `st` is the file's status: changing the mode leaves mtime and size alone.
int ApplyXattrs(const TTarget& target, const struct stat& st, uint32_t attr, bool fresh) {
    int err = 0;
    if (attr & kAttrSystem)
        err = target.SetXattr(kSystemXattr, "1");
    else if (!fresh)
        err = target.RemoveXattr(kSystemXattr);
    if (err != 0 && !IsUnsupported(err)) return err;
    err = 0;
    if (attr & kAttrArchive) {
        if (!fresh) err = target.RemoveXattr(kArchiveStampXattr);
    } else {
        // Storing the attribute leaves mtime and size alone, so the stamp
        // taken now still matches afterwards.
        err = target.SetXattr(kArchiveStampXattr, StampFor(st));
    }
    return IsUnsupported(err) ? 0 : err;
}

bool ApplyAttributes(const TTarget& target, uint32_t attr, bool fresh) {
    struct stat st;
    if (target.Stat(st) != 0) {
        SetLastOsErrorFromErrno(errno);
        return false;
    }
    const bool isDir = S_ISDIR(st.st_mode);
    mode_t mode = st.st_mode & 07777;
    mode_t wanted = mode;
    if (!isDir) {
        if (attr & kAttrReadOnly)
            wanted = mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
        else
            wanted = mode | S_IWUSR;
    }
    // User extended attributes need write permission on the file, so they go
    // on while the owner can still write: lift read-only first, impose it last.
    mode_t during = wanted | ((mode & S_IWUSR) ? S_IWUSR : 0);
    if (!isDir && during != mode && target.Chmod(during) != 0) {
        SetLastOsErrorFromErrno(errno, IoDirection::Writing);
        return false;
    }
    bool lifted = false;
    int err = ApplyXattrs(target, st, attr, fresh);
    // Devices, pipes and sockets cannot carry user attributes at all.
    if (err == EPERM && !isDir && !S_ISREG(st.st_mode)) err = 0;
    if (err == EACCES && !isDir && (during & S_IWUSR) == 0) {
        // Still read-only for this call: open it up just long enough.
        if (target.Chmod(during | S_IWUSR) == 0) {
            lifted = true;
            err = ApplyXattrs(target, st, attr, fresh);
        }
    }
    if ((lifted || during != wanted) && !isDir && target.Chmod(wanted) != 0 && err == 0) err = errno;
    if (err != 0) {
        SetLastOsErrorFromErrno(err, IoDirection::Writing);
        return false;
    }
    return true;
}

}  // namespace

bool SetFileAttributes(const std::string& path, uint32_t attr) {
    return ApplyAttributes(TTarget{-1, path.c_str()}, attr, false);
}

mode_t ProcessUmask() {
    mode_t mask = 022;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            unsigned m;
            if (std::sscanf(line, "Umask: %o", &m) == 1) {
                mask = mode_t(m & 0777);
                break;
            }
        }
        std::fclose(f);
    }
    return mask;
}

mode_t SourcePermissionBits(int fd, const std::string& path, bool folder) {
    struct stat st {};
    const int r = fd >= 0 ? ::fstat(fd, &st) : ::stat(path.c_str(), &st);
    if (r != 0) return folder ? 0755 : 0644;
    return st.st_mode & 0777;
}

bool SetHandleAttributes(int fd, uint32_t attr, bool fresh) {
    return ApplyAttributes(TTarget{fd, nullptr}, attr, fresh);
}

}  // namespace platform
