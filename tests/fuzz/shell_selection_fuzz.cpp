// The context menu's reading of a selection, with path bytes a file manager
// may hand over (any bytes but NUL). Paths are separated by NUL bytes here;
// the names "present" in the folder are the selected paths themselves.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "shellext/shell_selection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> paths;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            paths.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    paths.push_back(current);
    if (paths.size() > 64) paths.resize(64);

    const std::set<std::string> present(paths.begin(), paths.end());
    const auto exists = [&present](const std::string& p) { return present.count(p) != 0; };

    const bool all = shellext::AllSelectedAreArchives(paths);
    const shellext::SelectionKind kind = shellext::KindOf(paths);
    const bool one = paths.size() == 1;
    if (kind != (one ? (all ? shellext::SelectionKind::OneArchive : shellext::SelectionKind::OneOther)
                     : (all ? shellext::SelectionKind::SeveralArchives : shellext::SelectionKind::SeveralOther)))
        __builtin_trap();

    // The archive test ignores ASCII case.
    for (const std::string& p : paths) {
        std::string upper = p;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (shellext::IsArchiveName(p) != shellext::IsArchiveName(upper)) __builtin_trap();
    }

    const shellext::SelectionNames n = shellext::NamesOf(paths, exists);
    const std::string& p = paths.front();
    if (p.compare(0, n.F.size(), n.F) != 0) __builtin_trap();
    if (!n.F.empty() && n.F.back() != '/') __builtin_trap();
    if (n.N.find('/') != std::string::npos) __builtin_trap();
    if (one) {
        // The self-extractor name is free and derived from N.
        if (exists(n.F + n.X + ".exe")) __builtin_trap();
        if (n.X.compare(0, n.N.size(), n.N) != 0) __builtin_trap();
        if (n.X != n.N && (n.X.size() < n.N.size() + 4 || n.X.back() != ')')) __builtin_trap();
        if (p.size() != n.F.size() + n.N.size() && p[n.F.size() + n.N.size()] != '.') __builtin_trap();
    } else if (n.N.empty() && n.F.find_first_not_of('/') != std::string::npos) {
        __builtin_trap();
    }
    return 0;
}
