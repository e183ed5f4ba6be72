// The lister over cabinets made by gcab and over a two-cabinet set built by
// a small python3 writer (gcab cannot span), with cabextract -l as the
// oracle; the next cabinet's name, refusal and a cabinet that names itself.
#include <gtest/gtest.h>

#include <regex>

#include "tests/archiver/formats/lister/lister_fixtures.h"

using namespace vornix;
using namespace listertest;
using testsupport::TempDir;

namespace {

struct CabEntry {
    std::string name;
    int64_t size = 0;
    uint32_t dos = 0;
};

// cabextract -l: "size | dd.mm.yyyy hh:mm:ss | name" per file.
std::vector<CabEntry> Cabextract(const fs::path& cab) {
    auto r = testsupport::Run({"cabextract", "-l", cab.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<CabEntry> out;
    std::regex re(R"(^\s*(\d+) \| (\d\d)\.(\d\d)\.(\d{4}) (\d\d):(\d\d):(\d\d) \| (.+)$)");
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, re)) continue;
        auto n = [&](int i) { return uint32_t(std::stoul(m[i].str())); };
        CabEntry e;
        e.size = std::stoll(m[1].str());
        e.dos = ((n(4) - 1980) << 25) | (n(3) << 21) | (n(2) << 16) | (n(5) << 11) | (n(6) << 5) | (n(7) / 2);
        e.name = m[8].str();
        out.push_back(e);
    }
    return out;
}

void Compare(const Listing& l, const std::vector<CabEntry>& peer) {
    ASSERT_EQ(l.entries.size(), peer.size());
    int64_t total = 0;
    for (size_t i = 0; i < peer.size(); ++i) {
        SCOPED_TRACE(peer[i].name);
        EXPECT_EQ(l.entries[i].name, peer[i].name);
        EXPECT_EQ(l.entries[i].unpacked, peer[i].size);
        EXPECT_EQ(l.entries[i].packed, peer[i].size);
        EXPECT_EQ(l.entries[i].dos, peer[i].dos);
        EXPECT_EQ(l.entries[i].crc, 0u);
        EXPECT_FALSE(l.entries[i].encrypted);
        total += peer[i].size;
    }
    EXPECT_TRUE(l.totalsFired);
    EXPECT_EQ(l.numFiles, int(peer.size()));
    EXPECT_EQ(l.unpackTotal, total);
    EXPECT_EQ(l.packTotal, total);
}

// Writes a1.cab and a2.cab: a1 holds A.txt and the first part of dir\B.bin
// and names a2 (as `nextName`) as its successor; a2 holds the rest of B and
// C.txt in a second folder. Stored data; cabextract extracts the set.
const char* kCabSetWriter =
    "import struct,sys\n"
    "def cab(files, folders, flags, prev=None, nxt=None, icab=0, setid=1234):\n"
    "    names=b''\n"
    "    if flags&1: names+=prev[0]+b'\\0'+prev[1]+b'\\0'\n"
    "    if flags&2: names+=nxt[0]+b'\\0'+nxt[1]+b'\\0'\n"
    "    files_off=36+len(names)+8*len(folders)\n"
    "    frecs=b''.join(struct.pack('<IIHHHH',s,o,f,d,t,a)+n+b'\\0' for (n,s,o,f,d,t,a) in files)\n"
    "    pos=files_off+len(frecs); frs=b''; blks=b''\n"
    "    for data,unc in folders:\n"
    "        frs+=struct.pack('<IHH',pos,1,0)\n"
    "        b=struct.pack('<IHH',0,len(data),len(data) if unc is None else unc)+data\n"
    "        blks+=b; pos+=len(b)\n"
    "    h=b'MSCF'+struct.pack('<IIIIIBBHHHHH',0,pos,0,files_off,0,3,1,len(folders),len(files),flags,setid,icab)\n"
    "    return h+names+frs+frecs+blks\n"
    "A=b'a'*100; B=bytes(range(120)); C=b'c'*30\n"
    "d=(41<<9)|(6<<5)|5; t=(13<<11)|(14<<5)|8\n"
    "nxt=sys.argv[1].encode()\n"
    "open('a1.cab','wb').write(cab([(b'A.txt',100,0,0,d,t,0x20),(b'dir\\\\B.bin',120,100,0xFFFE,d,t,0x20)],"
    "[(A+B[:50],0)],2,nxt=(nxt,b'Disk2')))\n"
    "open('a2.cab','wb').write(cab([(b'dir\\\\B.bin',120,100,0xFFFD,d,t,0x20),(b'C.txt',30,0,1,d,t,0x21)],"
    "[(B[50:],220),(C,None)],1,prev=(b'a1.cab',b'Disk1'),icab=1))\n";

void MakeSet(const fs::path& dir, const std::string& nextName) {
    RunOk({"python3", "-c", kCabSetWriter, nextName}, dir);
}

}  // namespace

TEST(ListerCab, GcabCabinetsAgainstCabextract) {
    REQUIRE_PEER("gcab");
    REQUIRE_PEER("cabextract");
    QuietPrompter quiet;
    TempDir t;
    fs::create_directories(t / "src" / "docs");
    testsupport::WriteFile(t / "src" / "docs" / "a.txt", std::string(5000, 'a'));
    testsupport::WriteFile(t / "src" / "b.bin", testsupport::RandomBytes(70000, 3));
    testsupport::WriteFile(t / "src" / "empty.txt", "");
    struct Case {
        const char* file;
        std::vector<std::string> flags;
        int method;
    };
    for (const Case& c : {Case{"stored.cab", {}, 0}, Case{"mszip.cab", {"-z"}, 1}}) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> argv{"gcab", "-c"};
        for (auto& f : c.flags) argv.push_back(f);
        argv.push_back((t / c.file).string());
        for (const char* f : {"docs/a.txt", "b.bin", "empty.txt"}) argv.push_back(f);
        RunOk(argv, t / "src");
        vornix::TQuarvo probe;
        probe.SetArchiveFile((t / c.file).string());
        EXPECT_EQ(probe.ArcType(), TArcType::atCab);
        Listing l = List(t / c.file);
        EXPECT_TRUE(l.result);
        EXPECT_TRUE(l.errors.empty());
        Compare(l, Cabextract(t / c.file));
        for (auto& e : l.entries) EXPECT_EQ(e.method, c.method);
    }
}

TEST(ListerCab, TwoCabinetSetListsBothAfterTheNextIsGranted) {
    REQUIRE_PEER("python3");
    REQUIRE_PEER("cabextract");
    QuietPrompter quiet;
    TempDir t;
    MakeSet(t.path(), "a2.cab");
    // The set is sound: cabextract extracts every file of it.
    RunOk({"cabextract", "-q", "-d", (t / "x").string(), (t / "a1.cab").string()}, t.path());
    EXPECT_EQ(fs::file_size(t / "x" / "dir" / "B.bin"), 120u);
    EXPECT_EQ(fs::file_size(t / "x" / "C.txt"), 30u);

    const auto peer = Cabextract(t / "a1.cab");
    ASSERT_EQ(peer.size(), 3u);
    vornix::TQuarvo q;
    Listing l;
    Wire(q, l);
    std::vector<std::string> asked;
    q.OnNextVolume = [&](rtl::TObject*, std::string& name, rtl::Integer, bool exists, bool& cancel) {
        asked.push_back(name);
        EXPECT_TRUE(exists);
        cancel = false;
    };
    q.SetArchiveFile((t / "a1.cab").string());
    l.result = q.ReadArchive();
    EXPECT_TRUE(l.result);
    EXPECT_TRUE(l.errors.empty());
    EXPECT_EQ(asked, std::vector<std::string>{(t / "a2.cab").string()});
    Compare(l, peer);
    EXPECT_EQ(l.entries[2].attr, 0x21u);

    // Refused: the first cabinet's entries, cancelled, totals still given.
    Options o;
    o.nextVolumeAnswer = 1;
    Listing r = List(t / "a1.cab", o);
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.errors, std::vector<int>{25443});
    EXPECT_TRUE(r.totalsFired);
    EXPECT_EQ(r.numFiles, 2);
}

TEST(ListerCab, NextCabinetNameIsReducedToItsFileName) {
    REQUIRE_PEER("python3");
    QuietPrompter quiet;
    TempDir t;
    fs::create_directories(t / "set");
    MakeSet(t / "set", "..\\..\\elsewhere/a2.cab");
    // A decoy where the stored path leads.
    fs::create_directories(t / "elsewhere");
    fs::copy_file(t / "set" / "a2.cab", t / "elsewhere" / "a2.cab");
    vornix::TQuarvo q;
    Listing l;
    Wire(q, l);
    std::vector<std::string> asked;
    q.OnNextVolume = [&](rtl::TObject*, std::string& name, rtl::Integer, bool, bool& cancel) {
        asked.push_back(name);
        cancel = false;
    };
    q.SetArchiveFile((t / "set" / "a1.cab").string());
    EXPECT_TRUE(q.ReadArchive());
    EXPECT_EQ(asked, std::vector<std::string>{(t / "set" / "a2.cab").string()});
    EXPECT_EQ(l.entries.size(), 3u);
}

TEST(ListerCab, CabinetNamingItselfEndsTheWalk) {
    REQUIRE_PEER("python3");
    QuietPrompter quiet;
    TempDir t;
    MakeSet(t.path(), "A1.CAB");
    vornix::TQuarvo q;
    Listing l;
    Wire(q, l);
    int asked = 0;
    q.OnNextVolume = [&](rtl::TObject*, std::string&, rtl::Integer, bool, bool& cancel) {
        ++asked;
        cancel = false;
    };
    q.SetArchiveFile((t / "a1.cab").string());
    EXPECT_TRUE(q.ReadArchive());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(l.entries.size(), 2u);
    EXPECT_TRUE(l.errors.empty());
}

TEST(ListerCab, DamagedHeaderIsNotAnArchive) {
    QuietPrompter quiet;
    TempDir t;
    // "MSCF" and a header that ends inside its names.
    std::string cab("MSCF", 4);
    cab.append(32, '\0');
    cab[30] = 0x02;  // next cabinet named, but the names never come
    cab += "abc";
    testsupport::WriteFile(t / "bad.cab", cab);
    Listing l = List(t / "bad.cab");
    EXPECT_TRUE(l.result);
    EXPECT_TRUE(l.entries.empty());
    EXPECT_EQ(l.errors, std::vector<int>{25114});
}

// A chain that comes back to a cabinet already walked (a1 -> a2 -> a2, or
// a1 -> a2 -> a1) stops at once with a numbered error, after each cabinet
// was listed once.
TEST(ListerCab, ChainLoopingBackStopsWithAnError) {
    REQUIRE_PEER("python3");
    QuietPrompter quiet;
    for (const char* back : {"a2.cab", "A1.cab"}) {
        SCOPED_TRACE(back);
        TempDir t;
        // a2 as the set writer makes it, but naming `back` as its successor.
        const std::string writer = std::string(kCabSetWriter) +
                                   "open('a2.cab','wb').write(cab([(b'dir\\\\B.bin',120,100,0xFFFD,d,t,0x20),"
                                   "(b'C.txt',30,0,1,d,t,0x21)],[(B[50:],220),(C,None)],3,prev=(b'a1.cab',b'Disk1'),"
                                   "nxt=(sys.argv[2].encode(),b'Disk3'),icab=1))\n";
        RunOk({"python3", "-c", writer, "a2.cab", back}, t.path());
        vornix::TQuarvo q;
        Listing l;
        Wire(q, l);
        int asked = 0;
        q.OnNextVolume = [&](rtl::TObject*, std::string&, rtl::Integer, bool, bool& cancel) {
            ++asked;
            cancel = false;
        };
        q.SetArchiveFile((t / "a1.cab").string());
        q.ReadArchive();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(l.entries.size(), 3u);
        EXPECT_EQ(l.errors, std::vector<int>{25245});
    }
}
