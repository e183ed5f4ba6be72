/*
 * Copies, deletes and measures files directly through POSIX calls, with std::filesystem for
 * questions about paths. Failures come back as 0, false or a message text; rtl::EInOutError is
 * kept for an unreadable copy source and for a subfolder that cannot be removed. Copying builds a
 * complete temporary file before it touches the destination name. Deleting lists a folder before
 * it removes anything, and pumps events between files, so other handlers may run in the middle of
 * it.
 */
#include "archiver/app/file_routines.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "archiver/engine/scan/file_masks.h"
#include "platform/hooks.h"
#include "platform/temp_files.h"
#include "platform/volumes.h"
#include "rtl/exceptions.h"

namespace vornix {

namespace {

// Sole owner of a descriptor, closed on every way out, exceptions included. Copying is disabled
// because two owners would close the same number twice; a negative value stands for a failed open
// and is not closed.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// write may accept less than it was given: if 5000 of 8192 bytes go out, the loop goes on with the
// remaining 3192. An interrupted call is repeated; any other error returns false with part of the
// data possibly written.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool MaskMatches(const std::string& name, const std::string& mask) {
    // Like a folder listing by "*.*" elsewhere: every name, with a dot or not.
    if (mask == "*.*" || mask == "*") return true;
    return MatchesMask(name, mask);
}

}  // namespace

void GetFileSize64(const std::string& fileName, int64_t& size) {
    size = 0;
    // The file is opened rather than just looked up, so one that exists but cannot be read also
    // gives 0, the same as an empty file.
    Fd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return;
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return;
    size = int64_t(st.st_size);
}

int64_t DiskFreeKB(const std::string& path) {
    platform::VolumeInfo info;
    if (!platform::CurrentVolumeService().Query(path.empty() ? std::string(".") : path, info)) return 0;
    // With 1536 bytes free, kb is 1 and the rest 512; 1 is odd, so the result is 2. With 2560
    // bytes, kb is 2 with the same rest and stays 2.
    uint64_t kb = info.freeBytes / 1024;
    uint64_t rest = info.freeBytes % 1024;
    // Rounded to the nearest, a half to the even neighbour.
    if (rest > 512 || (rest == 512 && (kb & 1))) ++kb;
    return int64_t(kb);
}

bool CopyFileBuffered(const std::string& source, const std::string& dest, bool deleteSource) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (dest.empty() || !fs::exists(source, ec)) return false;
    fs::path destPath(dest);
    fs::path folder = destPath.parent_path();
    if (folder.empty()) folder = ".";
    if (!fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) return false;
    }
    {
        // This first open turns an unreadable source into an exception before a temporary file
        // exists, so none is left behind. A failure of the second open just returns false.
        Fd probe(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
        if (probe.get() < 0) throw rtl::EInOutError("Cannot open " + source + ": " + std::strerror(errno));
    }
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return false;
    std::string tempPath;
    // The temporary file must be in the destination's folder because rename cannot move a file
    // between file systems.
    Fd out(platform::CreateTempFile(folder.string(), tempPath));
    if (out.get() < 0) return false;
    bool ok = true;
    std::vector<char> buffer(8192);
    for (;;) {
        ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!WriteAll(out.get(), buffer.data(), size_t(n))) {
            ok = false;
            break;
        }
    }
    if (ok) {
        // A new file gets the usual mode, not the temp file's private one.
        mode_t mask = ::umask(0);
        ::umask(mask);
        // The umask can only be read by setting it, hence the pair of calls above. A mask of 022
        // gives mode 0644. The fsync puts the data on disk before the new name points to it.
        ok = ::fchmod(out.get(), 0666 & ~mask) == 0 && ::fsync(out.get()) == 0;
    }
    // Write errors can surface as late as close, so its result counts. release() takes the
    // descriptor from `out`, which would otherwise close it a second time.
    if (::close(out.release()) != 0) ok = false;
    if (ok) ok = ::rename(tempPath.c_str(), dest.c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }
    // The result speaks for the copy alone; a source that cannot be removed does not change it.
    if (deleteSource) ::unlink(source.c_str());
    return true;
}

void DeleteFilesInFolder(const std::string& folder, const std::string& mask, bool recurse) {
    std::string base = folder;
    if (base.empty() || base.back() != '/') base += '/';
    // Names are gathered first so that the folder is not changed while it is being read, and its
    // handle is closed before the recursion, so deep trees do not hold one open per level.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(base.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            if (MaskMatches(name, mask)) names.push_back(name);
        }
        ::closedir(dir);
    }
    for (const std::string& name : names) {
        std::string path = base + name;
        struct stat st{};
        // lstat describes a link itself, so a link to a folder fails the directory test and is
        // unlinked, not entered. A name that has vanished since the listing is skipped.
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (!recurse) continue;
            // The mask applies inside the folder too. With "*.tmp", a folder x.tmp that holds
            // keep.txt does not become empty, and the rmdir below raises.
            DeleteFilesInFolder(path, mask, true);
            if (::rmdir(path.c_str()) != 0)
                throw rtl::EInOutError("Cannot remove folder " + path + ": " + std::strerror(errno));
        } else {
            ::unlink(path.c_str());
            platform::ProcessMessages();
        }
    }
}

void DeleteFolder(const std::string& folder, bool removeFolder) {
    // An exception for a subfolder passes through to the caller, and the folder itself is then not
    // removed.
    DeleteFilesInFolder(folder, "*.*", true);
    if (removeFolder) ::rmdir(folder.c_str());
}

std::string FolderWriteProblem(const std::string& folder) {
    namespace fs = std::filesystem;
    fs::path probe = folder.empty() ? fs::path(".") : fs::path(folder);
    std::error_code ec;
    // Up to the nearest thing that exists; a relative name without a folder
    // part lives in the current folder.
    while (!fs::exists(fs::symlink_status(probe, ec))) {
        // For /data/a/b with only /data present, the loop tries b, then a, and stops at /data. The
        // root is its own parent, which ends the climb when nothing is found.
        fs::path parent = probe.parent_path();
        if (parent == probe) return std::strerror(ENOENT);
        probe = parent.empty() ? fs::path(".") : parent;
    }
    if (!fs::is_directory(probe, ec)) return std::strerror(ENOTDIR);
    // An unnamed file leaves nothing behind even when the process dies here.
    int fd = ::open(probe.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    int err = errno;
    // These three errors can mean that the kernel or file system has no unnamed files, so a named
    // probe is tried and removed. Any other error, such as a denied permission, is already the
    // answer.
    if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL) {
        std::string name = (probe / ".vornix-probe-XXXXXX").string();
        // mkstemp writes the chosen name over the XXXXXX, so `name` afterwards holds the file that
        // has to be unlinked.
        fd = ::mkstemp(name.data());
        if (fd >= 0) {
            ::close(fd);
            ::unlink(name.c_str());
            return {};
        }
        err = errno;
    }
    return std::strerror(err);
}

}  // namespace vornix
