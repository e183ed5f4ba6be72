#include "shellext/shell_selection.h"

#include <array>

namespace shellext {

namespace {

std::string_view FileNameOf(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

// The position of the dot that starts the extension of a file name, or npos.
// A dot that only opens a hidden name (".profile") starts no extension.
size_t ExtensionDot(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
    return dot;
}

}  // namespace

bool IsArchiveName(std::string_view path) {
    static constexpr std::array<std::string_view, 16> kArchives = {
        "ACE", "ARC", "ARJ", "BH", "CAB", "GZ", "HA", "JAR", "LHA", "LZH", "PAK", "RAR", "TAR", "Z", "ZIP", "ZOO"};
    std::string_view name = FileNameOf(path);
    size_t dot = ExtensionDot(name);
    if (dot == std::string_view::npos) return false;
    std::string ext(TrimBlanks(name.substr(dot + 1, 3)));
    for (char& c : ext)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (std::string_view a : kArchives)
        if (ext == a) return true;
    return false;
}

bool AllSelectedAreArchives(const std::vector<std::string>& paths) {
    for (const std::string& p : paths)
        if (!IsArchiveName(p)) return false;
    return true;
}

SelectionKind KindOf(const std::vector<std::string>& paths) {
    const bool archives = AllSelectedAreArchives(paths);
    if (paths.size() == 1) return archives ? SelectionKind::OneArchive : SelectionKind::OneOther;
    return archives ? SelectionKind::SeveralArchives : SelectionKind::SeveralOther;
}

std::string FolderOf(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

SelectionNames NamesOf(const std::vector<std::string>& paths, const ExistsFn& exists) {
    SelectionNames n;
    if (paths.empty()) return n;
    const std::string& p = paths.front();
    n.F = FolderOf(p);
    if (paths.size() == 1) {
        std::string_view name = FileNameOf(p);
        size_t dot = ExtensionDot(name);
        n.N = std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
        n.X = n.N;
        // Bounded: a folder cannot hold more names than this, and a callback
        // that always answers "exists" must not hang the menu.
        for (unsigned i = 2; i < 1000000 && exists(n.F + n.X + ".exe"); ++i)
            n.X = n.N + " (" + std::to_string(i) + ")";
    } else {
        std::string_view folder = n.F;
        while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
        // Only the root has no name of its own here.
        n.N = folder.empty() ? std::string("Drive_root") : std::string(FileNameOf(folder));
    }
    return n;
}

}  // namespace shellext
