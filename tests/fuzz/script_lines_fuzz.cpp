// The script files of the automation: lines split with StreamToLines, each
// value decoded with ScrambleText, as a file anyone may edit gives them.
#include <cstdint>
#include <string>
#include <string_view>

#include "archiver/app/language_texts.h"
#include "archiver/app/text_routines.h"
#include "rtl/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    rtl::TStringList lines;
    vornix::StreamToLines(lines, bytes);
    size_t total = 0;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string& line = lines[i];
        // No line holds a break, and together they never outgrow the input.
        if (line.find_first_of("\r\n") != std::string::npos) __builtin_trap();
        total += line.size();
        std::string decoded = vornix::ScrambleText(line, false);
        // Whatever decodes, encodes back to a text that decodes the same.
        if (!decoded.empty() && vornix::ScrambleText(vornix::ScrambleText(decoded, true), false) != decoded)
            __builtin_trap();
    }
    if (total > size) __builtin_trap();
    // The same bytes as paths and numbers, as the forms show them.
    (void)vornix::PathWithoutDrive(bytes);
    (void)vornix::IsArchiveExtension(bytes);
    (void)vornix::TextToFloatOrZero(bytes, vornix::NumberSeparators{",", "."});
    std::string path(bytes.substr(0, 512));
    std::string shortened = vornix::ShortenPathToWidth(
        path, [](const std::string& s) { return int(s.size()); }, int(size % 64));
    if (shortened.size() > path.size() + 4) __builtin_trap();
    return 0;
}
