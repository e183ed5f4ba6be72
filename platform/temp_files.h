#pragma once
// Temporary files and folders. Names follow our one pattern ("kqv" + unique
// part + ".tmp") so leftovers are recognisable.
//
// Output that may never be finished (an archive being written, a settings
// file being saved) is made nameless where the file system allows it
// (O_TMPFILE): the kernel frees such a file when its last descriptor
// closes, so even a killed process leaves nothing behind. It gets a name
// only when it is complete (LinkTempFile).
#include <string>

namespace platform {

// $TMPDIR when set to an absolute path, else /tmp.
std::string DefaultTempFolder();

// Creates a new empty file (mode 0600) in `folder` and returns an open
// read/write descriptor, its name in `path`. -1 and the last OS error on failure.
int CreateTempFile(const std::string& folder, std::string& path);

// A new empty read/write file (mode 0600) on `folder`'s file system: without
// a name when the file system has O_TMPFILE (`path` then empty), else a
// named file as CreateTempFile makes it (`path` set). -1 and the last OS
// error on failure.
int CreateTempOutput(const std::string& folder, std::string& path);

// Whether a nameless file can be given a name later (/proc is there).
bool NamelessFilesLinkable();

// Gives the nameless file open as `fd` a fresh name of our pattern in
// `folder` (which must be on its file system) and returns it in `path`.
// False with the last OS error otherwise (EXDEV: another file system).
bool LinkTempFile(int fd, const std::string& folder, std::string& path);

// The path through which the nameless file open as `fd` can be opened
// again ("/proc/self/fd/N"), and whether a path is one of those.
std::string AnonymousTempPath(int fd);
bool IsAnonymousTempPath(const std::string& path);
// The descriptor such a path stands for; -1 for any other path.
int AnonymousTempFd(const std::string& path);

// Creates a new private folder (mode 0700) inside `parent`; "" on failure.
std::string CreateTempFolder(const std::string& parent);

// Removes what a process of ours left in `folder` and nobody touched for
// `maxAgeSeconds`: files named kqv*.tmp and folders named kqv* (with what
// they hold) that belong to this user. Anything else stays. Returns how many
// top-level items went.
int RemoveStaleTempItems(const std::string& folder, long maxAgeSeconds);

}  // namespace platform
