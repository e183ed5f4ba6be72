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

namespace {

// The mode the target gets: that of the file it replaces, else the usual
// one for a new file. False (last OS error set) when the target cannot be
// replaced at all.
bool TargetMode(const std::string& target, mode_t& mode) {
    mode = DefaultMode();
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
    return true;
}

// Gives up a temporary file that failed: closed, its name (if any) gone,
// the last OS error kept.
void DropTemp(int fd, const std::string& temp) {
    const uint32_t code = GetLastOsError();
    close(fd);
    if (!temp.empty()) unlink(temp.c_str());
    SetLastOsError(code);
}

// Ends the writing of a temporary file beside the target: its mode, its
// data flushed to the disk, a name when it has none yet (`temp`), closed.
// False with the last OS error, the file gone and `temp` empty on failure.
bool FinishTemp(int fd, const std::string& folder, mode_t mode, std::string& temp) {
    bool ok = true;
    if (fchmod(fd, mode) != 0 || fsync(fd) != 0) {
        SetLastOsErrorFromErrno(errno, IoDirection::Writing);
        ok = false;
    }
    if (ok && temp.empty()) ok = LinkTempFile(fd, folder, temp);
    if (close(fd) != 0 && ok) {
        SetLastOsErrorFromErrno(errno, IoDirection::Writing);
        ok = false;
    }
    if (!ok) {
        const uint32_t code = GetLastOsError();
        if (!temp.empty()) unlink(temp.c_str());
        temp.clear();
        SetLastOsError(code);
    }
    return ok;
}

// Copies `source` into a new temporary file beside the target, flushed and
// with `mode`, and names it: `named` is its name. False with the last OS
// error (and nothing left) on failure.
bool CopyBeside(const std::string& source, const std::string& folder, mode_t mode, std::string& named) {
    std::string temp;
    int fd = CreateTempOutput(folder, temp);
    if (fd < 0) return false;
    if (!CopyFileToFd(source, fd)) {
        DropTemp(fd, temp);
        return false;
    }
    if (!FinishTemp(fd, folder, mode, temp)) return false;
    named = temp;
    return true;
}

// The last step of every replace: one rename of a complete, flushed file
// beside the target over it. The file goes when that fails.
bool RenameOver(const std::string& named, const std::string& target, const std::string& folder) {
    if (gRename.load()(named.c_str(), target.c_str()) != 0) {
        const uint32_t code = SetLastOsErrorFromErrno(errno, IoDirection::Writing);
        unlink(named.c_str());
        SetLastOsError(code);
        return false;
    }
    SyncPath(folder, true);
    return true;
}

// A nameless source: it gets a name beside the target only now that it is
// complete, or is copied there when it lives on another file system.
bool ReplaceFromAnonymous(int fd, const std::string& source, const std::string& target) {
    mode_t mode;
    if (!TargetMode(target, mode)) return false;
    const std::string folder = FolderOf(target);
    if (fchmod(fd, mode) != 0 || fsync(fd) != 0) {
        SetLastOsErrorFromErrno(errno, IoDirection::Writing);
        return false;
    }
    std::string named;
    if (!LinkTempFile(fd, folder, named)) {
        if (GetLastOsError() != OsErrorFromErrno(EXDEV)) return false;
        if (!CopyBeside(source, folder, mode, named)) return false;
    }
    return RenameOver(named, target, folder);
}

}  // namespace

bool ReplaceFile(const std::string& source, const std::string& target) {
    if (const int fd = AnonymousTempFd(source); fd >= 0) return ReplaceFromAnonymous(fd, source, target);
    struct stat src;
    if (stat(source.c_str(), &src) != 0) {
        SetLastOsErrorFromErrno(errno);
        return false;
    }
    if (!S_ISREG(src.st_mode)) {
        SetLastOsError(kErrorAccessDenied);
        return false;
    }
    mode_t mode;
    if (!TargetMode(target, mode)) return false;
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
    std::string named;
    if (!CopyBeside(source, folder, mode, named) || !RenameOver(named, target, folder)) return false;
    // The target now holds the new data; a source that cannot be removed is
    // only a leftover temp file.
    unlink(source.c_str());
    return true;
}

bool WriteFileReplacing(const std::string& target, std::string_view bytes, bool privateWhenNew) {
    const std::string folder = FolderOf(target);
    // Nameless while it is written: a save that dies halfway leaves no
    // copy of the file behind.
    std::string temp;
    int fd = CreateTempOutput(folder, temp);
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
    mode_t mode = 0600;
    struct stat st;
    const bool isNew = stat(target.c_str(), &st) != 0 && errno == ENOENT;
    if (ok && !(privateWhenNew && isNew) && !TargetMode(target, mode)) ok = false;
    if (!ok) {
        DropTemp(fd, temp);
        return false;
    }
    // The data reaches the disk before any rename can make it the target.
    return FinishTemp(fd, folder, mode, temp) && RenameOver(temp, target, folder);
}

}  // namespace platform
