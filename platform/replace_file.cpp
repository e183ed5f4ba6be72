#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/file_attributes.h"
#include "platform/os_error.h"
#include "platform/temp_files.h"

namespace platform {

namespace {

int RealRename(const char* from, const char* to) { return ::rename(from, to); }

std::atomic<RenameHook> gRename{&RealRename};

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

mode_t DefaultMode() { return 0666 & ~ProcessUmask(); }

// Flushes a file's data (and, for a folder, its entries) to the disk.
bool SyncPath(const std::string& path, bool folder) {
    int fd = open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

}  // namespace

RenameHook SetRenameHookForTesting(RenameHook hook) {
    return gRename.exchange(hook != nullptr ? hook : &RealRename);
}

bool CopyFileToFd(const std::string& source, int fd) {
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        SetLastOsErrorFromErrno(errno);
        return false;
    }
    std::vector<char> buf(1 << 16);
    for (;;) {
        ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastOsErrorFromErrno(errno);
            close(in);
            return false;
        }
        if (n == 0) break;
        ssize_t off = 0;
        while (off < n) {
            ssize_t w = write(fd, buf.data() + off, size_t(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                SetLastOsErrorFromErrno(errno, IoDirection::Writing);
                close(in);
                return false;
            }
            off += w;
        }
    }
    close(in);
    return true;
}

bool ReplaceFile(const std::string& source, const std::string& target) {
    struct stat src;
    if (stat(source.c_str(), &src) != 0) {
        SetLastOsErrorFromErrno(errno);
        return false;
    }
    if (!S_ISREG(src.st_mode)) {
        SetLastOsError(kErrorAccessDenied);
        return false;
    }
    mode_t mode = DefaultMode();
    struct stat old;
    if (stat(target.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode)) {
            SetLastOsError(kErrorAccessDenied);
            return false;
        }
        mode = old.st_mode & 07777;
    } else if (errno != ENOENT) {
        SetLastOsErrorFromErrno(errno);
        return false;
    }
    const std::string folder = FolderOf(target);
    RenameHook rename = gRename.load();

    // One rename where the kernel allows it. Only the rename itself can tell:
    // two mounts of one file system (a bind mount) share st_dev and still
    // refuse with EXDEV. The new data is flushed first so a crash right after
    // the rename cannot leave an empty file under the old name.
    if (chmod(source.c_str(), mode) != 0 || !SyncPath(source, false)) {
        SetLastOsErrorFromErrno(errno, IoDirection::Writing);
        return false;
    }
    if (rename(source.c_str(), target.c_str()) == 0) {
        SyncPath(folder, true);
        return true;
    }
    if (errno != EXDEV) {
        SetLastOsErrorFromErrno(errno, IoDirection::Writing);
        return false;
    }

    // Another mount: copy beside the target, then one rename there.
    std::string temp;
    int fd = CreateTempFile(folder, temp);
    if (fd < 0) return false;
    bool ok = CopyFileToFd(source, fd);
    if (ok && (fchmod(fd, mode) != 0 || fsync(fd) != 0)) {
        SetLastOsErrorFromErrno(errno, IoDirection::Writing);
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        SetLastOsErrorFromErrno(errno, IoDirection::Writing);
        ok = false;
    }
    if (ok && rename(temp.c_str(), target.c_str()) != 0) {
        SetLastOsErrorFromErrno(errno, IoDirection::Writing);
        ok = false;
    }
    if (!ok) {
        const uint32_t code = GetLastOsError();
        unlink(temp.c_str());
        SetLastOsError(code);
        return false;
    }
    SyncPath(folder, true);
    // The target now holds the new data; a source that cannot be removed is
    // only a leftover temp file.
    unlink(source.c_str());
    return true;
}

bool WriteFileReplacing(const std::string& target, std::string_view bytes, bool privateWhenNew) {
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    std::string temp;
    int fd = CreateTempFile(folder, temp);
    if (fd < 0) return false;
    bool ok = true;
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastOsErrorFromErrno(errno, IoDirection::Writing);
            ok = false;
            break;
        }
        off += size_t(n);
    }
    // The data reaches the disk before any rename can make it the target.
    if (ok && fsync(fd) != 0) {
        SetLastOsErrorFromErrno(errno, IoDirection::Writing);
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        SetLastOsErrorFromErrno(errno, IoDirection::Writing);
        ok = false;
    }
    if (ok) {
        struct stat st;
        if (privateWhenNew && stat(target.c_str(), &st) != 0 && errno == ENOENT) {
            // The temp file is beside the target: one rename, then the folder.
            if (gRename.load()(temp.c_str(), target.c_str()) != 0) {
                SetLastOsErrorFromErrno(errno, IoDirection::Writing);
                ok = false;
            } else {
                SyncPath(folder, true);
            }
        } else {
            ok = ReplaceFile(temp, target);
        }
    }
    if (!ok) {
        const uint32_t code = GetLastOsError();
        unlink(temp.c_str());
        SetLastOsError(code);
    }
    return ok;
}

}  // namespace platform
