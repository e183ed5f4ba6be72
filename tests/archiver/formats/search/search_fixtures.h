#pragma once
// Shared by the search suites: files with a phrase planted at known places,
// archives of them made by peer tools, and a recorder of the search events.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "archiver/formats/search/zip_search.h"
#include "rtl/sysutils.h"
#include "tests/support/test_support.h"

namespace searchtest {

namespace fs = std::filesystem;
using namespace vornix;

inline const std::string kPhrase = "Qz7needle";

// notes.txt: a small text with the phrase three times; big.bin: 2.5 MB of
// compressible text with the phrase at the start, around 64 KiB steps, across
// the plain-file block boundary (1,000,001) and the inflater's (1 MiB), and at
// the very end.
inline void MakeSources(const fs::path& src) {
    fs::create_directories(src);
    std::string notes = testsupport::WordText(6000, 7);
    for (size_t at : {size_t(10), size_t(2500), size_t(5990)}) notes.replace(at, kPhrase.size(), kPhrase);
    testsupport::WriteFile(src / "notes.txt", notes);
    std::string big = testsupport::WordText(2500000, 11);
    for (size_t at : {size_t(0), size_t(65536 - 4), size_t(3 * 65536 - 5), size_t(1000001 - 4),
                      size_t((1 << 20) - 3), size_t(2 * 1000001 - 7), big.size() - kPhrase.size()})
        big.replace(at, kPhrase.size(), kPhrase);
    testsupport::WriteFile(src / "big.bin", big);
}

// grep's byte offsets of `phrase` in `file` (-i when case does not count).
inline std::vector<Int64> GrepOffsets(const fs::path& file, const std::string& phrase, bool ignoreCase) {
    std::vector<std::string> argv{"grep", "-obaF"};
    if (ignoreCase) argv.push_back("-i");
    argv.push_back("--");
    argv.push_back(phrase);
    argv.push_back(file.string());
    const auto r = testsupport::Run(argv);
    std::vector<Int64> out;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon != std::string::npos) out.push_back(std::stoll(line.substr(0, colon)));
    }
    return out;
}

struct Recorded {
    std::map<std::string, std::vector<Int64>> matches;  // by the name's last part
    std::vector<std::string> matchInFile;
    std::vector<Integer> errors;
    std::vector<std::string> excluded;
    std::vector<std::string> begins;
    Integer files = -1, total = -1;
    Int64 bytes = -1;
};

inline std::string LastPart(const std::string& name) {
    const auto slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Hooks every event of `s` into `r`.
inline void Record(TZipSearch& s, Recorded& r) {
    s.OnMatch = [&r](rtl::TObject*, const String& name, Int64 offset) { r.matches[LastPart(name)].push_back(offset); };
    s.OnMatchInFile = [&r](rtl::TObject*, const String& file) { r.matchInFile.push_back(LastPart(file)); };
    s.OnError = [&r](rtl::TObject*, const String&, const String&, const String&, Integer code) {
        r.errors.push_back(code);
    };
    s.OnExcludeFile = [&r](rtl::TObject*, const String& name) { r.excluded.push_back(LastPart(name)); };
    s.OnSearchBegin = [&r](rtl::TObject*, const String& name, Integer, bool&) { r.begins.push_back(LastPart(name)); };
    s.OnFinish = [&r](rtl::TObject*, Integer files, Integer matches, Int64 bytes) {
        r.files = files;
        r.total = matches;
        r.bytes = bytes;
    };
}

}  // namespace searchtest
