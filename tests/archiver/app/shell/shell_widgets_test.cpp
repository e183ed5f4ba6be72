/*
 * Exercises the shell browsing widgets and the helpers under them against real temporary folders.
 * The list reads its folder in the background, so a test sets the folder, waits with WaitLoaded
 * and then looks at the rows, while folder changes and signals are checked at once. Activation is
 * imitated by emitting the view's or the combo's own signal. List, tree and combo share the same
 * habits: a folder that cannot be shown is refused, and going up fails at the top.
 */
#include "archiver/app/shell/shell_widgets.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "archiver/app/language_texts.h"
#include "archiver/app/vornix_settings.h"
#include "platform/places.h"
#include "tests/support/app/screenshots.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
namespace fs = std::filesystem;

// Waits until the list has read its folder (the model reads in the
// background).
bool WaitLoaded(TPTShellList& list) {
    // Up to 400 waits of 25 ms allow about ten seconds. qWait runs the event loop, which the
    // result of the background read needs in order to arrive; a plain sleep would never see it.
    for (int i = 0; i < 400 && !list.Loaded(); ++i) QTest::qWait(25);
    QTest::qWait(10);  // the rows arrive with the same batch of events
    return list.Loaded();
}

// Two folders and five files, one of each hidden by its leading dot. The name lists and the counts
// of 5 and 7 in the tests rest on exactly this set.
struct Sample {
    testsupport::TempDir dir;
    // Must stay below dir: members are initialized in order of declaration, and this one reads
    // dir.
    fs::path root = dir.path();
    Sample() {
        fs::create_directories(root / "Sub");
        fs::create_directories(root / ".hiddenfolder");
        for (const char* name : {"a.txt", "B.TXT", "c.zip", "d.doc", ".hidden.txt"})
            testsupport::WriteFile(root / name, name);
    }
};

// An empty mask, or one of blanks and semicolons only, matches everything, and "*.*" also takes a
// name without a dot such as "backup". A question mark stands for exactly one character, so
// "dd.doc" fails "?.doc". Case is ignored beyond ASCII too, as the accented pair shows.
TEST(ShellMask, MasksIgnoreCaseAndSeparateBySemicolons) {
    struct Case {
        const char* name;
        const char* masks;
        bool match;
    } cases[] = {
        {"a.txt", "*.txt", true},        {"B.TXT", "*.txt", true},       {"c.zip", "*.txt", false},
        {"c.zip", "*.txt; *.ZIP", true}, {"backup", "*.*", true},        {"backup", "*", true},
        {"anything", "", true},          {"d.doc", "?.doc", true},       {"dd.doc", "?.doc", false},
        {"ÁRVORE.txt", "árvore.*", true}, {"x.txt", " ; ", true},        {"x.tar.gz", "*.gz", true},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchesShellMask(c.name, c.masks), c.match) << c.name << " " << c.masks;
}

TEST(ShellPlaces, ComputerHoldsHomeRootAndRealFileSystemsOnly) {
    testsupport::TempDir dir;
    fs::create_directories(dir.path() / "usb");
    std::string usb = (dir.path() / "usb").string();
    // Lines in the layout of Linux mountinfo: the fifth field is the mount point and the file
    // system type follows the lone dash. Three places must remain: the home folder passed in, the
    // root, and the usb folder once although it is mounted twice. The proc, sysfs and tmpfs mounts
    // drop out, and so does /etc/hosts, a single file mounted from a real disk.
    std::string info =
        "21 1 0:20 / / rw - overlay overlay rw\n"
        "22 21 0:5 / /proc rw - proc proc rw\n"
        "23 21 0:6 / /sys rw - sysfs sysfs rw\n"
        "24 21 0:7 / /dev/shm rw - tmpfs tmpfs rw\n"
        "25 21 8:1 / /etc/hosts rw - ext4 /dev/sda1 rw\n"
        "26 21 8:17 / " + usb + " rw - vfat /dev/sdb1 rw\n"
        "27 21 0:30 / /tmp rw - tmpfs tmpfs rw\n"
        "28 21 8:17 / " + usb + " rw - vfat /dev/sdb1 rw\n";
    std::vector<TShellPlace> places = ComputerPlacesFrom(info, "/home/someone");
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0].Path, "/home/someone");
    EXPECT_EQ(places[0].Name, "someone");
    EXPECT_EQ(places[1].Path, "/");
    EXPECT_EQ(places[2].Path, usb);
    EXPECT_EQ(places[2].Name, "usb");

    std::vector<TShellPlace> live = ComputerPlaces();
    // What else is mounted depends on the machine, so only the home folder and the root can be
    // counted on.
    ASSERT_GE(live.size(), 2u);
    EXPECT_EQ(live[0].Path, platform::HomeDir());
}

TEST(ShellIcons, ThemeIconsWithOurFallback) {
    EXPECT_FALSE(FallbackFolderIcon().isNull());
    EXPECT_FALSE(FallbackFileIcon().isNull());
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.path() / "x.unknownext", "x");
    // An extension that no icon theme is likely to know must still end in a usable icon.
    EXPECT_FALSE(ShellIconFor(QFileInfo(QString::fromStdString((dir.path() / "x.unknownext").string()))).isNull());
    EXPECT_FALSE(ShellIconFor(QFileInfo(QString::fromStdString(dir.path().string()))).isNull());
}

TEST(ShellList, ListsFoldersFirstMasksFilesAndShowsHiddenItems) {
    Sample s;
    TPTShellList list;
    QSignalSpy changed(&list, &TPTShellList::FolderChanged);
    ASSERT_TRUE(list.SetFolder(s.root.string()));
    // Checked before the event loop has run, so the signal has to come from within SetFolder and
    // not from the end of the background read.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(list.Folder(), s.root.string());
    ASSERT_TRUE(WaitLoaded(list));
    using V = std::vector<std::string>;
    EXPECT_EQ(list.ItemNames(false, true), (V{".hiddenfolder", "Sub"}));
    // Sorted without regard to case: "B.TXT" stands between "a.txt" and "c.zip", where byte order
    // would put it before "a.txt".
    EXPECT_EQ(list.ItemNames(true, false), (V{".hidden.txt", "a.txt", "B.TXT", "c.zip", "d.doc"}));
    EXPECT_EQ(list.ItemNames(true, true).front(), ".hiddenfolder");

    // Changing the mask or the hidden setting takes effect on the rows already read, so no further
    // wait is needed.
    list.SetFileFilter("*.TXT");
    EXPECT_EQ(list.ItemNames(true, false), (V{".hidden.txt", "a.txt", "B.TXT"}));
    EXPECT_EQ(list.ItemNames(false, true), (V{".hiddenfolder", "Sub"}));  // folders are never masked
    list.SetShowHidden(false);
    EXPECT_EQ(list.ItemNames(true, true), (V{"Sub", "a.txt", "B.TXT"}));
    list.SetShowHidden(true);
    list.SetFileFilter("*.*");
    EXPECT_EQ(list.ItemNames(true, false).size(), 5u);

    // A file and a missing path are both refused, and the list stays on the folder it had.
    EXPECT_FALSE(list.SetFolder((s.root / "a.txt").string()));
    EXPECT_FALSE(list.SetFolder((s.root / "missing").string()));
    EXPECT_EQ(list.Folder(), s.root.string());
}

TEST(ShellList, SelectionViewStylesAndActivation) {
    Sample s;
    TPTShellList list;
    list.resize(400, 300);
    list.show();
    ASSERT_TRUE(list.SetFolder(s.root.string()));
    ASSERT_TRUE(WaitLoaded(list));
    // Created after loading, so that only signals from the selection below are counted. The check
    // asks for at least one, since the exact number is not part of the rule.
    QSignalSpy selection(&list, &TPTShellList::SelectionChanged);
    ASSERT_TRUE(list.SelectName("c.zip"));
    EXPECT_GE(selection.count(), 1);
    EXPECT_EQ(list.SelectedPath(), (s.root / "c.zip").string());
    EXPECT_FALSE(list.SelectedIsFolder());  // a zip is a file here
    for (auto style : {TShellViewStyle::vsIcon, TShellViewStyle::vsSmallIcon, TShellViewStyle::vsList,
                       TShellViewStyle::vsReport}) {
        // Each change of style has to carry the selection over to the new presentation.
        list.SetViewStyle(style);
        EXPECT_EQ(list.ViewStyle(), style);
        EXPECT_EQ(list.SelectedPath(), (s.root / "c.zip").string()) << int(style);
    }
    QSignalSpy activated(&list, &TPTShellList::FileActivated);
    // Activates the current index, so SelectName must have made the item current and not merely
    // highlighted it.
    emit list.View()->activated(list.View()->currentIndex());
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated[0][0].toString().toStdString(), (s.root / "c.zip").string());

    ASSERT_TRUE(list.SelectName("Sub"));
    EXPECT_TRUE(list.SelectedIsFolder());
    // Activating a folder enters it instead of reporting a file, which is why the count stays at
    // 1.
    emit list.View()->activated(list.View()->currentIndex());
    EXPECT_EQ(list.Folder(), (s.root / "Sub").string());
    EXPECT_EQ(activated.count(), 1);

    list.SetMultiSelect(true);
    ASSERT_TRUE(list.UpOneLevel());
    ASSERT_TRUE(WaitLoaded(list));
    list.View()->selectAll();
    // Back in the sample's root, two folders and five files are selected, hidden ones included.
    EXPECT_EQ(list.SelectedPaths().size(), 7u);
}

TEST(ShellList, UpDesktopComputerAndNewFolder) {
    Sample s;
    TPTShellList list;
    ASSERT_TRUE(list.SetFolder("/"));
    // Above the root lies the computer view, which has no path of its own: Folder is empty there
    // and going up again fails.
    ASSERT_TRUE(list.UpOneLevel());
    EXPECT_TRUE(list.IsComputer());
    EXPECT_EQ(list.Folder(), "");
    std::vector<std::string> names = list.ItemNames(false, true);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[1], "/");
    EXPECT_FALSE(list.UpOneLevel());
    // The home folder comes first under a display name, but its selected path is the real one, and
    // activating it goes there.
    ASSERT_TRUE(list.SelectName(names[0]));
    EXPECT_EQ(list.SelectedPath(), platform::HomeDir());
    emit list.View()->activated(list.View()->currentIndex());
    EXPECT_EQ(list.Folder(), platform::HomeDir());

    fs::create_directories(ShellDesktopFolder());
    list.GoToDesktop();
    EXPECT_EQ(list.Folder(), ShellDesktopFolder());

    // The new folder's name depends on the program's language, so it is fixed to English here.
    // FormPrincipal is shared with other tests, hence the return to Portuguese at the end.
    FormPrincipal->LanguageBase = kEnglishBase;
    ASSERT_TRUE(list.SetFolder(s.root.string()));
    std::string made, made2;
    ASSERT_TRUE(list.CreateNewFolder(&made));
    ASSERT_TRUE(list.CreateNewFolder(&made2));
    EXPECT_EQ(made, (s.root / "New Folder").string());
    // A name already taken gets a number, starting at 2.
    EXPECT_EQ(made2, (s.root / "New Folder 2").string());
    EXPECT_TRUE(fs::is_directory(made2));
    FormPrincipal->LanguageBase = kPortugueseBase;
}

TEST(ShellTree, FoldersOnlySelectionAndSignal) {
    Sample s;
    TPTShellTree tree;
    QSignalSpy changed(&tree, &TPTShellTree::FolderChanged);
    ASSERT_TRUE(tree.SetFolder((s.root / "Sub").string()));
    EXPECT_EQ(tree.Folder(), (s.root / "Sub").string());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toString().toStdString(), (s.root / "Sub").string());
    EXPECT_FALSE(tree.SetFolder((s.root / "a.txt").string()));
    ASSERT_TRUE(tree.UpOneLevel());
    EXPECT_EQ(tree.Folder(), s.root.string());
    ASSERT_TRUE(tree.SetFolder((s.root / ".hiddenfolder").string()));  // hidden items show
    std::string made;
    ASSERT_TRUE(tree.SetFolder(s.root.string()));
    ASSERT_TRUE(tree.CreateNewFolder(&made));
    EXPECT_TRUE(fs::is_directory(made));
    // The tree moves into the folder it has made, whereas the list stays put: its second new
    // folder lands beside the first.
    EXPECT_EQ(tree.Folder(), made);
}

TEST(ShellCombo, ChainThenPlacesAndUpOneLevel) {
    Sample s;
    TPTShellCombo combo;
    combo.SetFolder((s.root / "Sub").string());
    EXPECT_EQ(combo.itemData(0).toString().toStdString(), "/");
    EXPECT_EQ(combo.currentData().toString().toStdString(), (s.root / "Sub").string());
    bool homeListed = false;
    // The chain from the root down to the current folder fills the combo up to the current index,
    // so the general places are looked for after it.
    for (int i = combo.currentIndex() + 1; i < combo.count(); ++i)
        homeListed |= combo.itemData(i).toString().toStdString() == platform::HomeDir();
    EXPECT_TRUE(homeListed);
    QSignalSpy changed(&combo, &TPTShellCombo::FolderChanged);
    ASSERT_TRUE(combo.UpOneLevel());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toString().toStdString(), s.root.string());
    EXPECT_EQ(combo.Folder(), s.root.string());
    // Choosing the first entry by hand goes to the root and signals once more; from there no step
    // up is left.
    emit combo.activated(0);
    EXPECT_EQ(combo.Folder(), "/");
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(combo.UpOneLevel());
}

}  // namespace
