// TLha: new archives checked by lhasa and jlha and extracted by lhasa byte
// for byte; methods and the stored fall-back; updates that keep the other
// entries byte for byte; a rename inside a jlha level-2 archive; a name too
// long for a level-0 header.
#include "archiver/formats/lha/lha_writer.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <cstring>
#include <map>

#include "archiver/formats/lha/lha_header.h"
#include "tests/archiver/formats/lha/lha_fixtures.h"
#include "tests/support/writer_fixture.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// One entry as Layout found it. The update tests compare raw, so a change in a kept header counts
// as much as one in its data.
struct Entry {
    std::string method;
    std::string raw;  // header and data as they stand in the archive
};

// Stored name ('/' separators) -> method and bytes, through our parser.
std::map<std::string, Entry> Layout(const fs::path& archive) {
    const std::string b = ReadFile(archive);
    std::map<std::string, Entry> out;
    const TReadAt readAt = testsupport::BytesReadAt(b);
    Int64 pos = 0;
    TLhaHeader h;
    // Any result other than kOk stops the walk, so the end of the archive and a damaged header
    // both just end the map; a test notices a lost entry by its missing name.
    while (ParseLhaHeader(readAt, pos, Int64(b.size()), h) == TLhaParse::kOk) {
        // The slice runs from this header's start to h.Next, which takes in header and packed
        // data. Two entries under one stored name would leave only the later one in the map.
        out[LhaNameToUtf8(h.StoredName(), false, 850)] = {std::string(h.Method, 5),
                                                     b.substr(size_t(pos), size_t(h.Next - pos))};
        pos = h.Next;
    }
    return out;
}

class LhaWriterTest : public testsupport::WriterFixture<TLha> {
protected:
    std::string ArchiveName() const override { return "a.lzh"; }
    // lhasa and jlha test the archive; lhasa extracts every named file
    // equal to the file of that name under `base` (the source folder when
    // empty).
    void PeersAccept(const std::vector<std::string>& files, fs::path base = {}) {
        if (base.empty()) base = src;
        REQUIRE_PEER("lhasa");
        REQUIRE_PEER("jlha");
        const auto t = testsupport::Run({"lhasa", "t", arc});
        EXPECT_EQ(t.exitCode, 0) << t.output;
        const auto j = testsupport::Run({"jlha", "t", arc});
        EXPECT_EQ(j.exitCode, 0) << j.output;
        // The text is searched as well as the exit code; leaving off the first letter matches both
        // "Error" and "error".
        EXPECT_EQ(j.output.find("rror"), std::string::npos) << j.output;
        const fs::path out = dir.path() / "peer";
        // Some tests call this several times, and a file left from an earlier extraction would
        // pass the exists check for an entry that no longer comes out.
        fs::remove_all(out);
        fs::create_directories(out);
        const auto x = testsupport::Run({"lhasa", "xq", arc}, out);
        EXPECT_EQ(x.exitCode, 0) << x.output;
        for (const auto& f : files) {
            SCOPED_TRACE(f);
            ASSERT_TRUE(fs::exists(out / f));
            EXPECT_EQ(ReadFile(out / f), ReadFile(base / f));
        }
    }
};

// The rows repeat every 113 lines, so the text shrinks well under -lh5- and -lh6- and does not
// fall back to stored by itself.
std::string Text() {
    std::string t;
    for (int i = 0; i < 3000; ++i) t += "row " + std::to_string(i % 113) + " of some text\n";
    return t;
}

TEST_F(LhaWriterTest, NewArchivePassesPeersWithEveryMethod) {
    Put("text.txt", Text());
    Put("random.bin", testsupport::RandomBytes(6000, 3));
    Put("empty.txt", "");
    Put("docs/sub/more.txt", Text() + "tail\n");
    Put("keep.zip", Text());
    fs::create_directories(src / "emptydir");
    struct Case {
        TCompressMethod method;
        const char* packed;
    };
    for (const Case c : {Case{TCompressMethod::cmFrozen6, "-lh6-"}, Case{TCompressMethod::cmFrozen5, "-lh5-"},
                         Case{TCompressMethod::cmStore, "-lh0-"}}) {
        SCOPED_TRACE(c.packed);
        // Each pass needs a new archive; otherwise the second and third would update the one left
        // by the pass before.
        fs::remove(arc);
        TLha z;
        Prepare(z);
        z.SetCompressMethod(c.method);
        rtl::TStringList types;
        // keep.zip holds the same compressible rows as text.txt, so in the first two passes only
        // this list accounts for its "-lh0-". The upper-case ".ZIP" has to match the lower-case
        // name.
        types.Add(".ZIP");
        z.SetStoreFilesOfType(types);
        z.StoreEmptySubDirs = true;
        z.RecurseDirs = true;
        // Five files and the empty folder make 6; docs and docs/sub are not empty and do not
        // count.
        EXPECT_EQ(Go(z, TSwitch::swAdd, {(src / "*").string()}), 6);
        EXPECT_TRUE(codes.empty());
        const auto l = Layout(arc);
        ASSERT_EQ(l.count("src/text.txt"), 1u);
        EXPECT_EQ(l.at("src/text.txt").method, c.packed);
        EXPECT_EQ(l.at("src/docs/sub/more.txt").method, c.packed);
        // Random bytes do not shrink and an empty file has nothing to pack, so both are stored
        // whatever method the pass asks for.
        EXPECT_EQ(l.at("src/random.bin").method, "-lh0-");
        EXPECT_EQ(l.at("src/empty.txt").method, "-lh0-");
        EXPECT_EQ(l.at("src/keep.zip").method, "-lh0-");
        ASSERT_EQ(l.count("src/emptydir/"), 1u);
        EXPECT_EQ(l.at("src/emptydir/").method, "-lhd-");
        // Stored names begin with "src/" here, so the originals are looked up from the parent of
        // the source folder. The empty folder is left out because the helper compares file
        // contents.
        PeersAccept({"src/text.txt", "src/random.bin", "src/empty.txt", "src/docs/sub/more.txt", "src/keep.zip"},
                    dir.path());
    }
}

TEST_F(LhaWriterTest, UpdatesKeepOtherEntriesByteForByte) {
    Put("a.txt", Text());
    Put("b.bin", testsupport::RandomBytes(3000, 9));
    Put("c.txt", "small file\n");
    // One object runs all the steps below, so a handler set for one step stays in force for the
    // later ones.
    TLha z;
    Prepare(z);
    ASSERT_EQ(Go(z, TSwitch::swAdd, {(src / "a.txt").string(), (src / "b.bin").string()}), 2);
    // The reference for the whole test: later layouts are compared with this one, not with the
    // step before.
    const auto first = Layout(arc);
    // Add.
    ASSERT_EQ(Go(z, TSwitch::swAdd, {(src / "c.txt").string()}), 1);
    auto l = Layout(arc);
    EXPECT_EQ(l.at("a.txt").raw, first.at("a.txt").raw);
    EXPECT_EQ(l.at("b.bin").raw, first.at("b.bin").raw);
    PeersAccept({"a.txt", "b.bin", "c.txt"});
    // Refresh a changed file.
    Put("c.txt", "changed\n", 1700000000);
    ASSERT_EQ(Go(z, TSwitch::swRefresh, {(src / "c.txt").string()}), 1);
    l = Layout(arc);
    EXPECT_EQ(l.at("a.txt").raw, first.at("a.txt").raw);
    // The extracted c.txt is compared with the source as it is now, which shows that the refresh
    // replaced the old data.
    PeersAccept({"a.txt", "b.bin", "c.txt"});
    // Delete.
    ASSERT_EQ(Go(z, TSwitch::swDelete, {"b.bin"}), 1);
    l = Layout(arc);
    EXPECT_EQ(l.count("b.bin"), 0u);
    EXPECT_EQ(l.at("a.txt").raw, first.at("a.txt").raw);
    PeersAccept({"a.txt", "c.txt"});
    // Rename: the same file again; the old entry goes under a new name.
    z.OnRenameDupeFile = [](rtl::TObject*, const String&, String& newName, bool& rename) {
        // The new name goes to the entry already in the archive; the file being added keeps
        // "a.txt", so both are there afterwards.
        newName = "old/a.txt";
        rename = true;
    };
    ASSERT_EQ(Go(z, TSwitch::swAdd, {(src / "a.txt").string()}), 1);
    l = Layout(arc);
    ASSERT_EQ(l.count("old/a.txt"), 1u);
    // The renamed entry is extracted to old/a.txt, so the source tree needs an equal file there.
    // The copy is made after the add and serves only the comparison.
    fs::create_directories(src / "old");
    fs::copy_file(src / "a.txt", src / "old/a.txt");
    PeersAccept({"a.txt", "c.txt", "old/a.txt"});
    EXPECT_TRUE(codes.empty());
    // Move: the source goes once its entry is in.
    Put("m.txt", "moved\n");
    ASSERT_EQ(Go(z, TSwitch::swMove, {(src / "m.txt").string()}), 1);
    EXPECT_FALSE(fs::exists(src / "m.txt"));
    // This a.txt is the entry added in the rename step. The source file did not change, so packing
    // it again has to give the same bytes as the first time.
    EXPECT_EQ(Layout(arc).at("a.txt").raw, first.at("a.txt").raw);
}

TEST_F(LhaWriterTest, RenameInsideJlhaLevel2Archive) {
    REQUIRE_PEER("jlha");
    Put("a.txt", Text());
    Put("b.txt", "other\n");
    // Runs inside src so that jlha stores the bare name "a.txt"; the add below then meets a
    // duplicate and calls the handler.
    lhatest::RunOk({"jlha", "a2o5q", arc, "a.txt", "b.txt"}, src);
    const auto first = Layout(arc);
    TLha z;
    Prepare(z);
    z.OnRenameDupeFile = [](rtl::TObject*, const String&, String& newName, bool& rename) {
        // The new name is longer and brings folders the old one lacked, so the level-2 header has
        // to be rebuilt at another size.
        newName = "renamed/dir/a2.txt";
        rename = true;
    };
    ASSERT_EQ(Go(z, TSwitch::swAdd, {(src / "a.txt").string()}), 1);
    const auto l = Layout(arc);
    ASSERT_EQ(l.count("renamed/dir/a2.txt"), 1u);
    // The entry may stand at another offset now, but its header and data must be copied unchanged.
    EXPECT_EQ(l.at("b.txt").raw, first.at("b.txt").raw);
    EXPECT_EQ(l.count("a.txt"), 1u);  // the file added again
    fs::create_directories(src / "renamed/dir");
    fs::copy_file(src / "a.txt", src / "renamed/dir/a2.txt");
    PeersAccept({"renamed/dir/a2.txt", "a.txt", "b.txt"});
}

TEST_F(LhaWriterTest, NameTooLongForLevel0IsRefused) {
    // The header size is a single byte that leaves out the first two bytes of the header. The
    // fixed fields take 22, so a name may have 255 - 22 = 233 bytes; 234 would need 256.
    const std::string longName(234, 'n');  // stored as it is: one byte too many
    Put(longName, "x");
    Put("ok.txt", "fine\n");
    TLha z;
    Prepare(z);
    // Only ok.txt counts: the refused name is reported through codes and does not stop the files
    // after it.
    EXPECT_EQ(Go(z, TSwitch::swAdd, {(src / longName).string(), (src / "ok.txt").string()}), 1);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0], 25245);
    const auto l = Layout(arc);
    EXPECT_EQ(l.size(), 1u);
    PeersAccept({"ok.txt"});
}

}  // namespace
