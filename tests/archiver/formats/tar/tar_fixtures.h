#pragma once
// Tar fixtures for the tar suites: a small tree (folders, an empty file, an
// empty folder, a non-ASCII name, a path of 300 bytes, a symlink) packed at
// test time by GNU tar in each format, python3 tarfile headers, and the
// views of `tar tvf` and `lsar -j` of an archive.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace tartest {

namespace fs = std::filesystem;

inline void RunOk(const std::vector<std::string>& argv, const fs::path& cwd = {}) {
    const auto r = testsupport::Run(argv, cwd);
    ASSERT_EQ(r.exitCode, 0) << argv[0] << ": " << r.output;
}

inline void FixZone() {
    setenv("TZ", "UTC", 1);
    tzset();
}

// A path of 300 bytes below the tree: three folders and a file.
inline std::string LongPath() {
    const std::string a(90, 'a'), b(90, 'b'), c(90, 'c');
    return a + "/" + b + "/" + c + "/" + std::string(27, 'f');
}

// Files of the tree (relative, '/' separators) with `longPath` also the
// 300-byte one, which v7 and ustar headers cannot hold.
inline std::vector<std::string> TreeFiles(bool longPath) {
    std::vector<std::string> f{"docs/hello.txt", "docs/sub/text.txt", "empty.txt", "random.bin", "zeros.bin",
                               "ação/ünïcode.txt"};
    if (longPath) f.push_back(LongPath());
    return f;
}

inline void MakeTree(const fs::path& root, bool longPath) {
    fs::create_directories(root / "docs" / "sub");
    fs::create_directories(root / "emptydir");
    fs::create_directories(root / "ação");
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the tree\n";
    testsupport::WriteFile(root / "docs" / "sub" / "text.txt", text);
    testsupport::WriteFile(root / "docs" / "hello.txt", "hello, world\n");
    testsupport::WriteFile(root / "empty.txt", "");
    testsupport::WriteFile(root / "random.bin", testsupport::RandomBytes(5000, 7));
    testsupport::WriteFile(root / "zeros.bin", std::string(100000, '\0'));
    testsupport::WriteFile(root / "ação" / "ünïcode.txt", "não ascii\n");
    if (longPath) {
        const fs::path p = root / LongPath();
        fs::create_directories(p.parent_path());
        testsupport::WriteFile(p, "at the end of a long path\n");
    }
    fs::create_symlink("docs/hello.txt", root / "link.txt");
}

// GNU tar's archive of the tree in `format` ("gnu", "ustar", "pax", "v7").
inline fs::path GnuTarArchive(const fs::path& dir, const std::string& format, const std::string& name = "t.tar") {
    const bool longPath = format == "gnu" || format == "pax";
    const fs::path src = dir / ("src-" + format);
    if (!fs::exists(src)) MakeTree(src, longPath);
    const fs::path archive = dir / name;
    std::vector<std::string> argv{"tar", "--format=" + format, "-cf", archive.string(), "docs", "emptydir",
                                  "empty.txt", "random.bin", "zeros.bin", "ação", "link.txt"};
    if (longPath) argv.push_back(LongPath().substr(0, 90));
    RunOk(argv, src);
    return archive;
}

// bsdtar's archive of the same tree in `format` ("pax", "ustar", "gnutar").
inline fs::path BsdTarArchive(const fs::path& dir, const std::string& format) {
    const bool longPath = format != "ustar";
    const fs::path src = dir / ("src-bsd-" + format);
    if (!fs::exists(src)) MakeTree(src, longPath);
    const fs::path archive = dir / ("bsd-" + format + ".tar");
    std::vector<std::string> argv{"bsdtar", "--format=" + format, "-cf", archive.string(), "docs", "emptydir",
                                  "empty.txt", "random.bin", "zeros.bin", "ação", "link.txt"};
    if (longPath) argv.push_back(LongPath().substr(0, 90));
    RunOk(argv, src);
    return archive;
}

struct PeerEntry {
    std::string name;  // folders end with '/'
    int64_t size = 0;
    char type = '-';   // '-', 'd', 'l' ...
};

// python3 tarfile's view of an archive (names decoded as UTF-8).
inline std::vector<PeerEntry> PythonList(const fs::path& p) {
    static const char* script =
        "import tarfile,sys\n"
        "for m in tarfile.open(sys.argv[1]).getmembers():\n"
        "  t='d' if m.isdir() else 'l' if m.issym() or m.islnk() else '-'\n"
        "  print(t, m.size if m.isfile() else 0, m.name+('/' if m.isdir() else ''), sep='\\t')\n";
    const auto r = testsupport::Run({"python3", "-c", script, p.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<PeerEntry> out;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        PeerEntry e;
        std::string t, size;
        std::getline(f, t, '\t');
        std::getline(f, size, '\t');
        std::getline(f, e.name);
        e.type = t.empty() ? '?' : t[0];
        e.size = std::stoll(size);
        out.push_back(e);
    }
    return out;
}

// `tar tvf`'s names and sizes: "<type> <size> <name>" per line.
inline std::vector<PeerEntry> GnuTarList(const fs::path& p) {
    static const char* script =
        "import subprocess,sys\n"
        "out=subprocess.run(['tar','--quoting-style=literal','-tvf',sys.argv[1]],capture_output=True,check=True).stdout.decode()\n"
        "for l in out.splitlines():\n"
        "  f=l.split(None,5)\n"
        "  name=f[5].split(' -> ')[0].split(' link to ')[0]\n"
        "  print(f[0][0], f[2], name, sep='\\t')\n";
    const auto r = testsupport::Run({"python3", "-c", script, p.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<PeerEntry> out;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        PeerEntry e;
        std::string t, size;
        std::getline(f, t, '\t');
        std::getline(f, size, '\t');
        std::getline(f, e.name);
        e.type = t.empty() ? '?' : t[0];
        if (e.type == 'h') e.type = 'l';
        e.size = std::stoll(size);
        out.push_back(e);
    }
    return out;
}

// lsar -j's names and sizes.
inline std::vector<PeerEntry> LsarList(const fs::path& p) {
    static const char* script =
        "import json,subprocess,sys\n"
        "d=json.loads(subprocess.run(['lsar','-j',sys.argv[1]],capture_output=True,check=True).stdout)\n"
        "for e in d['lsarContents']:\n"
        "  dr=e.get('XADIsDirectory',0); ln=e.get('XADIsLink',0) or e.get('XADIsHardLink',0)\n"
        "  t='d' if dr else 'l' if ln else '-'\n"
        "  print(t, e.get('XADFileSize',0) if t=='-' else 0, e['XADFileName']+('/' if dr else ''), sep='\\t')\n";
    const auto r = testsupport::Run({"python3", "-c", script, p.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<PeerEntry> out;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        PeerEntry e;
        std::string t, size;
        std::getline(f, t, '\t');
        std::getline(f, size, '\t');
        std::getline(f, e.name);
        e.type = t.empty() ? '?' : t[0];
        e.size = std::stoll(size);
        out.push_back(e);
    }
    return out;
}

// A python3 tarfile script's output file `out`, run in `dir`.
inline void PythonTar(const fs::path& dir, const std::string& script) {
    const auto r = testsupport::Run({"python3", "-c", script}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace tartest
