#pragma once
// What the context menu makes of a selection: its kind and the names its
// captions and commands are built from. Pure routines over path text; the
// only question asked of the file system (does a name exist?) comes in as a
// callback so the routines can be driven by any bytes.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace shellext {

// Ordinals index the caption, help and command tables.
enum class SelectionKind : int { OneArchive = 0, SeveralArchives = 1, OneOther = 2, SeveralOther = 3 };

// True when the name's extension, judged by its first three letters, is one
// of the archive kinds the archiver opens (a folder "x.zip" counts too).
bool IsArchiveName(std::string_view path);
bool AllSelectedAreArchives(const std::vector<std::string>& paths);
SelectionKind KindOf(const std::vector<std::string>& paths);

// The folder part of a path, ending with '/' ("" when it has none).
std::string FolderOf(std::string_view path);

struct SelectionNames {
    std::string F;  // folder of the first item, with its '/'
    std::string N;  // base name for new archives
    std::string X;  // free self-extractor name (one item only)
};

using ExistsFn = std::function<bool(const std::string& path)>;

// Names for a non-empty selection; `exists` answers for F + X + ".exe".
SelectionNames NamesOf(const std::vector<std::string>& paths, const ExistsFn& exists);

}  // namespace shellext
