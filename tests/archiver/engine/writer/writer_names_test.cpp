// Stored names: every StoredDirNames mode over plain, UNC-like and dotted
// names, the folders the names are taken from, and the explorer mode end to
// end.
#include <gtest/gtest.h>

#include "tests/archiver/engine/writer/test_format_writer.h"

namespace tfw {
namespace {

using enum TStoredDirNames;

// One row of the table. root, base and spec go into RootDir, DefaultDir and SpecDir, full is the
// path handed to SetEntryName, and stored is the name expected from it.
struct NameCase {
    TStoredDirNames mode;
    const char* root;
    const char* base;
    const char* spec;
    const char* full;
    const char* stored;
};

// The relative modes compare whole folder names and case: /data/docsX/a.txt is not below
// /data/docs/ and keeps its full path. Explorer mode tries DefaultDir first, then SpecDir, and
// ignores RootDir: /d/p/a.txt with base /e/ and spec /d/ gives p/a.txt, but with spec /f/ it stays
// whole although the root is /d/.
const NameCase kCases[] = {
    {sdNone, "/data/docs/", "", "", "/data/docs/sub/a.txt", "a.txt"},
    {sdNone, "/data/docs/", "", "", "/data/docs/sub/", "sub/"},
    {sdAbsolute, "/data/docs/", "", "", "/data/docs/sub/a.txt", "/data/docs/sub/a.txt"},
    {sdAbsoluteNoDrv, "/data/", "", "", "/data/a.txt", "/data/a.txt"},
    {sdAbsoluteNoDrv, "", "", "", "//server/share/dir/a.txt", "/dir/a.txt"},
    {sdAbsoluteNoDrv, "", "", "", "/data/a:b/c.txt", "/data/a:b/c.txt"},
    {sdAbsoluteNoRoot, "", "", "", "//server/share/dir/a.txt", "dir/a.txt"},
    {sdAbsoluteNoRoot, "", "", "", "/data/x.y/.cfg", "data/x.y/.cfg"},
    {sdRelative, "/data/docs/", "", "", "/data/docs/sub/a.txt", "sub/a.txt"},
    {sdRelative, "/data/docs", "", "", "/data/docs/.hidden/a.b.c", ".hidden/a.b.c"},
    {sdRelative, "/data/docs/", "", "", "/data/docsX/a.txt", "/data/docsX/a.txt"},
    {sdRelative, "/data/docs/", "", "", "/Data/docs/a.txt", "/Data/docs/a.txt"},
    {sdRelativeStoreStart, "/srv/data/", "", "", "/srv/data/x/a.txt", "data/x/a.txt"},
    {sdRelativeStoreStart, "/srv/v1.2/", "", "", "/srv/v1.2/a", "v1.2/a"},
    {sdExplorer_Auto, "/d/p/", "/d/p/", "/d/", "/d/p/q/a.txt", "q/a.txt"},
    {sdExplorer_Auto, "/d/", "/d/p/", "/d/", "/d/p/q/a.txt", "q/a.txt"},
    {sdExplorer_Auto, "/d/", "/e/", "/d/", "/d/p/a.txt", "p/a.txt"},
    {sdExplorer_Auto, "/d/", "/e/", "/f/", "/d/p/a.txt", "/d/p/a.txt"},
    {sdExplorer_UserDefineDefaultDir, "/x/", "/d/p", "", "/d/p/a.txt", "a.txt"},
};

TEST(WriterNames, StoredNameTable) {
    for (const NameCase& c : kCases) {
        TTestFormatWriter w;
        w.StoredDirNames = c.mode;
        w.RootDir = c.root;
        w.DefaultDir = c.base;
        w.SpecDir = c.spec;
        // Reads the mode and the three folders, so they have to be set before this call; the
        // result is left in EntryFileName.
        w.SetEntryName(c.full);
        EXPECT_EQ(w.EntryFileName, c.stored) << int(c.mode) << " " << c.full;
    }
}

TEST(WriterNames, ArchiveFormConvertsSeparatorsAndOem) {
    TTestFormatWriter w;
    w.TranslateOemChar = false;
    EXPECT_EQ(w.ArchiveName("a\\b/c.txt"), "a/b/c.txt");
    w.TranslateOemChar = true;
    EXPECT_EQ(w.ArchiveName("dir/\xC3\xA7.txt"), "dir/\x87.txt");  // c cedilla in code page 850
}

TEST(WriterNames, SpecAndCommonFolders) {
    rtl::TStringList spec;
    spec.Add(">/data/docs/*.txt");
    spec.Add("/data/docs/sub/a.txt");
    spec.Add("|/data/dogs/b.txt");
    // The marks > and | in front of a line are not part of its path. The text shared by all three
    // lines is /data/do, which is cut back to the last full folder, /data/.
    EXPECT_EQ(SpecFolderOf(spec), "/data/");
    EXPECT_EQ(CommonFolderOf(spec), "/data/");
    rtl::TStringList one;
    one.Add("\\data\\docs\\*.*");
    // For a single mask the two differ: the spec folder lies one level higher, so names taken from
    // it still include docs.
    EXPECT_EQ(SpecFolderOf(one), "/data/");
    EXPECT_EQ(CommonFolderOf(one), "/data/docs/");
    rtl::TStringList bare;
    bare.Add("a.txt");
    EXPECT_EQ(SpecFolderOf(bare), "");
}

class WriterNamesRun : public WriterTest {};

TEST_F(WriterNamesRun, ExplorerAutoStoresBelowTheCommonFolder) {
    Put("p/a.txt", "a");
    Put("p/q/b.txt", "b");
    Put("r/c.txt", "c");
    TTestFormatWriter w;
    Prepare(w);
    w.StoredDirNames = sdExplorer_Auto;
    // The folders of the two lines, p and r, meet in src, so names start below it. The mask also
    // takes in q/b.txt.
    EXPECT_EQ(Run(w, TSwitch::swAdd, {(src / "p" / "*").string(), (src / "r" / "c.txt").string()}), 3);
    EXPECT_EQ(Names(ParseFile(arc)), (std::vector<std::string>{"p/a.txt", "p/q/b.txt", "r/c.txt"}));
}

TEST_F(WriterNamesRun, WithoutScannerNamesComeFromTheSpecFolder) {
    Put("p/a.txt", "a");
    Put("p/b.txt", "b");
    TTestFormatWriter w;
    Prepare(w);
    // With the scanner, a line naming one file stores the bare name. Without it, names start at
    // the spec folder, one level above p, so both keep p/.
    w.UseScanner = false;
    EXPECT_EQ(Run(w, TSwitch::swAdd, {(src / "p" / "a.txt").string(), (src / "p" / "b.*").string()}), 2);
    EXPECT_EQ(Names(ParseFile(arc)), (std::vector<std::string>{"p/a.txt", "p/b.txt"}));
}

TEST_F(WriterNamesRun, FoldersAreStoredOnlyWhenEmptyOrReadOnly) {
    Put("full/a.txt", "a");
    Put("ro/r.txt", "r");
    fs::create_directories(src / "empty");
    fs::permissions(src / "ro", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    TTestFormatWriter w;
    Prepare(w);
    w.StoreEmptySubDirs = true;
    const Integer added = Run(w, TSwitch::swAdd, {SrcMask()});
    // Write permission is given back before anything is checked, so that a failing check cannot
    // leave a folder behind that resists removal.
    fs::permissions(src / "ro", fs::perms::owner_write, fs::perm_options::add);
    // Two files and two folders. The folder full is neither empty nor read-only and gets no entry
    // of its own.
    EXPECT_EQ(added, 4);
    const Archive a = ParseFile(arc);
    EXPECT_EQ(Names(a), (std::vector<std::string>{"src/empty/", "src/full/a.txt", "src/ro/", "src/ro/r.txt"}));
    for (const Entry& e : a.entries)
        if (e.name.ends_with("/")) {
            EXPECT_EQ(e.packed, 0u) << e.name;
        }
}

}  // namespace
}  // namespace tfw
