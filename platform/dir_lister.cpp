/*
 * Lists folders with one statx per entry and walks trees with an explicit stack on top of that.
 * ListDir asks the process-wide lister, while WalkDir uses the lister it is handed. Both listers
 * report failure as false plus the last OS error, which WalkDir reads right after the failed call,
 * before anything can overwrite it.
 */
#include "platform/dir_lister.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/file_attributes.h"
#include "platform/os_error.h"

namespace platform {

namespace {

// A time before 1970 stays in order: -1 s with 500000000 ns gives -500000000.
int64_t Ns(const struct statx_timestamp& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The synthesis works from a struct stat; fill the fields it reads.
struct stat StatFromStatx(const struct statx& sx) {
    // Fields not copied below read as zero. The mode gives the type and read-only bits; size and
    // mtime have to be exact, since the archive stamp is compared with them.
    struct stat st {};
    st.st_mode = sx.stx_mode;
    st.st_size = off_t(sx.stx_size);
    st.st_mtim.tv_sec = sx.stx_mtime.tv_sec;
    st.st_mtim.tv_nsec = sx.stx_mtime.tv_nsec;
    st.st_ctim.tv_sec = sx.stx_ctime.tv_sec;
    st.st_ctim.tv_nsec = sx.stx_ctime.tv_nsec;
    return st;
}

std::string Join(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

LinuxDirLister gLinux;
// Not owned, and never null: SetDirLister turns null into gLinux, so readers dereference it
// unchecked.
std::atomic<DirLister*> gCurrent{&gLinux};

}  // namespace

bool LinuxDirLister::List(const std::string& folder, std::vector<DirEntry>& out) {
    out.clear();
    int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
        SetLastOsErrorFromErrno(errno);
        return false;
    }
    DIR* d = fdopendir(dfd);
    if (d == nullptr) {
        SetLastOsErrorFromErrno(errno);
        // Only this path closes dfd itself; once fdopendir succeeds, closedir does. The error is
        // stored first because close may change errno.
        close(dfd);
        return false;
    }
    for (;;) {
        // readdir returns null both at the end and on failure; only errno tells them apart, and
        // earlier calls may have left it set.
        errno = 0;
        struct dirent* de = readdir(d);
        if (de == nullptr) {
            if (errno != 0) {
                SetLastOsErrorFromErrno(errno);
                closedir(d);
                return false;
            }
            break;
        }
        std::string name = de->d_name;
        if (name == "." || name == "..") continue;
        struct statx sx;
        if (statx(dfd, de->d_name, AT_SYMLINK_NOFOLLOW,
                  STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
            if (errno == ENOENT) continue;  // removed while we listed
            SetLastOsErrorFromErrno(errno);
            closedir(d);
            return false;
        }
        DirEntry e;
        e.name = name;
        e.size = sx.stx_size;
        e.mtimeNs = Ns(sx.stx_mtime);
        e.ctimeNs = Ns(sx.stx_ctime);
        if (sx.stx_mask & STATX_BTIME) {
            e.hasBirthTime = true;
            e.birthNs = Ns(sx.stx_btime);
        }
        e.isSymlink = S_ISLNK(sx.stx_mode);
        e.hasIdentity = true;
        e.device = uint64_t(makedev(sx.stx_dev_major, sx.stx_dev_minor));
        e.inode = uint64_t(sx.stx_ino);
        if (e.isSymlink) {
            // Walkers never enter these, but they must also not mistake one
            // for a file: say where it leads without following it further.
            struct stat target;
            // Flag 0 follows the link; a dangling one fails and counts as no folder.
            e.linkToFolder = fstatat(dirfd(d), name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
        }
        e.attributes = SynthesizeAttributes(name, StatFromStatx(sx), -1, Join(folder, name));
        out.push_back(std::move(e));
    }
    closedir(d);
    return true;
}

// Keys match exactly, so "/a/" does not find "/a", and an entry marked as a folder needs its own
// key before a walk can list it.
bool SyntheticDirLister::List(const std::string& folder, std::vector<DirEntry>& out) {
    auto it = folders_.find(folder);
    if (it == folders_.end()) {
        out.clear();
        SetLastOsError(kErrorPathNotFound);
        return false;
    }
    out = it->second;
    return true;
}

DirLister& CurrentDirLister() { return *gCurrent.load(); }

DirLister* SetDirLister(DirLister* lister) { return gCurrent.exchange(lister != nullptr ? lister : &gLinux); }

bool ListDir(const std::string& folder, std::vector<DirEntry>& out) { return CurrentDirLister().List(folder, out); }

bool WalkDir(DirLister& lister, const std::string& root, const WalkVisitor& visit,
             const std::function<void(const std::string&, uint32_t)>& onError) {
    bool allListed = true;
    // The last folder pushed is entered first. With a and b below the root and c inside a, the
    // order is root, a, c, b.
    std::vector<std::string> pending{root};
    while (!pending.empty()) {
        std::string folder = std::move(pending.back());
        pending.pop_back();
        std::vector<DirEntry> entries;
        if (!lister.List(folder, entries)) {
            allListed = false;
            if (onError) onError(folder, GetLastOsError());
            continue;
        }
        std::vector<std::string> sub;
        for (const DirEntry& e : entries) {
            bool descend = visit(folder, e);
            if (descend && !e.isSymlink && (e.attributes & kAttrDirectory)) sub.push_back(Join(folder, e.name));
        }
        // Reverse so folders are entered in listing order.
        for (auto it = sub.rbegin(); it != sub.rend(); ++it) pending.push_back(std::move(*it));
    }
    return allListed;
}

}  // namespace platform
