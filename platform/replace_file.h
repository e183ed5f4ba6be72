#pragma once
// Replacing a file with freshly written output so that a reader sees either
// the old file or the new one, never a half-written mix.
#include <string>
#include <string_view>

namespace platform {

// Moves `source` over `target`: its data is flushed, then one rename(2).
// When the kernel refuses that as crossing mounts (EXDEV: another file
// system, or another mount of the same one, such as a bind mount) the data
// is copied into a temporary file beside the target, flushed to disk and
// renamed over it, then the source is removed. The target's folder is
// flushed after the rename either way. The target keeps the mode of the file it replaces (temp files are
// made 0600); a new target gets the usual 0666 less the umask.
// On failure nothing is replaced, both files stay and the last OS error is set.
bool ReplaceFile(const std::string& source, const std::string& target);

// Writes `bytes` to a temporary file beside `target` and replaces the target
// with it, so readers never see a half-written file. A target that did not
// exist yet keeps the temp file's private 0600 mode when `privateWhenNew` is
// set (settings are nobody else's business), else it gets 0666 less umask.
// The data is flushed before the rename and the folder after it.
// On failure the old target is untouched and the last OS error is set.
bool WriteFileReplacing(const std::string& target, std::string_view bytes, bool privateWhenNew = false);

// Test seam: the rename(2) used by ReplaceFile. Returns the previous hook;
// passing nullptr restores the real call.
using RenameHook = int (*)(const char* from, const char* to);
RenameHook SetRenameHookForTesting(RenameHook hook);

// Copies the contents of `source` to the open descriptor `fd`; false with the
// last OS error on failure.
bool CopyFileToFd(const std::string& source, int fd);

}  // namespace platform
