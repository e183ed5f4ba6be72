// Queueing against old entries (refresh, replace, rename, dupes, missing
// handlers) and the entry data step (levels, the small-file boundary,
// StoreFilesOfType, empty files, both ciphers).
#include <gtest/gtest.h>

#include <fstream>

#include "platform/hooks.h"
#include "tests/archiver/engine/writer/test_format_writer.h"

namespace tfw {
namespace {

// Exercises how a writer treats source files against entries the archive already holds, and how it
// stores each entry's data. A test puts files into the source folder, runs a TTestFormatWriter
// over them, then parses the archive from disk and checks names, methods, packed sizes and
// unpacked contents. MakeOld supplies the one-entry archive that the update tests start from. The
// codes and exts lists collect reports across runs, so a test that compares a whole list clears it
// between runs.
class WriterQueueTest : public WriterTest {
protected:
    // An archive holding src/a.txt ("old content", time t0).
    void MakeOld() {
        // Without this, a second call in the same test would update the archive left by the
        // previous round instead of making a new one with a single entry.
        fs::remove(arc);
        Put("a.txt", "old content", t0);
        TTestFormatWriter w;
        Prepare(w);
        ASSERT_EQ(Run(w, TSwitch::swAdd, {SrcMask()}), 1);
        oldEntry = ParseFile(arc).entries.at(0);
        // The tests compare these lists in full, so reports from building the old archive must not
        // remain in them.
        codes.clear();
        exts.clear();
    }
    // The result points into the entries of the archive passed in, so it is valid only while that
    // archive lives. A name that is not there gives nullptr.
    const Entry* Find(const Archive& a, const std::string& name) {
        for (const Entry& e : a.entries)
            if (e.name == name) return &e;
        return nullptr;
    }
    // Unpacks an entry and fails the test unless unpacking succeeds. A null entry leaves ok false,
    // so a name Find did not see shows up as a failed expectation and an empty string, not as a
    // null dereference.
    std::string Content(const Entry* e, const std::string& password = "") {
        bool ok = false;
        std::string s = e ? Unpack(*e, password, ok) : std::string();
        EXPECT_TRUE(ok);
        return s;
    }

    static constexpr int64_t t0 = 1600000000;
    Entry oldEntry;
};

TEST_F(WriterQueueTest, RefreshLeavesOlderAndReplacesNewerInPlace) {
    MakeOld();
    const std::string before = ArchiveBytes();
    Put("a.txt", "older file", t0 - 86400);
    TTestFormatWriter w;
    Prepare(w);
    int asked = 0;
    // The handler only counts. The count staying 0 after both runs shows that refresh decides by
    // date alone and never puts the replace question.
    w.OnReplaceFile = [&](rtl::TObject*, std::string&, const std::string&, rtl::TDateTime, rtl::TDateTime, Int64,
                          Int64, Integer, Integer, bool&) { ++asked; };
    EXPECT_EQ(Run(w, TSwitch::swRefresh, {SrcMask()}), 0);
    EXPECT_EQ(ArchiveBytes(), before);

    Put("a.txt", "newer file content", t0 + 86400);
    Put("b.txt", "not in the archive yet", t0 + 86400);
    // Two files are counted: a.txt, now a day newer than its entry, and b.txt, which has no entry
    // yet. Refresh therefore also adds new files.
    EXPECT_EQ(Run(w, TSwitch::swRefresh, {SrcMask()}), 2);
    EXPECT_EQ(asked, 0);
    const Archive a = ParseFile(arc);
    ASSERT_TRUE(a.ok);
    // Replaced in place: still the first entry, under its old stored name.
    ASSERT_EQ(a.entries.size(), 2u);
    EXPECT_EQ(a.entries[0].name, "src/a.txt");
    EXPECT_EQ(Content(&a.entries[0]), "newer file content");
    EXPECT_EQ(a.entries[1].name, "src/b.txt");
}

// Each row pairs the handlers' answers with the entry names and the content of src/a.txt that must
// result. Giving the new file another name keeps the old entry, and renaming the old entry frees
// src/a.txt for the new file.
TEST_F(WriterQueueTest, ReplaceDecisionTable) {
    struct Case {
        const char* label;
        bool replace;
        const char* newName;  // what the handler puts into FileName ("" = unchanged)
        bool renameOld;       // the dupe handler renames the old entry
        std::vector<std::string> names;
        const char* aContent;
    } cases[] = {
        {"replace", true, "", false, {"src/a.txt"}, "new content"},
        {"replace under another name", true, "src/a2.txt", false, {"src/a.txt", "src/a2.txt"}, "old content"},
        {"keep and rename old", false, "", true, {"src/a.txt", "src/a_old.txt"}, "new content"},
        {"keep old", false, "", false, {"src/a.txt"}, "old content"},
    };
    for (const Case& c : cases) {
        // Rebuilds both the archive and the source file, since the previous row changed them.
        MakeOld();
        // "new content" has 11 bytes, just like "old content", so the date, ten seconds later, is
        // what tells the two files apart and brings up the replace question.
        Put("a.txt", "new content", t0 + 10);
        TTestFormatWriter w;
        Prepare(w);
        w.OnReplaceFile = [&](rtl::TObject*, std::string& fileName, const std::string& newFileName, rtl::TDateTime,
                              rtl::TDateTime, Int64 size, Int64 newSize, Integer, Integer, bool& replace) {
            // The first name is the stored one, which the handler may change; the second is the
            // path of the source file on disk.
            EXPECT_EQ(fileName, "src/a.txt");
            EXPECT_EQ(newFileName, (src / "a.txt").string());
            EXPECT_EQ(size, 11);
            EXPECT_EQ(newSize, 11);
            if (*c.newName) fileName = c.newName;
            replace = c.replace;
        };
        w.OnRenameDupeFile = [&](rtl::TObject*, const std::string& fileName, std::string& newName, bool& rename) {
            EXPECT_EQ(fileName, "src/a.txt");
            rename = c.renameOld;
            newName = "src/a_old.txt";
        };
        Run(w, TSwitch::swAdd, {SrcMask()});
        const Archive a = ParseFile(arc);
        ASSERT_TRUE(a.ok) << c.label;
        EXPECT_EQ(Names(a), c.names) << c.label;
        EXPECT_EQ(Content(Find(a, "src/a.txt")), c.aContent) << c.label;
        if (c.renameOld) {
            EXPECT_EQ(Content(Find(a, "src/a_old.txt")), "old content");
        }
    }
}

TEST_F(WriterQueueTest, SameFileAsksRenameDupeAndMissingHandlersReport25270) {
    MakeOld();
    const std::string before = ArchiveBytes();
    TTestFormatWriter w;
    Prepare(w);
    // Same size, date and attributes: no replace question, the dupe question.
    EXPECT_EQ(Run(w, TSwitch::swAdd, {SrcMask()}), 0);
    // The report for the unset handler carries its name and comes first; the closing one has an
    // empty text.
    EXPECT_EQ(exts, (std::vector<std::string>{"OnRenameDupeFile", ""}));
    EXPECT_EQ(codes, (std::vector<int>{25270, 25268}));
    EXPECT_EQ(ArchiveBytes(), before);

    // A different file without OnReplaceFile: reported, then the dupe
    // question, which is missing too: the old entry stays.
    Put("a.txt", "different!!", t0 + 100);
    // The writer and its error handler are reused, so the first run's two reports would otherwise
    // precede the three expected here.
    codes.clear();
    exts.clear();
    EXPECT_EQ(Run(w, TSwitch::swAdd, {SrcMask()}), 0);
    EXPECT_EQ(exts, (std::vector<std::string>{"OnReplaceFile", "OnRenameDupeFile", ""}));
    EXPECT_EQ(ArchiveBytes(), before);

    // A dupe handler that keeps offering a taken name, then gives up.
    Put("b.txt", "b");
    // Named by its full path, the file is stored as plain b.txt, while the wildcard stores
    // src/b.txt. That makes b.txt a taken name for the handler below.
    ASSERT_EQ(Run(w, TSwitch::swAdd, {(src / "b.txt").string()}), 1) << ::testing::PrintToString(codes);
    int rounds = 0;
    // Declining the replacement is what leads on to the dupe question for a.txt.
    w.OnReplaceFile = [](rtl::TObject*, std::string&, const std::string&, rtl::TDateTime, rtl::TDateTime, Int64, Int64,
                         Integer, Integer, bool& replace) { replace = false; };
    w.OnRenameDupeFile = [&](rtl::TObject*, const std::string&, std::string& newName, bool& rename) {
        // True for rounds 1 and 2, false for round 3. The writer has to ask again after each taken
        // name and stop once rename is false.
        rename = ++rounds < 3;
        newName = "b.txt";
    };
    // a.txt stays as it was; only src/b.txt is new under the wildcard line.
    EXPECT_EQ(Run(w, TSwitch::swAdd, {SrcMask()}), 1);
    EXPECT_EQ(rounds, 3);
    // The temporary archive lives until the end of this statement, so the pointer from Find is
    // still valid inside Content. Keeping that pointer in a variable would leave it dangling.
    EXPECT_EQ(Content(Find(ParseFile(arc), "src/a.txt")), "old content");
}

TEST_F(WriterQueueTest, OneEntryPerStoredNameInARun) {
    Put("x/same.txt", "from x");
    Put("y/same.txt", "from y");
    TTestFormatWriter w;
    Prepare(w);
    // With no folder names stored, both files come down to same.txt. The first FileSpec line wins
    // and the second file is not counted.
    w.StoredDirNames = TStoredDirNames::sdNone;
    EXPECT_EQ(Run(w, TSwitch::swAdd, {(src / "x" / "*").string(), (src / "y" / "*").string()}), 1);
    const Archive a = ParseFile(arc);
    ASSERT_EQ(a.entries.size(), 1u);
    EXPECT_EQ(Content(&a.entries[0]), "from x");
}

TEST_F(WriterQueueTest, RenameFileHandlerChangesStoredName) {
    Put("a.txt", "a");
    TTestFormatWriter w;
    Prepare(w);
    w.OnRenameFile = [](rtl::TObject*, const std::string& name, std::string& newName) {
        if (name == "src/a.txt") newName = "renamed/A.txt";
    };
    EXPECT_EQ(Run(w, TSwitch::swAdd, {SrcMask()}), 1);
    EXPECT_EQ(Names(ParseFile(arc)), (std::vector<std::string>{"renamed/A.txt"}));
}

// ---- Entry data ------------------------------------------------------------------------------

TEST_F(WriterQueueTest, SmallFileBoundaryAndStoredFallback) {
    // Different seeds give unrelated data on either side of the 256-byte limit, and fixed seeds
    // keep the run repeatable.
    Put("r256.bin", testsupport::RandomBytes(256, 7));
    Put("r257.bin", testsupport::RandomBytes(257, 8));
    Put("t256.txt", std::string(256, 'a'));
    Put("empty.txt", "");
    TTestFormatWriter w;
    Prepare(w);
    EXPECT_EQ(Run(w, TSwitch::swAdd, {SrcMask()}), 4);
    const Archive a = ParseFile(arc);
    // Random bytes do not shrink: stored, whether deflated in memory first
    // (256 bytes) or straight into the archive (257).
    EXPECT_EQ(Find(a, "src/r256.bin")->method, 0);
    EXPECT_EQ(Find(a, "src/r256.bin")->packed, 256u);
    EXPECT_EQ(Find(a, "src/r257.bin")->method, 0);
    EXPECT_EQ(Find(a, "src/r257.bin")->packed, 257u);
    EXPECT_EQ(Find(a, "src/t256.txt")->method, 8);
    EXPECT_LT(Find(a, "src/t256.txt")->packed, 256u);
    EXPECT_EQ(Find(a, "src/empty.txt")->method, 0);
    // The CRC-32 of no data is 0.
    EXPECT_EQ(Find(a, "src/empty.txt")->crc, 0u);
    // substr(4) drops the leading "src/", which leaves the path relative to the source folder.
    for (const Entry& e : a.entries) EXPECT_EQ(Content(&e), testsupport::ReadFile(src / e.name.substr(4)));
}

TEST_F(WriterQueueTest, StoreFilesOfTypeEndStored) {
    const std::string text(5000, 'z');
    Put("a.zip", text);
    Put("a.txt", text);
    TTestFormatWriter w;
    Prepare(w);
    EXPECT_EQ(Run(w, TSwitch::swAdd, {SrcMask()}), 2);
    const Archive a = ParseFile(arc);
    // Level 0 only adds block headers, so the file is kept as it is.
    EXPECT_EQ(Find(a, "src/a.zip")->method, 0);
    // Exactly 5000 bytes means the raw data was kept; stored deflate blocks would have added their
    // headers to it.
    EXPECT_EQ(Find(a, "src/a.zip")->packed, 5000u);
    EXPECT_LT(Find(a, "src/a.txt")->packed, 200u);
    EXPECT_EQ(Content(Find(a, "src/a.zip")), text);
}

TEST_F(WriterQueueTest, StoredRunDoesNotLeaveLaterRunsStoring) {
    Put("a.txt", std::string(4000, 'q'));
    TTestFormatWriter w;
    Prepare(w);
    w.DeflateType = TDeflateType::dtDeflateS;
    EXPECT_EQ(Run(w, TSwitch::swAdd, {(src / "a.txt").string()}), 1);
    EXPECT_EQ(ParseFile(arc).entries[0].method, 0);
    // The run with dtDeflateS stored its entry, yet the writer's own method must still read as
    // deflate afterwards, or the next run would store too.
    EXPECT_EQ(w.CompressMethod(), TCompressMethod::cmDeflate);
    w.DeflateType = TDeflateType::dtDeflateX;
    // The file itself is unchanged, so against the existing entry it would raise the dupe question
    // and nothing would be added.
    fs::remove(arc);
    EXPECT_EQ(Run(w, TSwitch::swAdd, {(src / "a.txt").string()}), 1);
    EXPECT_EQ(ParseFile(arc).entries[0].method, 8);
}

TEST_F(WriterQueueTest, AesEntriesNameTheirRealMethod) {
    Put("small.bin", testsupport::RandomBytes(100, 5));
    Put("text.txt", std::string(3000, 'w'));
    Put("empty.txt", "");
    TTestFormatWriter w;
    Prepare(w);
    w.SetEncryptionMethod(TEncryptionMethod::emAes2_256);
    w.Password = "secret";
    EXPECT_EQ(Run(w, TSwitch::swAdd, {SrcMask()}), 3);
    const Archive a = ParseFile(arc);
    for (const char* name : {"src/small.bin", "src/text.txt"}) {
        const Entry* e = Find(a, name);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->encryption, 3);
        // The AES extra field has 4 bytes of header (id and length) and 7 of data: version 2,
        // vendor "AE" 2, key strength 1 and method 2, which makes 11.
        ASSERT_EQ(e->extra.size(), 11u);
        const auto* x = reinterpret_cast<const uint8_t*>(e->extra.data());
        EXPECT_EQ(rtl::GetLE16(x), 0x9901);
        EXPECT_EQ(rtl::GetLE16(x + 2), 7);
        EXPECT_EQ(e->extra.substr(6, 2), "AE");
        // Strength 3 stands for a 256-bit key.
        EXPECT_EQ(x[8], 3);
        // The last two bytes name the compression beneath the encryption: 0 for small.bin and 8
        // for text.txt.
        EXPECT_EQ(rtl::GetLE16(x + 9), e->method) << name;
        EXPECT_EQ(e->packed, e->data.size());
        EXPECT_EQ(Content(e, "secret"), testsupport::ReadFile(src / std::string(name).substr(4)));
    }
    EXPECT_EQ(Find(a, "src/small.bin")->method, 0);  // fell back to store
    EXPECT_EQ(Find(a, "src/text.txt")->method, 8);
    const Entry* empty = Find(a, "src/empty.txt");
    // An empty file has no data to encrypt, so its entry is written plain even though a password
    // is set.
    EXPECT_EQ(empty->encryption, 0);
    EXPECT_TRUE(empty->extra.empty());
    EXPECT_EQ(empty->packed, 0u);
}

TEST_F(WriterQueueTest, TraditionalCipherRoundTripsAndFallsBack) {
    Put("small.bin", testsupport::RandomBytes(50, 6));
    Put("big.txt", std::string(9000, 'k'));
    TTestFormatWriter w;
    Prepare(w);
    w.SetEncryptionMethod(TEncryptionMethod::emZip_V2);
    w.Password = "pw";
    EXPECT_EQ(Run(w, TSwitch::swAdd, {SrcMask()}), 2);
    const Archive a = ParseFile(arc);
    EXPECT_EQ(Find(a, "src/small.bin")->method, 0);
    // The 50 stored bytes plus the 12-byte header that the traditional cipher puts before the
    // data.
    EXPECT_EQ(Find(a, "src/small.bin")->packed, 62u);
    EXPECT_EQ(Find(a, "src/big.txt")->method, 8);
    for (const Entry& e : a.entries) {
        EXPECT_EQ(e.encryption, 7);
        EXPECT_EQ(Content(&e, "pw"), testsupport::ReadFile(src / e.name.substr(4)));
    }
}

TEST_F(WriterQueueTest, SourceChangedAfterTheCrcPassFailsTheEntry) {
    Put("a.txt", std::string(1000, 'a'));
    Put("b.txt", "stays");
    TTestFormatWriter w;
    Prepare(w);
    w.SetEncryptionMethod(TEncryptionMethod::emZip_V2);
    w.Password = "pw";
    // Below zero the hook does nothing. OnBegin sets it to 0 for a.txt, and from then on it counts
    // the calls made during that entry.
    int pumps = -1;
    const fs::path victim = src / "a.txt";
    // The hook refers to local variables of this test, so the previous one is put back right after
    // the run, before a failing ASSERT could return early.
    auto previous = platform::SetProcessMessagesHook([&] {
        // Before the data pass reads: the CRC pass is done by now.
        if (pumps >= 0 && ++pumps == 2) {
            // Opening for both reading and writing keeps the file's content. Only bytes 10 to 16
            // change and the size stays 1000, so the mismatch has to be found through the CRC.
            std::fstream f(victim, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(10);
            f.write("CHANGED", 7);
        }
    });
    w.OnBegin = [&](rtl::TObject*, const std::string& name, Integer, bool&) { pumps = name.ends_with("a.txt") ? 0 : -1; };
    const Integer added = Run(w, TSwitch::swAdd, {SrcMask()});
    platform::SetProcessMessagesHook(previous);
    EXPECT_EQ(added, 1);
    EXPECT_TRUE(Reported(25151));
    const Archive a = ParseFile(arc);
    ASSERT_TRUE(a.ok);
    // The failed entry must be gone altogether, with the archive still readable and b.txt
    // unaffected.
    EXPECT_EQ(Names(a), (std::vector<std::string>{"src/b.txt"}));
}

}  // namespace
}  // namespace tfw
