// The command line's two readers of outside input: the verb parser over an
// argument vector (the input split at NUL bytes) and the list-file reader
// over the same bytes as a file.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/app/command_line/command_words.h"
#include "archiver/app/command_line/list_file.h"
#include "rtl/sysutils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> args;
    size_t start = 0;
    for (size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\0') {
            args.emplace_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    const vornix::TCommandWords words = vornix::ParseCommandWords(args);
    const bool runs = args.size() >= 2 && args.size() <= vornix::kMaxCommandArguments;
    if ((words.Kind != vornix::TCommandVerb::cvNone) != runs) abort();
    if (runs && words.Verb != vornix::UpperVerb(words.Words[0])) abort();
    (void)vornix::HidesTaskbarButton(args);

    for (const std::string& line : vornix::ListFileLines(bytes)) {
        if (line.find('\r') != std::string::npos || line.find('\n') != std::string::npos) abort();
        if (!rtl::IsValidUtf8(line)) abort();
    }
    return 0;
}
