#pragma once
// The regular files below a folder with their contents, by path relative to
// it ("docs/a.txt"): what an extraction left, compared as a whole.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include "tests/support/test_support.h"

namespace testsupport {

using FileTree = std::map<std::string, std::string>;

inline FileTree ReadTree(const std::filesystem::path& root) {
    FileTree out;
    std::error_code ec;
    if (!std::filesystem::exists(root, ec)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[std::filesystem::relative(e.path(), root).generic_string()] = ReadFile(e.path());
    return out;
}

inline std::set<std::string> Keys(const FileTree& files) {
    std::set<std::string> out;
    for (const auto& [name, data] : files) out.insert(name);
    return out;
}

}  // namespace testsupport
