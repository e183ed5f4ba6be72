#pragma once
// The one way a stored entry name becomes a path on disk. Archive names come
// from outside: whatever they say, output stays inside the chosen folder.
//
// Lexical rules (SafeRelativeName): '\', '/' and LHA's 0xFF all separate
// components; a drive ("C:"), a UNC prefix ("\\server\share") and leading
// separators are dropped; "." components are dropped; a ".." component or
// a NUL refuses the whole name. Other control characters (a TAB, say) are
// valid Linux names and are kept as they are.
//
// On disk (TSafeOutputFolder, SafeCreateFile, SafeForceDirectories): folders
// are opened one component at a time below the output folder's descriptor
// with O_NOFOLLOW. An existing symlink among the folders is resolved by the
// kernel beneath the output folder's descriptor in one call (openat2 with
// RESOLVE_BENEATH), so nobody can swap a link between a check and an open;
// one leading outside is refused. The file itself is always created new
// (O_EXCL), never written through whatever stood at its name (a file, a
// hard link to someone else's file, a symlink). By default that is unlinked
// first; a folder set to keep existing files (SetKeepExisting) writes a
// nameless file instead and gives it the name only when the caller commits,
// so a failed or cancelled write leaves the old file whole and a free name
// free.
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vornix {

enum class TSafeNameResult { Ok, Empty, Refused };

// The relative path (components joined by '/') of a stored name. With
// `keepFolders` false only the last component is kept (it is still checked).
// A name ending in a separator (a folder entry) keeps a trailing '/'.
TSafeNameResult SafeRelativeName(std::string_view stored, bool keepFolders, std::string& relative);

// Returned by the creators when the name would lead outside the output
// folder (last OS error: access denied).
inline constexpr int kSafePathRefused = -2;

// The output folder of one extraction run. It keeps the folder's descriptor
// and those of the folders below it already walked (the entries of one
// folder usually follow each other), so a file in a folder met before costs
// one openat. Every descriptor kept was reached beneath the output folder's
// descriptor; a folder renamed or replaced by a symlink afterwards is still
// the folder that was walked, never the link's target.
class TSafeOutputFolder {
public:
    // `baseDir` "" means the current folder. Nothing is opened yet.
    explicit TSafeOutputFolder(std::string baseDir);
    ~TSafeOutputFolder();
    TSafeOutputFolder(const TSafeOutputFolder&) = delete;
    TSafeOutputFolder& operator=(const TSafeOutputFolder&) = delete;

    const std::string& BaseDir() const { return base_; }

    // Creates `relative` new below the folder, making the missing folders
    // on the way; returns an open read/write descriptor (the caller's), -1
    // with the last OS error set when the file system says no, or
    // kSafePathRefused when the name would lead outside.
    int CreateFile(std::string_view relative);
    // Makes every folder of `relative` (all of it when it ends in '/', else
    // all but the last component). False when a folder cannot be made or a
    // component leads outside.
    bool ForceDirectories(std::string_view relative);
    // The same, giving the descriptor of the deepest folder (kept by this
    // object: valid until its next call, never to be closed by the caller),
    // or -1 / kSafePathRefused. `made` tells whether that folder was just
    // created.
    int OpenFolder(std::string_view relative, bool* made = nullptr);
    // Closes every descriptor kept; the next call opens the folder again.
    // A file waiting for its commit stays waiting.
    void Close();

    // With `keep` on, CreateFile never makes the file under its name: it
    // makes it nameless (O_TMPFILE) in the name's folder, or where the file
    // system cannot do that under a hidden temporary name beside it (O_EXCL),
    // and keeps it pending. CommitFile gives it the name: linked in when the
    // name was free, else linked under a hidden name and renamed over it
    // (renameat: the name's directory entry is replaced, nothing is written
    // through a hard link or symlink). DiscardFile drops it, and what stood
    // at the name keeps its bytes, dates and attributes; a name that was
    // free stays free. A folder at the name is still refused. Only one file
    // waits at a time: a new CreateFile or the object's destruction discards
    // one left waiting.
    void SetKeepExisting(bool keep) { keepExisting_ = keep; }
    bool ReplacePending() const { return pending_.dirFd >= 0 && !pending_.freeName; }
    bool FilePending() const { return pending_.dirFd >= 0; }
    // The hidden name of the waiting file as it stands in the file's folder
    // ("" when none, or when the file is nameless).
    const std::string& PendingTempName() const { return pending_.temp; }
    // True when nothing waits or the file got its name; false (last OS error
    // set, the file dropped) when that failed.
    bool CommitFile();
    // Commits a file whose name was free when it was made, and discards one
    // that would replace something (a damaged entry may keep what it wrote
    // where it costs nobody a file).
    bool CommitIfFree();
    void DiscardFile();

    // Makes `relative` a symbolic link to `target` (made beside under a
    // temporary name, then renamed over whatever file or link stood at the
    // name; a folder there is refused). The caller has checked the target
    // with SymlinkTargetBeneath. From then on no symlink met while walking
    // is followed by this object: a link made from the archive could
    // otherwise carry a later member anywhere its target says. 0, -1 with
    // the last OS error set, or kSafePathRefused.
    int CreateSymlink(std::string_view relative, const std::string& target);
    // Makes `relative` a hard link to the file `existing` (both below this
    // folder), which must still be the file of device `dev` and inode `ino`
    // (the one this run wrote); where the file system refuses hard links,
    // a copy of it. Replaces what stood at the name as CreateSymlink does.
    int CreateHardLink(std::string_view relative, std::string_view existing, dev_t dev, ino_t ino);
    bool MadeSymlinks() const { return madeSymlinks_; }

    // Test seam: called after a file's folders have been walked and before
    // the file itself is opened.
    std::function<void()> BeforeOpenForTesting;

private:
    struct TWalked {
        std::string name;
        int fd;
    };
    // The descriptor of the folder `parts[0..count)`, kept by this object
    // (never close it); -1 or kSafePathRefused on failure.
    int Walk(const std::vector<std::string_view>& parts, size_t count, bool create, bool* made = nullptr);
    int OpenComponent(int parent, const std::vector<std::string_view>& parts, size_t k, bool create,
                      bool* made);
    int ResolveLinked(const std::vector<std::string_view>& parts, size_t k);
    void Truncate(size_t keep);
    int CreatePending(int dir, const std::string& name, bool freeName);
    void ClosePending();
    std::string HiddenTempName(int attempt) const;
    // Gives the entry made under `temp` in `dir` the name `name`; removes it
    // when the rename fails. 0 or -1 (last OS error set).
    static int RenameInto(int dir, const std::string& temp, const std::string& name);
    // The descriptor (kept by this object) of the folder of `relative`'s
    // last component, made where missing with `create`, and that component
    // in `name`; -1 or kSafePathRefused when it cannot be had.
    int ParentOf(std::string_view relative, std::string& name, bool create);

    struct TPending {
        int dirFd = -1;   // our own duplicate of the file's folder
        int fileFd = -1;  // our own duplicate of the file
        std::string temp;  // "" while the file is nameless
        std::string name;
        bool freeName = false;
    };
    std::string base_;
    bool keepExisting_ = false;
    bool madeSymlinks_ = false;
    TPending pending_;
    int baseFd_ = -1;
    std::vector<TWalked> walked_;
};

// True when a symbolic link stored at `linkRelative` (below the output
// folder) with the target `target` points at a place below the output
// folder, resolved from the link's own folder: a relative target of
// leading ".." components (no more than the link's folder is deep) and then
// plain names. An absolute target, a ".." after a name, an empty target or
// one holding a NUL is refused: each link made then leads inside from the
// real folder it stands in, so no chain of them can lead out.
bool SymlinkTargetBeneath(std::string_view linkRelative, std::string_view target);

// One-off forms of the two creators for callers without a run.
int SafeCreateFile(const std::string& baseDir, std::string_view relative);
bool SafeForceDirectories(const std::string& baseDir, std::string_view relative);

}  // namespace vornix
