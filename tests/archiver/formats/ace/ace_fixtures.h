#pragma once
// ACE fixtures of the ACE suites: archives written at test time by
// make_ace.py (beside this file), each confirmed by unace 1.2 (`unace t`,
// and `unace x` compared byte for byte) before a test uses it, and unace's
// view of an archive (`unace v`). lsar names ACE archives but lists none of
// their entries, so unace is the one peer here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace acetest {

namespace fs = std::filesystem;

inline const fs::path kGenerator = fs::path(VORNIX_SOURCE_DIR) / "tests/archiver/formats/ace/make_ace.py";

inline void FixZone() {
    setenv("TZ", "UTC", 1);
    tzset();
}

// The DOS date and time every entry of make_ace.py carries: 2024-05-17 13:45:30.
inline constexpr uint32_t kDosTime = (2024u - 1980u) << 25 | 5u << 21 | 17u << 16 | 13u << 11 | 45u << 5 | 15u;
inline constexpr int64_t kUnixTime = 1715953530;

// The inputs: a short line, text, random bytes, an empty file, and a larger
// random file for the volume sets.
inline void MakeInputs(const fs::path& dir) {
    fs::create_directories(dir);
    testsupport::WriteFile(dir / "hello.txt", "hello, world\n");
    testsupport::WriteFile(dir / "text.txt", testsupport::WordText(48000, 5));
    testsupport::WriteFile(dir / "random.bin", testsupport::RandomBytes(20000, 6));
    testsupport::WriteFile(dir / "empty.txt", "");
    testsupport::WriteFile(dir / "big.bin", testsupport::RandomBytes(70000, 7));
}

// A name that is not plain ASCII: as we write it (UTF-8) and as it is
// stored (code page 850), which is also how unace names its file.
inline const std::string kCafe = "docs/caf\xC3\xA9 \xC3\xB1.txt";
inline const std::string kCafeOem = "docs/caf\x82 \xA4.txt";

// The files of the standard archive: name -> input.
inline const std::map<std::string, std::string>& StandardFiles() {
    static const std::map<std::string, std::string> files{{"hello.txt", "hello.txt"},
                                                          {"docs/sub/text.txt", "text.txt"},
                                                          {"random.bin", "random.bin"},
                                                          {"empty.txt", "empty.txt"},
                                                          {kCafe, "hello.txt"}};
    return files;
}

// The same with the names unace writes.
inline std::map<std::string, std::string> UnaceNames(std::map<std::string, std::string> files) {
    if (auto it = files.find(kCafe); it != files.end()) {
        files[kCafeOem] = it->second;
        files.erase(kCafe);
    }
    return files;
}

// Folders first (unace creates them before their files), then the files.
inline std::vector<std::string> StandardSpecs() {
    return {"docs/",
            "docs/sub/",
            "emptydir/",
            "hello.txt=hello.txt",
            "docs/sub/text.txt=text.txt",
            "random.bin=random.bin",
            "empty.txt=empty.txt",
            kCafe + "=hello.txt"};
}

// Runs make_ace.py in `inputs` writing `archive`; options before specs.
inline void Generate(const fs::path& archive, const std::vector<std::string>& args, const fs::path& inputs) {
    ASSERT_TRUE(testsupport::HavePeer("python3")) << "peer tool missing: python3";
    std::vector<std::string> argv{"python3", kGenerator.string(), archive.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = testsupport::Run(argv, inputs);
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

// unace t passes every entry of the archive (and its volumes).
inline ::testing::AssertionResult UnaceTests(const fs::path& archive) {
    if (!testsupport::HavePeer("unace")) return ::testing::AssertionFailure() << "peer tool missing: unace";
    const auto r = testsupport::Run({"unace", "t", "-y", archive.string()}, archive.parent_path());
    if (r.exitCode != 0 || r.output.find("CRC-check error") != std::string::npos ||
        r.output.find("CRC OK") == std::string::npos)
        return ::testing::AssertionFailure() << "unace t: " << r.output;
    return ::testing::AssertionSuccess();
}

// unace x writes exactly `files` (its names as unace writes them, the raw
// stored bytes) with the bytes of their inputs.
inline ::testing::AssertionResult UnaceExtracts(const fs::path& archive, const fs::path& inputs,
                                                const std::map<std::string, std::string>& files,
                                                const fs::path& scratch) {
    if (!testsupport::HavePeer("unace")) return ::testing::AssertionFailure() << "peer tool missing: unace";
    fs::create_directories(scratch);
    const auto r = testsupport::Run({"unace", "x", "-y", archive.string()}, scratch);
    if (r.exitCode != 0) return ::testing::AssertionFailure() << "unace x: " << r.output;
    for (const auto& [name, input] : files) {
        if (!fs::exists(scratch / name)) return ::testing::AssertionFailure() << "unace x wrote no " << name;
        if (testsupport::ReadFile(scratch / name) != testsupport::ReadFile(inputs / input))
            return ::testing::AssertionFailure() << "unace x: " << name << " differs";
    }
    return ::testing::AssertionSuccess();
}

// One line of `unace v`.
struct PeerEntry {
    std::string name;  // as unace prints it
    int64_t packed = 0;
    int64_t unpacked = 0;
    bool encrypted = false;
    std::string date;  // "dd.mm.yy|hh:mm"
};

inline std::vector<PeerEntry> UnaceList(const fs::path& archive) {
    EXPECT_TRUE(testsupport::HavePeer("unace")) << "peer tool missing: unace";
    const auto r = testsupport::Run({"unace", "v", "-y", archive.string()}, archive.parent_path());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<PeerEntry> out;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        // "17.05.24|13:45|<      5000|     5000| 100%|*name"
        std::vector<std::string> f;
        std::string cell;
        std::istringstream ls(line);
        while (std::getline(ls, cell, '|')) f.push_back(cell);
        if (f.size() < 6 || f[0].size() != 8 || f[0][2] != '.') continue;
        PeerEntry e;
        e.date = f[0] + "|" + f[1];
        std::string packed = f[2];
        packed.erase(0, packed.find_first_of("0123456789"));
        e.packed = std::stoll(packed);
        e.unpacked = std::stoll(f[3]);
        std::string name = f[5];
        name.erase(0, 1);  // the blank, or the password mark
        e.encrypted = f[5].size() > 0 && f[5][0] == '*';
        e.name = name;
        out.push_back(e);
    }
    return out;
}

}  // namespace acetest
