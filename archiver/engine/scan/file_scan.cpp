/*
 * Walks folders, tests what they hold by attributes and masks, and counts and hands on the files
 * that pass. Scan is the entry point: it takes either FileMask under the root folder or the
 * FileSpec lines, which ScanFileSpec groups by folder, and both lead through ScanDirs to
 * ScanFolder, which calls Offer for what it finds. Offer passes a match to FoundFileProc, by
 * default AddFoundFile, which appends it to filesList_. The totals are reset by Scan and raised in
 * Offer; cancellation is polled between steps, and OnFinished closes a scan even when it was
 * cancelled or threw.
 */
#include "archiver/engine/scan/file_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "archiver/engine/component/pack_globals.h"
#include "platform/file_attributes.h"
#include "platform/hooks.h"
#include "platform/volumes.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

constexpr Cardinal kAttrNormal = 0x80;
constexpr Cardinal kAttrCompressed = 0x800;
constexpr Cardinal kAttrNotContentIndexed = 0x2000;
constexpr Cardinal kAttrEncrypted = 0x4000;

// The rules both tests share; `zeroMeansNoArchive` is the exclude test's
// extra reading of fsZeroAttr.
bool AnyRule(TkqvFileAttributes set, Cardinal attr, bool zeroMeansNoArchive) {
    using enum TkqvFileAttribute;
    // An empty set meets no rule. With fsZeroAttr an attribute value of 0 or exactly kAttrNormal
    // counts; only the exclude test also counts a value that merely lacks the archive bit, such as
    // that of a read-only file without it.
    return (set.Contains(fsEncrypted) && (attr & kAttrEncrypted)) ||
           (set.Contains(fsArchive) && (attr & platform::kAttrArchive)) ||
           (set.Contains(fsZeroAttr) && attr == 0) ||
           (set.Contains(fsZeroAttr) && zeroMeansNoArchive && !(attr & platform::kAttrArchive)) ||
           (set.Contains(fsZeroAttr) && attr == kAttrNormal) ||
           (set.Contains(fsDirectory) && (attr & platform::kAttrDirectory)) ||
           (set.Contains(fsReadOnly) && (attr & platform::kAttrReadOnly)) ||
           (set.Contains(fsHidden) && (attr & platform::kAttrHidden)) ||
           (set.Contains(fsSysFile) && (attr & platform::kAttrSystem)) ||
           (set.Contains(fsCompressed) && (attr & kAttrCompressed));
}

String ParentFolder(const String& folder) {
    String t = folder;
    while (t.size() > 1 && t.back() == '/') t.pop_back();
    if (t == "/") return t;
    return rtl::ExtractFilePath(t);
}

String CurrentFolder() {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    return ec ? String() : rtl::IncludeTrailingPathDelimiter(cwd.string());
}

// FileMask's masks: cut at commas, spaces before a mask dropped and after it
// cut off, spaces inside kept.
TMultiMasks SplitFileMask(const String& fileMask) {
    TMultiMasks masks;
    size_t start = 0;
    for (;;) {
        const size_t comma = fileMask.find(',', start);
        String part = fileMask.substr(start, comma == String::npos ? String::npos : comma - start);
        const size_t first = part.find_first_not_of(' ');
        // For "*.c , my file" the parts become "*.c" and "my file". An empty part, as between two
        // adjacent commas, stays as an empty mask, which equals only an empty name.
        part = first == String::npos ? String() : part.substr(first, part.find_last_not_of(' ') - first + 1);
        masks.emplace_back(part);
        if (comma == String::npos) break;
        start = comma + 1;
    }
    return masks;
}

bool IsBlockDevice(const String& path) {
    struct stat st;
    return path.rfind("/dev/", 0) == 0 && stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

// Division rounds toward zero, so times before 1970 need the correction: -1500000000 ns gives -1
// and then -2, while 1500000000 gives 1.
int64_t FloorSeconds(int64_t ns) { return ns / 1000000000 - (ns % 1000000000 < 0 ? 1 : 0); }

}  // namespace

bool FileIdentityOf(const String& path, TFileIdentity& id) {
    struct stat st {};
    // stat follows links, so every path leading to a file gives the same device and inode pair. On
    // failure `id` is left as it was.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    id = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
    return true;
}

bool FileIdentityOfHandle(int handle, TFileIdentity& id) {
    struct stat st {};
    if (handle < 0 || ::fstat(handle, &st) != 0) return false;
    id = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
    return true;
}

bool FileScanAdmits(TkqvFileAttributes attributes, Cardinal attr) {
    // An entry with the not-content-indexed bit is admitted whatever the set holds, even an empty
    // one.
    return (attr & kAttrNotContentIndexed) != 0 || AnyRule(attributes, attr, false);
}

bool FileScanExcludes(TkqvFileAttributes attributesEx, Cardinal attr) { return AnyRule(attributesEx, attr, true); }

TkqvFileScan::TkqvFileScan(rtl::TComponent* owner) : rtl::TComponent(owner), CancelFlag(&ownCancel_) {
    FoundFileProc = [this](rtl::TComponent* o, TkqvFileScan* scanner, const String& folder, void* headerList,
                           const platform::DirEntry& data) {
        return AddFoundFile(o, scanner, folder, headerList, data);
    };
}

TkqvFileScan::~TkqvFileScan() = default;

void TkqvFileScan::SetFileSpec(const rtl::TStrings& value) {
    fileSpec_.Assign(value);
    // Spec and mask exclude each other: Scan chooses by whether fileMask_ is empty, so setting
    // either clears the other.
    fileMask_.clear();
}

void TkqvFileScan::SetFileMask(const String& value) {
    fileMask_ = value;
    fileSpec_.Clear();
}

void TkqvFileScan::SetRootDir(const String& value) {
    // Paths are built by appending names directly, so the root must end in a delimiter. Empty
    // stays empty, because ScanFileSpec then falls back to the current folder and a FileMask scan
    // walks nothing.
    rootDir_ = value.empty() ? value : rtl::IncludeTrailingPathDelimiter(value);
}

void TkqvFileScan::SetAttribute(Integer ordinal, bool include) {
    if (ordinal < 0 || ordinal > 15) return;
    const auto bit = uint16_t(1u << ordinal);
    Attributes = TkqvFileAttributes::FromBits(include ? uint16_t(Attributes.Bits() | bit)
                                                      : uint16_t(Attributes.Bits() & ~bit));
}

void TkqvFileScan::SetAttributeEx(Integer ordinal, bool include) {
    if (ordinal < 0 || ordinal > 15) return;
    const auto bit = uint16_t(1u << ordinal);
    AttributesEx = TkqvFileAttributes::FromBits(include ? uint16_t(AttributesEx.Bits() | bit)
                                                        : uint16_t(AttributesEx.Bits() & ~bit));
}

void TkqvFileScan::SkipFile(const String& path) {
    TFileIdentity id;
    // The identity is taken now, so a path that does not exist yet adds nothing; call this once
    // the file is there.
    if (FileIdentityOf(path, id) && std::find(SkipFiles.begin(), SkipFiles.end(), id) == SkipFiles.end())
        SkipFiles.push_back(id);
}

bool TkqvFileScan::Skipped(const String& path, const platform::DirEntry& entry) const {
    if (SkipFiles.empty()) return false;
    TFileIdentity id;
    // The lister's identity spares a stat per file; a link is known by what
    // it leads to.
    if (entry.hasIdentity && !entry.isSymlink)
        id = {entry.device, entry.inode};
    else if (!FileIdentityOf(path, id))
        return false;
    return std::find(SkipFiles.begin(), SkipFiles.end(), id) != SkipFiles.end();
}

void TkqvFileScan::SetSorted(TkqvSortOptions value) {
    filesList_.SetSortKind(value);
    if (filesList_.Count() > 0 && OnFinished) OnFinished(this, filesCount_, filesSize_);
}

void TkqvFileScan::Scan() {
    // A cancel requested before this point is lost, as the flag is cleared along with the results.
    filesList_.Clear();
    filesCount_ = 0;
    filesSize_ = 0;
    *CancelFlag = false;
    try {
        if (fileMask_.empty()) {
            ScanFileSpec();
        } else if (!rootDir_.empty()) {
            std::vector<platform::DirEntry> probe;
            if (platform::ListDir(rootDir_, probe)) ScanDirs(rootDir_, SplitFileMask(fileMask_));
        }
    } catch (...) {
        if (OnFinished) OnFinished(this, filesCount_, filesSize_);
        throw;
    }
    if (OnFinished) OnFinished(this, filesCount_, filesSize_);
}

void TkqvFileScan::ScanFileSpec() {
    struct Line {
        String key;  // prefix and folder: lines merge only when both agree
        char prefix = 0;
        String folder;
        String mask;
    };
    // Works on a copy: the lines stay for the next scan.
    std::vector<Line> lines;
    const String cwd = CurrentFolder();
    for (int i = 0; i < fileSpec_.Count(); ++i) {
        // Trimming serves only this test. The line keeps its spaces, so a prefix counts only as
        // the very first character.
        if (rtl::Trim(fileSpec_[i]).empty()) continue;
        String s = fileSpec_[i];
        for (char& c : s)
            if (c == '\\') c = '/';
        Line line;
        if (s[0] == '<' || s[0] == '>' || s[0] == '|') {
            line.prefix = s[0];
            s.erase(0, 1);
        }
        line.folder = rtl::ExtractFilePath(s);
        line.mask = rtl::ExtractFileName(s);
        // All lines are resolved here, before the loop below overwrites rootDir_ with each group's
        // folder.
        if (line.folder.empty()) line.folder = !rootDir_.empty() ? rootDir_ : cwd;
        // A line ending in a slash means the whole folder. "*.*" becomes "*" because as a mask it
        // would demand a dot and miss "Makefile".
        if (line.mask.empty() || line.mask == "*.*") line.mask = "*";
        line.key = String(line.prefix ? 1 : 0, line.prefix) + line.folder;
        lines.push_back(std::move(line));
    }

    while (!lines.empty() && !Cancelled()) {
        const Line first = lines.front();
        lines.erase(lines.begin());
        std::vector<String> maskList{first.mask};
        // Gathers lines with the same key wherever they stand, so a folder is walked once per
        // prefix and a file that fits two of the masks is counted once.
        for (auto it = lines.begin(); it != lines.end();) {
            if (it->key == first.key) {
                MergeMask(maskList, it->mask);
                it = lines.erase(it);
            } else {
                ++it;
            }
        }
        TMultiMasks masks;
        for (const String& m : maskList) masks.emplace_back(m);

        // A prefix overrides RecurseDirs for its own group; both the normal and the throwing path
        // put the caller's value back.
        const bool savedRecurse = RecurseDirs;
        if (first.prefix == '<' || first.prefix == '|') RecurseDirs = false;
        if (first.prefix == '>') RecurseDirs = true;
        try {
            rootDir_ = first.folder;
            if (OnRootDirChange) {
                OnRootDirChange(this, first.folder);
                const bool wild = maskList.front().find_first_of("*?") != String::npos;
                // In writer mode a second call passes the parent, "/home/user/" for
                // "/home/user/src/". "<" and "|" both turn recursion off, but "|" needs a wildcard
                // in the first merged mask to get here.
                if (WriterMode && (first.prefix == '<' || first.prefix == '>' || wild))
                    OnRootDirChange(this, ParentFolder(first.folder));
            }
            ScanDirs(first.folder, masks);
        } catch (...) {
            RecurseDirs = savedRecurse;
            throw;
        }
        RecurseDirs = savedRecurse;
    }
}

void TkqvFileScan::ScanDirs(const String& folder, const TMultiMasks& masks) {
    if (ScanOptions == TfsScanOptions::soScanDir) {
        ScanFolder(folder, masks, nullptr);
        return;
    }
    std::vector<String> roots;
    std::set<String> boundaries;
    GetDriveRoots(roots, boundaries);
    for (const String& root : roots) {
        if (Cancelled()) break;
        ScanFolder(root, masks, &boundaries);
    }
}

void TkqvFileScan::GetDriveRoots(std::vector<String>& roots, std::set<String>& boundaries) {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<platform::MountEntry> mounts = platform::ParseMountInfo(text.str());
    // Every mount point is a boundary, pseudo file systems included, so a walk from "/" enters
    // neither them nor a drive that is a root of its own.
    for (const platform::MountEntry& m : mounts) boundaries.insert(rtl::IncludeTrailingPathDelimiter(m.mountPoint));
    std::set<String> seen;
    for (const platform::MountEntry& m : mounts) {
        const String root = rtl::IncludeTrailingPathDelimiter(m.mountPoint);
        if (!seen.insert(root).second) continue;
        struct stat st;
        if (stat(m.mountPoint.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        platform::VolumeInfo info;
        if (!platform::CurrentVolumeService().Query(m.mountPoint, info)) continue;
        // Fixed, remote and CD drives count; RAM-backed and pseudo
        // file systems are not drives here.
        const bool disk = (info.type == platform::DriveType::Fixed || info.type == platform::DriveType::CdRom) &&
                          IsBlockDevice(m.source);
        // A network mount is taken without the block device test, as its source names a remote
        // share rather than a device.
        if (info.type == platform::DriveType::Network || disk) roots.push_back(root);
    }
}

void TkqvFileScan::ScanFolder(const String& root, const TMultiMasks& masks, const std::set<String>* boundaries) {
    // An explicit stack rather than recursion: folder depth is the file
    // system's to choose, not ours.
    struct Frame {
        String folder;
        std::vector<platform::DirEntry> entries;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    const auto enter = [&](const String& folder) {
        if (OnRecurseDir) OnRecurseDir(this, folder);
        Frame f;
        f.folder = folder;
        // A folder that cannot be listed is passed over.
        if (!platform::ListDir(folder, f.entries)) f.entries.clear();
        stack.push_back(std::move(f));
    };
    enter(rtl::IncludeTrailingPathDelimiter(root));
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.entries.size()) {
            stack.pop_back();
            continue;
        }
        if (Cancelled()) break;
        // Taken as a copy, and `top` is not used after enter: the push there may reallocate the
        // stack and leave the reference dangling.
        const platform::DirEntry entry = top.entries[top.next++];
        if (entry.name == "." || entry.name == "..") continue;
        const String child = top.folder + entry.name + "/";
        Offer(top.folder, entry, masks);
        const bool hidden = (entry.attributes & platform::kAttrHidden) != 0;
        // Links are not followed, which keeps the walk out of link cycles. A hidden folder that is
        // not entered has still been offered above.
        bool descend = RecurseDirs && (entry.attributes & platform::kAttrDirectory) && !entry.isSymlink &&
                       (!hidden || IncludeHiddenDirs);
        if (descend && boundaries != nullptr && boundaries->count(child) != 0) descend = false;
        platform::ProcessMessages();
        // Asked again because a callback or the message processing may have raised the flag since
        // the last check.
        if (descend && !Cancelled()) enter(child);
    }
}

void TkqvFileScan::Offer(const String& folder, const platform::DirEntry& entry, const TMultiMasks& masks) {
    // A link to a folder is neither a file to add nor a folder to walk.
    if (entry.linkToFolder) return;
    const Cardinal attr = entry.attributes;
    // Exclusion wins over admission. A folder that fails here or at the masks can still be walked,
    // as ScanFolder decides that separately.
    if (!FileScanAdmits(Attributes, attr) || FileScanExcludes(AttributesEx, attr)) return;
    if (!MatchesAnyMask(masks, entry.name)) return;
    if (attr & platform::kAttrDirectory) {
        // Folders go to the callback for the list's sake; they are not counted.
        if (UpdateList && FoundFileProc) FoundFileProc(Owner(), this, folder + entry.name + "/", HeaderList, entry);
        return;
    }
    // Asked by identity, not by name: the archive being written is found
    // under whatever spelling the walk reaches it by.
    if (Skipped(folder + entry.name, entry)) return;
    const Int64 size = Int64(entry.size);
    if (UpdateList && FoundFileProc) {
        // A callback that answers false keeps the file out of the totals and OnScanFile silent.
        if (FoundFileProc(Owner(), this, folder, HeaderList, entry)) {
            ++filesCount_;
            filesSize_ += size;
            if (OnScanFile)
                OnScanFile(this, folder + entry.name, filesCount_, size, filesSize_, UnixNsToFileTime(entry.mtimeNs));
        }
    } else {
        ++filesCount_;
        filesSize_ += size;
    }
}

bool TkqvFileScan::AddFoundFile(rtl::TComponent* /*owner*/, TkqvFileScan* scanner, const String& folder,
                                void* /*headerList*/, const platform::DirEntry& data) {
    TkqvFileScan* target = scanner != nullptr ? scanner : this;
    auto item = std::make_unique<TFileObject>();
    const bool isFolder = (data.attributes & platform::kAttrDirectory) != 0;
    // A folder has no FileName; its whole path, own name included, is in Path, and its size is 0.
    item->FileName = isFolder ? String() : data.name;
    item->Path = folder;
    item->SetSize(isFolder ? 0 : data.size);
    item->Attributes = data.attributes;
    item->DosDateTime = FileTimeToDosTime(FloorSeconds(data.mtimeNs));
    target->filesList_.Add(std::move(item));
    return true;
}

}  // namespace vornix
