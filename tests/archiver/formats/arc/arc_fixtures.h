#pragma once
// ARC and PAK fixtures of the ARC suites: inputs chosen so that the arc
// program stores, packs, squeezes, crunches and squashes them; archives from
// make_arc.py (beside this file) for the methods arc no longer writes and
// for PAK folders; hand-made entries for the edge cases; and the views of
// nomarch and lsar of an archive.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "archiver/codecs/crc.h"
#include "rtl/le.h"
#include "tests/support/test_support.h"

namespace arctest {

namespace fs = std::filesystem;

inline const fs::path kGenerator = fs::path(VORNIX_SOURCE_DIR) / "tests/archiver/formats/arc/make_arc.py";

// The inputs, below `dir`. Each name says what arc makes of it.
inline void MakeInputs(const fs::path& dir) {
    fs::create_directories(dir);
    // A few bytes: stored.
    testsupport::WriteFile(dir / "small.txt", "abcab\n");
    // One long run: packed when squashing is the other choice.
    testsupport::WriteFile(dir / "runs.txt", std::string(300, 'A') + "BBBBB\x90\x90\x90xyz");
    // Skewed single bytes without repeats: squeezed.
    std::string skew;
    const std::string pool = "aaaaaaaaaaaaaaaabbbbbbbbccccdde";
    const std::string noise = testsupport::RandomBytes(2500, 5);
    for (char c : noise) skew += pool[uint8_t(c) % pool.size()];
    testsupport::WriteFile(dir / "skew.bin", skew);
    // Text: crunched (squashed with arc aq).
    testsupport::WriteFile(dir / "text.txt", testsupport::WordText(60000, 3));
    // Random bytes fill the LZW tables without a clear.
    testsupport::WriteFile(dir / "random.bin", testsupport::RandomBytes(30000, 9));
    testsupport::WriteFile(dir / "empty.txt", "");
}

inline testsupport::RunResult Generate(const fs::path& archive, const std::vector<std::string>& specs,
                                       const fs::path& cwd) {
    std::vector<std::string> argv{"python3", kGenerator.string(), archive.string()};
    argv.insert(argv.end(), specs.begin(), specs.end());
    return testsupport::Run(argv, cwd);
}

// One hand-made header and its data.
inline std::string Entry(int method, const std::string& name, const std::string& packed, const std::string& unpacked,
                         int64_t unpackedSize = -1) {
    std::string h{char(0x1A), char(method)};
    std::string n = name;
    n.resize(13, '\0');
    h += n;
    uint8_t b[4];
    rtl::PutLE32(b, uint32_t(packed.size()));
    h.append(reinterpret_cast<char*>(b), 4);
    rtl::PutLE16(b, 0x5A31);  // 2025-01-17
    h.append(reinterpret_cast<char*>(b), 2);
    rtl::PutLE16(b, 0x6420);  // 12:33:00
    h.append(reinterpret_cast<char*>(b), 2);
    uint32_t crc = 0;
    vornix::UpdateCrc16(unpacked.data(), unpacked.size(), crc);
    rtl::PutLE16(b, uint16_t(crc));
    h.append(reinterpret_cast<char*>(b), 2);
    if (method != 1) {
        rtl::PutLE32(b, uint32_t(unpackedSize < 0 ? int64_t(unpacked.size()) : unpackedSize));
        h.append(reinterpret_cast<char*>(b), 4);
    }
    return h + packed;
}

inline std::string End() { return std::string{char(0x1A), char(0)}; }

struct PeerEntry {
    std::string name;  // '/' separators, folders end with '/'
    int64_t packed = 0;
    int64_t unpacked = 0;
    uint32_t crc = 0;
    int method = 0;
    std::string date;  // "YYYY-MM-DD HH:MM"
};

// lsar -j's view of an ARC archive.
inline std::vector<PeerEntry> Lsar(const fs::path& p) {
    static const char* script =
        "import json,subprocess,sys\n"
        "d=json.loads(subprocess.run(['lsar','-j',sys.argv[1]],capture_output=True,check=True).stdout)\n"
        "for e in d['lsarContents']:\n"
        "  n=e['XADFileName']+('/' if e.get('XADIsDirectory') else '')\n"
        "  print('E',n,e.get('XADCompressedSize',0),e.get('XADFileSize',0),e.get('ARCCRC16',e.get('ZooCRC16',0)),"
        "e.get('ARCMethod',e.get('ZooMethod',0)),e.get('XADLastModificationDate','')[:16],sep='\\t')\n";
    const auto r = testsupport::Run({"python3", "-c", script, p.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<PeerEntry> out;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("E\t", 0) != 0) continue;
        std::vector<std::string> f;
        std::istringstream ls(line.substr(2));
        std::string cell;
        while (std::getline(ls, cell, '\t')) f.push_back(cell);
        if (f.size() < 6) continue;
        PeerEntry e;
        e.name = f[0];
        e.packed = std::stoll(f[1]);
        e.unpacked = std::stoll(f[2]);
        e.crc = uint32_t(std::stoul(f[3]));
        e.method = std::stoi(f[4]);
        e.date = f[5];
        out.push_back(e);
    }
    return out;
}

// nomarch -lv's view: name, method, packed, unpacked, date, CRC per line.
inline std::vector<PeerEntry> Nomarch(const fs::path& p) {
    const auto r = testsupport::Run({"nomarch", "-lv", p.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<PeerEntry> out;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        PeerEntry e;
        std::string methodName, day, time, crc;
        if (!(ls >> e.name >> e.method >> methodName >> e.packed >> e.unpacked >> day >> time >> crc)) continue;
        e.crc = uint32_t(std::stoul(crc, nullptr, 16));
        e.date = day + " " + time;
        out.push_back(e);
    }
    return out;
}

}  // namespace arctest
