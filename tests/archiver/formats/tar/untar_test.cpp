// TUnTar: GNU tar archives of each format and python3 tarfile archives
// extracted byte for byte, sparse members written with their holes, long
// pax headers, links listed but never created, hostile headers
// failing with numbered errors, and names that try to leave the output
// folder.
#include "archiver/formats/tar/untar.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>
#include <utility>

#include "archiver/formats/tar/tar_header.h"
#include "tests/archiver/formats/lister/lister_fixtures.h"
#include "tests/archiver/formats/tar/tar_fixtures.h"
#include "tests/support/reader_run.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

using Run = testsupport::ReaderRun;

Run Extract(const fs::path& archive, const fs::path& out, bool test = false) {
    return testsupport::RunReader<TUnTar>(archive, out, {.test = test});
}

// A header block as a hostile or unusual writer makes it.
TTarBlock Header(const std::string& name, Int64 size, char type = '0', const char* magic = "ustar  ") {
    TTarBlock h{};
    std::memcpy(h.data(), name.data(), std::min<size_t>(name.size(), 100));
    std::memcpy(h.data() + 100, "0000644", 7);
    PutTarNumber(h.data() + 124, 12, size);
    PutTarNumber(h.data() + 136, 12, 1700000000);
    h[156] = uint8_t(type);
    std::memcpy(h.data() + 257, magic, 8);
    SetTarChecksum(h.data());
    return h;
}

std::string Block(const TTarBlock& h) { return std::string(reinterpret_cast<const char*>(h.data()), h.size()); }
std::string Data(const std::string& d) {
    std::string s = d;
    s.resize((d.size() + 511) / 512 * 512, '\0');
    return s;
}
std::string End() { return std::string(1024, '\0'); }

class UnTarFormats : public ::testing::TestWithParam<std::string> {};

TEST_P(UnTarFormats, ExtractsGnuTarArchivesByteForByte) {
    REQUIRE_PEER("tar");
    TempDir dir;
    const std::string format = GetParam();
    const auto archive = tartest::GnuTarArchive(dir.path(), format);
    const fs::path src = dir / ("src-" + format);
    const bool longPath = format == "gnu" || format == "pax";
    const auto r = Extract(archive, dir / "out");
    // The symlink leads inside: it is made as it was stored.
    EXPECT_TRUE(r.errors.empty());
    ASSERT_TRUE(fs::is_symlink(dir / "out" / "link.txt"));
    EXPECT_EQ(fs::read_symlink(dir / "out" / "link.txt"), "docs/hello.txt");
    const auto files = tartest::TreeFiles(longPath);
    EXPECT_EQ(r.count, int(files.size()) + 1);
    for (const auto& f : files) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(fs::exists(dir / "out" / f));
        EXPECT_EQ(ReadFile(dir / "out" / f), ReadFile(src / f));
    }
    EXPECT_TRUE(fs::is_directory(dir / "out" / "emptydir"));
    int passed = 0;
    for (const auto& [name, pass] : r.ends) passed += pass ? 1 : 0;
    EXPECT_EQ(passed, int(r.ends.size()));

    const auto tested = Extract(archive, dir / "unused", true);
    EXPECT_EQ(tested.count, int(files.size()) + 1);
    EXPECT_TRUE(tested.errors.empty());
    EXPECT_FALSE(fs::exists(dir / "unused" / "docs"));
}

INSTANTIATE_TEST_SUITE_P(Gnu, UnTarFormats, ::testing::Values("gnu", "ustar", "pax", "v7"));

class UnTarBsdFormats : public ::testing::TestWithParam<std::string> {};

TEST_P(UnTarBsdFormats, ExtractsBsdtarArchivesByteForByte) {
    REQUIRE_PEER("bsdtar");
    TempDir dir;
    const std::string format = GetParam();
    const auto archive = tartest::BsdTarArchive(dir.path(), format);
    const fs::path src = dir / ("src-bsd-" + format);
    const auto r = Extract(archive, dir / "out");
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(fs::read_symlink(dir / "out" / "link.txt"), "docs/hello.txt");
    const auto files = tartest::TreeFiles(format != "ustar");
    EXPECT_EQ(r.count, int(files.size()) + 1);
    for (const auto& f : files) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(fs::exists(dir / "out" / f));
        EXPECT_EQ(ReadFile(dir / "out" / f), ReadFile(src / f));
    }
    EXPECT_TRUE(fs::is_directory(dir / "out" / "emptydir"));
}

INSTANTIATE_TEST_SUITE_P(Bsd, UnTarBsdFormats, ::testing::Values("pax", "ustar", "gnutar"));

TEST(UnTar, VolumeLabelIsNoEntryAndAHardLinkIsMade) {
    REQUIRE_PEER("tar");
    TempDir dir;
    WriteFile(dir / "a.txt", "alpha\n");
    fs::create_hard_link(dir / "a.txt", dir / "b.txt");
    tartest::RunOk({"tar", "-V", "my label", "-cf", "v.tar", "a.txt", "b.txt"}, dir.path());
    const auto r = Extract(dir / "v.tar", dir / "out");
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(ReadFile(dir / "out" / "a.txt"), "alpha\n");
    EXPECT_TRUE(fs::equivalent(dir / "out" / "a.txt", dir / "out" / "b.txt"));
    EXPECT_FALSE(fs::exists(dir / "out" / "my label"));
}

TEST(UnTar, PythonPaxArchivesWithUtf8Names) {
    TempDir dir;
    tartest::PythonTar(dir.path(),
                       "import tarfile,io\n"
                       "t=tarfile.open('p.tar','w',format=tarfile.PAX_FORMAT)\n"
                       "for n,d in [('日本語/ファイル.txt',b'nihongo'),('ñandú.bin',bytes(range(256))*3),('x'*150+'/y',b'deep')]:\n"
                       "  i=tarfile.TarInfo(n); i.size=len(d); i.mtime=1600000000; t.addfile(i,io.BytesIO(d))\n"
                       "t.close()\n");
    const auto r = Extract(dir / "p.tar", dir / "out");
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(ReadFile(dir / "out" / "日本語" / "ファイル.txt"), "nihongo");
    std::string bytes;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 256; ++i) bytes += char(i);
    EXPECT_EQ(ReadFile(dir / "out" / "ñandú.bin"), bytes);
    EXPECT_EQ(ReadFile(dir / "out" / (std::string(150, 'x') + "/y")), "deep");
}

TEST(UnTar, OemNamesAndUstarPrefix) {
    TempDir dir;
    // 0x87 is "ç" in code page 850; the prefix field carries the folders.
    TTarBlock h = Header("name.txt", 3, '0', "ustar\0" "00");
    std::memcpy(h.data() + 345, "pre/fix", 7);
    SetTarChecksum(h.data());
    const std::string oem = "fa\x87" "a.txt";
    WriteFile(dir / "n.tar", Block(h) + Data("abc") + Block(Header(oem, 2)) + Data("de") + End());
    const auto r = Extract(dir / "n.tar", dir / "out");
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(ReadFile(dir / "out" / "pre" / "fix" / "name.txt"), "abc");
    EXPECT_EQ(ReadFile(dir / "out" / "faça.txt"), "de");
}

// A sparse header whose map does not cover its stored bytes (here: no map
// at all) is refused before anything is written; the next entry is not.
TEST(UnTar, SparseEntriesWhoseMapDoesNotAddUpAreRefused) {
    TempDir dir;
    WriteFile(dir / "s.tar", Block(Header("sparse.bin", 512, 'S')) + Data(std::string(512, 'x')) +
                                 Block(Header("plain.txt", 2)) + Data("ok") + End());
    const auto r = Extract(dir / "s.tar", dir / "out");
    EXPECT_EQ(r.errors, std::vector<int>{25116});
    EXPECT_FALSE(fs::exists(dir / "out" / "sparse.bin"));
    EXPECT_EQ(ReadFile(dir / "out" / "plain.txt"), "ok");
}

// Damage: each case fails with a numbered error, allocates nothing large and
// keeps what came before it.
TEST(UnTar, DamagedArchivesFailCleanly) {
    const std::string good = Block(Header("first.txt", 5)) + Data("first");
    TTarBlock badSum = Header("bad.txt", 3);
    badSum[0] ^= 1;
    TTarBlock paxLong = Header("././@PaxHeader", 30, 'x');
    const std::string paxData = "99999 path=zzz\n";
    TTarBlock hugeL = Header("././@LongLink", Int64(2) << 30, 'L');
    std::string loop;
    for (int i = 0; i < 50; ++i) loop += Block(Header("././@LongLink", 4, 'L')) + Data("abc");
    struct Case {
        const char* what;
        std::string tail;
    } cases[] = {
        {"checksum mismatch", Block(badSum) + Data("bad")},
        {"size past the file", Block(Header("big.txt", 1 << 20)) + Data("short")},
        {"pax record length past its header", Block(paxLong) + Data(paxData) + Block(Header("p.txt", 1)) + Data("p")},
        {"long name of 2 GiB", Block(hugeL) + Data("x")},
        {"long names without an entry", loop},
        {"truncated data", Block(Header("cut.txt", 2000)) + std::string(700, 'c')},
        {"truncated header", std::string(300, 'h')},
        {"base-256 negative size", [] {
             TTarBlock h = Header("neg.txt", 0);
             std::memset(h.data() + 124, 0xFF, 12);
             SetTarChecksum(h.data());
             return Block(h);
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "d.tar", good + c.tail);
        const auto r = Extract(dir / "d.tar", dir / "out");
        EXPECT_EQ(r.errors, std::vector<int>{25114});
        EXPECT_EQ(r.count, 1);
        EXPECT_EQ(ReadFile(dir / "out" / "first.txt"), "first");
        std::vector<std::string> made;
        for (const auto& e : fs::recursive_directory_iterator(dir / "out")) made.push_back(e.path().filename());
        EXPECT_EQ(made, std::vector<std::string>{"first.txt"});
    }
}

// Names that lead out of the output folder, as tar names: refused or kept
// inside; links never give a way out.
TEST(UnTar, TraversalNamesStayInside) {
    TempDir dir;
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    std::string tar;
    const std::vector<std::string> names{"../escape.txt", "a/../../escape2.txt", "/abs/x.txt",
                                         (dir / "outside" / "abs.txt").string(), "./dot/ok.txt", "..\\win.txt"};
    for (const auto& n : names) tar += Block(Header(n, 4)) + Data("evil");
    // A symlink to the outside, then a file through it; a hard link to a
    // file outside.
    TTarBlock sl = Header("lnk", 0, '2');
    std::memcpy(sl.data() + 157, outside.c_str(), outside.string().size());
    SetTarChecksum(sl.data());
    TTarBlock hl = Header("hard", 0, '1');
    const std::string target = (outside / "victim.txt").string();
    std::memcpy(hl.data() + 157, target.data(), target.size());
    SetTarChecksum(hl.data());
    WriteFile(outside / "victim.txt", "victim");
    tar += Block(sl) + Block(Header("lnk/through.txt", 4)) + Data("evil") + Block(hl) + End();
    WriteFile(dir / "t.tar", tar);
    const auto r = Extract(dir / "t.tar", dir / "out");
    EXPECT_EQ(ReadFile(outside / "victim.txt"), "victim");
    std::vector<std::string> inOutside;
    for (const auto& e : fs::recursive_directory_iterator(outside)) inOutside.push_back(e.path().filename());
    EXPECT_EQ(inOutside, std::vector<std::string>{"victim.txt"});
    EXPECT_FALSE(fs::exists(dir / "escape.txt"));
    EXPECT_FALSE(fs::exists(dir / "escape2.txt"));
    EXPECT_FALSE(fs::exists(dir / "win.txt"));
    EXPECT_EQ(ReadFile(dir / "out" / "dot" / "ok.txt"), "evil");
    EXPECT_FALSE(fs::is_symlink(dir / "out" / "lnk"));
    EXPECT_FALSE(fs::exists(dir / "out" / "hard"));
    for (const auto& e : fs::recursive_directory_iterator(dir / "out")) EXPECT_FALSE(e.is_symlink()) << e.path();
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), 25328), 2);
}

}  // namespace

namespace {

// What GNU tar writes beyond plain members: sparse files in the old GNU
// format and in pax formats 0.0, 0.1 and 1.0, written back with their holes
// and listed with their real size; and a pax header far longer than any
// one attribute buffer (long comments), read record by record.
bool PassedEntry(const Run& r, const std::string& file) {
    for (const auto& [name, pass] : r.ends)
        if (fs::path(name).filename() == file) return pass;
    return false;
}

// A file of 3 MiB with six data runs and holes around them (the last part
// a hole too), as GNU tar's -S finds it: more runs than an old GNU header
// holds, so its map goes on in an extension block.
const std::vector<std::pair<size_t, size_t>> kRuns{{200000, 40000}, {600000, 3000},  {900000, 5000},
                                                   {1200000, 7000}, {1500000, 9000}, {2000000, 100}};

std::string SparseContent() {
    std::string s(3 << 20, '\0');
    for (const auto& [at, len] : kRuns)
        for (size_t i = 0; i < len; ++i) s[at + i] = char('a' + (at / 1000 + i) % 26);
    return s;
}

class UnTarSparse : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(UnTarSparse, WritesTheFileWithItsHoles) {
    REQUIRE_PEER("tar");
    TempDir dir;
    const std::string content = SparseContent();
    fs::create_directories(dir / "src");
    {
        // Written with holes, so tar sees them.
        FILE* f = std::fopen((dir / "src" / "sparse.bin").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (const auto& [at, len] : kRuns) {
            std::fseek(f, long(at), SEEK_SET);
            std::fwrite(content.data() + at, 1, len, f);
        }
        std::fclose(f);
        fs::resize_file(dir / "src" / "sparse.bin", content.size());
    }
    WriteFile(dir / "src" / "plain.txt", "plain\n");
    std::vector<std::string> argv{"tar", "-S"};
    argv.insert(argv.end(), GetParam().begin(), GetParam().end());
    argv.insert(argv.end(), {"-cf", (dir / "s.tar").string(), "sparse.bin", "plain.txt"});
    const auto made = testsupport::Run(argv, dir / "src");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // The archive holds far less than the file: the holes are not stored.
    ASSERT_LT(fs::file_size(dir / "s.tar"), 200000u);
    // The peer restores the file first.
    fs::create_directories(dir / "peer");
    ASSERT_EQ(testsupport::Run({"tar", "-xf", (dir / "s.tar").string()}, dir / "peer").exitCode, 0);
    ASSERT_TRUE(ReadFile(dir / "peer" / "sparse.bin") == content);

    const auto r = Extract(dir / "s.tar", dir / "out");
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.count, 2);
    EXPECT_TRUE(PassedEntry(r, "sparse.bin"));
    ASSERT_TRUE(fs::exists(dir / "out" / "sparse.bin"));
    EXPECT_EQ(fs::file_size(dir / "out" / "sparse.bin"), content.size());
    EXPECT_TRUE(ReadFile(dir / "out" / "sparse.bin") == content);
    EXPECT_EQ(ReadFile(dir / "out" / "plain.txt"), "plain\n");
    // Holes stay holes: far fewer blocks than the file's length needs.
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out" / "sparse.bin").c_str(), &st), 0);
    EXPECT_LT(int64_t(st.st_blocks) * 512, int64_t(content.size()) / 2);

    const auto tested = Extract(dir / "s.tar", dir / "unused", /*test=*/true);
    EXPECT_TRUE(tested.errors.empty());
    EXPECT_TRUE(PassedEntry(tested, "sparse.bin"));

    const auto l = listertest::List(dir / "s.tar");
    EXPECT_TRUE(l.errors.empty());
    ASSERT_EQ(l.entries.size(), 2u);
    EXPECT_EQ(l.entries[0].name, "sparse.bin");
    EXPECT_EQ(l.entries[0].unpacked, int64_t(content.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, UnTarSparse,
    ::testing::Values(std::vector<std::string>{"--format=gnu"},
                      std::vector<std::string>{"--format=pax", "--sparse-version=0.0"},
                      std::vector<std::string>{"--format=pax", "--sparse-version=0.1"},
                      std::vector<std::string>{"--format=pax", "--sparse-version=1.0"}));

// A pax header of about 1.2 MB (ten long comments) in front of a member:
// GNU tar writes and reads it; its records are stepped over, not held.
TEST(UnTarPax, HeaderLongerThanAnyBufferIsRead) {
    REQUIRE_PEER("tar");
    TempDir dir;
    fs::create_directories(dir / "src");
    WriteFile(dir / "src" / "a.txt", "after the long header\n");
    std::vector<std::string> argv{"tar", "--format=pax"};
    for (int i = 0; i < 10; ++i)
        argv.push_back("--pax-option=comment" + std::to_string(i) + "=" + std::string(120000, char('a' + i)));
    argv.insert(argv.end(), {"-cf", (dir / "p.tar").string(), "a.txt"});
    const auto made = testsupport::Run(argv, dir / "src");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ASSERT_GT(fs::file_size(dir / "p.tar"), 1200000u);
    const auto listed = testsupport::Run({"tar", "-tf", (dir / "p.tar").string()});
    ASSERT_EQ(listed.exitCode, 0);
    ASSERT_EQ(listed.output, "a.txt\n");
    const auto r = Extract(dir / "p.tar", dir / "out");
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(ReadFile(dir / "out" / "a.txt"), "after the long header\n");
    const auto l = listertest::List(dir / "p.tar");
    EXPECT_TRUE(l.errors.empty());
    ASSERT_EQ(l.entries.size(), 1u);
    EXPECT_EQ(l.entries[0].name, "a.txt");
}

}  // namespace

namespace {

// A sparse header claiming a file of 2^62 bytes behind no data: a test
// skips the hole at no cost; an extraction either makes the file as a hole
// (where the file system allows that length) or fails that entry cleanly,
// and goes on with the next one.
TEST(UnTar, SparseClaimOfAHugeFileIsBounded) {
    TempDir dir;
    TTarBlock h = Header("huge.bin", 0, 'S');
    const Int64 huge = Int64(1) << 62;
    PutTarNumber(h.data() + 386, 12, huge);  // one segment: at the end, empty
    PutTarNumber(h.data() + 398, 12, 0);
    PutTarNumber(h.data() + 483, 12, huge);
    SetTarChecksum(h.data());
    WriteFile(dir / "h.tar", Block(h) + Block(Header("after.txt", 2)) + Data("ok") + End());
    const auto tested = Extract(dir / "h.tar", dir / "unused", /*test=*/true);
    EXPECT_TRUE(tested.errors.empty());
    EXPECT_TRUE(PassedEntry(tested, "huge.bin"));
    const auto r = Extract(dir / "h.tar", dir / "out");
    if (PassedEntry(r, "huge.bin")) {
        EXPECT_EQ(Int64(fs::file_size(dir / "out" / "huge.bin")), huge);
    }
    EXPECT_EQ(ReadFile(dir / "out" / "after.txt"), "ok");
}

}  // namespace
