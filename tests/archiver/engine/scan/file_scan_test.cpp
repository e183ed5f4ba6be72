/*
 * Drives a folder scanner through its settings, walks, callbacks and sorting, and checks what it
 * lists, counts and reports. Many tests replace the directory listing with made-up entries, so
 * attributes, sizes and times can be chosen freely; others walk a real temporary tree to cover
 * links and hidden folders on disk. A typical test sets a root with masks, or a list of path
 * lines, hooks up events, calls Scan and then compares the list and the totals. The listing and
 * the message hook are process-wide, so a test that replaces one has to put the old one back.
 */
#include "archiver/engine/scan/file_scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "archiver/engine/component/pack_globals.h"
#include "platform/file_attributes.h"
#include "platform/hooks.h"
#include "rtl/exceptions.h"
#include "rtl/sysutils.h"
#include "tests/support/test_support.h"

using namespace vornix;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kGiB = 1ull << 30;
constexpr uint32_t A = platform::kAttrArchive;
constexpr uint32_t D = platform::kAttrDirectory;
constexpr uint32_t H = platform::kAttrHidden;

// Times are given in seconds and stored in nanoseconds. The product is 64 bits wide: 1700000000
// becomes 1.7e18, which still fits a signed 64-bit value.
platform::DirEntry Entry(const std::string& name, uint32_t attr, uint64_t size = 1, int64_t mtimeSec = 1700000000) {
    platform::DirEntry e;
    e.name = name;
    e.attributes = attr;
    e.size = size;
    e.mtimeNs = mtimeSec * 1000000000;
    return e;
}

rtl::TStringList Lines(std::initializer_list<const char*> lines) {
    rtl::TStringList l;
    for (const char* s : lines) l.Add(s);
    return l;
}

// Every "path+name" in the scanner's list, in list order.
std::vector<std::string> Listed(const TkqvFileScan& scan) {
    std::vector<std::string> out;
    for (int i = 0; i < scan.FilesList().Count(); ++i)
        out.push_back(scan.FilesList().Items(i).Path + scan.FilesList().Items(i).FileName);
    return out;
}

std::vector<std::string> SortedCopy(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A made-up tree installed as the process's listing for one test.
class SyntheticScan : public ::testing::Test {
protected:
    void SetUp() override {
        lister_.Add("/r/", Entry("a.txt", A));
        lister_.Add("/r/", Entry("b.doc", A));
        lister_.Add("/r/", Entry("c.bin", A));
        lister_.Add("/r/", Entry("README", A));
        lister_.Add("/r/", Entry("my file.bin", A));
        // A folder needs two things here: an entry in its parent, which makes it visible, and
        // entries under its own path, which the walk finds on entering it.
        lister_.Add("/r/", Entry("sub", D | A));
        lister_.Add("/r/", Entry(".git", D | H | A));
        lister_.Add("/r/sub/", Entry("d.txt", A));
        lister_.Add("/r/sub/", Entry("e.doc", A));
        lister_.Add("/r/.git/", Entry("config.txt", H | A));
        // SetDirLister hands back the lister it replaces. TearDown needs that pointer, because
        // lister_ dies with the fixture and must not stay installed after it.
        previous_ = platform::SetDirLister(&lister_);
    }
    void TearDown() override { platform::SetDirLister(previous_); }

    platform::SyntheticDirLister lister_;
    platform::DirLister* previous_ = nullptr;
};

}  // namespace

// ---- Attribute rules ---------------------------------------------------------

TEST(FileScanAttributes, AdmitAndExcludeTable) {
    using enum TkqvFileAttribute;
    struct Case {
        TkqvFileAttributes set;
        uint32_t attr;
        bool admits;
        bool excludes;
    };
    // The two questions are not opposites. With only fsZeroAttr in the set, 0x01 is not admitted
    // but would be excluded, while 0x21 gets false from both because its archive bit is set.
    const Case cases[] = {
        {{}, 0x2000, true, false},  // not content indexed: always admitted, never excluded for it
        {{}, 0x20, false, false},
        {{fsArchive}, 0x20, true, true},
        {{fsArchive}, 0x01, false, false},
        {{fsZeroAttr}, 0x00, true, true},
        {{fsZeroAttr}, 0x80, true, true},
        {{fsZeroAttr}, 0x01, false, true},  // excluded: no archive bit
        {{fsZeroAttr}, 0x21, false, false},
        {{fsReadOnly}, 0x01, true, true},
        {{fsHidden}, 0x02, true, true},
        {{fsSysFile}, 0x04, true, true},
        {{fsDirectory}, 0x10, true, true},
        {{fsCompressed}, 0x800, true, true},
        {{fsEncrypted}, 0x4000, true, true},
        {{fsVolumeID}, 0x08, false, false},
        {{fsHidden}, 0x20, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileScanAdmits(c.set, c.attr), c.admits) << std::hex << c.set.Bits() << " " << c.attr;
        EXPECT_EQ(FileScanExcludes(c.set, c.attr), c.excludes) << std::hex << c.set.Bits() << " " << c.attr;
    }
}

TEST(FileScanAttributes, RulesOnSyntheticEntries) {
    platform::SyntheticDirLister lister;
    lister.Add("/a/", Entry("plain", 0x20));
    lister.Add("/a/", Entry("noarchive", 0x00));
    lister.Add("/a/", Entry("normal", 0x80));
    lister.Add("/a/", Entry("readonly", 0x01));
    lister.Add("/a/", Entry("hidden", 0x02));
    lister.Add("/a/", Entry("system", 0x04));
    lister.Add("/a/", Entry("indexed", 0x2002));
    lister.Add("/a/", Entry("hiddenarch", 0x22));
    platform::DirLister* previous = platform::SetDirLister(&lister);

    // One matching attribute is enough to let an entry in, and one matching exclusion is enough to
    // drop it. "hiddenarch" (0x22) passes the defaults through its archive bit, and goes once
    // fsHidden is in attributesEx.
    struct Case {
        TkqvFileAttributes attributes;
        TkqvFileAttributes attributesEx;
        std::vector<std::string> found;
    };
    using enum TkqvFileAttribute;
    const TkqvFileAttributes defaults{fsZeroAttr, fsReadOnly, fsArchive, fsCompressed, fsEncrypted};
    const Case cases[] = {
        {defaults, {}, {"hiddenarch", "indexed", "noarchive", "normal", "plain", "readonly"}},
        {{fsHidden}, {}, {"hidden", "hiddenarch", "indexed"}},
        // fsZeroAttr among the exclusions drops every entry without the archive bit.
        {defaults, {fsZeroAttr}, {"hiddenarch", "plain"}},
        {defaults, {fsHidden}, {"noarchive", "normal", "plain", "readonly"}},
        {{}, {}, {"indexed"}},
    };
    for (const auto& c : cases) {
        TkqvFileScan scan;
        scan.Attributes = c.attributes;
        scan.AttributesEx = c.attributesEx;
        scan.SetRootDir("/a");
        scan.Scan();
        std::vector<std::string> names;
        // Three characters are the length of "/a/", so only the bare name is left to compare.
        for (const auto& p : Listed(scan)) names.push_back(p.substr(3));
        EXPECT_EQ(SortedCopy(names), c.found) << c.attributes.Bits() << "/" << c.attributesEx.Bits();
        EXPECT_EQ(scan.FilesCount(), int(c.found.size()));
    }
    platform::SetDirLister(previous);
}

TEST(FileScanAttributes, SetAttributeByOrdinal) {
    TkqvFileScan scan;
    scan.Attributes = {};
    scan.SetAttribute(int(TkqvFileAttribute::fsHidden), true);
    scan.SetAttribute(9, true);
    scan.SetAttribute(16, true);
    scan.SetAttribute(-1, true);
    // Ordinals 0 to 15 name bits and others are ignored, so 16 and -1 leave no trace. fsHidden is
    // ordinal 2, which makes the value 4 + 512 = 516.
    EXPECT_EQ(scan.Attributes.Bits(), (1u << 2) | (1u << 9));
    scan.SetAttribute(int(TkqvFileAttribute::fsHidden), false);
    EXPECT_EQ(scan.Attributes.Bits(), 1u << 9);
    scan.SetAttributeEx(int(TkqvFileAttribute::fsZeroAttr), true);
    scan.SetAttributeEx(15, true);
    scan.SetAttributeEx(40, true);
    EXPECT_EQ(scan.AttributesEx.Bits(), 1u | (1u << 15));
}

// ---- FileMask and FileSpec -------------------------------------------------------

TEST_F(SyntheticScan, DefaultsAndFileMaskMode) {
    TkqvFileScan scan;
    EXPECT_EQ(scan.FileMask(), "*");
    EXPECT_EQ(scan.RootDir(), "");
    EXPECT_TRUE(scan.RecurseDirs);
    EXPECT_FALSE(scan.IncludeHiddenDirs);
    EXPECT_TRUE(scan.UpdateList);
    EXPECT_EQ(scan.Sorted(), TkqvSortOptions::soUnsort);
    EXPECT_EQ(scan.ScanOptions, TfsScanOptions::soScanDir);

    // No root: nothing, but OnFinished still fires.
    int finished = 0;
    scan.OnFinished = [&](rtl::TObject*, Integer, Int64) { ++finished; };
    scan.Scan();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(scan.FilesCount(), 0);

    // The setter adds the missing trailing delimiter whether or not the folder exists. The scan
    // then finds nothing, but still reports its end.
    scan.SetRootDir("/missing");
    EXPECT_EQ(scan.RootDir(), "/missing/");
    scan.Scan();
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(scan.FilesCount(), 0);

    // Spaces around the comma-separated masks go; those inside stay.
    scan.SetRootDir("/r/");
    // "/r/sub/d.txt" is found because recursion is on by default, while ".git" is skipped as a
    // hidden folder, so its config.txt is absent from the result.
    scan.SetFileMask("  *.txt ,b.doc   ,  my file.bin ");
    scan.Scan();
    EXPECT_EQ(finished, 3);
    EXPECT_EQ(SortedCopy(Listed(scan)), (std::vector<std::string>{"/r/a.txt", "/r/b.doc", "/r/my file.bin",
                                                                 "/r/sub/d.txt"}));
}

TEST_F(SyntheticScan, SettersClearTheOtherMode) {
    TkqvFileScan scan;
    scan.SetFileSpec(Lines({"/r/*.txt"}));
    // Setting lines empties the mask, and setting a mask empties the lines, so a scan has just one
    // of the two sources to work from.
    EXPECT_EQ(scan.FileMask(), "");
    EXPECT_EQ(scan.FileSpec().Count(), 1);
    scan.SetFileMask("*.doc");
    EXPECT_EQ(scan.FileSpec().Count(), 0);
    // An empty root stays empty. With a delimiter appended like on other roots it would turn into
    // "/", the root of the whole file system.
    scan.SetRootDir("");
    EXPECT_EQ(scan.RootDir(), "");
}

TEST_F(SyntheticScan, LinesForOneFolderAreMergedIntoOneWalk) {
    TkqvFileScan scan;
    std::vector<std::string> roots;
    int walksOfR = 0;
    scan.OnRootDirChange = [&](rtl::TObject*, const String& dir) { roots.push_back(dir); };
    // OnRecurseDir also fires for the folder where a walk starts, so counting "/r/" counts the
    // walks. The comparison adds 1 or 0.
    scan.OnRecurseDir = [&](rtl::TObject*, const String& dir) { walksOfR += dir == "/r/"; };
    // The third line is covered by the first and dropped.
    scan.SetFileSpec(Lines({"/r/*.txt", "", "   ", "/r/*.doc", "/r/a.txt"}));
    scan.Scan();
    EXPECT_EQ(roots, std::vector<std::string>{"/r/"});
    EXPECT_EQ(walksOfR, 1);
    EXPECT_EQ(SortedCopy(Listed(scan)),
              (std::vector<std::string>{"/r/a.txt", "/r/b.doc", "/r/sub/d.txt", "/r/sub/e.doc"}));
    EXPECT_EQ(scan.FilesCount(), 4);
    // The lines are still there for the next scan.
    EXPECT_EQ(scan.FileSpec().Count(), 5);
    // Scanning again starts the list and the totals from zero; otherwise the count would be 8
    // here.
    scan.Scan();
    EXPECT_EQ(scan.FilesCount(), 4);

    // A later line that covers an earlier one takes its place.
    roots.clear();
    scan.SetFileSpec(Lines({"/r/a.txt", "/r/*.txt"}));
    scan.Scan();
    EXPECT_EQ(roots, std::vector<std::string>{"/r/"});
    // "/r/sub/d.txt" proves that the wider mask is the one in force, since the first line alone
    // would have found just "/r/a.txt".
    EXPECT_EQ(SortedCopy(Listed(scan)), (std::vector<std::string>{"/r/a.txt", "/r/sub/d.txt"}));
}

TEST_F(SyntheticScan, StarDotStarAndEmptyMaskMeanEverything) {
    TkqvFileScan scan;
    // With recursion off the folders are merely entries of "/r/". That is why ".git" is listed
    // although IncludeHiddenDirs is off: that flag decides about entering a folder, not about
    // listing it.
    scan.RecurseDirs = false;
    scan.Attributes = {TkqvFileAttribute::fsArchive};  // files and the folders alike
    for (const char* line : {"/r/*.*", "/r/"}) {
        scan.SetFileSpec(Lines({line}));
        scan.Scan();
        // README has no dot and is still found; folders reach the list but are not counted.
        EXPECT_EQ(SortedCopy(Listed(scan)),
                  (std::vector<std::string>{"/r/.git/", "/r/README", "/r/a.txt", "/r/b.doc", "/r/c.bin",
                                            "/r/my file.bin", "/r/sub/"}))
            << line;
        EXPECT_EQ(scan.FilesCount(), 5) << line;
    }
}

TEST_F(SyntheticScan, PrefixesChooseRecursionPerLine) {
    struct Case {
        std::vector<const char*> lines;
        bool recurse;
        std::vector<std::string> found;
    };
    // "<" keeps a line to its own folder even with RecurseDirs on, and ">" goes into subfolders
    // even with it off. In the last row the plain line gives a.txt, the ">" line gives a.txt and
    // sub/d.txt, and the "<" line gives b.doc.
    const Case cases[] = {
        {{"</r/*.txt"}, true, {"/r/a.txt"}},
        {{">/r/*.txt"}, false, {"/r/a.txt", "/r/sub/d.txt"}},
        {{"|/r/sub/d.txt"}, true, {"/r/sub/d.txt"}},
        {{"|/r/a.txt"}, true, {"/r/a.txt"}},
        // Backslashes typed by users separate folders too.
        {{"<\\r\\*.doc"}, true, {"/r/b.doc"}},
        {{"\\r\\sub\\*.doc"}, true, {"/r/sub/e.doc"}},
        // A prefix on a line without a folder applies to RootDir.
        {{"<*.txt"}, true, {"/r/a.txt"}},
        // The same folder under two prefixes is two walks, so files show twice.
        {{"</r/*.txt", ">/r/*.txt"}, false, {"/r/a.txt", "/r/a.txt", "/r/sub/d.txt"}},
        {{"/r/*.txt", ">/r/*.txt", "</r/*.doc"}, false, {"/r/a.txt", "/r/a.txt", "/r/b.doc", "/r/sub/d.txt"}},
    };
    for (const auto& c : cases) {
        TkqvFileScan scan;
        // This root serves the line that has no folder of its own, "<*.txt"; the other lines bring
        // their path along. SetFileSpec leaves it in place.
        scan.SetRootDir("/r");
        rtl::TStringList lines;
        for (const char* l : c.lines) lines.Add(l);
        scan.SetFileSpec(lines);
        scan.RecurseDirs = c.recurse;
        scan.Scan();
        EXPECT_EQ(SortedCopy(Listed(scan)), c.found) << c.lines.front();
        // A prefix overrides RecurseDirs for its own line only, so the value the caller set must
        // be back after the scan, or the next line without a prefix would inherit the wrong one.
        EXPECT_EQ(scan.RecurseDirs, c.recurse) << "restored after each line";
    }
}

TEST_F(SyntheticScan, WriterModeReportsTheParentOfWildcardLines) {
    struct Case {
        const char* line;
        std::vector<std::string> roots;
    };
    const Case cases[] = {
        {"/r/sub/*.txt", {"/r/sub/", "/r/"}},
        {"/r/sub/d?txt", {"/r/sub/", "/r/"}},
        {"/r/sub/d.txt", {"/r/sub/"}},
        {"</r/sub/d.txt", {"/r/sub/", "/r/"}},
        {">/r/sub/d.txt", {"/r/sub/", "/r/"}},
        {"|/r/sub/d.txt", {"/r/sub/"}},
        {"/r/*", {"/r/", "/"}},
    };
    for (const auto& c : cases) {
        TkqvFileScan scan;
        scan.WriterMode = true;
        std::vector<std::string> roots;
        scan.OnRootDirChange = [&](rtl::TObject*, const String& dir) { roots.push_back(dir); };
        scan.SetFileSpec(Lines({c.line}));
        scan.Scan();
        EXPECT_EQ(roots, c.roots) << c.line;
        // The extra report goes to the event only. RootDir still holds the folder that was walked,
        // not its parent.
        EXPECT_EQ(scan.RootDir(), c.roots.front()) << c.line;
    }
    // Not in writer mode: the folder alone.
    TkqvFileScan scan;
    std::vector<std::string> roots;
    scan.OnRootDirChange = [&](rtl::TObject*, const String& dir) { roots.push_back(dir); };
    scan.SetFileSpec(Lines({"/r/sub/*.txt"}));
    scan.Scan();
    EXPECT_EQ(roots, std::vector<std::string>{"/r/sub/"});
}

// ---- Walk details ------------------------------------------------------------------

TEST_F(SyntheticScan, HiddenFoldersAreEnteredOnlyWhenAsked) {
    for (bool include : {false, true}) {
        TkqvFileScan scan;
        scan.SetRootDir("/r/");
        scan.SetFileMask("*.txt");
        scan.IncludeHiddenDirs = include;
        std::vector<std::string> entered;
        scan.OnRecurseDir = [&](rtl::TObject*, const String& dir) { entered.push_back(dir); };
        scan.Scan();
        std::vector<std::string> expectEntered{"/r/", "/r/sub/"};
        std::vector<std::string> expectFound{"/r/a.txt", "/r/sub/d.txt"};
        if (include) {
            expectEntered.insert(expectEntered.begin() + 1, "/r/.git/");
            // The found list is compared without sorting the expected side, so the new path has to
            // go where sorting puts it: "." comes before "a". The file is hidden itself but gets
            // in through its archive bit.
            expectFound.insert(expectFound.begin(), "/r/.git/config.txt");
        }
        EXPECT_EQ(SortedCopy(entered), SortedCopy(expectEntered));
        EXPECT_EQ(SortedCopy(Listed(scan)), expectFound);
    }
}

TEST_F(SyntheticScan, CallbackHeaderListAndEvents) {
    TkqvFileScan scan;
    int headers = 0;
    std::vector<std::string> calls;
    scan.HeaderList = &headers;
    // A caller's FoundFileProc takes over the handling of found entries. It receives HeaderList
    // untouched, and its result decides whether a file is counted and reported: false for "e.doc"
    // means no count, no size and no OnScanFile.
    scan.FoundFileProc = [&](rtl::TComponent*, TkqvFileScan* scanner, const String& folder, void* headerList,
                             const platform::DirEntry& data) {
        EXPECT_EQ(scanner, &scan);
        EXPECT_EQ(headerList, &headers);
        calls.push_back(folder + "|" + data.name);
        return data.name != "e.doc";  // the writer turns this one down
    };
    struct Seen {
        std::string name;
        Integer count;
        Int64 size, total, date;
    };
    std::vector<Seen> seen;
    scan.OnScanFile = [&](rtl::TObject*, const String& name, Integer count, Int64 size, Int64 total, Int64 date) {
        seen.push_back({name, count, size, total, date});
    };
    // Five GiB does not fit in 32 bits, so a size or total cut to that width would show up in the
    // checks below.
    lister_.Add("/w/", Entry("x.doc", A, 5 * kGiB, 0));
    lister_.Add("/w/", Entry("sub", D | A));
    lister_.Add("/w/sub/", Entry("e.doc", A, 7));
    lister_.Add("/w/sub/", Entry("f.doc", A, 9, 1));
    // Both lines point into "/w/", so one walk carries the masks "*.doc" and "sub". That is why
    // each file inside the subfolder gets a single call and not two.
    scan.SetFileSpec(Lines({"/w/*.doc", "/w/sub"}));
    scan.Scan();
    // The folder whose name matched came with its own path; its answer is not counted.
    EXPECT_EQ(calls, (std::vector<std::string>{"/w/|x.doc", "/w/sub/|sub", "/w/sub/|e.doc", "/w/sub/|f.doc"}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].name, "/w/x.doc");
    EXPECT_EQ(seen[0].count, 1);
    EXPECT_EQ(seen[0].size, Int64(5 * kGiB));
    EXPECT_EQ(seen[0].date, 116444736000000000LL);  // 1970-01-01 as a file time
    EXPECT_EQ(seen[1].name, "/w/sub/f.doc");
    EXPECT_EQ(seen[1].count, 2);
    // The total is a running sum that includes the file being reported. The 7 bytes of the refused
    // "e.doc" are missing from it.
    EXPECT_EQ(seen[1].total, Int64(5 * kGiB + 9));
    // File times count units of 100 nanoseconds, so the one second of this entry adds 10000000 to
    // the value for 1970.
    EXPECT_EQ(seen[1].date, 116444736000000000LL + 10000000);
    EXPECT_EQ(scan.FilesCount(), 2);
    EXPECT_EQ(scan.FilesSize(), Int64(5 * kGiB + 9));
    // Filling the list is the work of the default callback. With FoundFileProc set, the scanner
    // keeps the totals but adds no objects of its own.
    EXPECT_EQ(scan.FilesList().Count(), 0);
}

TEST_F(SyntheticScan, UpdateListOffOnlyCounts) {
    TkqvFileScan scan;
    scan.UpdateList = false;
    int events = 0;
    scan.OnScanFile = [&](rtl::TObject*, const String&, Integer, Int64, Int64, Int64) { ++events; };
    scan.SetRootDir("/r");
    scan.SetFileMask("*.txt,*.doc");
    scan.Scan();
    EXPECT_EQ(scan.FilesCount(), 4);
    // Entry gives each file a size of 1 unless told otherwise, so four files add up to 4. The
    // folders do not count.
    EXPECT_EQ(scan.FilesSize(), 4);
    EXPECT_EQ(scan.FilesList().Count(), 0);
    EXPECT_EQ(events, 0);
}

TEST_F(SyntheticScan, DefaultCallbackFillsFileObjects) {
    // The size is chosen so that its halves differ: 6 in the upper 32 bits and 3 in the lower.
    // Swapped or lost halves would fail the checks on SizeHigh and SizeLow.
    lister_.Add("/t/", Entry("f.dat", A | platform::kAttrReadOnly, (6ull << 32) + 3, 1700000000));
    lister_.Add("/t/", Entry("inner", D | A, 4096, 1700000000));
    lister_.AddFolder("/t/inner/");
    TkqvFileScan scan;
    scan.SetRootDir("/t/");
    scan.Scan();
    ASSERT_EQ(scan.FilesList().Count(), 2);
    const TFileObject& f = scan.FilesList().Items(0);
    EXPECT_EQ(f.FileName, "f.dat");
    EXPECT_EQ(f.Path, "/t/");
    EXPECT_EQ(f.SizeLow, 3u);
    EXPECT_EQ(f.SizeHigh, 6u);
    EXPECT_EQ(f.Size(), Int64((6ull << 32) + 3));
    EXPECT_EQ(f.Attributes, A | platform::kAttrReadOnly);
    EXPECT_EQ(f.DosDateTime, FileTimeToDosTime(1700000000));
    const TFileObject& d = scan.FilesList().Items(1);
    // A folder's name moves into Path and FileName stays empty, so joining the two still gives the
    // full path, as Listed does. The folder takes a place in the list but not in FilesCount.
    EXPECT_EQ(d.FileName, "");
    EXPECT_EQ(d.Path, "/t/inner/");
    EXPECT_EQ(scan.FilesCount(), 1);
}

TEST_F(SyntheticScan, OnFinishedFiresOnceAlsoWhenAHandlerThrows) {
    TkqvFileScan scan;
    int finished = 0;
    scan.OnFinished = [&](rtl::TObject*, Integer, Int64) { ++finished; };
    scan.OnScanFile = [](rtl::TObject*, const String&, Integer, Int64, Int64, Int64) {
        throw std::runtime_error("handler failed");
    };
    // The "<" switches recursion off while this line is walked, and the handler throws in that
    // span. The last check then shows that the caller's value comes back even when an exception
    // leaves the scan.
    scan.SetFileSpec(Lines({"</r/a.txt"}));
    scan.RecurseDirs = true;
    // The handler's exception reaches the caller of Scan unchanged, and OnFinished has still fired
    // exactly once by then.
    EXPECT_THROW(scan.Scan(), std::runtime_error);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(scan.RecurseDirs);
}

TEST_F(SyntheticScan, DrivesAreWalkedWithoutCrossingMountPoints) {
    class DriveScan : public TkqvFileScan {
    protected:
        void GetDriveRoots(std::vector<String>& roots, std::set<String>& boundaries) override {
            roots = {"/d1/", "/d2/"};
            // The walk of "/d1/" stops at "/d1/proc/" because that path is a boundary. The roots
            // are boundaries too, which does not keep a walk from starting at them.
            boundaries = {"/d1/", "/d2/", "/d1/proc/"};
        }
    };
    lister_.Add("/d1/", Entry("one.txt", A));
    lister_.Add("/d1/", Entry("proc", D));
    lister_.Add("/d1/proc/", Entry("never.txt", A));
    lister_.Add("/d2/", Entry("two.txt", A));
    DriveScan scan;
    scan.ScanOptions = TfsScanOptions::soScanDrvs;
    scan.SetRootDir("/r/");  // FileMask mode needs an existing root, which soScanDrvs then ignores
    scan.SetFileMask("*.txt");
    scan.Scan();
    // The result is compared unsorted, so the drives must be walked in the order in which
    // GetDriveRoots gives them. Nothing from "/r/" may appear.
    EXPECT_EQ(Listed(scan), (std::vector<std::string>{"/d1/one.txt", "/d2/two.txt"}));
}

TEST(FileScanDrives, RealDriveRootsAreDiskOrNetworkFolders) {
    class Probe : public TkqvFileScan {
    public:
        // GetDriveRoots is protected, so a derived class has to pass the call on.
        void Get(std::vector<String>& roots, std::set<String>& boundaries) { GetDriveRoots(roots, boundaries); }
    };
    Probe probe;
    std::vector<String> roots;
    std::set<String> boundaries;
    probe.Get(roots, boundaries);
    EXPECT_TRUE(boundaries.count("/") == 1);
    EXPECT_TRUE(boundaries.count("/proc/") == 1);
    for (const String& r : roots) {
        EXPECT_EQ(r.back(), '/');
        EXPECT_TRUE(fs::is_directory(r)) << r;
        // With a start position of 0, rfind can only match at the front, so a result of 0 means
        // that the path begins with this text. A folder such as "/data/proc/" would pass.
        EXPECT_NE(r.rfind("/proc/", 0), 0u) << r;
        EXPECT_NE(r.rfind("/sys/", 0), 0u) << r;
        EXPECT_NE(r.rfind("/dev/", 0), 0u) << r;
        // Each root has to be a boundary as well. If "/" and a disk mounted below it are both
        // roots, the walk of "/" must stop there, or the files on that disk would be listed twice.
        EXPECT_EQ(boundaries.count(r), 1u) << r;
    }
}

// ---- Sorting -----------------------------------------------------------------

TEST(FilesList, OrdersAndReSorting) {
    platform::SyntheticDirLister lister;
    // Sizes lie around the 32-bit limit on purpose of the size order: "banana.tx" has exactly 4
    // GiB, whose lower 32 bits are 0, so comparing only those bits would put it first instead of
    // third.
    lister.Add("/s/", Entry("big.iso", A, 5 * kGiB, 1700000300));
    lister.Add("/s/", Entry("Apple.TXT", A, 1 * kGiB, 1700000100));
    lister.Add("/s/", Entry("zeta.doc", A, 4 * kGiB + 1, 1600000000));
    lister.Add("/s/", Entry("mid.bin", A, 3, 1800000000));
    lister.Add("/s/", Entry("b", D | A));
    lister.Add("/s/b/", Entry("banana.tx", A, 4 * kGiB, 1700000200));
    platform::DirLister* previous = platform::SetDirLister(&lister);

    const auto names = [](const TkqvFileScan& s) {
        std::vector<std::string> v;
        for (int i = 0; i < s.FilesList().Count(); ++i) v.push_back(s.FilesList().Items(i).FileName);
        return v;
    };
    struct Case {
        TkqvSortOptions kind;
        std::vector<std::string> order;
    };
    // The type order compares extensions without regard to case, and a shorter one goes before a
    // longer one that starts with it: ".tx" comes before ".TXT". Comparing bytes would move ".TXT"
    // to the front.
    const Case cases[] = {
        {TkqvSortOptions::soBySize, {"mid.bin", "Apple.TXT", "banana.tx", "zeta.doc", "big.iso"}},
        {TkqvSortOptions::soByName, {"Apple.TXT", "banana.tx", "big.iso", "mid.bin", "zeta.doc"}},
        {TkqvSortOptions::soByType, {"mid.bin", "zeta.doc", "big.iso", "banana.tx", "Apple.TXT"}},
        {TkqvSortOptions::soByTime, {"zeta.doc", "Apple.TXT", "banana.tx", "big.iso", "mid.bin"}},
    };
    for (const auto& c : cases) {
        // Sorted while the scan inserts...
        TkqvFileScan scan;
        scan.SetRootDir("/s/");
        // Given through SetFileMask, "*.*" asks for a dot in the name, so the folder "b" is not
        // listed. A path line ending in "*.*" is different and takes names without a dot too.
        scan.SetFileMask("*.*");
        scan.SetSorted(c.kind);
        scan.Scan();
        EXPECT_EQ(names(scan), c.order) << int(c.kind);
        // The GiB parts are 5 + 1 + 4 + 4 = 14, and the odd bytes are 1 from "zeta.doc" and 3 from
        // "mid.bin".
        EXPECT_EQ(scan.FilesSize(), Int64(14 * kGiB + 4));
        // ...and re-sorted when the order changes afterwards, with OnFinished.
        TkqvFileScan later;
        later.SetRootDir("/s/");
        later.SetFileMask("*.*");
        later.Scan();
        int finished = 0;
        // The handler is attached after the scan, so the one call it counts comes from the
        // sorting. It gets the same totals that the scan arrived at.
        later.OnFinished = [&](rtl::TObject*, Integer count, Int64 size) {
            ++finished;
            EXPECT_EQ(count, 5);
            EXPECT_EQ(size, Int64(14 * kGiB + 4));
        };
        later.SetSorted(c.kind);
        EXPECT_EQ(names(later), c.order) << int(c.kind);
        EXPECT_EQ(finished, 1);
    }
    // By path: the subfolder's file after the root's.
    TkqvFileScan byPath;
    // The two names are picked so that path order and name order disagree: by name "banana.tx"
    // would come first, but "/s/" sorts before "/s/b/".
    byPath.SetRootDir("/s/");
    byPath.SetFileMask("banana.tx,zeta.doc");
    byPath.SetSorted(TkqvSortOptions::soByPath);
    byPath.Scan();
    EXPECT_EQ(names(byPath), (std::vector<std::string>{"zeta.doc", "banana.tx"}));

    // An empty list does not report.
    TkqvFileScan empty;
    int finished = 0;
    empty.OnFinished = [&](rtl::TObject*, Integer, Int64) { ++finished; };
    empty.SetSorted(TkqvSortOptions::soByName);
    EXPECT_EQ(finished, 0);
    platform::SetDirLister(previous);
}

TEST(FilesList, AddDeleteClear) {
    TFilesList list;
    // Add takes the object over as a unique_ptr, so the list owns it, and returns the index at
    // which it was placed.
    const auto make = [](const char* name, uint64_t size) {
        auto o = std::make_unique<TFileObject>();
        o->FileName = name;
        o->SetSize(size);
        return o;
    };
    EXPECT_EQ(list.Add(make("b", 2)), 0);
    EXPECT_EQ(list.Add(make("a", 1)), 1);  // unsorted: appended
    // Changing the sort kind reorders what is already in the list and makes later Add calls insert
    // in order.
    list.SetSortKind(TkqvSortOptions::soByName);
    EXPECT_EQ(list.Items(0).FileName, "a");
    EXPECT_EQ(list.Add(make("B", 3)), 1);  // before the first item not less than it
    EXPECT_EQ(list.Add(make("0", 3)), 0);
    // The list is sorted again at once. It held "0", "a", "B", "b"; with case counting, capitals
    // go before small letters, which gives "0", "B", "a", "b".
    list.SetCaseSensitive(true);
    EXPECT_EQ(list.Items(1).FileName, "B");
    list.Delete(0);
    EXPECT_EQ(list.Count(), 3);
    // Three items are left after the deletion, so 3 is the first index past the end.
    EXPECT_THROW(list.Delete(3), rtl::EListError);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

// ---- Walks of real trees -----------------------------------------------------------

namespace {

// Builds a real tree in a temporary folder for each test. No lister is installed here, so the
// scanner reads the disk itself, including the link and the names that start with a dot.
class TreeScan : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path r = dir_.path();
        fs::create_directories(r / "sub" / "deeper");
        fs::create_directories(r / ".hidden");
        testsupport::WriteFile(r / "a.txt", "a");
        testsupport::WriteFile(r / "b.dat", "bb");
        testsupport::WriteFile(r / "sub" / "c.txt", "ccc");
        testsupport::WriteFile(r / "sub" / "deeper" / "d.txt", "dddd");
        testsupport::WriteFile(r / ".hidden" / "e.txt", "eeeee");
        testsupport::WriteFile(r / ".dotfile.txt", "f");
        // A link back to the root: following it would never end.
        fs::create_directory_symlink(r, r / "sub" / "loop");
        // The trailing delimiter belongs to root_, so Relative can cut off its length and get
        // paths such as "sub/c.txt" without a leading slash.
        root_ = rtl::IncludeTrailingPathDelimiter(r.string());
    }

    std::vector<std::string> Relative(const TkqvFileScan& scan) const {
        std::vector<std::string> out;
        for (const auto& p : Listed(scan)) out.push_back(p.substr(root_.size()));
        // A real file system returns entries in no fixed order, so the paths are sorted before
        // they are compared.
        std::sort(out.begin(), out.end());
        return out;
    }

    testsupport::TempDir dir_;
    std::string root_;
};

}  // namespace

TEST_F(TreeScan, RecursionAndHiddenFolders) {
    struct Case {
        bool recurse;
        bool hidden;
        std::vector<std::string> found;
    };
    // ".dotfile.txt" is in each result, because IncludeHiddenDirs concerns folders only. Only
    // ".hidden/e.txt" depends on it.
    const Case cases[] = {
        {false, false, {".dotfile.txt", "a.txt"}},
        {true, false, {".dotfile.txt", "a.txt", "sub/c.txt", "sub/deeper/d.txt"}},
        {true, true, {".dotfile.txt", ".hidden/e.txt", "a.txt", "sub/c.txt", "sub/deeper/d.txt"}},
    };
    for (const auto& c : cases) {
        TkqvFileScan scan;
        scan.SetRootDir(root_);
        scan.SetFileMask("*.TXT");
        scan.RecurseDirs = c.recurse;
        scan.IncludeHiddenDirs = c.hidden;
        scan.Scan();
        EXPECT_EQ(Relative(scan), c.found) << c.recurse << c.hidden;
        EXPECT_EQ(scan.FilesCount(), int(c.found.size()));
    }
}

TEST_F(TreeScan, SymlinkedFolderIsNotEntered) {
    TkqvFileScan scan;
    std::vector<std::string> entered;
    scan.OnRecurseDir = [&](rtl::TObject*, const String& d) { entered.push_back(d.substr(root_.size())); };
    scan.SetRootDir(root_);
    scan.SetFileMask("d.txt");
    scan.Scan();
    EXPECT_EQ(Relative(scan), std::vector<std::string>{"sub/deeper/d.txt"});
    // Folders are entered although their names do not fit the mask "d.txt"; otherwise the file two
    // levels down would stay unfound. The root shows as an empty string, and neither "sub/loop/"
    // nor ".hidden/" appears.
    EXPECT_EQ(SortedCopy(entered), (std::vector<std::string>{"", "sub/", "sub/deeper/"}));
}

TEST_F(TreeScan, LinkToFolderIsNotOfferedAsAFile) {
    TkqvFileScan scan;
    scan.SetRootDir(root_);
    scan.RecurseDirs = true;
    // The mask names the link exactly, so its absence cannot come from a failed match.
    scan.SetFileMask("loop");
    scan.Scan();
    EXPECT_TRUE(Relative(scan).empty());
    EXPECT_EQ(scan.FilesCount(), 0);
}

TEST_F(TreeScan, SameFilesUnderSeveralPrefixes) {
    TkqvFileScan scan;
    std::vector<std::string> roots;
    scan.OnRootDirChange = [&](rtl::TObject*, const String& d) { roots.push_back(d); };
    scan.SetFileSpec(Lines({("<" + root_ + "*.txt").c_str(), (">" + root_ + "*.txt").c_str(),
                            ("|" + root_ + "a.txt").c_str(), (root_ + "sub/c.txt").c_str()}));
    scan.Scan();
    EXPECT_EQ(roots.size(), 4u);
    // The eight entries add up line by line: "<" finds 2, ">" finds 4, "|" finds a.txt, and the
    // last line finds sub/c.txt. Nothing removes duplicates between walks.
    EXPECT_EQ(Relative(scan), (std::vector<std::string>{".dotfile.txt", ".dotfile.txt", "a.txt", "a.txt", "a.txt",
                                                        "sub/c.txt", "sub/c.txt", "sub/deeper/d.txt"}));
}

TEST_F(TreeScan, CancelStopsTheWalk) {
    for (int i = 0; i < 50; ++i) testsupport::WriteFile(dir_ / ("n" + std::to_string(i) + ".txt"), "x");
    // From an event handler...
    TkqvFileScan scan;
    scan.SetRootDir(root_);
    scan.OnScanFile = [&](rtl::TObject*, const String&, Integer count, Int64, Int64, Int64) {
        // The third file is already counted when its event fires, so the scan ends with exactly 3,
        // and OnFinished still reports.
        if (count == 3) scan.Cancel();
    };
    int finished = 0;
    scan.OnFinished = [&](rtl::TObject*, Integer, Int64) { ++finished; };
    scan.Scan();
    EXPECT_EQ(scan.FilesCount(), 3);
    EXPECT_EQ(finished, 1);

    // ...and from the window-message pump, through a writer's own flag, which
    // the next scan clears.
    bool writerCancel = false;
    // The scanner works on the caller's own variable through this pointer, so code outside the
    // scanner can stop a scan without calling Cancel.
    scan.CancelFlag = &writerCancel;
    scan.OnScanFile = nullptr;
    int pumped = 0;
    auto previous = platform::SetProcessMessagesHook([&] {
        if (++pumped == 10) writerCancel = true;
    });
    scan.Scan();
    platform::SetProcessMessagesHook(previous);
    // Exactly 10 calls means that the scanner does not pump again once the flag is up. The list is
    // only bounded by 10, since not each call has to go with a listed entry.
    EXPECT_EQ(pumped, 10);
    EXPECT_GT(scan.FilesList().Count(), 0);
    EXPECT_LE(scan.FilesList().Count(), 10);
    // The flag stays set after the cancelled scan, so its owner can still see why the scan ended.
    EXPECT_TRUE(writerCancel);
    scan.Scan();
    EXPECT_FALSE(writerCancel);
    EXPECT_EQ(scan.FilesCount(), 55);  // 50 + a, b, c, d and the dot file; sub/loop is no file
}
