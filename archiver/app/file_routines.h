#pragma once
// File and folder routines the workbench and the automation share. Qt-free.
#include <cstdint>
#include <string>

namespace vornix {

// Size is the file's 64-bit size, 0 when it cannot be opened or read.
void GetFileSize64(const std::string& fileName, int64_t& size);

// Free space available to this user on the volume holding `path` (the
// current folder's when empty), in KB rounded to the nearest; 0 when the
// volume cannot be read. Asked through platform::CurrentVolumeService().
int64_t DiskFreeKB(const std::string& path);

// Copies source to dest, creating dest's folders. The copy goes into a
// temporary file beside dest, every read and write checked, flushed and then
// renamed over dest, so a failed copy leaves dest as it was. With
// deleteSource the source goes only after that. False when the source does
// not exist, dest is empty or anything fails; a source that exists but cannot
// be read raises rtl::EInOutError.
bool CopyFileBuffered(const std::string& source, const std::string& dest, bool deleteSource);

// Deletes every entry of `folder` matching `mask` (ignoring case; "*.*"
// matches every name) except "." and "..": files and symbolic links (never
// followed) are unlinked, pumping events after each; with `recurse` matching
// folders are emptied the same way and removed (a failure to remove one
// raises rtl::EInOutError), else they are left.
void DeleteFilesInFolder(const std::string& folder, const std::string& mask, bool recurse);
// Everything in `folder`, then with removeFolder the folder itself
// (a failure there is ignored).
void DeleteFolder(const std::string& folder, bool removeFolder);

// Why no file can be made in `folder` (made there or, for a folder that does
// not exist yet, in the nearest folder above it that does), in the system's
// own words ("Read-only file system", "Permission denied"); "" when a file
// can be made. A relative folder is taken from the current folder.
std::string FolderWriteProblem(const std::string& folder);

}  // namespace vornix
