// Every reader over the shapes real-world archives take when they are not
// whole: a set opened at a later volume (formats with volumes), a damaged
// entry followed by good ones, a self-extractor with no archive inside
// (formats with self-extractors), data ranges that overlap (formats whose
// directory points at data: in the others each entry's data follows its own
// header, so two entries cannot share bytes), a next volume naming itself
// (cabinets, the one format that stores that name), and cuts at ten points.
// None of them may end as a pass: each run reports at least one numbered
// error. Overlap bombs are refused before any byte is written.
//
// The sound archive of each format holds a.txt, b.txt and c.txt (random
// bytes, so every packer stores them and a byte of a.txt can be found and
// damaged); each is made at test time by a peer or by the generator beside
// the format's own suite, and shown sound by a peer first (bh has none).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archiver/formats/ace/unace.h"
#include "archiver/formats/arc/unarc.h"
#include "archiver/formats/arj/unarj.h"
#include "archiver/formats/bh/unbh.h"
#include "archiver/formats/cab/uncab.h"
#include "archiver/formats/gzip/ungzip.h"
#include "archiver/formats/lha/unlha.h"
#include "archiver/formats/rar/unrar.h"
#include "archiver/formats/tar/untar.h"
#include "archiver/formats/text/uudecode.h"
#include "archiver/formats/zip/unzip.h"
#include "archiver/formats/zoo/unzoo.h"
#include "rtl/le.h"
#include "tests/archiver/formats/cab/cab_fixtures.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

const fs::path kSource = fs::path(VORNIX_SOURCE_DIR) / "tests/archiver/formats";

std::string Content(char name) {
    return testsupport::RandomBytes(name == 'a' ? 3000 : name == 'b' ? 2000 : 1000, uint32_t(name));
}

void RunOk(const std::vector<std::string>& argv, const fs::path& cwd) {
    const auto r = testsupport::Run(argv, cwd);
    ASSERT_EQ(r.exitCode, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ": " << r.output;
}

// A cabinet of three stored folders (one file each, real block checksums):
// damage in one file's block leaves the others whole.
void MakeThreeFolderCab(const fs::path& src, const std::string& name) {
    const std::string script = std::string(cabtest::kCabWriter) +
        "fs=[]; fo=[]\n"
        "for i,n in enumerate(['a.txt','b.txt','c.txt']):\n"
        "    x=open(n,'rb').read(); fs.append((n.encode(),len(x),0,i,d,t,0x20)); fo.append([(x,None)])\n"
        "open(sys.argv[1],'wb').write(cab(fs,fo,0))\n";
    RunOk({"python3", "-c", script, name}, src);
}

// A RAR 5 archive of the three files, stored, by the RAR suite's generator.
void MakeRar(const fs::path& src, const std::string& name) {
    const std::string script =
        "import sys; sys.path.insert(0, sys.argv[2]); from make_rar import *\n"
        "body = b''.join(rar5_file(n.encode(), open(n,'rb').read()) for n in ['a.txt','b.txt','c.txt'])\n"
        "open(sys.argv[1],'wb').write(RAR5_MARK + rar5_main() + body + rar5_end())\n";
    RunOk({"python3", "-c", script, name, (kSource / "rar").string()}, src);
}

struct Format {
    const char* name;
    std::function<std::unique_ptr<TUnBase>()> reader;
    // Makes base.<ext> of a.txt, b.txt and c.txt in `src` (the current
    // folder of the tools).
    std::function<void(const fs::path& src)> make;
    // The peer's check of base.<ext>; empty for none.
    std::vector<std::string> check;
    const char* ext;
    bool threeEntries = true;   // gzip and uu hold a single one
    // The tar header has the one checksum there is: its damage is the
    // header's, not the data's.
    bool damageHeader = false;
    // The self-extractor type, for formats that have self-extractors.
    std::optional<TArcType> sfxType;
    // The entries behind a damaged one are written. The tar walk ends at a
    // damaged header (left to the tar reader).
    bool goodAfterDamage = true;
};

// A reader whose type and archive start are set as detection would set
// them for a self-extractor whose stub names an archive that is not there.
class TForceType {
public:
    virtual ~TForceType() = default;
    virtual void Force(TArcType type, Int64 start) = 0;
};

template <class T>
class TForcing : public T, public TForceType {
public:
    void Force(TArcType type, Int64 start) override {
        this->arcType_ = type;
        this->ArchiveStart = start;
    }
};

template <class T>
std::function<std::unique_ptr<TUnBase>()> Reader() {
    return [] { return std::make_unique<TForcing<T>>(); };
}

// Makes an archive by running `argv` with the three files appended, each
// as `prefix` + name, and "=" + name after it with `assign` (the
// generators' NAME=FILE).
std::function<void(const fs::path&)> Maker(std::vector<std::string> argv, const std::string& prefix = "",
                                           bool assign = false) {
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) argv.push_back(prefix + n + (assign ? std::string("=") + n : ""));
    return [argv](const fs::path& s) { RunOk(argv, s); };
}

std::string Script(const char* relative) { return (kSource / relative).string(); }

std::vector<Format> Formats() {
    using enum TArcType;
    return {
        {"zip", Reader<TUnZip>(), Maker({"zip", "-0", "-X", "-q", "base.zip"}), {"unzip", "-tq", "base.zip"}, "zip",
         true, false, atZipExe},
        {"lha", Reader<TUnLha>(), Maker({"jlha", "a2zq", "base.lzh"}), {"lhasa", "t", "base.lzh"}, "lzh", true, false,
         atLhaExe},
        {"arj", Reader<TUnARJ>(), Maker({"arj", "a", "-m0", "-y", "base.arj"}), {"arj", "t", "-y", "base.arj"}, "arj",
         true, false, atArjExe},
        {"arc", Reader<TUnArc>(), Maker({"python3", Script("arc/make_arc.py"), "base.arc"}, "1:", true),
         {"nomarch", "-t", "base.arc"}, "arc", true, false, atArcExe},
        {"zoo", Reader<TUnZoo>(), Maker({"python3", Script("zoo/make_zoo.py"), "base.zoo"}, "0:", true),
         {"lsar", "-t", "base.zoo"}, "zoo", true, false, std::nullopt},
        {"bh", Reader<TUnBh>(),
         [](const fs::path& s) {
             RunOk({"python3", Script("bh/bh_gen.py"), "bh", "base.bh",
                    R"([{"name":"a.txt","method":0,"source":"a.txt"},)"
                    R"({"name":"b.txt","method":0,"source":"b.txt"},)"
                    R"({"name":"c.txt","method":0,"source":"c.txt"}])"},
                   s);
         },
         {}, "bh", true, false, atBhExe},
        {"ace", Reader<TUnACE>(), Maker({"python3", Script("ace/make_ace.py"), "base.ace"}, "", true),
         {"lsar", "-t", "base.ace"}, "ace", true, false, atAceExe},
        {"rar", Reader<TUnRar>(), [](const fs::path& s) { MakeRar(s, "base.rar"); }, {"lsar", "-t", "base.rar"}, "rar",
         true, false, atRarExe},
        {"cab", Reader<TUnCab>(), [](const fs::path& s) { MakeThreeFolderCab(s, "base.cab"); },
         {"cabextract", "-t", "base.cab"}, "cab", true, false, atCabExe},
        {"tar", Reader<TUnTar>(), Maker({"tar", "--format=ustar", "-cf", "base.tar"}),
         {"tar", "-tf", "base.tar"}, "tar", true, true, std::nullopt, false},
        {"gzip", Reader<TUnGZip>(),
         [](const fs::path& s) {
             RunOk({"gzip", "-kf", "a.txt"}, s);
             fs::rename(s / "a.txt.gz", s / "base.gz");
         },
         {"gzip", "-t", "base.gz"}, "gz", false, false, std::nullopt},
        {"uu", Reader<TUUDecode>(),
         [](const fs::path& s) { RunOk({"sh", "-c", "uuencode a.txt a.txt > base.uue"}, s); },
         {"uudecode", "-o", "/dev/null", "base.uue"}, "uue", false, false, std::nullopt},
    };
}

struct Outcome {
    std::vector<int> errors;
    int count = 0;
};

Outcome RunReader(const Format& f, const fs::path& archive, const fs::path& out,
                  std::optional<TArcType> type = std::nullopt) {
    auto z = f.reader();
    Outcome o;
    z->SetArchiveFile(archive.string());
    if (type) dynamic_cast<TForceType&>(*z).Force(*type, Int64(fs::file_size(archive)));
    z->SetExtractDir(out.string() + "/");
    z->FileSpec.Add("*");
    z->CreateStoredDirs = true;
    z->OnError = [&o](rtl::TObject*, const String&, const String&, const String&, Integer code) {
        o.errors.push_back(code);
    };
    // Volumes are granted when they are there, and refused when not.
    z->OnNextVolume = [](rtl::TObject*, String& name, Integer, bool, bool& cancel) { cancel = !fs::exists(name); };
    o.count = z->Extract();
    return o;
}

::testing::AssertionResult NotAPass(const Outcome& o) {
    if (o.errors.empty()) return ::testing::AssertionFailure() << "ended as a pass (" << o.count << " files)";
    for (int code : o.errors)
        if (code < 25000 || code >= 27000) return ::testing::AssertionFailure() << "unnumbered error " << code;
    return ::testing::AssertionSuccess();
}

bool NothingWritten(const fs::path& out) {
    if (!fs::exists(out)) return true;
    for (const auto& e : fs::recursive_directory_iterator(out))
        if (!e.is_directory()) return false;
    return true;
}

class HostileSets : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = new TempDir;
        src_ = root_->path() / "src";
        fs::create_directories(src_);
        for (char c : {'a', 'b', 'c'}) WriteFile(src_ / (std::string(1, c) + ".txt"), Content(c));
    }
    static void TearDownTestSuite() {
        delete root_;
        root_ = nullptr;
    }
    // The sound archive of `f`, made once and shown sound by its peer.
    static fs::path Base(const Format& f) {
        const fs::path p = src_ / (std::string("base.") + f.ext);
        if (fs::exists(p)) return p;
        f.make(src_);
        if (!f.check.empty()) {
            EXPECT_TRUE(testsupport::HavePeer(f.check.front())) << "peer tool missing: " << f.check.front();
            const auto r = testsupport::Run(f.check, src_);
            EXPECT_EQ(r.exitCode, 0) << f.name << " peer: " << r.output;
        }
        return p;
    }
    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path folder = dir.path() / ("in-" + name);
        fs::create_directories(folder);
        WriteFile(folder / name, bytes);
        return folder / name;
    }

    TempDir dir;
    static inline TempDir* root_ = nullptr;
    static inline fs::path src_;
};

TEST_F(HostileSets, SoundArchivesPass) {
    // The table's other rows mean something only if the sound ones pass.
    for (const Format& f : Formats()) {
        SCOPED_TRACE(f.name);
        const fs::path out = dir / (std::string(f.name) + "-out");
        const Outcome o = RunReader(f, Base(f), out);
        EXPECT_TRUE(o.errors.empty()) << ::testing::PrintToString(o.errors);
        // gzip and uu write their one entry under the name they choose.
        const fs::path first = f.threeEntries ? out / "a.txt" : fs::directory_iterator(out)->path();
        EXPECT_TRUE(ReadFile(first) == Content('a'));
        if (f.threeEntries) {
            EXPECT_TRUE(ReadFile(out / "c.txt") == Content('c'));
        }
    }
}

TEST_F(HostileSets, ADamagedEntryFailsAndTheGoodOnesAfterItAreWritten) {
    for (const Format& f : Formats()) {
        SCOPED_TRACE(f.name);
        std::string bytes = ReadFile(Base(f));
        size_t at;
        if (f.damageHeader) {
            at = 10;  // inside the first member's name
        } else if (std::string(f.name) == "uu") {
            // A character no uuencoded line may hold, in the second line.
            at = bytes.find('\n', bytes.find('\n') + 1) + 10;
            bytes[at] = 'z';
        } else {
            at = bytes.find(Content('a').substr(1000, 32));
            ASSERT_NE(at, std::string::npos);
            at += 16;
        }
        if (std::string(f.name) != "uu") bytes[at] = char(bytes[at] ^ 0x5A);
        const fs::path out = dir / (std::string(f.name) + "-out");
        const Outcome o = RunReader(f, Write(std::string("damaged.") + f.ext, bytes), out);
        EXPECT_TRUE(NotAPass(o));
        if (f.threeEntries && f.goodAfterDamage) {
            EXPECT_TRUE(ReadFile(out / "b.txt") == Content('b'));
            EXPECT_TRUE(ReadFile(out / "c.txt") == Content('c'));
        }
    }
}

TEST_F(HostileSets, CutAtTenPoints) {
    for (const Format& f : Formats()) {
        SCOPED_TRACE(f.name);
        const std::string bytes = ReadFile(Base(f));
        // Cuts fall within the archive's own bytes: the zeros that pad a
        // tar file to its record size belong to no entry.
        const size_t used = bytes.find_last_not_of('\0') + 1;
        for (int k = 1; k <= 10; ++k) {
            const size_t cut = used * size_t(k) / 11;
            SCOPED_TRACE(cut);
            const fs::path out = dir / (std::string(f.name) + "-cut" + std::to_string(k));
            EXPECT_TRUE(NotAPass(RunReader(f, Write(std::string("cut.") + f.ext, bytes.substr(0, cut)), out)));
        }
    }
}

TEST_F(HostileSets, SelfExtractorWithNoArchiveInside) {
    // A program's start, and the archive it names begins at its end.
    std::string stub = "MZ";
    stub.resize(24 * 1024, '\0');
    for (const Format& f : Formats()) {
        if (!f.sfxType) continue;
        SCOPED_TRACE(f.name);
        const fs::path out = dir / (std::string(f.name) + "-sfx");
        EXPECT_TRUE(NotAPass(RunReader(f, Write("stub.exe", stub), out, f.sfxType)));
        EXPECT_TRUE(NothingWritten(out));
    }
}

TEST_F(HostileSets, OverlappingDataIsRefusedBeforeAnyByteIsWritten) {
    struct Case {
        const char* format;
        std::string bytes;
        const char* name;
    };
    std::vector<Case> cases;
    const std::vector<Format> formats = Formats();
    auto format = [&](const std::string& name) {
        return *std::find_if(formats.begin(), formats.end(), [&](const Format& f) { return name == f.name; });
    };
    {
        // ZOO: c.txt's entry points at b.txt's data (its CRC then fits
        // neither, which matters not: nothing may be written at all).
        std::string z = ReadFile(Base(format("zoo")));
        auto* p = reinterpret_cast<uint8_t*>(z.data());
        const uint32_t first = rtl::GetLE32(p + 24);
        const uint32_t second = rtl::GetLE32(p + first + 6);
        const uint32_t third = rtl::GetLE32(p + second + 6);
        rtl::PutLE32(p + third + 10, rtl::GetLE32(p + second + 10));
        cases.push_back({"zoo", z, "overlap.zoo"});
    }
    {
        // A cabinet whose three files cover one folder's bytes.
        RunOk({"python3", "-c",
               std::string(cabtest::kCabWriter) +
                   "x=open('a.txt','rb').read()\n"
                   "fs=[(n,len(x),0,0,d,t,0x20) for n in (b'a.txt',b'b.txt',b'c.txt')]\n"
                   "open('overlap.cab','wb').write(cab(fs,[[(x,None)]],0))\n"},
              src_);
        cases.push_back({"cab", ReadFile(src_ / "overlap.cab"), "overlap.cab"});
    }
    {
        // Zip: every central record points at the first local header.
        RunOk({"python3", "-c",
               "import zipfile,sys\n"
               "z=zipfile.ZipFile('overlap.zip','w')\n"
               "x=open('a.txt','rb').read()\n"
               "z.writestr('a.txt', x)\n"
               "z.close()\n"
               "b=bytearray(open('overlap.zip','rb').read())\n"
               "c=b.index(b'PK\\x01\\x02'); e=b.index(b'PK\\x05\\x06')\n"
               "central=bytes(b[c:e]); out=bytes(b[:c])\n"
               "recs=b''.join(central.replace(b'a.txt', n.encode()) for n in ('a.txt','b.txt','c.txt'))\n"
               "end=bytearray(b[e:]); end[8:10]=(3).to_bytes(2,'little'); end[10:12]=(3).to_bytes(2,'little')\n"
               "end[12:16]=len(recs).to_bytes(4,'little'); end[16:20]=len(out).to_bytes(4,'little')\n"
               "open('overlap.zip','wb').write(out+recs+bytes(end))\n"},
              src_);
        cases.push_back({"zip", ReadFile(src_ / "overlap.zip"), "overlap.zip"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const fs::path out = dir / (std::string(c.format) + "-overlap");
        const Outcome o = RunReader(format(c.format), Write(c.name, c.bytes), out);
        EXPECT_TRUE(NotAPass(o));
        EXPECT_NE(std::find(o.errors.begin(), o.errors.end(), 25115), o.errors.end())
            << ::testing::PrintToString(o.errors);
        EXPECT_TRUE(NothingWritten(out));
    }
}

TEST_F(HostileSets, LaterVolumeOpenedAlone) {
    const std::vector<Format> formats = Formats();
    auto format = [&](const std::string& name) {
        return *std::find_if(formats.begin(), formats.end(), [&](const Format& f) { return name == f.name; });
    };
    const fs::path sets = dir / "sets";
    fs::create_directories(sets);
    WriteFile(sets / "big.bin", testsupport::RandomBytes(150000, 9));
    RunOk({"zip", "-0", "-q", "-s", "64k", "split.zip", "big.bin"}, sets);
    RunOk({"arj", "a", "-m0", "-y", "-v50K", "vol.arj", "big.bin"}, sets);
    RunOk({"python3", (kSource / "ace/make_ace.py").string(), "vol.ace", "--volume-size", "60000", "big.bin=big.bin"},
          sets);
    RunOk({"python3", (kSource / "rar/make_rar.py").string(), (sets / "rar").string()}, sets);
    cabtest::MakeSet(sets, "a2.cab");
    // Each set's files as the whole set holds them.
    const std::map<std::string, std::string> big{{"big.bin", ReadFile(sets / "big.bin")}};
    std::string rarBig(70000, '\0');
    for (size_t i = 0; i < rarBig.size(); ++i) rarBig[i] = char((i * 13) & 0xFF);
    const std::map<std::string, std::string> rarFiles{{"big.bin", rarBig}, {"last.txt", "the end\n"}};
    std::string b;
    for (int i = 0; i < 120; ++i) b.push_back(char(i));
    const std::map<std::string, std::string> cabFiles{{"A.txt", std::string(100, 'a')}, {"dir/B.bin", b},
                                                      {"C.txt", std::string(30, 'c')}};
    struct Case {
        const char* format;
        fs::path later;
        const std::map<std::string, std::string>& files;
    };
    for (const Case& c : {Case{"zip", sets / "split.z01", big}, Case{"arj", sets / "vol.a01", big},
                          Case{"ace", sets / "vol.c00", big}, Case{"rar", sets / "rar" / "vol5.part2.rar", rarFiles},
                          Case{"rar", sets / "rar" / "vol4.r00", rarFiles}, Case{"cab", sets / "a2.cab", cabFiles}}) {
        SCOPED_TRACE(c.later.filename().string());
        ASSERT_TRUE(fs::exists(c.later));
        const fs::path out = dir / (c.later.filename().string() + "-out");
        const Outcome o = RunReader(format(c.format), Write(c.later.filename().string(), ReadFile(c.later)), out);
        EXPECT_TRUE(NotAPass(o));
        // With the whole set beside it: read from the first volume, or
        // refused; never a pass that left entries out.
        const fs::path whole = dir / (c.later.filename().string() + "-whole");
        const Outcome w = RunReader(format(c.format), c.later, whole);
        if (w.errors.empty()) {
            for (const auto& [name, bytes] : c.files) EXPECT_TRUE(ReadFile(whole / name) == bytes) << name;
        }
    }
}

TEST_F(HostileSets, NextCabinetNamingItself) {
    const fs::path set = dir / "self";
    fs::create_directories(set);
    cabtest::MakeSet(set, "a1.cab");
    const std::vector<Format> formats = Formats();
    const Format& cab =
        *std::find_if(formats.begin(), formats.end(), [](const Format& f) { return f.ext == std::string("cab"); });
    EXPECT_TRUE(NotAPass(RunReader(cab, set / "a1.cab", dir / "self-out")));
}

}  // namespace
