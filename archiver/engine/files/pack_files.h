#pragma once
// File-system and stream routines shared by the archive components. Paths are
// native; attributes are the synthesised DOS ones of the platform layer.
#include <cstdint>
#include <string>

#include "archiver/engine/component/arc_types.h"
#include "archiver/engine/streams/stream32.h"
#include "rtl/types.h"

namespace vornix {

using rtl::Integer;
using rtl::String;

// Path names a file or folder; the last component may hold '*' and '?'.
bool FileOrDirExists(const String& path);
// As FileOrDirExists, also giving the (first match's) DOS attributes.
bool FindFileAttributes(const String& path, Integer& attr);
bool DirExists(const String& path);
// Exists and is none of folder, read-only, system, hidden.
bool IsWriteableFile(const String& path);
// True when the folder holds nothing but plain folders whose own trees are
// empty. Linked folders are never followed (a link counts as content), and a
// folder that cannot be listed gives False.
bool IsDirTreeEmpty(const String& folder);
// Creates the folder with every missing parent; True when it then exists.
bool ForceDirPath(const String& path);
// $TMPDIR or /tmp, with a trailing separator; "" when neither is usable.
String GetSystemTempDir();
bool SetCurrentDirOfFile(const String& name);
bool SetFileAttr(const String& name, Integer attr);
// doAllowUndo: an existing file goes to the desktop trash. Otherwise a plain
// delete after clearing read-only.
bool DeleteFileOrRecycle(const String& name, TDeleteOptions option);
// Moves, or when that is impossible copies and then deletes the source. The
// source is deleted only after a complete copy. True when the file arrived.
bool MoveOrCopyFile(const String& source, const String& target);

// Reads a zero-terminated text of at most 256 bytes at `offset`; offset
// advances past the text and its terminator. Without a terminator within the
// 256 bytes (or before the end of the stream) the text is what was read and
// offset advances by that much only.
void ReadZStringAt(TStream32& stream, int64_t& offset, String& s);
// Reads `len` bytes; the text is what precedes the first zero byte.
void ReadFixedString(TStream32& stream, Integer len, String& s);
void ReadFixedStringAt(TStream32& stream, int64_t& offset, Integer len, String& s);

}  // namespace vornix
