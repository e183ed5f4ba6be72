#pragma once
// BH fixtures: archives written at test time by bh_gen.py (jlha streams,
// zlib raw deflate, its own traditional cipher), sources for them, and the
// header offsets of an archive for patching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/le.h"
#include "tests/support/test_support.h"

namespace bhtest {

namespace fs = std::filesystem;

inline std::string GenScript() { return std::string(VORNIX_SOURCE_DIR) + "/tests/archiver/formats/bh/bh_gen.py"; }

// Runs bh_gen.py bh OUT JSON; `json` lists the entries.
inline void MakeBh(const fs::path& out, const std::string& json) {
    EXPECT_TRUE(testsupport::HavePeer("python3")) << "peer tool missing: python3";
    EXPECT_TRUE(testsupport::HavePeer("jlha")) << "peer tool missing: jlha";
    const auto r = testsupport::Run({"python3", GenScript(), "bh", out.string(), json});
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

// The sources the entries are made of, below `dir`.
inline void MakeSources(const fs::path& dir) {
    fs::create_directories(dir);
    testsupport::WriteFile(dir / "text.txt", testsupport::WordText(90000, 5));
    testsupport::WriteFile(dir / "small.txt", "hello, bh\n");
    testsupport::WriteFile(dir / "random.bin", testsupport::RandomBytes(6000, 11));
}

// Offsets of the entry headers of a BH archive.
inline std::vector<size_t> HeaderOffsets(const std::string& a) {
    std::vector<size_t> out;
    size_t p = 0;
    const auto* b = reinterpret_cast<const uint8_t*>(a.data());
    while (p + 37 <= a.size() && rtl::GetLE32(b + p) == 0x07054842) {
        out.push_back(p);
        p += 37 + rtl::GetLE16(b + p + 33) + rtl::GetLE16(b + p + 35) + rtl::GetLE32(b + p + 15);
    }
    return out;
}

}  // namespace bhtest
