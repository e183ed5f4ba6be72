#include "archiver/engine/files/safe_paths.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "platform/os_error.h"
#include "platform/temp_files.h"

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

bool HasDotComponent(const std::vector<std::string_view>& parts) {
    for (auto p : parts)
        if (p == "." || p == "..") return true;
    return false;
}

std::string Joined(const std::vector<std::string_view>& parts, size_t count) {
    std::string path;
    for (size_t k = 0; k < count; ++k) {
        if (k) path += '/';
        path += parts[k];
    }
    return path;
}

std::string RealPath(const std::string& p) {
    std::unique_ptr<char, decltype(&free)> r(::realpath(p.c_str(), nullptr), &free);
    return r ? std::string(r.get()) : std::string();
}

int Refuse() {
    platform::SetLastOsError(platform::kErrorAccessDenied);
    return kSafePathRefused;
}

int Fail(int err, platform::IoDirection direction = platform::IoDirection::Reading) {
    platform::SetLastOsErrorFromErrno(err, direction);
    return -1;
}

// openat2(2) resolving `path` strictly beneath `dirFd`; glibc 2.36 has no
// wrapper. Magic links (/proc/self/fd/N) are never followed.
int OpenBeneath(int dirFd, const std::string& path) {
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0;; ++attempt) {
        const long fd = ::syscall(SYS_openat2, dirFd, path.c_str(), &how, sizeof how);
        // EAGAIN: a rename raced with a ".." step; the kernel asks to retry.
        if (fd < 0 && (errno == EAGAIN || errno == EINTR) && attempt < 8) continue;
        return int(fd);
    }
}

// The part of the absolute link target `target` below `root`; false when it
// does not lie there.
bool BelowRoot(const std::string& target, const std::string& root, std::string& rest) {
    if (root.empty() || target.size() < root.size() || target.compare(0, root.size(), root) != 0) return false;
    if (target.size() == root.size()) {
        rest = ".";
        return true;
    }
    if (root != "/" && target[root.size()] != '/') return false;
    rest = target.substr(root == "/" ? 1 : root.size() + 1);
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    if (rest.empty()) rest = ".";
    return true;
}

}  // namespace

// ---- TSafeOutputFolder ------------------------------------------------------------

TSafeOutputFolder::TSafeOutputFolder(std::string baseDir) : base_(std::move(baseDir)) {}

TSafeOutputFolder::~TSafeOutputFolder() {
    DiscardFile();
    Close();
}

bool TSafeOutputFolder::CommitFile() {
    if (pending_.dirFd < 0) return true;
    bool ok = true;
    int err = 0;
    if (pending_.temp.empty()) {
        // Nameless: a free name is linked in directly; a taken one (or one
        // taken meanwhile) through a hidden name renamed over it, so the
        // old file is replaced in one step.
        const std::string self = platform::AnonymousTempPath(pending_.fileFd);
        if (pending_.freeName &&
            ::linkat(AT_FDCWD, self.c_str(), pending_.dirFd, pending_.name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            ClosePending();
            return true;
        }
        if (pending_.freeName && errno != EEXIST) {
            err = errno;
            ok = false;
        } else {
            ok = false;
            for (int attempt = 0; attempt < 16 && !ok; ++attempt) {
                const std::string temp = HiddenTempName(attempt);
                if (::linkat(AT_FDCWD, self.c_str(), pending_.dirFd, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                    pending_.temp = temp;
                    ok = true;
                } else if (errno != EEXIST) {
                    err = errno;
                    break;
                }
            }
            if (!ok && err == 0) err = EEXIST;
        }
    }
    if (ok && ::renameat(pending_.dirFd, pending_.temp.c_str(), pending_.dirFd, pending_.name.c_str()) != 0) {
        err = errno;
        ::unlinkat(pending_.dirFd, pending_.temp.c_str(), 0);
        ok = false;
    }
    if (!ok) platform::SetLastOsErrorFromErrno(err, platform::IoDirection::Writing);
    ClosePending();
    return ok;
}

bool TSafeOutputFolder::CommitIfFree() {
    if (pending_.dirFd < 0) return true;
    if (!pending_.freeName) {
        DiscardFile();
        return true;
    }
    return CommitFile();
}

void TSafeOutputFolder::DiscardFile() {
    if (pending_.dirFd < 0) return;
    if (!pending_.temp.empty()) ::unlinkat(pending_.dirFd, pending_.temp.c_str(), 0);
    ClosePending();
}

void TSafeOutputFolder::ClosePending() {
    if (pending_.fileFd >= 0) ::close(pending_.fileFd);
    ::close(pending_.dirFd);
    pending_ = {};
}

std::string TSafeOutputFolder::HiddenTempName(int attempt) const {
    uint64_t r = 0;
    if (::getrandom(&r, sizeof r, 0) != ssize_t(sizeof r))
        r = (uint64_t(::getpid()) << 32) ^ uint64_t(reinterpret_cast<uintptr_t>(this)) ^ uint64_t(attempt);
    char temp[32];
    std::snprintf(temp, sizeof temp, ".vx%016llx.tmp", static_cast<unsigned long long>(r));
    return temp;
}

int TSafeOutputFolder::CreatePending(int dir, const std::string& name, bool freeName) {
    // Nameless where the file system allows: until its commit the entry
    // has no name at all, so a cancel, a failure or a killed process
    // leaves nothing in the folder. Elsewhere a short hidden name beside
    // it, whatever the length of the one it stands in for.
    int fd = platform::NamelessFilesLinkable() ? ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666) : -1;
    std::string temp;
    if (fd < 0) {
        if (platform::NamelessFilesLinkable() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL &&
            errno != ENOSYS)
            return Fail(errno, platform::IoDirection::Writing);
        constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
            temp = HiddenTempName(attempt);
            fd = ::openat(dir, temp.c_str(), kFlags, 0666);
            if (fd < 0 && errno != EEXIST) return Fail(errno, platform::IoDirection::Writing);
        }
        if (fd < 0) return Fail(EEXIST, platform::IoDirection::Writing);
    }
    const int keepDir = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    const int keepFile = keepDir >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (keepDir < 0 || keepFile < 0) {
        const int err = errno;
        if (keepDir >= 0) ::close(keepDir);
        if (!temp.empty()) ::unlinkat(dir, temp.c_str(), 0);
        ::close(fd);
        return Fail(err, platform::IoDirection::Writing);
    }
    pending_.dirFd = keepDir;
    pending_.fileFd = keepFile;
    pending_.temp = temp;
    pending_.name = name;
    pending_.freeName = freeName;
    return fd;
}

int TSafeOutputFolder::RenameInto(int dir, const std::string& temp, const std::string& name) {
    if (::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
        const int err = errno;
        ::unlinkat(dir, temp.c_str(), 0);
        return Fail(err, platform::IoDirection::Writing);
    }
    // A hard link renamed over another name of the same file leaves both
    // names standing (rename does nothing then).
    ::unlinkat(dir, temp.c_str(), 0);
    return 0;
}

int TSafeOutputFolder::ParentOf(std::string_view relative, std::string& name, bool create) {
    const std::vector<std::string_view> parts = Components(relative);
    if (parts.empty() || relative.back() == '/') {
        platform::SetLastOsError(platform::kErrorInvalidParameter);
        return -1;
    }
    if (HasDotComponent(parts)) return Refuse();
    name = std::string(parts.back());
    return Walk(parts, parts.size() - 1, create);
}

int TSafeOutputFolder::CreateSymlink(std::string_view relative, const std::string& target) {
    DiscardFile();
    std::string name;
    const int dir = ParentOf(relative, name, true);
    if (dir < 0) return dir;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temp = HiddenTempName(attempt);
        if (::symlinkat(target.c_str(), dir, temp.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return Fail(errno, platform::IoDirection::Writing);
        }
        madeSymlinks_ = true;
        return RenameInto(dir, temp, name);
    }
    return Fail(EEXIST, platform::IoDirection::Writing);
}

int TSafeOutputFolder::CreateHardLink(std::string_view relative, std::string_view existing, dev_t dev, ino_t ino) {
    DiscardFile();
    std::string fromName;
    const int fromDir = ParentOf(existing, fromName, false);
    if (fromDir < 0) return fromDir;
    // Walking to the new name may close the folder descriptors kept.
    const int from = ::fcntl(fromDir, F_DUPFD_CLOEXEC, 0);
    if (from < 0) return Fail(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeFrom{from};
    const auto sameFile = [dev, ino](const struct stat& st) {
        return S_ISREG(st.st_mode) && st.st_dev == dev && st.st_ino == ino;
    };
    struct stat st {};
    if (::fstatat(from, fromName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(st)) return Refuse();
    std::string name;
    const int dir = ParentOf(relative, name, true);
    if (dir < 0) return dir;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temp = HiddenTempName(attempt);
        if (::linkat(from, fromName.c_str(), dir, temp.c_str(), 0) == 0) {
            // Linked by name: it must still be the file written.
            struct stat made {};
            if (::fstatat(dir, temp.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(made)) {
                ::unlinkat(dir, temp.c_str(), 0);
                return Refuse();
            }
            return RenameInto(dir, temp, name);
        }
        const int err = errno;
        if (err == EEXIST) continue;
        if (err != EXDEV && err != EPERM && err != EMLINK && err != ENOTSUP && err != EOPNOTSUPP)
            return Fail(err, platform::IoDirection::Writing);
        // The file system takes no hard links: a copy of the file.
        const int in = ::openat(from, fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0) return Fail(errno);
        Closer closeIn{in};
        if (::fstat(in, &st) != 0 || !sameFile(st)) return Refuse();
        const int out = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 st.st_mode & 0777);
        if (out < 0) return Fail(errno, platform::IoDirection::Writing);
        bool ok = true;
        {
            Closer closeOut{out};
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::read(in, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    ok = n == 0;
                    break;
                }
                for (ssize_t done = 0; done < n && ok;) {
                    const ssize_t w = ::write(out, buffer + done, size_t(n - done));
                    if (w < 0 && errno == EINTR) continue;
                    if (w <= 0) ok = false;
                    else done += w;
                }
                if (!ok) break;
            }
            const int err2 = errno;
            if (ok) {
                const struct timespec times[2] = {st.st_atim, st.st_mtim};
                ::futimens(out, times);
            }
            errno = err2;
        }
        if (!ok) {
            const int err2 = errno;
            ::unlinkat(dir, temp.c_str(), 0);
            return Fail(err2, platform::IoDirection::Writing);
        }
        return RenameInto(dir, temp, name);
    }
    return Fail(EEXIST, platform::IoDirection::Writing);
}

void TSafeOutputFolder::Truncate(size_t keep) {
    while (walked_.size() > keep) {
        ::close(walked_.back().fd);
        walked_.pop_back();
    }
}

void TSafeOutputFolder::Close() {
    Truncate(0);
    if (baseFd_ >= 0) ::close(baseFd_);
    baseFd_ = -1;
}

int TSafeOutputFolder::ResolveLinked(const std::vector<std::string_view>& parts, size_t k) {
    // One kernel call resolves the link and everything before it beneath the
    // output folder's descriptor: a link swapped meanwhile can only lead to
    // another place inside, or be refused.
    int fd = OpenBeneath(baseFd_, Joined(parts, k + 1));
    if (fd >= 0) return fd;
    int err = errno;
    if (err == EXDEV) {
        // Refused as leading outside, or an absolute link, which the kernel
        // never resolves beneath a descriptor. One naming a place inside the
        // output folder is taken as that place, resolved beneath again.
        const int parent = k == 0 ? baseFd_ : walked_[k - 1].fd;
        const std::string name(parts[k]);
        char target[PATH_MAX];
        const ssize_t n = ::readlinkat(parent, name.c_str(), target, sizeof target - 1);
        if (n > 0 && target[0] == '/') {
            const std::string absolute(target, size_t(n));
            std::string rest;
            const std::string root = RealPath(base_.empty() ? "." : base_);
            const bool asGiven = !base_.empty() && base_[0] == '/';
            if (BelowRoot(absolute, root, rest) || (asGiven && BelowRoot(absolute, base_, rest))) {
                fd = OpenBeneath(baseFd_, rest);
                if (fd >= 0) return fd;
                err = errno;
            }
        }
    }
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            platform::SetLastOsError(platform::kErrorPathNotFound);
            return -1;
        case EACCES:
        case ENOMEM:
        case EMFILE:
        case ENFILE:
            return Fail(err);
        default:
            // EXDEV (outside), ELOOP, ENOSYS (a kernel without openat2: no
            // link is followed then).
            return Refuse();
    }
}

int TSafeOutputFolder::OpenComponent(int parent, const std::vector<std::string_view>& parts, size_t k,
                                     bool create, bool* made) {
    const std::string name(parts[k]);
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(parent, name.c_str(), kFlags);
    if (fd >= 0) return fd;
    int err = errno;
    if (err == ENOENT && create) {
        if (::mkdirat(parent, name.c_str(), 0777) == 0) {
            if (made) *made = true;
        } else if (errno != EEXIST) {
            return Fail(errno, platform::IoDirection::Writing);
        }
        fd = ::openat(parent, name.c_str(), kFlags);
        if (fd >= 0) return fd;
        err = errno;
    }
    if (err == ENOTDIR || err == ELOOP) {
        // A symlink (O_NOFOLLOW refuses it) or something that is no folder.
        struct stat st {};
        if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            // Once this run has made links, none is followed: which one
            // came from the archive cannot be told by looking at it.
            if (madeSymlinks_) return Refuse();
            return ResolveLinked(parts, k);
        }
        platform::SetLastOsError(platform::kErrorPathNotFound);
        return -1;
    }
    return Fail(err);
}

int TSafeOutputFolder::Walk(const std::vector<std::string_view>& parts, size_t count, bool create, bool* made) {
    if (baseFd_ < 0) {
        // The output folder is the user's own choice and may be a link.
        baseFd_ = ::open(base_.empty() ? "." : base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (baseFd_ < 0) return Fail(errno);
    }
    size_t same = 0;
    while (same < walked_.size() && same < count && walked_[same].name == parts[same]) ++same;
    Truncate(same);
    for (size_t k = same; k < count; ++k) {
        const int parent = k == 0 ? baseFd_ : walked_[k - 1].fd;
        if (made) *made = false;
        const int fd = OpenComponent(parent, parts, k, create, made);
        if (fd < 0) return fd;
        walked_.push_back({std::string(parts[k]), fd});
    }
    return count == 0 ? baseFd_ : walked_[count - 1].fd;
}

int TSafeOutputFolder::CreateFile(std::string_view relative) {
    const std::vector<std::string_view> parts = Components(relative);
    if (parts.empty() || relative.back() == '/') {
        platform::SetLastOsError(platform::kErrorInvalidParameter);
        return -1;
    }
    if (HasDotComponent(parts)) return Refuse();
    const std::string name(parts.back());
    // A replacement nobody committed belongs to an entry that never ended.
    DiscardFile();
    for (int round = 0;; ++round) {
        const int dir = Walk(parts, parts.size() - 1, true);
        if (dir < 0) return dir;
        if (BeforeOpenForTesting) BeforeOpenForTesting();
        // Always a new file: what stands at the name (an old file, perhaps
        // a hard link to a file elsewhere, or a symlink) is never truncated
        // or written through. When existing files are kept, the new one
        // waits for its commit, nameless or under a hidden name, and what
        // stands at the name is left alone until then; otherwise that is
        // unlinked and the file made under its name.
        if (keepExisting_) {
            struct stat st {};
            if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISDIR(st.st_mode)) return Fail(EISDIR, platform::IoDirection::Writing);
                return CreatePending(dir, name, false);
            }
            if (errno == ENOENT) return CreatePending(dir, name, true);
            if (errno != ENOTDIR || round > 0 || walked_.empty()) return Fail(errno);
            Close();
            continue;
        }
        constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        int fd = -1;
        int err = 0;
        for (int attempt = 0; attempt < 4; ++attempt) {
            fd = ::openat(dir, name.c_str(), kFlags, 0666);
            if (fd >= 0) return fd;
            err = errno;
            if (err != EEXIST) break;
            if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
                err = errno;
                break;
            }
        }
        // A folder kept from an earlier entry was removed meanwhile: walk
        // again once from the output folder.
        if (err == ENOENT && round == 0 && !walked_.empty()) {
            Close();
            continue;
        }
        return Fail(err, platform::IoDirection::Writing);
    }
}

bool TSafeOutputFolder::ForceDirectories(std::string_view relative) { return OpenFolder(relative) >= 0; }

int TSafeOutputFolder::OpenFolder(std::string_view relative, bool* made) {
    if (made) *made = false;
    const std::vector<std::string_view> parts = Components(relative);
    if (HasDotComponent(parts)) return Refuse();
    const size_t count = !relative.empty() && relative.back() == '/' ? parts.size()
                         : parts.empty()                           ? 0
                                                                   : parts.size() - 1;
    return Walk(parts, count, true, made);
}

TSafeNameResult SafeRelativeName(std::string_view stored, bool keepFolders, std::string& relative) {
    relative.clear();
    // NUL is the one byte no Linux name holds; every other control
    // character is a valid name, created as it is.
    if (stored.find('\0') != std::string_view::npos) return TSafeNameResult::Refused;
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

bool SymlinkTargetBeneath(std::string_view linkRelative, std::string_view target) {
    if (target.empty() || target.front() == '/' || target.find('\0') != std::string_view::npos) return false;
    const std::vector<std::string_view> at = Components(linkRelative);
    if (at.empty() || HasDotComponent(at)) return false;
    size_t depth = at.size() - 1;
    bool named = false;
    size_t i = 0;
    while (i <= target.size()) {
        size_t j = target.find('/', i);
        if (j == std::string_view::npos) j = target.size();
        const std::string_view comp = target.substr(i, j - i);
        i = j + 1;
        if (comp.empty() || comp == ".") continue;
        if (comp == "..") {
            if (named || depth == 0) return false;
            --depth;
        } else {
            named = true;
        }
    }
    return true;
}

int SafeCreateFile(const std::string& baseDir, std::string_view relative) {
    TSafeOutputFolder folder(baseDir);
    return folder.CreateFile(relative);
}

bool SafeForceDirectories(const std::string& baseDir, std::string_view relative) {
    TSafeOutputFolder folder(baseDir);
    return folder.ForceDirectories(relative);
}

}  // namespace vornix
