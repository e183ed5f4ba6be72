#pragma once
// ARJ fixtures made at test time by arj 3.10: a small tree packed with each
// method, garbled and split over volumes; helpers that re-seal a patched
// header with its CRC, and lsar -j's view of an archive.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "archiver/codecs/crc.h"
#include "rtl/le.h"
#include "tests/support/test_support.h"

namespace arjtest {

namespace fs = std::filesystem;

inline void FixZone() {
    setenv("TZ", "UTC", 1);
    tzset();
}

// The tree: folders, an empty file and folder, text that compresses, random
// data that does not and a long run of zeros.
inline void MakeTree(const fs::path& root) {
    fs::create_directories(root / "docs" / "sub");
    fs::create_directories(root / "emptydir");
    testsupport::WriteFile(root / "docs" / "sub" / "text.txt", testsupport::WordText(120000, 3));
    testsupport::WriteFile(root / "docs" / "hello.txt", "hello, world\n");
    testsupport::WriteFile(root / "empty.txt", "");
    testsupport::WriteFile(root / "random.bin", testsupport::RandomBytes(7000, 7));
    testsupport::WriteFile(root / "zeros.bin", std::string(100000, '\0'));
}

inline const std::vector<std::string>& TreeFiles() {
    static const std::vector<std::string> files{"docs/sub/text.txt", "docs/hello.txt", "empty.txt", "random.bin",
                                                "zeros.bin"};
    return files;
}

// arj's archive of the tree (folders included) with the extra `switches`
// ("-m1", "-gsecret", "-v40k" ...), answered with -y.
inline fs::path ArjArchive(const fs::path& dir, const std::vector<std::string>& switches,
                           const std::string& name = "t.arj") {
    EXPECT_TRUE(::testsupport::HavePeer("arj")) << "peer tool missing: arj";
    const fs::path src = dir / "src";
    if (!fs::exists(src)) MakeTree(src);
    const fs::path archive = dir / name;
    std::vector<std::string> argv{"arj", "a", "-r", "-a1", "-y"};
    argv.insert(argv.end(), switches.begin(), switches.end());
    argv.push_back(archive.string());
    argv.push_back("*");
    const auto r = testsupport::Run(argv, src);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return archive;
}

// The offsets of the headers of an archive (the main header first), walked
// with the extended-header chain.
inline std::vector<size_t> HeaderOffsets(const std::string& a) {
    std::vector<size_t> out;
    size_t p = 0;
    bool first = true;
    while (p + 4 <= a.size()) {
        const auto* b = reinterpret_cast<const uint8_t*>(a.data());
        const uint16_t basic = rtl::GetLE16(b + p + 2);
        if (rtl::GetLE16(b + p) != 0xEA60 || basic == 0) break;
        out.push_back(p);
        size_t q = p + 4 + basic + 4;
        uint16_t ext = rtl::GetLE16(b + q);
        q += 2;
        while (ext) {
            q += ext + 4;
            ext = rtl::GetLE16(b + q);
            q += 2;
        }
        p = q + (first ? 0 : rtl::GetLE32(b + p + 16));
        first = false;
    }
    return out;
}

// Recomputes the basic-header CRC of the header at `at`.
inline void Reseal(std::string& a, size_t at) {
    auto* b = reinterpret_cast<uint8_t*>(a.data());
    const uint16_t basic = rtl::GetLE16(b + at + 2);
    uint32_t crc = 0xFFFFFFFFu;
    vornix::UpdateCrc32(b + at + 4, basic, crc);
    rtl::PutLE32(b + at + 4 + basic, ~crc);
}

struct PeerEntry {
    std::string name;  // '/' separators, folders end with '/'
    int64_t packed = 0;
    int64_t unpacked = 0;
    uint32_t crc = 0;
    int method = 0;
    int flags = 0;
};

// lsar -j's view of an ARJ archive.
inline std::vector<PeerEntry> LsarArj(const fs::path& p) {
    static const char* script =
        "import json,subprocess,sys\n"
        "d=json.loads(subprocess.run(['lsar','-j',sys.argv[1]],capture_output=True,check=True).stdout)\n"
        "for e in d['lsarContents']:\n"
        "  n=e['XADFileName']+('/' if e.get('XADIsDirectory') else '')\n"
        "  print('E',n,e.get('XADCompressedSize',0),e.get('XADFileSize',0),e.get('ARJCRC32',0)&0xFFFFFFFF,"
        "e.get('ARJMethod',0),e.get('ARJFlags',0),sep='\\t')\n";
    EXPECT_TRUE(::testsupport::HavePeer("lsar")) << "peer tool missing: lsar";
    const auto r = testsupport::Run({"python3", "-c", script, p.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<PeerEntry> out;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("E\t", 0) != 0) continue;
        std::vector<std::string> f;
        std::stringstream ls(line.substr(2));
        std::string cell;
        while (std::getline(ls, cell, '\t')) f.push_back(cell);
        if (f.size() < 6) continue;
        PeerEntry e;
        e.name = f[0];
        e.packed = std::stoll(f[1]);
        e.unpacked = std::stoll(f[2]);
        e.crc = uint32_t(std::stoul(f[3]));
        e.method = std::stoi(f[4]);
        e.flags = std::stoi(f[5]);
        out.push_back(e);
    }
    return out;
}

}  // namespace arjtest
