#pragma once
// Peer-made LHA fixtures for the LHA suites (and the tester and search
// suites): a small tree packed by jlha at test time in each header level,
// and the views of lhasa -v and lsar -j of an archive.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "archiver/codecs/crc.h"
#include "archiver/engine/detect/lha_probe.h"
#include "rtl/le.h"
#include "tests/support/test_support.h"

namespace lhatest {

namespace fs = std::filesystem;

inline void RunOk(const std::vector<std::string>& argv, const fs::path& cwd = {}) {
    const auto r = testsupport::Run(argv, cwd);
    ASSERT_EQ(r.exitCode, 0) << argv[0] << ": " << r.output;
}

// Dates come out the same everywhere.
inline void FixZone() {
    setenv("TZ", "UTC", 1);
    tzset();
}

// The tree the fixtures pack, below `root`: folders, an empty file, an empty
// folder, text that compresses and random data that does not.
inline void MakeTree(const fs::path& root) {
    fs::create_directories(root / "docs" / "sub");
    fs::create_directories(root / "emptydir");
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the tree\n";
    testsupport::WriteFile(root / "docs" / "sub" / "text.txt", text);
    testsupport::WriteFile(root / "docs" / "hello.txt", "hello, world\n");
    testsupport::WriteFile(root / "empty.txt", "");
    testsupport::WriteFile(root / "random.bin", testsupport::RandomBytes(5000, 7));
    testsupport::WriteFile(root / "zeros.bin", std::string(100000, '\0'));
}

inline const std::vector<std::string>& TreeItems() {
    static const std::vector<std::string> items{"docs", "empty.txt", "emptydir", "random.bin", "zeros.bin"};
    return items;
}

// jlha's archive of the tree with `options` ("a0o5q", "a1o6q", "a2o7q").
inline fs::path JlhaArchive(const fs::path& dir, const std::string& options, const std::string& name = "t.lzh") {
    EXPECT_TRUE(::testsupport::HavePeer("jlha")) << "peer tool missing: jlha";
    const fs::path src = dir / "src";
    if (!fs::exists(src)) MakeTree(src);
    const fs::path archive = dir / name;
    std::vector<std::string> argv{"jlha", options, archive.string()};
    for (const auto& i : TreeItems()) argv.push_back(i);
    const auto r = testsupport::Run(argv, src);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return archive;
}

struct PeerEntry {
    std::string name;  // '/' separators, folders end with '/'
    int64_t packed = 0;
    int64_t unpacked = 0;
    uint32_t crc = 0;
    std::string method;  // "-lh5-"
    std::string date;    // "YYYY-MM-DD HH:MM:SS" in UTC
};

// lsar -j's view of an LHA archive.
inline std::vector<PeerEntry> LsarLha(const fs::path& p) {
    static const char* script =
        "import json,subprocess,sys\n"
        "d=json.loads(subprocess.run(['lsar','-j',sys.argv[1]],capture_output=True,check=True).stdout)\n"
        "for e in d['lsarContents']:\n"
        "  n=e['XADFileName']+('/' if e.get('XADIsDirectory') else '')\n"
        "  print('E',n,e.get('XADCompressedSize',0),e.get('XADFileSize',0),e.get('LHACRC16',0),"
        "e.get('XADCompressionName',''),e.get('XADLastModificationDate','')[:19],sep='\\t')\n";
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
        e.method = f[4];
        e.date = f.size() > 5 ? f[5] : "";
        out.push_back(e);
    }
    return out;
}

// lhasa -v's view: name, packed, unpacked, method and CRC-16 per entry.
inline std::vector<PeerEntry> LhasaList(const fs::path& p) {
    EXPECT_TRUE(::testsupport::HavePeer("lhasa")) << "peer tool missing: lhasa";
    const auto r = testsupport::Run({"lhasa", "-v", p.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<PeerEntry> out;
    const std::regex re(R"(^\S+\s+(\d+)\s+(\d+)\s+\S+\s+(-\w\w.-)\s+([0-9a-f]{4})\s+\w+\s+\d+\s+[\d:]+\s+(.+)$)");
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, re)) continue;
        PeerEntry e;
        e.packed = std::stoll(m[1].str());
        e.unpacked = std::stoll(m[2].str());
        e.method = m[3].str();
        e.crc = uint32_t(std::stoul(m[4].str(), nullptr, 16));
        e.name = m[5].str();
        out.push_back(e);
    }
    return out;
}

inline uint16_t Crc16Of(const std::string& data) {
    uint32_t crc = 0;
    vornix::UpdateCrc16(data.data(), data.size(), crc);
    return uint16_t(crc);
}

// A level-0 header of `method` with `name` in front of `packed`; the CRC is
// that of `data` unless `crc` is given.
inline std::string Level0Entry(const std::string& method, const std::string& name, const std::string& data,
                               const std::string& packed, int crc = -1, uint8_t attr = 0x20) {
    std::string h = method;
    uint8_t b[4];
    rtl::PutLE32(b, uint32_t(packed.size()));
    h.append(reinterpret_cast<char*>(b), 4);
    rtl::PutLE32(b, uint32_t(data.size()));
    h.append(reinterpret_cast<char*>(b), 4);
    rtl::PutLE32(b, 0x5A210000u);  // 2025-01-01 00:00
    h.append(reinterpret_cast<char*>(b), 4);
    h.push_back(char(attr));
    h.push_back(0);
    h.push_back(char(name.size()));
    h += name;
    rtl::PutLE16(b, crc < 0 ? Crc16Of(data) : uint16_t(crc));
    h.append(reinterpret_cast<char*>(b), 2);
    uint8_t sum = 0;
    for (char c : h) sum = uint8_t(sum + uint8_t(c));
    std::string a;
    a.push_back(char(h.size()));
    a.push_back(char(sum));
    return a + h + packed;
}

// Puts the right CRC into a level-2 header whose first extended header is
// the header-CRC one (as jlha writes it): the CRC-16 of the whole header
// with that field zeroed.
inline void SetLevel2HeaderCrc(std::string& h, size_t headerSize = 0) {
    auto* p = reinterpret_cast<uint8_t*>(h.data());
    if (headerSize == 0) headerSize = rtl::GetLE16(p);
    rtl::PutLE16(p + 27, vornix::LhaLevel2HeaderCrc(p, headerSize, 27));
}

// A level-2 header (with a header-CRC extended header first, as jlha
// writes) of `method`, folder `folder` and name `name` in front of `packed`.
inline std::string Level2Entry(const std::string& method, const std::string& folder, const std::string& name,
                               const std::string& data, const std::string& packed) {
    auto ext = [](uint8_t type, const std::string& body) {
        std::string e;
        e.push_back(char(type));
        e += body;
        return e;
    };
    std::vector<std::string> exts{ext(0x00, std::string(2, '\0')), ext(0x01, name)};
    if (!folder.empty()) exts.push_back(ext(0x02, folder));
    std::string h = "  " + method;
    uint8_t b[4];
    rtl::PutLE32(b, uint32_t(packed.size()));
    h.append(reinterpret_cast<char*>(b), 4);
    rtl::PutLE32(b, uint32_t(data.size()));
    h.append(reinterpret_cast<char*>(b), 4);
    rtl::PutLE32(b, 1735689600u);  // 2025-01-01 00:00 UTC
    h.append(reinterpret_cast<char*>(b), 4);
    h.push_back(0x20);
    h.push_back(2);
    rtl::PutLE16(b, Crc16Of(data));
    h.append(reinterpret_cast<char*>(b), 2);
    h.push_back('U');
    for (const auto& e : exts) {
        rtl::PutLE16(b, uint16_t(e.size() + 2));
        h.append(reinterpret_cast<char*>(b), 2);
        h += e;
    }
    h.append(2, '\0');
    rtl::PutLE16(reinterpret_cast<uint8_t*>(h.data()), uint16_t(h.size()));
    SetLevel2HeaderCrc(h);
    return h + packed;
}

// A level-1 header of `method` with `name` in its base header and `folder`
// (when given) in an extended header, in front of `packed`; the packed-size
// field counts the extended header.
inline std::string Level1Entry(const std::string& method, const std::string& folder, const std::string& name,
                               const std::string& data, const std::string& packed) {
    std::string ext;
    if (!folder.empty()) {
        ext.push_back(0x02);
        ext += folder;
        ext.append(2, '\0');
    }
    std::string h = method;
    uint8_t b[4];
    rtl::PutLE32(b, uint32_t(packed.size() + ext.size()));
    h.append(reinterpret_cast<char*>(b), 4);
    rtl::PutLE32(b, uint32_t(data.size()));
    h.append(reinterpret_cast<char*>(b), 4);
    rtl::PutLE32(b, 0x5A210000u);
    h.append(reinterpret_cast<char*>(b), 4);
    h.push_back(0x20);
    h.push_back(1);
    h.push_back(char(name.size()));
    h += name;
    rtl::PutLE16(b, Crc16Of(data));
    h.append(reinterpret_cast<char*>(b), 2);
    h.push_back('U');
    rtl::PutLE16(b, uint16_t(ext.size()));
    h.append(reinterpret_cast<char*>(b), 2);
    uint8_t sum = 0;
    for (char c : h) sum = uint8_t(sum + uint8_t(c));
    std::string a;
    a.push_back(char(h.size()));
    a.push_back(char(sum));
    return a + h + ext + packed;
}

}  // namespace lhatest
