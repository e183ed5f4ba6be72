// TTar: new archives read by GNU tar and python3 tarfile byte for byte (long
// names, an empty folder, non-ASCII names), the block layout of a 1-byte
// file and the trailer, owner names cut to 32 bytes, base-256 sizes read by
// GNU tar, updates that keep the other entries byte for byte (also a
// long-named entry of a GNU-made archive), and .tar.gz output.
#include "archiver/formats/tar/tar_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <map>

#include "archiver/formats/tar/tar_header.h"
#include "tests/archiver/formats/tar/tar_fixtures.h"
#include "tests/support/writer_fixture.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Name -> the entry's bytes (its headers and padded data), through our parser.
std::map<std::string, std::string> Layout(const fs::path& archive) {
    const std::string b = ReadFile(archive);
    std::map<std::string, std::string> out;
    const TReadAt readAt = testsupport::BytesReadAt(b);
    Int64 pos = 0;
    TTarEntry e;
    // The walk ends at the first result other than kOk, so the end of the archive and a damaged
    // header look the same here: the map just holds fewer names. Tests therefore check count() or
    // the peers' view as well.
    while (ParseTarEntry(readAt, pos, Int64(b.size()), e) == TTarParse::kOk) {
        // From Offset to Next, a long-named entry's slice starts at its 'L' header, not at its
        // own. If two entries share a name, the later one wins.
        out[TarNameToUtf8(e, false, 850)] = b.substr(size_t(e.Offset), size_t(e.Next - e.Offset));
        pos = e.Next;
    }
    return out;
}

// Fixture for driving TTar against real archives: a test fills `src` with Put, runs a switch
// through Go, then checks the result with Layout for exact bytes and PeersAccept for what other
// tools make of it.
class TarWriterTest : public testsupport::WriterFixture<TTar> {
protected:
    std::string ArchiveName() const override { return "a.tar"; }
    void SetUp() override {
        // TZ is set before the base set-up, so times handled there and in the test body are
        // already in UTC.
        tartest::FixZone();
        WriterFixture::SetUp();
    }
    // GNU tar lists and extracts the archive; every named file equals the
    // file of that name under `base`.
    void PeersAccept(const std::vector<std::string>& files, const std::string& archive = {}, fs::path base = {}) {
        // An empty `base` means `src`, which fits archives whose names are relative to it. Names
        // stored with a leading "src/" need the parent folder as base instead.
        if (base.empty()) base = src;
        const std::string a = archive.empty() ? arc : archive;
        REQUIRE_PEER("tar");
        const auto t = testsupport::Run({"tar", "-tvf", a});
        EXPECT_EQ(t.exitCode, 0) << t.output;
        const fs::path out = dir.path() / "peer";
        // One test may call this several times. Without the clean-up, a file extracted earlier
        // would still satisfy the exists check after the archive had lost it.
        fs::remove_all(out);
        fs::create_directories(out);
        const auto x = testsupport::Run({"tar", "-xf", a}, out);
        EXPECT_EQ(x.exitCode, 0) << x.output;
        for (const auto& f : files) {
            SCOPED_TRACE(f);
            // A failed ASSERT leaves this helper, not the calling test: the remaining files and
            // the bsdtar pass are skipped, and the test goes on.
            ASSERT_TRUE(fs::exists(out / f));
            EXPECT_EQ(ReadFile(out / f), ReadFile(base / f));
        }
        // bsdtar reads the same archive.
        REQUIRE_PEER("bsdtar");
        const auto bt = testsupport::Run({"bsdtar", "-tvf", a});
        EXPECT_EQ(bt.exitCode, 0) << bt.output;
        const fs::path bout = dir.path() / "bsdpeer";
        fs::remove_all(bout);
        fs::create_directories(bout);
        const auto bx = testsupport::Run({"bsdtar", "-xf", a}, bout);
        EXPECT_EQ(bx.exitCode, 0) << bx.output;
        for (const auto& f : files) {
            SCOPED_TRACE("bsdtar " + f);
            ASSERT_TRUE(fs::exists(bout / f));
            EXPECT_EQ(ReadFile(bout / f), ReadFile(base / f));
        }
    }
};

TEST_F(TarWriterTest, NewArchiveIsReadByGnuTarAndPython) {
    // 120 + 1 + 64 = 185 bytes, well over the 100-byte name field of a tar header.
    const std::string longName = std::string(120, 'l') + "/" + std::string(60, 'n') + ".txt";
    Put("a.txt", "alpha\n");
    Put("docs/ação.txt", "não ascii\n");
    Put(longName, "long\n");
    Put("big.bin", testsupport::RandomBytes(70000, 3));
    fs::create_directories(src / "empty");
    TTar z;
    Prepare(z);
    z.StoreEmptySubDirs = true;
    // Five is the four files plus the empty folder. "docs" and the long-named folder hold files,
    // so they get no entry of their own, as the expected list below shows.
    EXPECT_EQ(Go(z, TSwitch::swAdd, {(src / "*").string()}), 5);
    EXPECT_TRUE(codes.empty());
    // 10240 is 20 blocks of 512 bytes, GNU tar's default record size.
    EXPECT_EQ(fs::file_size(arc) % 10240, 0u);
    // Stored relative to the folder the mask names ("src/...").
    PeersAccept({"src/a.txt", "src/docs/ação.txt", "src/" + longName, "src/big.bin"}, {}, dir.path());
    // Relies on PeersAccept leaving its "peer" folder in place after the comparison.
    EXPECT_TRUE(fs::is_directory(dir.path() / "peer" / "src" / "empty"));
    std::vector<std::pair<std::string, int64_t>> names;
    for (const auto& e : tartest::PythonList(arc)) names.emplace_back(e.name, e.size);
    // Sorted so the check doesn't depend on storage order; `expected` is written in the same byte
    // order. Its 11 for ação.txt counts UTF-8 bytes, the ã taking two.
    std::sort(names.begin(), names.end());
    const std::vector<std::pair<std::string, int64_t>> expected{
        {"src/a.txt", 6}, {"src/big.bin", 70000}, {"src/docs/ação.txt", 11}, {"src/empty/", 0}, {"src/" + longName, 5}};
    EXPECT_EQ(names, expected);
}

TEST_F(TarWriterTest, OneByteFileTakesTwoBlocksThenTheTrailer) {
    Put("one", "1");
    TTar z;
    Prepare(z);
    z.UnixUName = std::string(40, 'u');
    EXPECT_EQ(Go(z, TSwitch::swAdd, {(src / "one").string()}), 1);
    EXPECT_EQ(z.UnixUName, std::string(32, 'u'));
    const std::string b = ReadFile(arc);
    // 512 bytes of header and 512 of padded data, then zeros up to one full record.
    ASSERT_EQ(b.size(), 10240u);
    EXPECT_TRUE(TarChecksumOk(reinterpret_cast<const uint8_t*>(b.data())));
    // The owner field covers bytes 265 to 296. With 32 characters it is full and has no closing
    // NUL, so the next byte already belongs to the group name.
    EXPECT_EQ(b.substr(265, 32), std::string(32, 'u'));
    EXPECT_EQ(b[297], 'r');  // gname follows at once
    // The length is given because the literal holds a NUL; without it the string would stop after
    // seven bytes.
    EXPECT_EQ(b.substr(257, 8), std::string("ustar  \0", 8));
    EXPECT_EQ(b[512], '1');
    // Covers the 511 padding bytes of the data block and the whole trailer in one search.
    EXPECT_EQ(b.find_first_not_of('\0', 513), std::string::npos);
    const auto l = Layout(arc);
    ASSERT_EQ(l.count("one"), 1u);
    EXPECT_EQ(l.at("one").size(), 1024u);
    PeersAccept({"one"});
}

TEST_F(TarWriterTest, Base256SizesAreReadByGnuTar) {
    REQUIRE_PEER("tar");
    // The header as the writer fills it for a source of 8 GiB and more; the
    // data is a hole in the file.
    const Int64 size = (Int64(8) << 30) + 7;
    TTarBlock h{};
    std::memcpy(h.data(), "big", 3);
    // Seven digits are copied into an eight-byte field; the zeroed block supplies the closing NUL.
    std::memcpy(h.data() + 100, "0100444", 7);
    PutTarNumber(h.data() + 124, 12, size);
    PutTarNumber(h.data() + 136, 12, 1600000000);
    h[156] = '0';
    std::memcpy(h.data() + 257, "ustar  ", 8);
    // The checksum covers the other header fields, so it has to be set after they are filled.
    SetTarChecksum(h.data());
    // Eleven octal digits reach 8589934591, and this size is 8589934599, so the field switches to
    // base-256, marked by the high bit of its first byte.
    EXPECT_EQ(h[124], 0x80);
    EXPECT_EQ(TarNumber(h.data() + 124, 12), size);
    testsupport::WriteFile(arc, std::string(reinterpret_cast<const char*>(h.data()), 512));
    // Header, data rounded up to a block, and two zero blocks: 512 + 8589935104 + 1024. Extending
    // the file makes the new part read as zeros.
    ASSERT_EQ(::truncate(arc.c_str(), 512 + (size + 511) / 512 * 512 + 1024), 0);
    const auto peer = tartest::GnuTarList(arc);
    ASSERT_EQ(peer.size(), 1u);
    EXPECT_EQ(peer[0].size, size);
    // Below 8 GiB the field stays octal.
    PutTarNumber(h.data() + 124, 12, (Int64(8) << 30) - 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.data()) + 124, 12), std::string("77777777777\0", 12));
}

TEST_F(TarWriterTest, UpdatesKeepOtherEntriesByteForByte) {
    Put("a.txt", "alpha\n");
    Put("b.bin", testsupport::RandomBytes(3000, 9));
    Put("c.txt", "small file\n");
    TTar z;
    Prepare(z);
    ASSERT_EQ(Go(z, TSwitch::swAdd, {(src / "a.txt").string(), (src / "b.bin").string()}), 2);
    // Kept as the reference for the rest of the test. The slices include headers, so a later match
    // also shows that times, modes and owners were carried over unchanged.
    const auto first = Layout(arc);
    ASSERT_EQ(Go(z, TSwitch::swAdd, {(src / "c.txt").string()}), 1);
    auto l = Layout(arc);
    EXPECT_EQ(l.at("a.txt"), first.at("a.txt"));
    EXPECT_EQ(l.at("b.bin"), first.at("b.bin"));
    PeersAccept({"a.txt", "b.bin", "c.txt"});
    // Refresh a changed file.
    Put("c.txt", "changed\n", 1700000000);
    ASSERT_EQ(Go(z, TSwitch::swRefresh, {(src / "c.txt").string()}), 1);
    l = Layout(arc);
    EXPECT_EQ(l.at("a.txt"), first.at("a.txt"));
    PeersAccept({"a.txt", "b.bin", "c.txt"});
    // Delete.
    ASSERT_EQ(Go(z, TSwitch::swDelete, {"b.bin"}), 1);
    l = Layout(arc);
    EXPECT_EQ(l.count("b.bin"), 0u);
    EXPECT_EQ(l.at("a.txt"), first.at("a.txt"));
    PeersAccept({"a.txt", "c.txt"});
    // Rename to a long name: the old entry gets an 'L' header.
    const std::string longName = "old/" + std::string(150, 'r') + ".txt";
    // The handler stays set on `z` for the later move too, and it captures `longName` by
    // reference, so that string must outlive those runs.
    z.OnRenameDupeFile = [&](rtl::TObject*, const String&, String& newName, bool& rename) {
        newName = longName;
        rename = true;
    };
    // "a.txt" is already stored, so adding it raises the handler: the old entry takes the long
    // name and the new one is stored as "a.txt".
    ASSERT_EQ(Go(z, TSwitch::swAdd, {(src / "a.txt").string()}), 1);
    l = Layout(arc);
    ASSERT_EQ(l.count(longName), 1u);
    // Offset 156 is the type byte of the first header in the slice.
    EXPECT_EQ(l.at(longName)[156], 'L');
    // The renamed entry has no source file under its new name. The copy gives PeersAccept
    // something to compare with; a.txt hasn't changed since it was first added.
    fs::create_directories((src / longName).parent_path());
    fs::copy_file(src / "a.txt", src / longName);
    PeersAccept({"a.txt", "c.txt", longName});
    EXPECT_TRUE(codes.empty());
    // Move: the source goes once its entry is in.
    Put("m.txt", "moved\n");
    ASSERT_EQ(Go(z, TSwitch::swMove, {(src / "m.txt").string()}), 1);
    EXPECT_FALSE(fs::exists(src / "m.txt"));
    // `l` still describes the archive before the move, so this compares c.txt across that update.
    EXPECT_EQ(Layout(arc).at("c.txt"), l.at("c.txt"));
}

TEST_F(TarWriterTest, LongNamedEntryOfGnuArchiveIsKeptAndDeletedWhole) {
    REQUIRE_PEER("tar");
    const std::string longName = std::string(130, 'g') + ".txt";
    Put(longName, "gnu long\n");
    Put("b.txt", "bee\n");
    // Run inside `src`, so GNU tar stores the names without a folder in front.
    tartest::RunOk({"tar", "--format=gnu", "-cf", arc, longName, "b.txt"}, src);
    const auto first = Layout(arc);
    ASSERT_EQ(first.count(longName), 1u);
    Put("c.txt", "sea\n");
    TTar z;
    Prepare(z);
    ASSERT_EQ(Go(z, TSwitch::swAdd, {(src / "c.txt").string()}), 1);
    auto l = Layout(arc);
    EXPECT_EQ(l.at(longName), first.at(longName));
    EXPECT_EQ(l.at("b.txt"), first.at("b.txt"));
    // Deleting the long-named entry takes its 'L' header with it.
    ASSERT_EQ(Go(z, TSwitch::swDelete, {longName}), 1);
    l = Layout(arc);
    EXPECT_EQ(l.count(longName), 0u);
    EXPECT_EQ(l.at("b.txt"), first.at("b.txt"));
    PeersAccept({"b.txt", "c.txt"});
    const auto t = testsupport::Run({"tar", "-tf", arc});
    // An 'L' header left behind would pass its name on to the next entry, b.txt. The exact text
    // also fixes the order, with the added file last.
    EXPECT_EQ(t.output, "b.txt\nc.txt\n");
    EXPECT_TRUE(codes.empty());
}

TEST_F(TarWriterTest, TarGzipIsReadByGnuTarAndReplacedOnlyOnSuccess) {
    REQUIRE_PEER("tar");
    REQUIRE_PEER("gzip");
    Put("a.txt", "alpha\n");
    Put("docs/b.txt", std::string(50000, 'b'));
    const std::string tgz = (dir.path() / "out.tar.gz").string();
    TTar z;
    Prepare(z);
    z.SetCompressMethod(TCompressMethod::cmTarGzip);
    EXPECT_EQ(Go(z, TSwitch::swAdd, {(src / "*").string()}, tgz), 2);
    EXPECT_TRUE(codes.empty());
    EXPECT_EQ(z.GetArchiveFile(), tgz);
    EXPECT_FALSE(fs::exists(dir.path() / "out.tar"));
    const auto g = testsupport::Run({"gzip", "-lN", tgz});
    EXPECT_EQ(g.exitCode, 0) << g.output;
    EXPECT_NE(g.output.find("out.tar"), std::string::npos) << g.output;
    const fs::path out = dir.path() / "peer";
    fs::create_directories(out);
    const auto x = testsupport::Run({"tar", "-xzf", tgz}, out);
    EXPECT_EQ(x.exitCode, 0) << x.output;
    EXPECT_EQ(ReadFile(out / "src/a.txt"), "alpha\n");
    // EXPECT_TRUE on the comparison keeps a failure from printing 50000 bytes twice.
    EXPECT_TRUE(ReadFile(out / "src/docs/b.txt") == std::string(50000, 'b'));
    for (const auto& e : fs::directory_iterator(dir.path() / "temp")) ADD_FAILURE() << "left behind: " << e.path();

    // A gzip step broken off leaves the old .tar.gz as it was.
    const std::string before = ReadFile(tgz);
    Put("c.txt", "sea\n");
    TTar y;
    Prepare(y);
    y.SetCompressMethod(TCompressMethod::cmTarGzip);
    // Cancelling from OnEnd stops the run late, after it has begun its work, and the expected
    // result is 0 files with the archive not replaced.
    y.OnEnd = [&y](rtl::TObject*, const String&, bool) { y.SetCancel(true); };
    EXPECT_EQ(Go(y, TSwitch::swAdd, {(src / "c.txt").string()}, tgz), 0);
    EXPECT_FALSE(y.ArchiveReplaced);
    EXPECT_EQ(ReadFile(tgz), before);
    // Checked first because the loop below would pass on an empty list. `codes` was still empty
    // after the first run, so what it holds comes from the cancelled one.
    ASSERT_FALSE(codes.empty());
    for (int c : codes) EXPECT_EQ(c, 25443);
    // Lists the names that may remain, so a partial .tar or .tar.gz left beside the archive fails
    // the test under its own name.
    for (const auto& e : fs::directory_iterator(dir.path())) {
        const std::string n = e.path().filename();
        EXPECT_TRUE(n == "src" || n == "temp" || n == "peer" || n == "out.tar.gz") << n;
    }
}

}  // namespace
