#include "archiver/engine/files/safe_paths.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/os_error.h"

namespace vornix {

namespace {

bool IsSep(unsigned char c) { return c == '\\' || c == '/' || c == 0xFF; }

std::vector<std::string_view> Components(std::string_view rel) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < rel.size()) {
        size_t j = rel.find('/', i);
        if (j == std::string_view::npos) j = rel.size();
        if (j > i) parts.push_back(rel.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_;
};

std::string RealPath(const std::string& p) {
    std::unique_ptr<char, decltype(&free)> r(::realpath(p.c_str(), nullptr), &free);
    return r ? std::string(r.get()) : std::string();
}

bool IsInside(const std::string& path, const std::string& root) {
    if (path == root) return true;
    if (root == "/") return true;
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

int Refuse() {
    platform::SetLastOsError(platform::kErrorAccessDenied);
    return kSafePathRefused;
}

// Opens the folder `parts[0..count)` below `baseDir`, creating what is
// missing when `create`. -1 on failure or when a component leads outside.
int OpenFolderChain(const std::string& baseDir, const std::vector<std::string_view>& parts, size_t count,
                    bool create) {
    Fd dir(::open(baseDir.empty() ? "." : baseDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        platform::SetLastOsErrorFromErrno(errno);
        return -1;
    }
    std::string root;  // resolved lazily: only a symlink needs it
    std::string walked = baseDir.empty() ? "." : baseDir;
    for (size_t k = 0; k < count; ++k) {
        const std::string comp(parts[k]);
        walked += '/';
        walked += comp;
        struct stat st {};
        if (fstatat(dir.get(), comp.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !create) {
                platform::SetLastOsErrorFromErrno(errno);
                return -1;
            }
            if (mkdirat(dir.get(), comp.c_str(), 0777) != 0 && errno != EEXIST) {
                platform::SetLastOsErrorFromErrno(errno, platform::IoDirection::Writing);
                return -1;
            }
            if (fstatat(dir.get(), comp.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                platform::SetLastOsErrorFromErrno(errno);
                return -1;
            }
        }
        int next;
        if (S_ISLNK(st.st_mode)) {
            // A linked folder is used only when it stays inside the output
            // folder; it is then opened by its resolved name.
            if (root.empty()) root = RealPath(baseDir.empty() ? "." : baseDir);
            const std::string target = RealPath(walked);
            if (root.empty() || target.empty() || !IsInside(target, root)) return Refuse();
            next = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        } else if (S_ISDIR(st.st_mode)) {
            next = ::openat(dir.get(), comp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        } else {
            platform::SetLastOsError(platform::kErrorPathNotFound);
            return -1;
        }
        if (next < 0) {
            // Swapped for a symlink between the check and the open, or gone.
            if (errno == ELOOP || errno == ENOTDIR) return Refuse();
            platform::SetLastOsErrorFromErrno(errno);
            return -1;
        }
        dir.reset(next);
    }
    return dir.release();
}

}  // namespace

TSafeNameResult SafeRelativeName(std::string_view stored, bool keepFolders, std::string& relative) {
    relative.clear();
    for (unsigned char c : stored)
        if (c < 0x20 || c == 0x7F) return TSafeNameResult::Refused;
    std::string_view s = stored;
    // A drive: "C:" with or without a separator after it.
    if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]))) s.remove_prefix(2);
    // A UNC prefix: two separators, the server and the share.
    if (s.size() > 2 && IsSep(s[0]) && IsSep(s[1]) && !IsSep(s[2])) {
        size_t i = 2;
        for (int field = 0; field < 2; ++field) {
            while (i < s.size() && !IsSep(s[i])) ++i;
            if (i < s.size()) ++i;
        }
        s.remove_prefix(i);
    }
    const bool folderEntry = !s.empty() && IsSep(static_cast<unsigned char>(s.back()));
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i <= s.size()) {
        size_t j = i;
        while (j < s.size() && !IsSep(static_cast<unsigned char>(s[j]))) ++j;
        std::string_view comp = s.substr(i, j - i);
        if (comp == "..") return TSafeNameResult::Refused;
        if (!comp.empty() && comp != ".") parts.push_back(comp);
        i = j + 1;
    }
    if (parts.empty()) return TSafeNameResult::Empty;
    if (!keepFolders) {
        if (folderEntry) return TSafeNameResult::Empty;
        relative = std::string(parts.back());
        return TSafeNameResult::Ok;
    }
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) relative += '/';
        relative += parts[k];
    }
    if (folderEntry) relative += '/';
    return TSafeNameResult::Ok;
}

int SafeCreateFile(const std::string& baseDir, std::string_view relative) {
    const std::vector<std::string_view> parts = Components(relative);
    if (parts.empty() || relative.back() == '/') {
        platform::SetLastOsError(platform::kErrorInvalidParameter);
        return -1;
    }
    for (auto p : parts)
        if (p == "." || p == "..") return Refuse();
    const int chain = OpenFolderChain(baseDir, parts, parts.size() - 1, true);
    if (chain < 0) return chain;
    Fd dir(chain);
    const std::string name(parts.back());
    const int flags = O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(dir.get(), name.c_str(), flags, 0666);
    if (fd < 0 && errno == ELOOP) {
        // A symlink stands at the name: the file replaces the link, it never
        // writes through it.
        if (unlinkat(dir.get(), name.c_str(), 0) != 0) {
            platform::SetLastOsErrorFromErrno(errno, platform::IoDirection::Writing);
            return -1;
        }
        fd = ::openat(dir.get(), name.c_str(), flags | O_EXCL, 0666);
    }
    if (fd < 0) {
        platform::SetLastOsErrorFromErrno(errno, platform::IoDirection::Writing);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Refuse();
    }
    return fd;
}

bool SafeForceDirectories(const std::string& baseDir, std::string_view relative) {
    const std::vector<std::string_view> parts = Components(relative);
    for (auto p : parts)
        if (p == "." || p == "..") return Refuse() >= 0;  // false
    const size_t count = !relative.empty() && relative.back() == '/' ? parts.size()
                         : parts.empty()                           ? 0
                                                                   : parts.size() - 1;
    const int chain = OpenFolderChain(baseDir, parts, count, true);
    if (chain < 0) return false;
    ::close(chain);
    return true;
}

}  // namespace vornix
