#pragma once
// "Recycle" for Linux desktops: the freedesktop.org Trash layout, so files we
// delete this way show up in the desktop's trash and can be restored there.
#include <string>

namespace platform {

// Moves `path` (file, folder or link; links are not followed) into the trash:
// the home trash ($XDG_DATA_HOME/Trash) when the file lives on the same file
// system, else the trash at the top of the file's own mount
// ($topdir/.Trash/$uid when the administrator made one, else
// $topdir/.Trash-$uid). Files are never copied between file systems; when no
// trash on the file's mount can be used the call fails and the file stays.
// On success `trashedAs` (when given) receives the path inside files/.
bool MoveToTrash(const std::string& path, std::string* trashedAs = nullptr);

// The home trash folder ($XDG_DATA_HOME/Trash), not created.
std::string HomeTrashDir();

// Percent-encoding of a path for the info file's Path= line: every byte except
// unreserved characters and '/' is written as %XX.
std::string EscapeTrashPath(const std::string& path);
std::string UnescapeTrashPath(const std::string& escaped);

}  // namespace platform
