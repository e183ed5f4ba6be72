#pragma once
// Which entries an operation works on: stored names tested against the
// FileSpec masks and the ExcludeSpec masks of a component. The readers, the
// lister and the writers all select through here, so a mask means the same
// thing whichever component reads it.
//
// Masks with "*" or "?" compare ignoring case; an item without them names
// one stored name exactly, case included (file_masks.h). Both '\' and
// '/' separate folders, in names and in masks alike: a mask typed as
// "docs\*.txt" selects the stored name "docs/a.txt".
#include <string_view>

#include "rtl/strings.h"
#include "rtl/types.h"

namespace vornix {

using rtl::String;

class TZipCommon;

// The folder part of a path: the text up to the last '\', '/' or ':',
// without the final separator except in a drive root ("C:\" and "C:\file"
// both give "C:\"); a final ':' stays ("C:file" gives "C:"). A path without
// separator, or whose only separator is a leading one, gives "".
String ExtractDirOf(std::string_view path);

// A wildcard match that also tries once more with a "." appended to the name
// when it has none and to the mask when it has none, so "*.*" selects
// "README". Separators are unified before matching.
bool MatchesWithDot(std::string_view name, std::string_view mask);

// The exclude test: true when a non-empty mask of `list` matches the entry.
// A mask with a folder part is matched against the whole `name` and against
// `folder` (so "tmp\cache" leaves out what lies directly in that folder); a
// mask without one is matched against `fileName`. Callers that do not recurse
// into folders pass the whole name for all three, so every mask is then
// matched against the whole name.
bool MatchesNameList(const rtl::TStrings& list, std::string_view name, std::string_view folder,
                     std::string_view fileName);

// The readers' and the lister's selection of an entry name. An excluded name
// fires owner.OnExcludeFile(name) and is not selected. A mask equal to the
// name selects it. Without `recurseDirs` a mask only applies to names in its
// own folder ("docs\*.txt" selects docs\a.txt, not docs\sub\a.txt); with it,
// a mask without folder part is matched against the file name at any depth
// and a mask with one against the whole name. A mask that starts with a
// separator is anchored at the root: the separator dropped, it is read as
// any other mask but always matched against the whole name ("/a.txt"
// selects a.txt but not docs\a.txt; "/docs/*" everything below docs). An
// empty FileSpec selects nothing. The masks themselves are never changed.
bool IsEntrySelected(TZipCommon& owner, std::string_view name, const rtl::TStrings& fileSpec, bool recurseDirs,
                     const rtl::TStrings& excludeSpec);

// The writers' (deletion) and the lister's plain selection: the first mask
// that matches decides; a mask with a "." is matched against the name with a
// "." appended when the name has none. A name that one of the (non-empty)
// ExcludeSpec masks matches as well fires owner.OnExcludeFile(name) and is
// not selected.
bool IsNameSelected(TZipCommon& owner, std::string_view name, const rtl::TStrings& fileSpec,
                    const rtl::TStrings& excludeSpec);

}  // namespace vornix
