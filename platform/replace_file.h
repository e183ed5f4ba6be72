#pragma once
// Replacing a file with freshly written output so that a reader sees either
// the old file or the new one, never a half-written mix.
#include <string>

namespace platform {

// Moves `source` over `target`. On one file system this is a single
// rename(2). Across file systems the data is copied into a temporary file
// beside the target, flushed to disk and renamed over it, then the source is
// removed. The target keeps the mode of the file it replaces (temp files are
// made 0600); a new target gets the usual 0666 less the umask.
// On failure nothing is replaced, both files stay and the last OS error is set.
bool ReplaceFile(const std::string& source, const std::string& target);

// Test seam: the rename(2) used by ReplaceFile. Returns the previous hook;
// passing nullptr restores the real call.
using RenameHook = int (*)(const char* from, const char* to);
RenameHook SetRenameHookForTesting(RenameHook hook);

// Copies the contents of `source` to the open descriptor `fd`; false with the
// last OS error on failure.
bool CopyFileToFd(const std::string& source, int fd);

}  // namespace platform
