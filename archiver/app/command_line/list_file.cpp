/*
 * Reads a list file into UTF-8 lines and tells whether a path lies directly in the runtime folder.
 * ReadListFile fetches the bytes and leaves decoding and splitting to ListFileLines, which opens
 * no file.
 */
#include "archiver/app/command_line/list_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/places.h"
#include "rtl/exceptions.h"
#include "rtl/sysutils.h"

namespace vornix {

std::vector<std::string> ListFileLines(std::string_view Bytes) {
    // Dropped first, or the byte order mark would become part of the first name.
    if (Bytes.substr(0, 3) == "\xEF\xBB\xBF") Bytes.remove_prefix(3);
    const std::string text = rtl::TextToUtf8(Bytes);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text, start, i - start);
        // Takes CR LF as one break: "a\r\n\r\nb" gives "a", "" and "b".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text, start, text.size() - start);
    return lines;
}

std::vector<std::string> ReadListFile(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    std::error_code ec;
    // Some systems open a directory as a stream, hence the second test.
    if (!in || std::filesystem::is_directory(Path, ec)) throw rtl::Exception("Cannot open file \"" + Path + "\"");
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw rtl::Exception("Cannot read file \"" + Path + "\"");
    return ListFileLines(bytes);
}

bool IsRuntimeListFile(const std::string& Path) {
    namespace fs = std::filesystem;
    const std::string runtime = platform::RuntimeDir();
    if (runtime.empty() || Path.empty()) return false;
    std::error_code ec;
    // Resolves links and ".." on both sides before comparing. A file in a subfolder does not
    // match.
    const fs::path folder = fs::weakly_canonical(fs::absolute(fs::path(Path), ec).parent_path(), ec);
    if (ec) return false;
    const fs::path ours = fs::weakly_canonical(fs::path(runtime), ec);
    return !ec && folder == ours;
}

}  // namespace vornix
