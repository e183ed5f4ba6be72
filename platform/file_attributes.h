#pragma once
// DOS file attributes, synthesised from what a Linux file system keeps:
//   folder     from the file type;
//   read-only  when the owner has no write bit;
//   hidden     for names starting with "." (never "." or "..");
//   system     an extended attribute user.vornix.system, where supported;
//   archive    reads as set unless the file carries our stamp (extended
//              attribute user.vornix.archive) recording its current
//              modification time and size. Clearing the bit writes the stamp;
//              setting it removes the stamp; any later write to the file that
//              moves its mtime or size makes the bit read as set again.
// The stamp uses mtime+size rather than ctime because storing an extended
// attribute moves ctime itself, so a ctime stamp could never match.
#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace platform {

inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrHidden = 0x02;
inline constexpr uint32_t kAttrSystem = 0x04;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrArchive = 0x20;
inline constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;

inline constexpr const char* kSystemXattr = "user.vornix.system";
inline constexpr const char* kArchiveStampXattr = "user.vornix.archive";

// Attributes of `path` (symlinks followed); kInvalidFileAttributes and the
// last OS error set when it cannot be examined.
uint32_t GetFileAttributes(const std::string& path);

// Applies read-only, system and archive. Folder and hidden cannot be changed
// here (they follow the file type and the name) and are ignored. Read-only on
// a folder is ignored too: on Windows it never stopped writes into such
// folders, and removing the write bits here would.
// Where the file system has no extended attributes, system and a cleared
// archive bit cannot be kept; that is not treated as a failure.
bool SetFileAttributes(const std::string& path, uint32_t attr);

// The same through an open descriptor, so the attributes land on the file it
// names whatever has happened to the name meanwhile (a symlink put in its
// place is never followed). `fresh`: the caller has just created the file,
// so it carries no system attribute and no stamp, and only what differs from
// that is written (a cleared archive bit, a system bit, read-only).
bool SetHandleAttributes(int fd, uint32_t attr, bool fresh);

// The synthesis shared with folder listings: `name` is the last path
// component, `st` the file's status, `fd`/`path` where to read the extended
// attributes from (fd used when >= 0).
uint32_t SynthesizeAttributes(const std::string& name, const struct stat& st, int fd,
                              const std::string& path);

// The last component of a path, ignoring trailing separators.
std::string LastPathComponent(const std::string& path);

// The process's file mode creation mask, read from /proc/self/status rather
// than through the umask(2) set-and-restore dance, which would race with
// other threads creating files; 022 when it cannot be read.
mode_t ProcessUmask();

// The permission bits (& 0777) of a source file or folder as archives from
// Unix hosts store them: through `fd` when it is open (>= 0), else `path`
// (links followed, as the data is read); 0644 or 0755 when they cannot be read.
mode_t SourcePermissionBits(int fd, const std::string& path, bool folder);

// Whether `path`'s file system stores user extended attributes.
bool XattrsSupported(const std::string& path);

}  // namespace platform
