// A writer never takes the archive it writes as a source: an archive inside
// the folder being added, updated with recursion, holds no copy of itself,
// under whatever spelling the archive and the folder are named ("./", a
// linked folder), nor its temporary output made in that folder, while a
// different file of the same name in a subfolder is still added. The peers list what every writer wrote (unzip, lhasa, tar,
// cabextract; our own parser for BH). Moving the folder keeps the archive;
// the file scan's identity skip; the gzip writer never takes a file it wrote
// in the same run as a source.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/scan/file_scan.h"
#include "archiver/formats/bh/bh_header.h"
#include "archiver/formats/bh/bh_writer.h"
#include "archiver/formats/cab/make_cab.h"
#include "archiver/formats/gzip/gzip_writer.h"
#include "archiver/formats/lha/lha_writer.h"
#include "archiver/formats/tar/tar_writer.h"
#include "archiver/formats/zip/zip_writer.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

using Listing = std::map<std::string, int64_t>;  // stored name ('/') -> size

std::string Slashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// Every line of `argv`'s output that matches `re` gives (size, name) from
// the groups `sizeAt` and `nameAt`.
Listing PeerList(const std::vector<std::string>& argv, const std::string& re, size_t sizeAt, size_t nameAt) {
    const auto r = testsupport::Run(argv);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    Listing out;
    const std::regex line(re);
    std::istringstream in(r.output);
    std::string text;
    while (std::getline(in, text)) {
        std::smatch m;
        if (std::regex_match(text, m, line)) out[Slashes(m[nameAt].str())] = std::stoll(m[sizeAt].str());
    }
    return out;
}

Listing UnzipList(const fs::path& a) {
    return PeerList({"unzip", "-l", a.string()}, R"(^\s*(\d+)\s+\d+-\d+-\d+\s+\d+:\d+\s+(.+)$)", 1, 2);
}
Listing LhasaList(const fs::path& a) {
    return PeerList({"lhasa", "-l", a.string()}, R"(^.*?\s(\d+)\s+\S+\s+[A-Z][a-z]{2}\s+\d+\s+[\d:]+\s+(.+)$)", 1, 2);
}
Listing TarList(const fs::path& a) {
    return PeerList({"tar", "tvf", a.string()}, R"(^\S+\s+\S+\s+(\d+)\s+\d{4}-\d{2}-\d{2}\s+[\d:]+\s+(.+)$)", 1, 2);
}
Listing CabList(const fs::path& a) {
    return PeerList({"cabextract", "-l", a.string()}, R"(^\s*(\d+) \| [\d.]+ [\d:]+ \| (.+)$)", 1, 2);
}
// BH has no peer on this system: our own header parser walks it.
Listing BhList(const fs::path& a) {
    const std::string b = ReadFile(a);
    const TReadAt readAt = [&b](Int64 pos, void* buf, Int64 count) -> Int64 {
        if (pos < 0 || pos >= Int64(b.size())) return 0;
        const Int64 n = std::min<Int64>(count, Int64(b.size()) - pos);
        std::memcpy(buf, b.data() + pos, size_t(n));
        return n;
    };
    Listing out;
    Int64 pos = 0;
    TBhHeader h;
    while (ParseBhHeader(readAt, pos, Int64(b.size()), h) == TBhParse::kOk) {
        out[Slashes(h.Name)] = h.UnpackedSize();
        pos = h.Next;
    }
    EXPECT_EQ(pos, Int64(b.size()));
    return out;
}

struct Writer {
    const char* label;
    const char* archiveName;
    std::vector<const char*> peers;
    std::function<std::unique_ptr<TCompBase>()> make;
    std::function<Listing(const fs::path&)> list;
};

const std::vector<Writer>& Writers() {
    static const std::vector<Writer> writers = {
        {"zip", "a.zip", {"unzip"}, [] { return std::make_unique<TZip>(); }, UnzipList},
        {"lha", "a.lzh", {"lhasa"}, [] { return std::make_unique<TLha>(); }, LhasaList},
        {"bh", "a.bh", {}, [] { return std::make_unique<TBlakHole>(); }, BhList},
        {"tar", "a.tar", {"tar"}, [] { return std::make_unique<TTar>(); }, TarList},
        {"tar.gz", "a.tar.gz", {"tar", "gzip"},
         [] {
             auto t = std::make_unique<TTar>();
             t->SetCompressMethod(TCompressMethod::cmTarGzip);
             return t;
         },
         TarList},
        {"cab", "a.cab", {"cabextract"}, [] { return std::make_unique<TMakeCab>(); }, CabList},
    };
    return writers;
}

// How the archive and the folder to add are named in the update run.
struct Spelling {
    const char* label;
    std::string archiveIn;  // folder of the archive, under the test folder
    std::string addFolder;  // the folder the FileSpec line names
    std::string storedTop;  // the folder name the stored names start with
    bool tempInFolder = false;  // the temporary output made in the folder added
};

const std::vector<Spelling>& Spellings() {
    static const std::vector<Spelling> s = {
        {"plain", "dir", "dir", "dir"},
        {"dot in the archive name", "dir/.", "dir", "dir"},
        {"dot in the folder", "dir", "./dir", "dir"},
        {"linked folder added", "dir", "link", "link"},
        {"archive named through the linked folder", "link", "dir", "dir"},
        {"parent steps", "dir/sub/..", "dir/sub/../../dir", "dir"},
        {"temporary output in the folder", "dir", "dir", "dir", true},
    };
    return s;
}

class WriterSelfSource : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tmp / "dir";
        fs::create_directories(dir / "sub");
        fs::create_directories(tmp / "temp");
        fs::create_directory_symlink("dir", tmp / "link");
    }
    void Put(const fs::path& p, const std::string& content) {
        WriteFile(p, content);
        struct utimbuf t {1600000000, 1600000000};
        ::utime(p.c_str(), &t);
    }
    void Prepare(TCompBase& z) {
        z.SetTempDir((tmp / "temp").string());
        z.OnError = [this](rtl::TObject*, const std::string&, const std::string&, const std::string&, int code) {
            codes.push_back(code);
        };
        z.OnReplaceFile = [](rtl::TObject*, String&, const String&, rtl::TDateTime, rtl::TDateTime, Int64, Int64,
                             Integer, Integer, bool& replace) { replace = true; };
        z.OnRenameDupeFile = [](rtl::TObject*, const String&, String&, bool& rename) { rename = false; };
        z.OnFileScanStatus = [this](rtl::TObject*, const String& name, Integer count, Int64, Int64 total, Int64) {
            found.push_back(name);
            foundCount = count;
            foundBytes = total;
        };
    }
    // The tree: dir/a.txt, dir/sub/b.txt and, in dir/sub, a different file
    // with the archive's name; the archive, made of dir/a.txt alone, in dir.
    void MakeTree(const Writer& w) {
        Put(dir / "a.txt", testsupport::WordText(3000, 1));
        Put(dir / "sub" / "b.txt", testsupport::WordText(1700, 2));
        Put(dir / "sub" / w.archiveName, "not the archive, only its name\n");
        auto z = w.make();
        Prepare(*z);
        z->SetArchiveFile((dir / w.archiveName).string());
        z->Switch = TSwitch::swAdd;
        z->FileSpec.Add((dir / "a.txt").string());
        ASSERT_EQ(z->Compress(), 1);
        ASSERT_TRUE(fs::exists(dir / w.archiveName));
        codes.clear();
        found.clear();
    }
    Integer Update(const Writer& w, const Spelling& s, TSwitch sw) {
        auto z = w.make();
        Prepare(*z);
        if (s.tempInFolder) z->SetTempDir(dir.string());
        z->SetArchiveFile((tmp / s.archiveIn / w.archiveName).string());
        z->Switch = sw;
        z->RecurseDirs = true;
        z->FileSpec.Add((tmp / s.addFolder / "*").string());
        // The total the run works to, as it stands once writing begins.
        TCompBase* writer = z.get();
        z->OnBegin = [this, writer](rtl::TObject*, const String&, Integer, bool&) { bytesTotal = writer->BytesTotal; };
        return z->Compress();
    }
    // What the update must hold of the folder: its three files under
    // `top`, and no entry of the archive's own name outside "sub".
    void ExpectFolderOnly(const Writer& w, const Listing& l, const std::string& top) {
        for (const auto& [name, size] : l) {
            const fs::path p(name);
            if (p.filename() == w.archiveName) {
                EXPECT_EQ(name, top + "/sub/" + w.archiveName);
            }
        }
        const std::map<std::string, fs::path> files = {{top + "/a.txt", dir / "a.txt"},
                                                        {top + "/sub/b.txt", dir / "sub" / "b.txt"},
                                                        {top + "/sub/" + w.archiveName, dir / "sub" / w.archiveName}};
        for (const auto& [name, path] : files) {
            SCOPED_TRACE(name);
            ASSERT_EQ(l.count(name), 1u);
            EXPECT_EQ(l.at(name), int64_t(fs::file_size(path)));
        }
    }
    int64_t SourceBytes(const Writer& w) const {
        return int64_t(fs::file_size(dir / "a.txt") + fs::file_size(dir / "sub" / "b.txt") +
                       fs::file_size(dir / "sub" / w.archiveName));
    }

    TempDir tmp;
    fs::path dir;
    std::vector<int> codes;
    std::vector<std::string> found;
    Integer foundCount = 0;
    Int64 foundBytes = 0;
    Int64 bytesTotal = 0;
};

}  // namespace

TEST_F(WriterSelfSource, UpdateWithTheFolderLeavesTheArchiveOut) {
    for (const Writer& w : Writers()) {
        for (const char* peer : w.peers) REQUIRE_PEER(peer);
        for (const Spelling& s : Spellings()) {
            SCOPED_TRACE(std::string(w.label) + ", " + s.label);
            fs::remove_all(dir);
            fs::create_directories(dir / "sub");
            MakeTree(w);
            ASSERT_EQ(Update(w, s, TSwitch::swAdd), 3);
            EXPECT_TRUE(codes.empty());
            // Neither found nor counted: three files, their bytes only.
            EXPECT_EQ(foundCount, 3);
            EXPECT_EQ(found.size(), 3u);
            EXPECT_EQ(foundBytes, SourceBytes(w));
            EXPECT_EQ(bytesTotal, SourceBytes(w));
            for (const std::string& f : found) {
                struct stat a {}, b {};
                ASSERT_EQ(::stat(f.c_str(), &a), 0) << f;
                ASSERT_EQ(::stat((dir / w.archiveName).c_str(), &b), 0);
                EXPECT_FALSE(a.st_dev == b.st_dev && a.st_ino == b.st_ino) << f;
            }
            const Listing l = w.list(dir / w.archiveName);
            ExpectFolderOnly(w, l, s.storedTop);
            // The tar.gz is made anew each run; the others keep the entry
            // of the first run.
            const bool remade = std::string(w.label) == "tar.gz";
            EXPECT_EQ(l.size(), remade ? 3u : 4u);
            if (!remade) {
                ASSERT_EQ(l.count("a.txt"), 1u);
                EXPECT_EQ(l.at("a.txt"), int64_t(fs::file_size(dir / "a.txt")));
            }
        }
    }
}

TEST_F(WriterSelfSource, MovingTheFolderKeepsTheArchive) {
    // Were the archive its own source, the move would delete the archive it
    // had just written.
    for (const Writer& w : Writers()) {
        for (const char* peer : w.peers) REQUIRE_PEER(peer);
        SCOPED_TRACE(w.label);
        fs::remove_all(dir);
        fs::create_directories(dir / "sub");
        MakeTree(w);
        const int64_t sub = int64_t(fs::file_size(dir / "sub" / w.archiveName));
        EXPECT_EQ(Update(w, Spellings()[0], TSwitch::swMove), 3);
        EXPECT_TRUE(codes.empty());
        ASSERT_TRUE(fs::exists(dir / w.archiveName));
        EXPECT_FALSE(fs::exists(dir / "a.txt"));
        EXPECT_FALSE(fs::exists(dir / "sub" / "b.txt"));
        EXPECT_FALSE(fs::exists(dir / "sub" / w.archiveName));
        const Listing l = w.list(dir / w.archiveName);
        EXPECT_EQ(l.count("dir/a.txt"), 1u);
        EXPECT_EQ(l.count("dir/sub/b.txt"), 1u);
        ASSERT_EQ(l.count(std::string("dir/sub/") + w.archiveName), 1u);
        EXPECT_EQ(l.at(std::string("dir/sub/") + w.archiveName), sub);
        EXPECT_EQ(l.count(std::string("dir/") + w.archiveName), 0u);
    }
}

TEST(FileScanSkip, SkippedFilesAreNeitherOfferedNorCounted) {
    TempDir tmp;
    fs::create_directories(tmp / "d" / "sub");
    WriteFile(tmp / "d" / "keep.txt", "12345");
    WriteFile(tmp / "d" / "own.bin", std::string(1000, 'x'));
    WriteFile(tmp / "d" / "sub" / "own.bin", "678");
    fs::create_symlink("../own.bin", tmp / "d" / "sub" / "alias.bin");
    for (const bool list : {true, false}) {
        SCOPED_TRACE(list);
        TkqvFileScan scan;
        scan.UpdateList = list;
        scan.RecurseDirs = true;
        scan.SetRootDir((tmp / "d").string());
        scan.SetFileMask("*");
        scan.SkipFile((tmp / "d" / "sub" / ".." / "own.bin").string());
        scan.SkipFile((tmp / "d" / "absent.bin").string());
        EXPECT_EQ(scan.SkipFiles.size(), 1u);
        scan.Scan();
        // keep.txt and sub/own.bin; the link reaches the skipped file.
        EXPECT_EQ(scan.FilesCount(), 2);
        EXPECT_EQ(scan.FilesSize(), 8);
        if (list) {
            std::set<std::string> names;
            for (Integer i = 0; i < scan.FilesList().Count(); ++i)
                if (!scan.FilesList().Items(i).FileName.empty())
                    names.insert(scan.FilesList().Items(i).Path + scan.FilesList().Items(i).FileName);
            EXPECT_EQ(names, (std::set<std::string>{(tmp / "d" / "keep.txt").string(),
                                                    (tmp / "d" / "sub" / "own.bin").string()}));
        }
    }
}

TEST(GZipSelfSource, AFileTheRunWroteIsNoSource) {
    REQUIRE_PEER("gzip");
    TempDir tmp;
    const fs::path d = tmp / "d";
    fs::create_directories(d);
    const std::string data = testsupport::WordText(5000, 7);
    WriteFile(d / "a.bin", data);
    WriteFile(d / "a.gz", "an old file of the target's name");
    WriteFile(d / "foo.zip", testsupport::RandomBytes(2000, 5));
    TGZip z;
    std::vector<Integer> errors;
    z.OnError = [&](rtl::TObject*, const String&, const String&, const String&, Integer code) {
        errors.push_back(code);
    };
    z.DeleteOptions = TDeleteOptions::doFinal;
    z.SetArchiveFile((d / "a.gz").string());
    // Walked in this order: a.bin's member replaces a.gz before a.gz's
    // turn comes; a.gz, listed before, is then the run's own output.
    z.FileSpec.Add("|" + (d / "a.bin").string());
    z.FileSpec.Add("<" + (d / "a.gz").string());
    z.FileSpec.Add(">" + (d / "foo.zip").string());
    std::vector<std::string> begun;
    z.OnBegin = [&](rtl::TObject*, const String& name, Integer, bool&) { begun.push_back(name); };
    EXPECT_EQ(z.Compress(), 2);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(begun, (std::vector<std::string>{(d / "a.bin").string(), (d / "foo.zip").string()}));
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(d)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"a.bin", "a.gz", "foo.zip", "foo.gz"}));
    const auto r = testsupport::Run({"gzip", "-dc", (d / "a.gz").string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.output == data);
}
