#pragma once
// ZOO fixtures of the ZOO suites: archives written by make_zoo.py (beside
// this file) with stored, LZW and method-2 entries (the method-2 streams
// come from our LZH encoder with the -lh5- parameters), deleted entries,
// long names with folders and comments; and lsar's view of an archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "archiver/codecs/lzh_encode.h"
#include "tests/archiver/codecs/lzh_fixtures.h"
#include "tests/support/test_support.h"

namespace zootest {

namespace fs = std::filesystem;

inline const fs::path kGenerator = fs::path(VORNIX_SOURCE_DIR) / "tests/archiver/formats/zoo/make_zoo.py";

// The packed stream of `data` in the static LZH format with the -lh5-
// parameters (ZOO's method 2).
inline std::string Lh5Stream(const std::string& data) {
    return testlzh::StaticLzhStream(data, vornix::StaticLzhCaller::Lh5);
}

// The inputs below `dir` and, for each, its method-2 stream (name.lh5).
inline void MakeInputs(const fs::path& dir) {
    fs::create_directories(dir);
    testsupport::WriteFile(dir / "small.txt", "abcab\n");
    testsupport::WriteFile(dir / "text.txt", testsupport::WordText(60000, 4));
    // Random bytes fill the LZW table, so the writer clears it.
    testsupport::WriteFile(dir / "random.bin", testsupport::RandomBytes(40000, 11));
    testsupport::WriteFile(dir / "empty.txt", "");
    testsupport::WriteFile(dir / "zeros.bin", std::string(70000, '\0'));
    for (const char* n : {"text.txt", "random.bin", "zeros.bin"})
        testsupport::WriteFile(dir / (std::string(n) + ".lh5"), Lh5Stream(testsupport::ReadFile(dir / n)));
}

inline testsupport::RunResult Generate(const fs::path& archive, const std::vector<std::string>& args,
                                       const fs::path& cwd) {
    std::vector<std::string> argv{"python3", kGenerator.string(), archive.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::Run(argv, cwd);
}

// The archive every ZOO suite reads: all three methods, a deleted entry, a
// long name, names in folders (one name twice, in two folders) and comments.
inline std::vector<std::string> StandardSpecs() {
    return {"--comment", "the archive", "--entry-comment", "an entry", "--delete", "gone.txt",
            "0:small.txt=small.txt", "1:text.txt=text.txt", "1:docs/random.bin=random.bin",
            "1:gone.txt=small.txt", "2:docs/deep/text.txt=text.txt.lh5@text.txt",
            "2:zeros.bin=zeros.bin.lh5@zeros.bin", "1:random.bin=random.bin",
            "1:a-rather-long-file-name.txt=small.txt", "0:empty.txt=empty.txt", "1:docs/small.txt=small.txt"};
}

struct PeerEntry {
    std::string name;
    int64_t packed = 0;
    int64_t unpacked = 0;
    uint32_t crc = 0;
    int method = 0;
    std::string date;  // "YYYY-MM-DD HH:MM"
};

// lsar -j's view, deleted entries left out.
inline std::vector<PeerEntry> Lsar(const fs::path& p) {
    static const char* script =
        "import json,subprocess,sys\n"
        "d=json.loads(subprocess.run(['lsar','-j',sys.argv[1]],capture_output=True,check=True).stdout)\n"
        "for e in d['lsarContents']:\n"
        "  if e.get('ZooIsDeleted'): continue\n"
        "  print('E',e['XADFileName'],e.get('XADCompressedSize',0),e.get('XADFileSize',0),e.get('ZooCRC16',0),"
        "e.get('ZooMethod',0),e.get('XADLastModificationDate','')[:16],sep='\\t')\n";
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

}  // namespace zootest
