#pragma once
// The one way a stored entry name becomes a path on disk. Archive names come
// from outside: whatever they say, output stays inside the chosen folder.
//
// Lexical rules (SafeRelativeName): '\', '/' and LHA's 0xFF all separate
// components; a drive ("C:"), a UNC prefix ("\\server\share") and leading
// separators are dropped; "." components are dropped; a ".." component, a
// NUL or any other control character refuses the whole name.
//
// On disk (SafeCreateFile, SafeForceDirectories): folders are walked one
// component at a time from the output folder with O_NOFOLLOW. An existing
// symlink among the folders is followed only when it resolves to a place
// inside the output folder; the file itself is never opened through a
// symlink (a symlink standing at its name is replaced by the file).
#include <string>
#include <string_view>

namespace vornix {

enum class TSafeNameResult { Ok, Empty, Refused };

// The relative path (components joined by '/') of a stored name. With
// `keepFolders` false only the last component is kept (it is still checked).
// A name ending in a separator (a folder entry) keeps a trailing '/'.
TSafeNameResult SafeRelativeName(std::string_view stored, bool keepFolders, std::string& relative);

// Creates (or truncates) `relative` below `baseDir`, making the missing
// folders on the way; returns an open read/write descriptor, -1 with the
// last OS error set when the file system says no, or kSafePathRefused (last
// OS error: access denied) when the name would lead outside `baseDir`.
inline constexpr int kSafePathRefused = -2;
int SafeCreateFile(const std::string& baseDir, std::string_view relative);

// Makes every folder of `relative` (all of it when it ends in '/', else all
// but the last component) below `baseDir`. False when a folder cannot be
// made or a component leads outside.
bool SafeForceDirectories(const std::string& baseDir, std::string_view relative);

}  // namespace vornix
