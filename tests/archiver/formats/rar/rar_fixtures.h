#pragma once
// RAR archives for the reader's and the catalogue's tests: written at test
// time by make_rar.py beside this file (stored data, RAR 4 and RAR 5), each
// confirmed by lsar -t before a test uses it, and the byte contents the
// script stores.
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace rartest {

namespace fs = std::filesystem;

inline std::string Alpha() {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "alpha line\n";
    return s;
}
inline std::string Beta() {
    std::string s(3000, '\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = char((i * 7 + 3) & 0xFF);
    return s;
}
inline std::string Big() {
    std::string s(70000, '\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = char((i * 13) & 0xFF);
    return s;
}

// Writes every fixture into `dir`; false (with the reason) when the script
// or lsar failed.
inline ::testing::AssertionResult MakeFixtures(const fs::path& dir) {
    if (!testsupport::HavePeer("python3")) return ::testing::AssertionFailure() << "peer tool missing: python3";
    if (!testsupport::HavePeer("lsar")) return ::testing::AssertionFailure() << "peer tool missing: lsar";
    const fs::path script = fs::path(VORNIX_SOURCE_DIR) / "tests/archiver/formats/rar/make_rar.py";
    auto r = testsupport::Run({"python3", script.string(), dir.string()});
    if (r.exitCode != 0) return ::testing::AssertionFailure() << "make_rar.py: " << r.output;
    // lsar guesses volume sets from the names beside an archive: each
    // single archive is checked alone.
    for (const char* single : {"basic4.rar", "unix4.rar", "basic5.rar", "pad5.rar", "padmain5.rar", "time5.rar",
                               "time4.rar"}) {
        const fs::path alone = dir / (std::string("alone-") + single) / single;
        fs::create_directories(alone.parent_path());
        fs::copy_file(dir / single, alone, fs::copy_options::overwrite_existing);
        r = testsupport::Run({"lsar", "-t", alone.string()});
        if (r.exitCode != 0 || r.output.find("0 failed") == std::string::npos)
            return ::testing::AssertionFailure() << "lsar -t " << single << ": " << r.output;
    }
    // The entries round the damaged one in badmid5.rar pass.
    {
        const fs::path alone = dir / "alone-badmid5.rar" / "badmid5.rar";
        fs::create_directories(alone.parent_path());
        fs::copy_file(dir / "badmid5.rar", alone, fs::copy_options::overwrite_existing);
        r = testsupport::Run({"lsar", "-t", alone.string()});
        if (r.output.find("3 passed, 1 failed") == std::string::npos)
            return ::testing::AssertionFailure() << "lsar -t badmid5.rar: " << r.output;
    }
    for (const char* set : {"vol4.rar", "vol5.part1.rar"}) {
        r = testsupport::Run({"lsar", "-t", (dir / set).string()});
        if (r.exitCode != 0 || r.output.find("3 passed, 0 failed") == std::string::npos)
            return ::testing::AssertionFailure() << "lsar -t " << set << ": " << r.output;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace rartest
