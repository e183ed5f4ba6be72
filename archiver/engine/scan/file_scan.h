#pragma once
// TkqvFileScan: walks folders and hands over the files that match a set of
// wildcard masks and attribute rules. The writers collect the files to add
// through it, replacing its per-file callback with their own; the windows use
// it to count or list files.
//
// What to scan is either RootDir with the comma-separated FileMask, or the
// lines of FileSpec, each a folder and a mask. A line may start with "<" (that
// folder only), ">" (with its subfolders) or "|" (one file, no subfolders);
// "\" in a line reads as a folder separator, as users coming from Windows
// type it. Lines for the same folder are merged into one walk with several masks.
//
// The walk takes the listing from platform::CurrentDirLister(), whose
// attributes are the synthesised DOS ones (a leading dot is the hidden mark),
// and never enters a folder through a symbolic link. Everything runs on the
// caller's thread; pending window messages are processed after every entry
// and the cancel flag is looked at before every entry.
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "archiver/engine/component/arc_types.h"
#include "archiver/engine/scan/file_masks.h"
#include "archiver/engine/scan/files_list.h"
#include "platform/dir_lister.h"
#include "rtl/component.h"
#include "rtl/strings.h"

namespace vornix {

enum class TfsScanOptions : uint8_t { soScanDir, soScanDrvs };
static_assert(int(TfsScanOptions::soScanDrvs) == 1);

class TkqvFileScan;

using TOnScanFileEvent = std::function<void(rtl::TObject* sender, const String& fileName, Integer filesCount,
                                            Int64 fileSize, Int64 filesSize, Int64 fileDate)>;
using TOnRecurseDir = std::function<void(rtl::TObject* sender, const String& directory)>;
using TOnRootDirChange = std::function<void(rtl::TObject* sender, const String& dir)>;
using TOnFinishedEvent = std::function<void(rtl::TObject* sender, Integer filesCount, Int64 filesSize)>;

// The per-file callback: the scanner's owner, the scanner, the folder (with a
// trailing '/'; for a folder entry the entry's own path), the header list the
// scanner was given and the entry. True takes the file.
using TFoundFileProc = std::function<bool(rtl::TComponent* owner, TkqvFileScan* scanner, const String& folder,
                                          void* headerList, const platform::DirEntry& data)>;

// A file time in Windows FILETIME units (100 ns since 1601-01-01 UTC),
// as OnScanFile reports it.
constexpr Int64 UnixNsToFileTime(int64_t unixNs) {
    return unixNs / 100 - (unixNs % 100 < 0 ? 1 : 0) + 116444736000000000LL;
}

// A file's identity on its file system: the same file under any spelling of
// its name ("./", "..", a linked folder, a link to the file).
struct TFileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const TFileIdentity&) const = default;
};
// The identity of the file `path` names, links followed; false when there is
// no such file.
bool FileIdentityOf(const String& path, TFileIdentity& id);
// The identity of an open file.
bool FileIdentityOfHandle(int handle, TFileIdentity& id);

// The attribute rules over DOS attribute bits (0x2000, not content indexed,
// always admits; 0x80 is the "normal" value).
bool FileScanAdmits(TkqvFileAttributes attributes, Cardinal attr);
bool FileScanExcludes(TkqvFileAttributes attributesEx, Cardinal attr);

class TkqvFileScan : public rtl::TComponent {
public:
    explicit TkqvFileScan(rtl::TComponent* owner = nullptr);
    ~TkqvFileScan() override;

    // ---- Properties ----------------------------------------------------------
    const rtl::TStrings& FileSpec() const { return fileSpec_; }
    // Copies the lines and empties FileMask.
    void SetFileSpec(const rtl::TStrings& value);
    const String& FileMask() const { return fileMask_; }
    // Sets the masks and empties FileSpec.
    void SetFileMask(const String& value);
    // Always ends with '/' unless empty; an empty root scans nothing.
    const String& RootDir() const { return rootDir_; }
    void SetRootDir(const String& value);

    TkqvFileAttributes Attributes{TkqvFileAttribute::fsZeroAttr, TkqvFileAttribute::fsReadOnly,
                                  TkqvFileAttribute::fsArchive, TkqvFileAttribute::fsCompressed,
                                  TkqvFileAttribute::fsEncrypted};
    TkqvFileAttributes AttributesEx;
    // Adds or removes the member of that ordinal; ordinals above 15 are ignored.
    void SetAttribute(Integer ordinal, bool include);
    void SetAttributeEx(Integer ordinal, bool include);

    bool IncludeHiddenDirs = false;
    bool RecurseDirs = true;
    TfsScanOptions ScanOptions = TfsScanOptions::soScanDir;
    // False only counts the matches.
    bool UpdateList = true;

    TkqvSortOptions Sorted() const { return filesList_.SortKind(); }
    // Re-sorts the list, then fires OnFinished when the list has items.
    void SetSorted(TkqvSortOptions value);

    Integer FilesCount() const { return filesCount_; }
    Int64 FilesSize() const { return filesSize_; }
    TFilesList& FilesList() { return filesList_; }
    const TFilesList& FilesList() const { return filesList_; }

    // Files never offered nor counted, whatever name they are found under: a
    // writer puts its own archive and output here.
    std::vector<TFileIdentity> SkipFiles;
    // Adds the file `path` names to SkipFiles when it exists.
    void SkipFile(const String& path);

    // Starts as AddFoundFile; a writer puts its own here.
    TFoundFileProc FoundFileProc;
    // Handed to FoundFileProc untouched (a writer's entry list).
    void* HeaderList = nullptr;
    // Set by a writer: wildcard and "<"/">" lines also report their folder's
    // parent through OnRootDirChange, so the writer stores the scanned
    // folder's own name in front of its files.
    bool WriterMode = false;
    // Points at the scanner's own flag until a writer points it at its own.
    bool* CancelFlag;

    TOnScanFileEvent OnScanFile;
    TOnRecurseDir OnRecurseDir;
    TOnRootDirChange OnRootDirChange;
    TOnFinishedEvent OnFinished;

    // ---- Methods -------------------------------------------------------------
    void Scan();
    void Cancel() { *CancelFlag = true; }
    // Scans the tree under `folder` (soScanDir) or every drive (soScanDrvs).
    void ScanDirs(const String& folder, const TMultiMasks& masks);
    // The default per-file callback: adds a TFileObject with the local DOS
    // date and time of the entry's last write.
    bool AddFoundFile(rtl::TComponent* owner, TkqvFileScan* scanner, const String& folder, void* headerList,
                      const platform::DirEntry& data);
    static bool MatchesMask(const String& name, const String& mask) { return vornix::MatchesMask(name, mask); }

protected:
    // The folders soScanDrvs walks, and the mount points no walk may cross
    // into (so a walk of "/" never wanders into /proc or another drive).
    virtual void GetDriveRoots(std::vector<String>& roots, std::set<String>& boundaries);

private:
    void ScanFolder(const String& root, const TMultiMasks& masks, const std::set<String>* boundaries);
    void Offer(const String& folder, const platform::DirEntry& entry, const TMultiMasks& masks);
    void ScanFileSpec();
    bool Cancelled() const { return *CancelFlag; }
    bool Skipped(const String& path, const platform::DirEntry& entry) const;

    rtl::TStringList fileSpec_;
    String fileMask_ = "*";
    String rootDir_;
    Integer filesCount_ = 0;
    Int64 filesSize_ = 0;
    TFilesList filesList_;
    bool ownCancel_ = false;
};

}  // namespace vornix
