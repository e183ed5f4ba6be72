/*
 * Checks the open and save dialog both through ShowFileDialog, which returns the chosen path, and
 * through TFormDialog objects used directly. The fixture builds two small folders, and Run
 * installs a script that types names and presses buttons before the chosen path is compared. An
 * empty path means cancelled. Tree width, tree visibility and window position travel from one run
 * to the next through a registry key, so the layout test depends on the order of its runs.
 */
#include "archiver/app/dialogs/file_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <filesystem>

#include "archiver/app/dialogs/form_dialog.h"
#include "ui/form_placement.h"
#include "archiver/app/language_texts.h"
#include "ui/run_modal.h"
#include "archiver/app/vornix_settings.h"
#include "platform/registry.h"
#include "tests/support/app/screenshots.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
namespace fs = std::filesystem;

// Holds the tree's width and visibility as well as the window position.
const char* const kKey = "Software\\Vornix\\Posicoes\\Form Dialog";

// Waits up to 400 * 25 ms, about ten seconds, then lets pending events run for another 10 ms. The
// state is read again at the end, so a timeout returns false.
bool WaitLoaded(TPTShellList& list) {
    for (int i = 0; i < 400 && !list.Loaded(); ++i) QTest::qWait(25);
    QTest::qWait(10);
    return list.Loaded();
}

void TypeName(TFormDialog& d, const std::string& text) { d.FileNameEdt->setEditText(QString::fromStdString(text)); }

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Creates `root` as well, which the files written below need.
        fs::create_directories(root / "sub");
        fs::create_directories(other);
        // The extension differs in case between a.txt and b.TXT so that the wildcard test can show
        // that masks ignore case.
        for (const char* name : {"a.txt", "b.TXT", "c.zip", "d.doc"}) testsupport::WriteFile(root / name, name);
        testsupport::WriteFile(other / "far.zip", "x");
    }
    void TearDown() override {
        SetModalScript({});
        FormPrincipal->LanguageBase = kPortugueseBase;
    }
    // Runs the dialog with `script` and returns what ShowFileDialog chose.
    std::string Run(bool save, const std::string& filter, int index, const std::function<void(TFormDialog&)>& script,
                    const std::string& initialName = "") {
        SetModalScript([&](QDialog& form) { script(static_cast<TFormDialog&>(form)); });
        // Neither a path nor the empty string of a cancelled dialog, so a result that was not
        // written would show up.
        std::string chosen = "unset";
        ShowFileDialog(save, initialName, "Title", chosen, index, root.string(), filter);
        SetModalScript({});
        return chosen;
    }
    testsupport::TempDir dir;
    fs::path root = dir.path() / "files";
    fs::path other = dir.path() / "other";
};

TEST_F(FileDialogTest, SaveAddsTheFiltersExtensionOrTheDefaultOne) {
    // The filter index counts from 1. Index 1 of "Zip|*.zip|All|*.*" gives the mask's own ".zip";
    // index 2, "*.*", names no extension, so the default ".ZIP" is added. A name that already has
    // an extension, such as "backup.tar", keeps it, and blanks around the name are dropped.
    struct Case {
        const char* filter;
        int index;
        const char* typed;
        std::string expected;
    } cases[] = {
        {"Zip|*.zip|All|*.*", 1, "backup", "backup.zip"},
        {"Zip|*.zip|All|*.*", 2, "backup", "backup.ZIP"},
        {"Zip|*.zip|All|*.*", 1, "backup.tar", "backup.tar"},
        {"Zip|*.zip|All|*.*", 1, "  backup  ", "backup.zip"},
        {"Any|*", 1, "backup", "backup.ZIP"},
        {"", 0, "backup", "backup.ZIP"},
    };
    for (const auto& c : cases) {
        std::string chosen = Run(true, c.filter, c.index, [&](TFormDialog& d) {
            EXPECT_EQ(d.windowTitle(), "Title");
            EXPECT_EQ(d.OpenBtn->text().toStdString(), LanguageText(765));
            TypeName(d, c.typed);
            // Calls the button's handler directly; the accepted name is joined to the folder the
            // dialog was opened at.
            d.OpenBtnClick();
        });
        EXPECT_EQ(chosen, (root / c.expected).string()) << c.typed << " " << c.filter;
    }
}

TEST_F(FileDialogTest, OpenNeedsAnExistingFileAndABlankNameClosesNothing) {
    bool stayed = false;
    std::string chosen = Run(false, "All|*.*", 1, [&](TFormDialog& d) {
        EXPECT_EQ(d.OpenBtn->text().toStdString(), LanguageText(1));
        // Three attempts in one dialog: a missing file and a blank name must leave it open, and
        // only then does an existing name close it.
        TypeName(d, "missing.zip");
        d.OpenBtnClick();
        bool open1 = d.isVisible();
        TypeName(d, "   ");
        d.OpenBtnClick();
        stayed = open1 && d.isVisible();
        TypeName(d, "c.zip");
        d.OpenBtnClick();
    });
    EXPECT_TRUE(stayed);
    EXPECT_EQ(chosen, (root / "c.zip").string());

    // A full path in another folder.
    chosen = Run(false, "All|*.*", 1, [&](TFormDialog& d) {
        // A full path is taken as it stands and is not joined to the folder being shown.
        TypeName(d, (other / "far.zip").string());
        d.OpenBtnClick();
    });
    EXPECT_EQ(chosen, (other / "far.zip").string());

    // Enter in the name box is the Open button.
    chosen = Run(false, "All|*.*", 1, [&](TFormDialog& d) {
        TypeName(d, "a.txt");
        QTest::keyClick(d.FileNameEdt->lineEdit(), Qt::Key_Return);
    });
    EXPECT_EQ(chosen, (root / "a.txt").string());

    // Cancel.
    chosen = Run(false, "All|*.*", 1, [&](TFormDialog& d) {
        TypeName(d, "a.txt");
        // The typed name exists, so the empty result is due to Cancel and not to a failed lookup.
        d.CancelBtn->click();
    });
    EXPECT_EQ(chosen, "");
}

TEST_F(FileDialogTest, ATypedWildcardFiltersTheListAndKeepsTheDialogOpen) {
    std::vector<std::string> names;
    bool open = false;
    std::string chosen = Run(false, "All|*.*", 1, [&](TFormDialog& d) {
        // The names are read right after filtering, so the list has to be filled first.
        ASSERT_TRUE(WaitLoaded(*d.ArquivosLv));
        TypeName(d, "*.txt");
        // A name with a wildcard becomes the list's filter and not a choice. It stays selected in
        // the box, so the next typing replaces it.
        d.OpenBtnClick();
        open = d.isVisible();
        EXPECT_EQ(d.ArquivosLv->FileFilter(), "*.txt");
        EXPECT_EQ(d.FileNameEdt->currentText().toStdString(), "*.txt");
        EXPECT_EQ(d.FileNameEdt->lineEdit()->selectedText().toStdString(), "*.txt");
        names = d.ArquivosLv->ItemNames(true, false);
        // The drop-down lists the files of the folder.
        EXPECT_GE(d.FileNameEdt->count(), 4);
        // Selecting a file overwrites the wildcard in the name box; otherwise the next Open would
        // filter again.
        d.ArquivosLv->SelectName("b.TXT");
        EXPECT_EQ(d.FileNameEdt->currentText().toStdString(), "b.TXT");
        d.OpenBtnClick();
    });
    EXPECT_TRUE(open);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.TXT"}));
    EXPECT_EQ(chosen, (root / "b.TXT").string());
}

TEST_F(FileDialogTest, FilterIndexZeroOrTooLargeSelectsTheFirstWithoutApplyingIt) {
    // With two filters only 1 and 2 are valid. The other values show the first description but
    // leave the list's mask empty and the typed name alone.
    for (int index : {0, 3, 99, -1}) {
        TFormDialog d;
        d.SetFilter("Zip files|*.zip|Texts|*.txt");
        d.FileNameEdt->setEditText("kept");
        d.SetFilterIndex(index);
        EXPECT_EQ(d.FileTypesCbx->currentIndex(), 0) << index;
        EXPECT_EQ(d.FileTypesCbx->currentText().toStdString(), "Zip files");
        EXPECT_EQ(d.ArquivosLv->FileFilter(), "") << index;
        EXPECT_EQ(d.FileNameEdt->currentText().toStdString(), "kept");
    }
    TFormDialog d;
    d.SetFilter("Zip files|*.zip|Texts|*.txt");
    ASSERT_EQ(d.FilterCount(), 2);
    d.FileNameEdt->setEditText("cleared");
    // A valid index does all three things: it selects entry 2 - 1 = 1, applies "*.txt" to the list
    // and clears the name box.
    d.SetFilterIndex(2);
    EXPECT_EQ(d.FileTypesCbx->currentIndex(), 1);
    EXPECT_EQ(d.ArquivosLv->FileFilter(), "*.txt");
    EXPECT_EQ(d.FileNameEdt->currentText().toStdString(), "");
    // A description without its mask still counts; an empty filter has none.
    d.SetFilter("One|*.a|Two");
    EXPECT_EQ(d.FilterCount(), 2);
    d.SetFilter("");
    EXPECT_EQ(d.FilterCount(), 0);
    // With no filters there is no first entry to fall back to, so the combo box has no selection.
    d.SetFilterIndex(1);
    EXPECT_EQ(d.FileTypesCbx->currentIndex(), -1);
}

TEST_F(FileDialogTest, TreeWidthNeverBelowFiftyAndItsVisibilityComesBack) {
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    // A stored width of 20 is too small and is replaced by 150, not raised to 50.
    ASSERT_TRUE(reg.WriteInteger("LarguraTree", 20));
    ASSERT_TRUE(reg.WriteInteger("VisibleTree", 1));
    int width = 0;
    bool shown = false;
    Run(false, "All|*.*", 1, [&](TFormDialog& d) {
        shown = d.TreeShown() && d.ArvoreBtn->isChecked();
        width = d.TreeWidth();
        // Hiding the tree is what turns the stored 1 into 0; the corrected width of 150 is stored
        // at the same closing.
        d.ArvoreBtn->trigger();  // hide it
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(width, 150);
    platform::Registry after;
    ASSERT_TRUE(after.OpenKey(kKey, false));
    EXPECT_EQ(after.ReadInteger("VisibleTree").value_or(-1), 0);
    EXPECT_EQ(after.ReadInteger("LarguraTree").value_or(-1), 150);

    Run(false, "All|*.*", 1, [&](TFormDialog& d) {
        shown = d.TreeShown();
        // Asks for a width below the limit while the tree is hidden; the next run must open with
        // 150 again.
        d.SetTreeWidth(30);
    });
    EXPECT_FALSE(shown);
    Run(false, "All|*.*", 1, [&](TFormDialog& d) { width = d.TreeWidth(); });
    EXPECT_EQ(width, 150);

    // Missing values leave the tree hidden.
    ASSERT_TRUE(after.DeleteValue("VisibleTree"));
    ASSERT_TRUE(after.DeleteValue("LarguraTree"));
    Run(false, "All|*.*", 1, [&](TFormDialog& d) { shown = d.TreeShown(); });
    EXPECT_FALSE(shown);
}

TEST_F(FileDialogTest, NavigationHistoryAndPlacement) {
    Run(false, "All|*.*", 1, [&](TFormDialog& d) {
        EXPECT_GE(d.minimumWidth(), 460);
        EXPECT_GE(d.minimumHeight(), 320);
        EXPECT_FALSE(d.BackBtn->isEnabled());
        // Moving the list alone must carry the tree and the folder combo with it and add a step to
        // the history.
        ASSERT_TRUE(d.ArquivosLv->SetFolder((root / "sub").string()));
        EXPECT_EQ(d.ArvoreTv->Folder(), (root / "sub").string());
        EXPECT_EQ(d.PTShellCombo1->Folder(), (root / "sub").string());
        EXPECT_TRUE(d.BackBtn->isEnabled());
        d.UpOneLevelBtn->trigger();
        EXPECT_EQ(d.ArquivosLv->Folder(), root.string());
        // The folder now showing is counted too: root, sub, root. Two steps back therefore reach
        // the start, and the Back button is disabled again.
        EXPECT_EQ(d.FolderHistory.size(), 3u);
        d.BackBtn->trigger();
        EXPECT_EQ(d.ArquivosLv->Folder(), (root / "sub").string());
        d.BackBtn->trigger();
        EXPECT_EQ(d.ArquivosLv->Folder(), root.string());
        EXPECT_FALSE(d.BackBtn->isEnabled());
        // The style starts at 3 and each click moves on by one modulo 4, so the loop sees 3, 0, 1,
        // 2.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(int(d.ArquivosLv->ViewStyle()), (3 + i) % 4);
            d.VisualBtn->trigger();
        }
        d.setGeometry(40, 50, 700, 500);
        d.done(2);
    });
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Vornix\\Posicoes\\Form Dialog", false));
    EXPECT_TRUE(reg.ValueExists("NormPos"));
}

TEST_F(FileDialogTest, Screenshots) {
    for (int base : {kPortugueseBase, kEnglishBase}) {
        FormPrincipal->LanguageBase = base;
        Run(false, "Zip files (*.zip)|*.zip|All files|*.*", 1, [&](TFormDialog& d) {
            // The result is not checked, so a slow list still gets its picture.
            WaitLoaded(*d.ArquivosLv);
            EXPECT_FALSE(apptest::SaveScreenshot(d, "TFormDialog").empty());
        });
    }
}

TEST_F(FileDialogTest, HeadlessWithoutScriptIsCancelled) {
    // Starts non-empty to show that cancelling clears the caller's string, even when an initial
    // name was given.
    std::string chosen = "x";
    ShowFileDialog(true, "name.zip", "T", chosen, 1, root.string(), "Zip|*.zip");
    EXPECT_EQ(chosen, "");
}

}  // namespace
