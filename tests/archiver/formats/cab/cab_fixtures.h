#pragma once
// Cabinet fixtures for the cabinet suites: a small tree packed by gcab at
// test time, and a python3 writer of hand-made cabinets (sets, damage) with
// real CFDATA checksums.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace cabtest {

namespace fs = std::filesystem;

inline void RunOk(const std::vector<std::string>& argv, const fs::path& cwd = {}) {
    const auto r = testsupport::Run(argv, cwd);
    ASSERT_EQ(r.exitCode, 0) << argv[0] << ": " << r.output;
}

// The files the gcab fixtures pack (below `root`): folders, an empty file,
// text that compresses, random data that does not, one name beyond ASCII.
inline const std::vector<std::string>& TreeFiles() {
    static const std::vector<std::string> files{"docs/hello.txt", "docs/sub/text.txt", "empty.txt", "random.bin",
                                                "zeros.bin", "na\xC3\xAFve.txt"};
    return files;
}

inline void MakeTree(const fs::path& root) {
    fs::create_directories(root / "docs" / "sub");
    testsupport::WriteFile(root / "docs" / "sub" / "text.txt", testsupport::WordText(120000, 5));
    testsupport::WriteFile(root / "docs" / "hello.txt", "hello, world\n");
    testsupport::WriteFile(root / "empty.txt", "");
    testsupport::WriteFile(root / "random.bin", testsupport::RandomBytes(70000, 7));
    testsupport::WriteFile(root / "zeros.bin", std::string(100000, '\0'));
    testsupport::WriteFile(root / "na\xC3\xAFve.txt", "accented\n");
}

// gcab's cabinet of the tree in `dir`/src (made when missing); `zip`
// chooses MSZIP.
inline fs::path GcabCabinet(const fs::path& dir, bool zip, const std::string& name) {
    EXPECT_TRUE(testsupport::HavePeer("gcab")) << "peer tool missing: gcab";
    const fs::path src = dir / "src";
    if (!fs::exists(src)) MakeTree(src);
    std::vector<std::string> argv{"gcab", zip ? "-cz" : "-c", (dir / name).string()};
    for (const auto& f : TreeFiles()) argv.push_back(f);
    RunOk(argv, src);
    return dir / name;
}

// python3: cab(files, folders, flags, prev, nxt, icab) builds one cabinet;
// files are (name, size, offset, folder, date, time, attr), folders are
// lists of blocks (data, uncompressed size or None), each block with its
// checksum.
inline const char* kCabWriter =
    "import struct,sys\n"
    "def csum(b,seed=0):\n"
    "    c=seed; n=len(b)//4\n"
    "    for i in range(n): c^=struct.unpack_from('<I',b,4*i)[0]\n"
    "    t=b[4*n:]; u=0\n"
    "    for x in t: u=(u<<8)|x\n"
    "    return c^u\n"
    "def block(data,unc):\n"
    "    hdr=struct.pack('<HH',len(data),len(data) if unc is None else unc)\n"
    "    return struct.pack('<I',csum(hdr,csum(data)))+hdr+data\n"
    "def cab(files, folders, flags, prev=None, nxt=None, icab=0, setid=1234):\n"
    "    names=b''\n"
    "    if flags&1: names+=prev[0]+b'\\0'+prev[1]+b'\\0'\n"
    "    if flags&2: names+=nxt[0]+b'\\0'+nxt[1]+b'\\0'\n"
    "    files_off=36+len(names)+8*len(folders)\n"
    "    frecs=b''.join(struct.pack('<IIHHHH',s,o,f,d,t,a)+n+b'\\0' for (n,s,o,f,d,t,a) in files)\n"
    "    pos=files_off+len(frecs); frs=b''; blks=b''\n"
    "    for blocks in folders:\n"
    "        frs+=struct.pack('<IHH',pos,len(blocks),0)\n"
    "        for data,unc in blocks:\n"
    "            b=block(data,unc); blks+=b; pos+=len(b)\n"
    "    h=b'MSCF'+struct.pack('<IIIIIBBHHHHH',0,pos,0,files_off,0,3,1,len(folders),len(files),flags,setid,icab)\n"
    "    return h+names+frs+frecs+blks\n"
    "d=(41<<9)|(6<<5)|5; t=(13<<11)|(14<<5)|8\n";

// a1.cab and a2.cab: a1 holds A.txt and the first part of dir\B.bin and
// names `nextName` as its successor; a2 holds the rest of B and C.txt in a
// second folder. A is 100 'a', B the bytes 0..119, C 30 'c'.
inline void MakeSet(const fs::path& dir, const std::string& nextName) {
    const std::string script = std::string(kCabWriter) +
        "A=b'a'*100; B=bytes(range(120)); C=b'c'*30\n"
        "nxt=sys.argv[1].encode()\n"
        "open('a1.cab','wb').write(cab([(b'A.txt',100,0,0,d,t,0x20),(b'dir\\\\B.bin',120,100,0xFFFE,d,t,0x20)],"
        "[[(A+B[:50],0)]],2,nxt=(nxt,b'Disk2')))\n"
        "open('a2.cab','wb').write(cab([(b'dir\\\\B.bin',120,100,0xFFFD,d,t,0x20),(b'C.txt',30,0,1,d,t,0x21)],"
        "[[(B[50:],220)],[(C,None)]],1,prev=(b'a1.cab',b'Disk1'),icab=1))\n";
    RunOk({"python3", "-c", script, nextName}, dir);
}

// One stored cabinet `name` with files (stored name, data) in one folder.
inline void MakeStored(const fs::path& dir, const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& files) {
    std::string script = std::string(kCabWriter) + "fs=[]; data=b''\n";
    for (const auto& [n, data] : files) {
        script += "x=bytes.fromhex('";
        static const char* hex = "0123456789abcdef";
        for (unsigned char c : data) {
            script += hex[c >> 4];
            script += hex[c & 15];
        }
        script += "')\nfs.append((bytes.fromhex('";
        for (unsigned char c : n) {
            script += hex[c >> 4];
            script += hex[c & 15];
        }
        script += "'),len(x),len(data),0,d,t,0x20)); data+=x\n";
    }
    script += "open(sys.argv[1],'wb').write(cab(fs,[[(data,None)]],0))\n";
    RunOk({"python3", "-c", script, name}, dir);
}

}  // namespace cabtest
