#pragma once
// Folder listings behind an interface, so the file scanner can be driven by a
// synthetic tree in tests. Entries describe the item itself: symbolic links
// are reported as links (never followed), so a walk cannot loop through a
// linked folder.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform {

struct DirEntry {
    std::string name;
    uint64_t size = 0;
    int64_t mtimeNs = 0;       // nanoseconds since 1970-01-01 UTC
    int64_t ctimeNs = 0;       // inode change time
    int64_t birthNs = 0;       // creation time, when the file system keeps one
    bool hasBirthTime = false;
    uint32_t attributes = 0;   // DOS attributes (file_attributes.h)
    bool isSymlink = false;    // the attributes then never include the folder bit
    bool linkToFolder = false; // a symlink whose target is a folder
    // The entry's own identity (of the link itself for a symlink), when the
    // lister knows it: st_dev and st_ino as stat gives them.
    bool hasIdentity = false;
    uint64_t device = 0;
    uint64_t inode = 0;
};

class DirLister {
public:
    virtual ~DirLister() = default;
    // Fills `out` with the entries of `folder` except "." and ".."; false and
    // the last OS error when the folder cannot be read.
    virtual bool List(const std::string& folder, std::vector<DirEntry>& out) = 0;
};

// The real file system (statx, birth time where the kernel reports one).
class LinuxDirLister : public DirLister {
public:
    bool List(const std::string& folder, std::vector<DirEntry>& out) override;
};

// A made-up tree: folders are keyed by path, each with its entries.
class SyntheticDirLister : public DirLister {
public:
    void Add(const std::string& folder, DirEntry entry) { folders_[folder].push_back(std::move(entry)); }
    void AddFolder(const std::string& folder) { folders_[folder]; }
    bool List(const std::string& folder, std::vector<DirEntry>& out) override;

private:
    std::map<std::string, std::vector<DirEntry>> folders_;
};

// The process-wide lister (the Linux one unless replaced); passing nullptr
// restores it. Returns the previous one.
DirLister& CurrentDirLister();
DirLister* SetDirLister(DirLister* lister);

// Lists `folder` with the current lister.
bool ListDir(const std::string& folder, std::vector<DirEntry>& out);

// Visits every entry below `root` folder by folder, descending only into real
// folders (never into links). The visitor gets the entry's folder and the
// entry; returning false from it skips descending into that entry.
// Folders that cannot be listed are reported through `onError` (when set) and
// skipped; the walk returns false if any were.
using WalkVisitor = std::function<bool(const std::string& folder, const DirEntry& entry)>;
bool WalkDir(DirLister& lister, const std::string& root, const WalkVisitor& visit,
             const std::function<void(const std::string& folder, uint32_t error)>& onError = {});

}  // namespace platform
