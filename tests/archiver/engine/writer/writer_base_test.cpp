// The writer base's update driver through the test-only format: the five
// switches, runs with nothing to do, cancel, failed entries, the
// self-extractor stub, an unreadable old archive, and the settings tables.
#include <gtest/gtest.h>

#include "tests/archiver/engine/writer/test_format_writer.h"

namespace tfw {
namespace {

// Built once by a lambda that runs on the spot, so the result can be const. The lines differ only
// in the digit i % 7 and repeat after seven of them: 400 lines of 28 characters make 11200 bytes
// that compress well, in contrast to the RandomBytes data other tests use.
const std::string kText = [] {
    std::string s;
    for (int i = 0; i < 400; ++i) s += "line of compressible text " + std::to_string(i % 7) + "\n";
    return s;
}();

// Adds nothing to WriterTest and only gives these tests a suite name. The helpers used below (Put,
// Prepare, Run) and the codes and exts that error reports are collected in come from that base.
class WriterBaseTest : public WriterTest {};

TEST_F(WriterBaseTest, AddCreatesArchiveWithEveryFile) {
    Put("a.txt", kText);
    Put("b.bin", testsupport::RandomBytes(70000, 1));
    Put("sub/c.txt", "small");
    TTestFormatWriter w;
    Prepare(w);
    bool activated = false, deactivated = false;
    w.OnActivate = [&](rtl::TObject*) { activated = true; };
    w.OnDeactivate = [&](rtl::TObject*) { deactivated = true; };
    // The count covers the file in sub as well, so the mask has to reach into subfolders.
    EXPECT_EQ(Run(w, TSwitch::swAdd, {SrcMask()}), 3);
    EXPECT_TRUE(w.ArchiveReplaced);
    EXPECT_TRUE(activated && deactivated);
    const Archive a = ParseFile(arc);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.count, 3u);
    EXPECT_EQ(Names(a), (std::vector<std::string>{"src/a.txt", "src/b.bin", "src/sub/c.txt"}));
    for (const Entry& e : a.entries) {
        bool ok = false;
        const std::string plain = Unpack(e, "", ok);
        EXPECT_TRUE(ok) << e.name;
        // Names in the archive start with the folder, and substr(4) drops its four characters:
        // src/sub/c.txt becomes sub/c.txt, which is then looked up below src on disk.
        EXPECT_EQ(plain, testsupport::ReadFile(src / e.name.substr(4))) << e.name;
    }
    EXPECT_EQ(TempCount(), 0u);
    EXPECT_EQ(w.SelectedFileCount, 3);
}

// Compares the raw bytes of the first entry before and after a second add. An old entry that was
// packed anew with a different result would fail here even if it still unpacked to the same text.
TEST_F(WriterBaseTest, AddToExistingKeepsOldEntriesByteForByte) {
    Put("a.txt", kText);
    TTestFormatWriter w;
    Prepare(w);
    ASSERT_EQ(Run(w, TSwitch::swAdd, {SrcMask()}), 1);
    // Parsed now, because the next run rewrites the same file.
    const Archive before = ParseFile(arc);
    Put("b.txt", "second");
    // The result counts what this run added, not the two entries the archive then holds.
    EXPECT_EQ(Run(w, TSwitch::swAdd, {(src / "b.txt").string()}), 1);
    const Archive after = ParseFile(arc);
    ASSERT_TRUE(after.ok);
    ASSERT_EQ(after.entries.size(), 2u);
    EXPECT_EQ(after.entries[0].raw, before.entries[0].raw);
    // A line naming one file stores it under its own folder.
    EXPECT_EQ(after.entries[1].name, "b.txt");
}

TEST_F(WriterBaseTest, ReadListsEveryEntryAndNeedsOnRead) {
    Put("a.txt", "1");
    Put("b.txt", "22");
    TTestFormatWriter w;
    Prepare(w);
    ASSERT_EQ(Run(w, TSwitch::swAdd, {SrcMask()}), 2);
    std::vector<int> nums;
    // The third argument is the entry's number, which counts from 1 in archive order.
    w.OnRead = [&](rtl::TObject*, Integer, Integer n) { nums.push_back(n); };
    Run(w, TSwitch::swRead, {});
    EXPECT_EQ(nums, (std::vector<int>{1, 2}));
    w.OnRead = nullptr;
    // Emptied so that the code looked for below can only come from the run without a handler.
    codes.clear();
    Run(w, TSwitch::swRead, {});
    // An ASSERT, so that the test stops before back() is called when nothing was reported. The
    // extra text of the report names the handler that is missing.
    ASSERT_TRUE(Reported(25270));
    EXPECT_EQ(exts.back(), "OnRead");
}

TEST_F(WriterBaseTest, DeleteDropsMatchesAndWritesEmptyFormWhenAllGo) {
    Put("a.txt", "1");
    Put("b.txt", "22");
    Put("c.txt", "333");
    TTestFormatWriter w;
    Prepare(w);
    ASSERT_EQ(Run(w, TSwitch::swAdd, {SrcMask()}), 3);
    std::vector<std::string> deleted;
    w.OnDeleteFile = [&](rtl::TObject*, const std::string& n, Integer, Integer) { deleted.push_back(n); };
    // The mask is matched against the stored name, src/b.txt, and not against a path on disk.
    EXPECT_EQ(Run(w, TSwitch::swDelete, {"src/b.txt"}), 1);
    EXPECT_EQ(deleted, (std::vector<std::string>{"src/b.txt"}));
    Archive a = ParseFile(arc);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(Names(a), (std::vector<std::string>{"src/a.txt", "src/c.txt"}));

    // Both remaining entries match this exclusion and are deleted all the same, so a delete run
    // does not let ExcludeSpec spare an entry.
    w.ExcludeSpec.Add("*.txt");
    EXPECT_EQ(Run(w, TSwitch::swDelete, {"*"}), 2);
    // The delete run empties the exclusions it was given.
    EXPECT_EQ(w.ExcludeSpec.Count(), 0);
    a = ParseFile(arc);
    ASSERT_TRUE(a.ok);
    // Deleting the last entry does not remove the file: it still parses, with no entries and a
    // stored count of 0.
    EXPECT_TRUE(a.entries.empty());
    EXPECT_EQ(a.count, 0u);
}

TEST_F(WriterBaseTest, NothingToDoLeavesEverythingAsItWas) {
    // Delete and refresh on a missing archive: 26859, nothing made.
    for (TSwitch sw : {TSwitch::swDelete, TSwitch::swRefresh}) {
        // A new writer for each switch, so the second pass cannot lean on state left by the first.
        TTestFormatWriter w;
        Prepare(w);
        codes.clear();
        EXPECT_EQ(Run(w, sw, {"*"}), 0);
        EXPECT_TRUE(Reported(26859));
        EXPECT_FALSE(fs::exists(arc));
        EXPECT_EQ(TempCount(), 0u);
    }
    // A run that adds and deletes nothing leaves the file byte for byte.
    Put("a.txt", kText);
    TTestFormatWriter w;
    Prepare(w);
    ASSERT_EQ(Run(w, TSwitch::swAdd, {SrcMask()}), 1);
    const std::string before = ArchiveBytes();
    // Equal bytes alone would not reveal an archive that was rewritten with the same content; the
    // time stamp does.
    const auto stamp = fs::last_write_time(arc);
    codes.clear();
    EXPECT_EQ(Run(w, TSwitch::swAdd, {SrcMask()}), 0);  // same file, no rename handler
    EXPECT_EQ(ArchiveBytes(), before);
    EXPECT_EQ(fs::last_write_time(arc), stamp);
    // The first run of this same writer did replace the archive, so the flag has to be reset for
    // each run to be false here.
    EXPECT_FALSE(w.ArchiveReplaced);
    EXPECT_EQ(TempCount(), 0u);
    EXPECT_EQ(Run(w, TSwitch::swDelete, {"nomatch*"}), 0);
    EXPECT_EQ(ArchiveBytes(), before);
    EXPECT_EQ(TempCount(), 0u);
}

TEST_F(WriterBaseTest, CancelAtThirdOfFiveCutsBackToCompleteEntries) {
    Put("old.txt", "old");
    {
        TTestFormatWriter w(TArcType::atLha, TArcType::atLhaExe);
        Prepare(w);
        // Only old.txt exists at this point, so the mask stores it alone, as src/old.txt. The n
        // files are made afterwards.
        ASSERT_EQ(Run(w, TSwitch::swAdd, {SrcMask()}), 1);
    }
    for (int i = 1; i <= 5; ++i) Put("n" + std::to_string(i) + ".txt", testsupport::RandomBytes(5000, uint32_t(i)));
    TTestFormatWriter w(TArcType::atLha, TArcType::atLhaExe);
    Prepare(w);
    int begun = 0;
    std::vector<std::string> order;
    // The handler runs before an entry is stored. The third file is therefore noted in order
    // although the cancel keeps it out of the archive.
    w.OnBegin = [&](rtl::TObject*, const std::string& name, Integer, bool&) {
        order.push_back(fs::path(name).filename().string());
        if (++begun == 3) w.SetCancel(true);
    };
    std::vector<std::string> spec;
    for (int i = 1; i <= 5; ++i) spec.push_back((src / ("n" + std::to_string(i) + ".txt")).string());
    // A cancelled run returns 0 even though two new entries stay in the archive, so the result
    // cannot be used to tell whether the file changed.
    EXPECT_EQ(Run(w, TSwitch::swAdd, spec), 0);
    EXPECT_TRUE(Reported(25443));
    const Archive a = ParseFile(arc);
    ASSERT_TRUE(a.ok);
    EXPECT_TRUE(a.endByte);
    // The scan merges lines of one folder, so the order is the folder's.
    ASSERT_EQ(order.size(), 3u);
    // The two files begun before the cancel are complete and stay. They were named one by one in
    // the spec, so they are stored under the bare file names collected in order, while old.txt
    // kept its src/ prefix from the mask.
    std::vector<std::string> expected{order[0], order[1], "src/old.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(a), expected);
    EXPECT_EQ(a.count, 3u);
    EXPECT_EQ(TempCount(), 0u);

    // A format that cannot end an archive after a cancel leaves it unchanged.
    const std::string before = ArchiveBytes();
    for (int i = 6; i <= 8; ++i) Put("m" + std::to_string(i) + ".txt", "x" + std::to_string(i));
    TTestFormatWriter z;
    Prepare(z);
    z.TrailerAllowed = false;
    // The counter is shared with the first handler and already stands at 3; without the reset the
    // test for 2 would never be met.
    begun = 0;
    z.OnBegin = [&](rtl::TObject*, const std::string&, Integer, bool&) {
        // One of the three m files has been passed by the time of the cancel. With TrailerAllowed
        // off, even that one must not reach the archive.
        if (++begun == 2) z.SetCancel(true);
    };
    EXPECT_EQ(Run(z, TSwitch::swAdd, {(src / "m*.txt").string()}), 0);
    EXPECT_EQ(ArchiveBytes(), before);
    EXPECT_EQ(TempCount(), 0u);
}

TEST_F(WriterBaseTest, CancelBetweenEntriesStillCopiesTheKeptOnes) {
    // Archive [b, c, a]; delete b and cancel from its delete event: the run
    // ends with either the complete [c, a] or the old archive untouched.
    const std::vector<std::string> order{"b.txt", "c.txt", "a.txt"};
    for (const auto& n : order) Put(n, "content of " + n + kText);
    TTestFormatWriter w;
    Prepare(w);
    // One run per file fixes the archive order as b, c, a. A single run over all three would store
    // them in the order of the folder scan.
    for (const auto& n : order) ASSERT_EQ(Run(w, TSwitch::swAdd, {(src / n).string()}), 1);
    Archive a = ParseFile(arc);
    ASSERT_TRUE(a.ok);
    ASSERT_EQ(a.entries.size(), 3u);
    EXPECT_EQ(a.entries[0].name, "b.txt");
    const std::string before = ArchiveBytes();

    // The deleted entry is the first one, so the cancel arrives while both kept entries still have
    // to be copied. That is the point where a run that simply stopped would lose them.
    w.OnDeleteFile = [&](rtl::TObject*, const std::string&, Integer, Integer) { w.SetCancel(true); };
    Run(w, TSwitch::swDelete, {"b.txt"});
    EXPECT_TRUE(Reported(25443));
    // Both outcomes are accepted, but a changed archive must hold c and a, in order and with their
    // full content. If the bytes are the same, no more is checked than the reported code and the
    // temporary files.
    if (ArchiveBytes() != before) {
        a = ParseFile(arc);
        ASSERT_TRUE(a.ok);
        ASSERT_EQ(a.entries.size(), 2u);
        EXPECT_EQ(a.count, 2u);
        EXPECT_EQ(a.entries[0].name, "c.txt");
        EXPECT_EQ(a.entries[1].name, "a.txt");
        for (const Entry& e : a.entries) {
            bool ok = false;
            // Each file was named singly, so the stored name is the bare file name and needs no
            // prefix cut off. Unpack sets ok, which is why ok is tested only after this line.
            EXPECT_EQ(Unpack(e, "", ok), testsupport::ReadFile(src / e.name)) << e.name;
            EXPECT_TRUE(ok) << e.name;
        }
    }
    EXPECT_EQ(TempCount(), 0u);

    // A cancel while adding: the new files from the cut on stay out, the
    // old entries behind them are still copied.
    Put("d.txt", "dddd");
    Put("e.txt", "eeee");
    TTestFormatWriter v;
    Prepare(v);
    // Cancels at the first file already, so neither d.txt nor e.txt may appear.
    v.OnBegin = [&](rtl::TObject*, const std::string&, Integer, bool&) { v.SetCancel(true); };
    // Read from the file and not written out as a list, because the delete above may have left
    // either two or three entries.
    const std::vector<std::string> old = Names(ParseFile(arc));
    Run(v, TSwitch::swAdd, {(src / "d.txt").string(), (src / "e.txt").string()});
    a = ParseFile(arc);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(Names(a), old);
    EXPECT_EQ(a.count, a.entries.size());
}

TEST_F(WriterBaseTest, FailedEntryIsCutBackOut) {
    Put("a.txt", kText);
    Put("b.txt", testsupport::RandomBytes(3000, 9));
    Put("c.txt", "third");
    TTestFormatWriter w;
    Prepare(w);
    w.OnBegin = [&](rtl::TObject*, const std::string& name, Integer, bool&) {
        // The file is removed after the scan has found it and before its data is read, so the
        // failure strikes an entry that has already been begun.
        if (name.ends_with("b.txt")) fs::remove(name);  // the source vanishes
    };
    // Unlike a cancel, a failed entry does not end the run or turn the result into 0: the other
    // two files are added and counted.
    EXPECT_EQ(Run(w, TSwitch::swAdd, {SrcMask()}), 2);
    EXPECT_TRUE(Reported(25235));
    const Archive a = ParseFile(arc);
    ASSERT_TRUE(a.ok);  // nothing between the entries and the trailer
    EXPECT_EQ(Names(a), (std::vector<std::string>{"src/a.txt", "src/c.txt"}));
    EXPECT_EQ(a.count, 2u);
}

TEST_F(WriterBaseTest, MoveDeletesOnlySourcesOfCommittedEntries) {
    Put("a.txt", "keep me");
    Put("b.txt", "vanishing");
    Put("c.log", "excluded");
    Put("d.txt", "also in");
    TTestFormatWriter w;
    Prepare(w);
    w.ExcludeSpec.Add("*.log");
    std::vector<std::string> deleted;
    // In a delete run this event names archive entries; in a move it is raised for the source
    // files being removed, here a.txt and d.txt.
    w.OnDeleteFile = [&](rtl::TObject*, const std::string& n, Integer, Integer) { deleted.push_back(n); };
    // b.txt is skipped by the begin handler, so it never reaches the archive.
    w.OnBegin = [&](rtl::TObject*, const std::string& name, Integer, bool& extract) {
        if (name.ends_with("b.txt")) extract = false;
    };
    // Four files lie in the folder. The exclusion takes out c.log and the begin handler b.txt,
    // which leaves two to be stored, and only those two may vanish from disk.
    EXPECT_EQ(Run(w, TSwitch::swMove, {SrcMask()}), 2);
    EXPECT_FALSE(fs::exists(src / "a.txt"));
    EXPECT_FALSE(fs::exists(src / "d.txt"));
    EXPECT_TRUE(fs::exists(src / "b.txt"));
    EXPECT_TRUE(fs::exists(src / "c.log"));
    EXPECT_EQ(deleted.size(), 2u) << ::testing::PrintToString(deleted);
    EXPECT_EQ(Names(ParseFile(arc)), (std::vector<std::string>{"src/a.txt", "src/d.txt"}));

    // A move whose archive is not committed deletes nothing.
    Put("e.txt", "e");
    TTestFormatWriter z;
    Prepare(z);
    // The entry itself can be written, but the archive cannot be finished. The source must outlive
    // this, since it would be the only copy.
    z.TrailerAllowed = false;
    EXPECT_EQ(Run(z, TSwitch::swMove, {(src / "e.txt").string()}), 0);
    EXPECT_TRUE(fs::exists(src / "e.txt"));
    EXPECT_FALSE(z.ArchiveReplaced);
}

TEST_F(WriterBaseTest, SfxStubIsPreserved) {
    Put("a.txt", "first");
    {
        TTestFormatWriter w;
        Prepare(w);
        ASSERT_EQ(Run(w, TSwitch::swAdd, {SrcMask()}), 1);
    }
    // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
    // and the E of ELF is one.
    const std::string stub = "\x7f" "ELF stub of the self-extractor " + testsupport::RandomBytes(300, 4);
    // ArchiveBytes is evaluated before WriteFile is entered, so the old content is in memory when
    // the same file is overwritten with stub plus archive.
    testsupport::WriteFile(arc, stub + ArchiveBytes());
    Put("b.txt", "second");
    TTestFormatWriter w;
    Prepare(w);
    w.SetArchiveFile(arc);
    // The path is the same as before the stub was put in front, so the self-extractor type has to
    // come from the content of the file and not from its extension.
    EXPECT_EQ(w.ArcType(), TArcType::atBhExe);
    EXPECT_EQ(Run(w, TSwitch::swAdd, {(src / "b.txt").string()}), 1);
    const Archive a = ParseFile(arc);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.stub, stub);
    EXPECT_EQ(Names(a), (std::vector<std::string>{"b.txt", "src/a.txt"}));
}

TEST_F(WriterBaseTest, TruncatedOldArchiveIsLeftUntouched) {
    Put("a.txt", testsupport::RandomBytes(4000, 2));
    Put("b.txt", testsupport::RandomBytes(4000, 3));
    TTestFormatWriter w;
    Prepare(w);
    ASSERT_EQ(Run(w, TSwitch::swAdd, {SrcMask()}), 2);
    std::string bytes = ArchiveBytes();
    // Random data hardly shrinks, so both entries are near 4000 bytes and a cut of 1000 from the
    // end reaches past the trailer into the second one.
    bytes.resize(bytes.size() - 1000);  // the second entry's data ends early
    testsupport::WriteFile(arc, bytes);
    Put("c.txt", "new");
    codes.clear();
    EXPECT_EQ(Run(w, TSwitch::swAdd, {(src / "c.txt").string()}), 0);
    EXPECT_TRUE(Reported(25236));
    // Compared with the shortened bytes: the damaged file must be neither repaired nor cut
    // further.
    EXPECT_EQ(ArchiveBytes(), bytes);
    EXPECT_FALSE(w.ArchiveReplaced);
    EXPECT_EQ(TempCount(), 0u);
}

TEST_F(WriterBaseTest, KeepTempOutputLeavesArchiveInTempFile) {
    Put("a.txt", "content");
    TTestFormatWriter w;
    Prepare(w);
    w.KeepTempOutput = true;
    // The entry counts as added although no file appears at the archive's own path; the finished
    // archive is found through OutputFileName.
    EXPECT_EQ(Run(w, TSwitch::swAdd, {SrcMask()}), 1);
    EXPECT_FALSE(fs::exists(arc));
    ASSERT_TRUE(fs::exists(w.OutputFileName));
    EXPECT_EQ(Names(ParseFile(w.OutputFileName)), (std::vector<std::string>{"src/a.txt"}));
}

TEST_F(WriterBaseTest, TarGzipBuildsInTempFolderAndTouchesNothingElse) {
    Put("a.txt", "content");
    // This is the name the archive has before the gzip step. The run must build that stage
    // elsewhere, or it would overwrite this file.
    testsupport::WriteFile(tmp / "x.tfw", "unrelated file of the intermediate name");
    TTestFormatWriter w;
    Prepare(w);
    w.SetCompressMethod(TCompressMethod::cmTarGzip);
    w.SetArchiveFile((tmp / "x.tfw.gz").string());
    // With cmTarGzip set, the property gives the name without .gz, while the run writes x.tfw.gz.
    EXPECT_EQ(w.GetArchiveFile(), (tmp / "x.tfw").string());
    EXPECT_EQ(w.ArcType(), TArcType::atTarGZip);
    w.FileSpec.Add(SrcMask());
    EXPECT_EQ(w.Compress(), 1);
    EXPECT_EQ(testsupport::ReadFile(tmp / "x.tfw"), "unrelated file of the intermediate name");
    const std::string gz = testsupport::ReadFile(tmp / "x.tfw.gz");
    // The test format marks its gzip form with the two characters GZ in front of a plain archive.
    // An ASSERT, because substr(2) below throws on a shorter string.
    ASSERT_EQ(gz.substr(0, 2), "GZ");
    EXPECT_EQ(Names(Parse(gz.substr(2))), (std::vector<std::string>{"src/a.txt"}));
    EXPECT_EQ(TempCount(), 0u);
}

TEST_F(WriterBaseTest, InvalidArchiveFolderAndMissingDefaultDir) {
    // The test puts no file into the source folder: both runs are expected to fail on their
    // settings, before it matters what there is to add.
    TTestFormatWriter w;
    Prepare(w);
    w.SetArchiveFile((tmp / "missing" / "a.tfw").string());
    w.FileSpec.Add(SrcMask());
    EXPECT_EQ(w.Compress(), 0);
    EXPECT_TRUE(Reported(25158)) << ::testing::PrintToString(codes);
    codes.clear();
    w.SetArchiveFile(arc);
    // This mode takes names relative to DefaultDir, which is still empty, and the report names
    // that property.
    w.StoredDirNames = TStoredDirNames::sdExplorer_UserDefineDefaultDir;
    EXPECT_EQ(w.Compress(), 0);
    ASSERT_TRUE(Reported(25271));
    EXPECT_EQ(exts.back(), "DefaultDir");
    EXPECT_FALSE(fs::exists(arc));
}

TEST_F(WriterBaseTest, NonWriteableArchiveAsksItsHandler) {
    Put("a.txt", "1");
    TTestFormatWriter w;
    Prepare(w);
    ASSERT_EQ(Run(w, TSwitch::swAdd, {SrcMask()}), 1);
    // Takes the write permission from owner, group and others, and leaves the file readable so its
    // entries can still be copied.
    fs::permissions(arc, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    Put("b.txt", "2");
    codes.clear();
    EXPECT_EQ(Run(w, TSwitch::swAdd, {(src / "b.txt").string()}), 0);
    ASSERT_TRUE(Reported(25270));
    EXPECT_EQ(exts.back(), "OnNonWriteableArchive");
    // Setting write to true lets the run go on. Without a handler the same run adds nothing and
    // reports the handler's name.
    w.OnNonWriteableArchive = [](rtl::TObject*, const std::string&, bool& write) { write = true; };
    EXPECT_EQ(Run(w, TSwitch::swAdd, {(src / "b.txt").string()}), 1);
    EXPECT_EQ(ParseFile(arc).entries.size(), 2u);
}

// ---- Settings tables --------------------------------------------------------------------

TEST(WriterSettings, DefaultExtTable) {
    // A value gets a leading dot and lower case and is cut to three letters, so ARCH becomes .arc.
    // A lone dot or an empty value gives the format's own .tfw, and a value with a dot further in,
    // such as t.gz, is kept as it is.
    struct Case {
        const char* value;
        const char* stored;
    } cases[] = {{"zip", ".zip"}, {"ARCH", ".arc"}, {".LZH", ".lzh"}, {".", ".tfw"}, {"", ".tfw"}, {"t.gz", "t.gz"}};
    for (const Case& c : cases) {
        TTestFormatWriter w;
        w.SetDefaultExt(c.value);
        EXPECT_EQ(w.DefaultExt(), c.stored) << c.value;
    }
    TTestFormatWriter w;
    w.SetArchiveFile("/tmp/none/backup");
    EXPECT_EQ(w.GetArchiveFile(), "/tmp/none/backup.tfw");
    w.SetDefaultExt("ZIP");
    // The extension of backup came from the default, so it follows when the default changes. The
    // .dat below was given by the caller and stays.
    EXPECT_EQ(w.GetArchiveFile(), "/tmp/none/backup.zip");
    w.SetArchiveFile("/tmp/none/backup.dat");
    w.SetDefaultExt("lzh");
    EXPECT_EQ(w.GetArchiveFile(), "/tmp/none/backup.dat");
}

TEST(WriterSettings, AllowedMethodTable) {
    struct Case {
        TCompressMethod set;
        TCompressMethod after;
    } cases[] = {{TCompressMethod::cmStore, TCompressMethod::cmStore},
                 {TCompressMethod::cmBZip2, TCompressMethod::cmStore},
                 {TCompressMethod::cmDeflate, TCompressMethod::cmDeflate},
                 {TCompressMethod::cmLzx, TCompressMethod::cmDeflate},
                 {TCompressMethod::cmTarGzip, TCompressMethod::cmTarGzip}};
    // One writer serves all rows, so their order matters: a method the format lacks leaves the one
    // from the row before. cmBZip2 keeps cmStore, and cmLzx keeps the cmDeflate set just ahead of
    // it.
    TTestFormatWriter w;
    int reported = 0;
    w.OnError = [&](rtl::TObject*, const std::string&, const std::string&, const std::string&, int) { ++reported; };
    for (const Case& c : cases) {
        w.SetCompressMethod(c.set);
        EXPECT_EQ(w.CompressMethod(), c.after) << int(c.set);
    }
    // A refused method is ignored silently, so callers have to read CompressMethod back to notice
    // it.
    EXPECT_EQ(reported, 0);
}

TEST(WriterSettings, ConstructorDefaults) {
    TTestFormatWriter w;
    EXPECT_TRUE(w.RecurseDirs);
    EXPECT_EQ(w.DeflateType, TDeflateType::dtDeflateN);
    EXPECT_EQ(w.Switch, TSwitch::swAdd);
    EXPECT_FALSE(w.StoreEmptySubDirs);
    EXPECT_FALSE(w.VerifyBeforeDelete);
    EXPECT_TRUE(w.UseScanner);
    // An ASSERT, because the index 25 used below is valid only in a list of 26.
    ASSERT_EQ(w.StoreFilesOfType().Count(), 26);
    EXPECT_EQ(w.StoreFilesOfType()[0], ".ACE");
    EXPECT_EQ(w.StoreFilesOfType()[25], ".KQV");
    // With the default dtDeflateN no bits are added: the flags passed in come back unchanged.
    EXPECT_EQ(w.DeflateTypeFlags(0x0800), 0x0800);
}

}  // namespace
}  // namespace tfw
