// The add-files dialog and its three companions driven with Qt Test in temp
// folders: the list items and FileSpecs lines of masks, files and folders,
// the state toggling, the format choices, the destination's free name, the
// password and seed keys, the part size, and screenshots of every page.
#include "archiver/app/dialogs/add_files_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <map>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>

#include "archiver/app/dialogs/mask_dialog.h"
#include "archiver/app/dialogs/password_dialog.h"
#include "archiver/app/dialogs/size_dialog.h"
#include "archiver/app/language_texts.h"
#include "ui/run_modal.h"
#include "archiver/app/shell/shell_widgets.h"
#include "archiver/app/size_text.h"
#include "ui/sounds.h"
#include "archiver/app/vornix_settings.h"
#include "ui/check_list_box.h"
#include "platform/hooks.h"
#include "platform/volumes.h"
#include "tests/support/app/screenshots.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
namespace fs = std::filesystem;
using S = TCheckBoxState;

// Polls up to 400 times at 25 ms, so gives up after about ten seconds. qWait keeps the event loop
// running, which lets a load that depends on events go on; a plain sleep would block it. The last
// 10 ms let events still queued at the end of the load be handled before a test touches the rows.
bool WaitLoaded(TPTShellList& list) {
    for (int i = 0; i < 400 && !list.Loaded(); ++i) QTest::qWait(25);
    QTest::qWait(10);
    return list.Loaded();
}

// Clicks a check box or radio button on its indicator (a button stretched
// by its layout only reacts on its indicator and caption).
void ClickIndicator(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }

// Copies the list into a vector so that EXPECT_EQ compares count, order and text at once and
// prints both sides when they differ.
std::vector<std::string> Lines(const rtl::TStringList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
    return out;
}

// Answers the next mask dialog with `masks` and the subfolder choice.
ModalScript MaskAnswer(const std::string& masks, bool subfolders, bool ok = true) {
    // Captures by value because the script runs when the dialog opens, long after MaskAnswer and
    // its arguments are gone. A failed ASSERT leaves just this lambda, not the test that installed
    // it.
    return [=](QDialog& f) {
        auto* m = dynamic_cast<TFrmMascara*>(&f);
        ASSERT_NE(m, nullptr);
        // The dialog is expected to start from "*.*" at each opening, so an earlier answer must
        // not be carried over into the next one.
        EXPECT_EQ(m->MascaraEdit->text().toStdString(), "*.*");
        m->MascaraEdit->setText(QString::fromStdString(masks));
        m->SubPastasChk->setChecked(subfolders);
        QTest::mouseClick(ok ? m->OkBtn : m->CancelBtn, Qt::LeftButton);
    };
}

// Shared ground for the dialog tests: a temp folder with a small tree, scripted prompts, recorded
// sounds and English texts. The dialog is not a member; each test builds its own after SetUp, so
// the language and hooks are already in place when its constructor runs.
class AddFilesDialogTest : public ::testing::Test {
protected:
    // Removes the settings file first, so that nothing saved by an earlier test changes the
    // defaults expected here. The sizes of the files matter: "doc" is 3 bytes and "doc too" is 7,
    // which the totals test adds up.
    void SetUp() override {
        fs::remove(SettingsFileName());
        fs::create_directories(root / "Docs/sub");
        testsupport::WriteFile(root / "Docs/a.doc", "doc");
        testsupport::WriteFile(root / "Docs/sub/b.doc", "doc too");
        testsupport::WriteFile(root / "Docs/c.xls", "sheet");
        testsupport::WriteFile(root / "a.txt", "hello");
        previous_ = platform::SetPrompter(&prompter);
        // The hook holds a pointer to this fixture, so TearDown has to put the former hook back
        // before the fixture is destroyed.
        previousSound_ = SetSoundHook([this](const std::string& name, bool) { sounds.push_back(name); });
        FormPrincipal->LanguageBase = kEnglishBase;
    }
    // Runs even after a failed ASSERT in a test, so a script, hook or prompter left installed
    // cannot reach the next one. The script matters most: it may refer to locals of the test body
    // that no longer exist.
    void TearDown() override {
        SetModalScript({});
        SetSoundHook(previousSound_);
        platform::SetPrompter(previous_);
        FormPrincipal->LanguageBase = kPortugueseBase;
    }
    // Shows the dialog, points it at the temp folder and waits for the listing, since SelectName
    // needs loaded rows. The ASSERT returns from this helper alone; the calling test goes on with
    // its next line.
    void Open(TfrmAddFiles& f) {
        f.show();
        f.OpenStartFolder(root.string());
        ASSERT_TRUE(WaitLoaded(*f.ArquivosLv));
    }
    std::vector<std::string> Items(TfrmAddFiles& f) {
        std::vector<std::string> out;
        for (int i = 0; i < f.AdicionadosLb->Count(); ++i) out.push_back(f.AdicionadosLb->Item(i));
        return out;
    }
    // Builds the expected absolute path from one relative to the temp folder, in the form in which
    // the dialog lists its items.
    std::string P(const std::string& rel) { return (root / rel).string(); }

    // Must stay declared before root, which is initialised from dir.path(); members are built in
    // order of declaration.
    testsupport::TempDir dir;
    fs::path root = dir.path();
    platform::ScriptedPrompter prompter;
    platform::Prompter* previous_ = nullptr;
    SoundHook previousSound_;
    std::vector<std::string> sounds;
};

TEST_F(AddFilesDialogTest, MasksWithSubfoldersGiveCheckedItemsAndTheirLines) {
    TfrmAddFiles f;
    Open(f);
    ASSERT_TRUE(f.ArquivosLv->SelectName("Docs"));
    // Nothing has been added yet; a selection in the shell list is not enough to enable OK.
    EXPECT_FALSE(f.btnOK->isEnabled());
    SetModalScript(MaskAnswer("*.doc, .xls", true));
    QTest::mouseClick(f.AdicionarBtn, Qt::LeftButton);
    SetModalScript({});
    EXPECT_EQ(Items(f), (std::vector<std::string>{P("Docs/*.doc"), P("Docs/*.xls")}));
    EXPECT_EQ(f.AdicionadosLb->GetState(0), S::cbChecked);
    EXPECT_EQ(f.AdicionadosLb->GetState(1), S::cbChecked);
    EXPECT_TRUE(f.btnOK->isEnabled());
    // The same selection again adds nothing.
    SetModalScript(MaskAnswer("*.doc, .xls", true));
    f.AdicionarBtnClick(true);
    SetModalScript({});
    EXPECT_EQ(f.AdicionadosLb->Count(), 2);
    // Totals: the scan counts what each item takes.
    f.CalculaBtnClick();
    // Three files: a.doc and sub/b.doc for the first mask, c.xls for the second. Folders are
    // summed per item, not counted once: Docs and Docs/sub under each of two masks make 4.
    EXPECT_EQ(f.StatusPanels[0]->text().toStdString(), "Files: 3");
    EXPECT_EQ(f.StatusPanels[1]->text().toStdString(), "Folders: 4");
    EXPECT_EQ(f.ItemTotals.size(), 2u);
    EXPECT_EQ(f.ItemTotals[0].Files, 2);
    // The first item takes a.doc with 3 bytes and sub/b.doc with 7. The second file counts because
    // the item includes subfolders.
    EXPECT_EQ(f.ItemTotals[0].Bytes, 3 + 7);
    QTest::mouseClick(f.btnOK, Qt::LeftButton);
    EXPECT_EQ(f.result(), 1);
    EXPECT_EQ(Lines(f.FileSpecs), (std::vector<std::string>{">" + P("Docs/*.doc"), ">" + P("Docs/*.xls")}));
    EXPECT_EQ(sounds.back(), "BEEP");
}

// Selection boxes: every item of the list shows a check box; a click on a
// box ticks it (and a second click unticks it), the ticked items are the
// selection, and adding takes exactly them.
TEST_F(AddFilesDialogTest, SelectionBoxesShowAndTheTickedFilesAreAdded) {
    // Written before Open, so that the first listing already holds them and no refresh has to be
    // waited for.
    testsupport::WriteFile(root / "b.txt", "second");
    testsupport::WriteFile(root / "c.txt", "third");
    TfrmAddFiles f;
    Open(f);
    f.CheckBoxBtn->trigger();
    ASSERT_TRUE(f.CheckBoxBtn->isChecked());
    QAbstractItemView* view = f.ArquivosLv->View();
    QAbstractItemModel* model = view->model();
    const QModelIndex rootIndex = view->rootIndex();
    // Keeps the indexes by name, so the test does not depend on the sort order. They are plain
    // QModelIndex values, used again after the clicks and after the boxes are switched off, which
    // holds only while the model neither resets nor moves its rows.
    std::map<std::string, QModelIndex> rows;
    for (int r = 0; r < model->rowCount(rootIndex); ++r) {
        const QModelIndex index = model->index(r, 0, rootIndex);
        rows[index.data().toString().toStdString()] = index;
        // A box on every item, unticked.
        EXPECT_EQ(index.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked)) << r;
        EXPECT_TRUE(index.flags() & Qt::ItemIsUserCheckable);
    }
    // Guards the lookups below: operator[] on a missing name would quietly insert an invalid
    // index, and the final check for absent boxes would then pass for the wrong reason.
    ASSERT_TRUE(rows.count("a.txt") && rows.count("b.txt") && rows.count("c.txt"));
    // On the box itself, or anywhere else on the item.
    auto click = [&](const std::string& name, bool onBox) {
        // The rectangle is asked for at each click, as the layout may have changed since the last
        // one. The box is taken to lie 8 pixels in from the left edge, at half height.
        const QRect r = view->visualRect(rows[name]);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onBox ? QPoint(r.left() + 8, r.center().y()) : r.center());
    };
    click("a.txt", true);
    click("c.txt", false);
    click("b.txt", true);
    click("b.txt", true);  // ticked, then unticked
    // Two clicks on the folder cancel out, as they did for b.txt. Were Docs left ticked, the
    // selection would hold three paths and adding would involve a folder.
    click("Docs", false);
    click("Docs", false);
    EXPECT_EQ(rows["a.txt"].data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(rows["b.txt"].data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_EQ(rows["c.txt"].data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(f.ArquivosLv->SelectedPaths().size(), 2u);
    f.AdicionarBtnClick(false);
    std::vector<std::string> added = Items(f);
    // Sorted because the order in which ticked items are added is not what this test is about.
    std::sort(added.begin(), added.end());
    EXPECT_EQ(added, (std::vector<std::string>{P("a.txt"), P("c.txt")}));
    // Off again: no boxes.
    f.CheckBoxBtn->trigger();
    // An invalid variant for the check state role tells the view to draw no box at all, which
    // differs from an unticked one.
    EXPECT_FALSE(rows["a.txt"].data(Qt::CheckStateRole).isValid());
}

// A single file has no subfolders to include or leave out, so its mark is fixed at grayed, and it
// is written with "|" in front.
TEST_F(AddFilesDialogTest, ADoubleClickedFileStaysGrayed) {
    TfrmAddFiles f;
    Open(f);
    ASSERT_TRUE(f.ArquivosLv->SelectName("a.txt"));
    QAbstractItemView* view = f.ArquivosLv->View();
    // Emits the view's signal directly in place of a real double click, so the result does not
    // depend on the platform's rule for activating an item.
    emit view->activated(view->currentIndex());
    ASSERT_EQ(Items(f), (std::vector<std::string>{P("a.txt")}));
    EXPECT_EQ(f.AdicionadosLb->GetState(0), S::cbGrayed);
    // Clicking its check mark leaves it grayed.
    for (int k = 0; k < 3; ++k) {
        // Three clicks rather than one: a mark that changed and then came back would be caught on
        // an odd click. The position is worked out anew each time from the item's rectangle.
        const QPoint mark = f.AdicionadosLb->CheckArea(f.AdicionadosLb->ItemRect(0)).center();
        QTest::mouseClick(f.AdicionadosLb->viewport(), Qt::LeftButton, {}, mark);
        EXPECT_EQ(f.AdicionadosLb->GetState(0), S::cbGrayed) << k;
    }
    // The add button without a folder in the selection only tells the user.
    prompter.Push(platform::PromptAnswer::Ok);
    // The answer has to be pushed beforehand, since the prompt is asked and answered inside this
    // call. Passing true with just a file selected leads to the message, and the count stays at 1.
    f.AdicionarBtnClick(true);
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].text, LanguageText(831));
    EXPECT_EQ(f.AdicionadosLb->Count(), 1);
    f.btnOKClick();
    EXPECT_EQ(Lines(f.FileSpecs), (std::vector<std::string>{"|" + P("a.txt")}));
}

TEST_F(AddFilesDialogTest, FolderWithoutSubfoldersAlternatesWithTheCheckMark) {
    TfrmAddFiles f;
    Open(f);
    ASSERT_TRUE(f.ArquivosLv->SelectName("Docs"));
    SetModalScript(MaskAnswer("*.*", false));
    f.AdicionarBtnClick(true);
    SetModalScript({});
    ASSERT_EQ(Items(f), (std::vector<std::string>{P("Docs/*.*")}));
    EXPECT_EQ(f.AdicionadosLb->GetState(0), S::cbUnchecked);
    f.btnOKClick();
    EXPECT_EQ(Lines(f.FileSpecs), (std::vector<std::string>{"<" + P("Docs/*")}));
    // The mark alternates between with and without subfolders.
    std::vector<S> seen;
    // Starting from unchecked, three clicks give checked, unchecked, checked. Unlike the grayed
    // mark of a single file, this one has two states.
    for (int k = 0; k < 3; ++k) {
        QTest::mouseClick(f.AdicionadosLb->viewport(), Qt::LeftButton, {},
                          f.AdicionadosLb->CheckArea(f.AdicionadosLb->ItemRect(0)).center());
        seen.push_back(f.AdicionadosLb->GetState(0));
    }
    EXPECT_EQ(seen, (std::vector<S>{S::cbChecked, S::cbUnchecked, S::cbChecked}));
    // A one-character mask stands for every file; a cancelled mask adds nothing.
    SetModalScript(MaskAnswer("x", true, false));
    // This answer presses Cancel, so the mask in it is dropped and the count stays at 1.
    f.AdicionarBtnClick(true);
    EXPECT_EQ(f.AdicionadosLb->Count(), 1);
    SetModalScript(MaskAnswer(" ", true));
    f.AdicionarBtnClick(true);
    SetModalScript({});
    EXPECT_EQ(f.AdicionadosLb->Count(), 1);  // "*.*" is listed already
    // Delete removes the selected item and disables OK.
    f.AdicionadosLb->setFocus();
    f.AdicionadosLb->SetSelected(0, true);
    // The key goes to the list itself, which has the focus and a selected row. Removing the row
    // must also empty AddedPaths, or the two lists would no longer agree.
    QTest::keyClick(f.AdicionadosLb, Qt::Key_Delete);
    EXPECT_EQ(f.AdicionadosLb->Count(), 0);
    EXPECT_EQ(f.AddedPaths.Count(), 0);
    EXPECT_FALSE(f.btnOK->isEnabled());
    EXPECT_EQ(sounds.back(), "LIXO");
}

// Checks what OK leaves for the caller: the attribute choices as a string of digits and the
// cleaned insert path. The dialog is never shown here; the handlers work on the widgets' state
// alone.
TEST_F(AddFilesDialogTest, OkWritesTheAttributeMaskAndTheInsertPath) {
    TfrmAddFiles f;
    f.AddListItem(P("a.txt"), 2);
    f.ExcOcultosChk->setChecked(true);
    f.ExcCriptografadoChk->setChecked(true);
    f.ApenasArquivoChk->setChecked(true);
    // The text holds outer spaces, a leading backslash followed by a space, and mixed separators.
    // OK trims it, turns backslashes into slashes and drops the leading one, leaving
    // backup/2024/x.
    f.CaminhoEdit->setEditText("  \\ backup\\2024/x ");
    EXPECT_EQ(f.AcaoCb->itemText(1).toStdString(), "Move Files");
    EXPECT_EQ(f.DataArquivosCb->itemText(2).toStdString(), "Max Date");
    EXPECT_EQ(f.DataArquivosCb->currentIndex(), 0);
    f.btnOKClick();
    // Comparing the whole string pins the position of each flag, not just how many are set.
    EXPECT_EQ(f.AttributeMask, "0100110");
    EXPECT_EQ(f.CaminhoEdit->currentText().toStdString(), "backup/2024/x");
    EXPECT_EQ(f.result(), 1);
}

// Walks one dialog through seven formats, so every row also checks that the previous format's
// choices were undone. Zip comes last and has to bring back the split and comment controls that
// the six before it hide.
TEST_F(AddFilesDialogTest, FormatsSetMethodsAndWhatTheyAllow) {
    TfrmAddFiles f;
    f.show();
    struct Case {
        // A pointer to member lets the table name the button before a particular dialog is
        // involved; f.*c.radio then picks it out of f.
        QRadioButton* TfrmAddFiles::*radio;
        std::vector<std::string> methods;
        int selected;
        bool split, comment, insertPath;
    };
    // Set after the dialog was built, so the level must be read when a format is chosen. Index 2
    // is "Normal" in the list below. Cab and Tar do not follow it: their rows expect 3 and 0.
    FormPrincipal->DefaultLevel = 2;
    const std::vector<std::string> levels = {"Don't Compress", "Fast", "Normal", "Maximum"};
    const Case cases[] = {
        {&TfrmAddFiles::rbLha, {"Don't Compress", "Frozen5", "Frozen6"}, 2, false, false, true},
        {&TfrmAddFiles::rbCab, {"Don't Compress", "MsZip", "Quantum", "Lzx"}, 3, false, false, true},
        {&TfrmAddFiles::RbTar, {"Tarred", "TarGZip"}, 0, false, false, true},
        {&TfrmAddFiles::RbGnu, levels, 2, false, false, false},
        {&TfrmAddFiles::rbBh, levels, 2, false, false, true},
        {&TfrmAddFiles::RbJar, levels, 2, false, false, true},
        {&TfrmAddFiles::rbZip, levels, 2, true, true, true},
    };
    for (const Case& c : cases) {
        QRadioButton* radio = f.*c.radio;
        ClickIndicator(radio);
        const std::string name = radio->objectName().toStdString();
        std::vector<std::string> methods;
        for (int i = 0; i < f.MetodoCb->count(); ++i) methods.push_back(f.MetodoCb->itemText(i).toStdString());
        EXPECT_EQ(methods, c.methods) << name;
        EXPECT_EQ(f.MetodoCb->currentIndex(), c.selected) << name;
        // Uses isHidden, not isVisible: a control on a tab page that is not in front is invisible
        // in any case, while isHidden tells whether the control itself was hidden. The control and
        // its restriction label must be opposites, so exactly one of them shows.
        EXPECT_EQ(!f.MultiplasPartesEdt->isHidden(), c.split) << name;
        EXPECT_EQ(!f.RestricaoMvLbl->isHidden(), !c.split) << name;
        EXPECT_EQ(!f.ComentariosMemo->isHidden(), c.comment) << name;
        EXPECT_EQ(!f.RestricaoCmLbl->isHidden(), !c.comment) << name;
        EXPECT_EQ(f.RestricaoCmLbl->text().toStdString(), "Only ZIP format");
        EXPECT_EQ(f.CaminhoEdit->isEnabled(), c.insertPath) << name;
        EXPECT_EQ(sounds.back(), "CLEK");
    }
    // The level is global to the program and TearDown does not touch it, so the test sets it back
    // itself.
    FormPrincipal->DefaultLevel = 1;
}

// When the format changes, the destination takes the new extension; if that file exists, the name
// becomes the first free numbered one in the current language. Both languages run in the same
// folder without disturbing each other, as their words differ.
TEST_F(AddFilesDialogTest, AnExistingDestinationBecomesTheNextFreeNewFile) {
    fs::create_directories(root / "x");
    // Empty files are enough, because the search for a free name depends on existence and not on
    // content.
    testsupport::WriteFile(root / "x/b.zip", "");
    testsupport::WriteFile(root / "x/b.lha", "");
    for (int base : {kEnglishBase, kPortugueseBase}) {
        FormPrincipal->LanguageBase = base;
        const std::string word = base == kEnglishBase ? "NewFile" : "NovoArquivo";
        TfrmAddFiles f;
        f.AddListItem(P("a.txt"), 2);
        f.ShowShortForm(P("x/b.tar"));
        EXPECT_TRUE(f.btnOK->isEnabled());
        f.SelectFormat(TAddFormat::afZip);
        // b.tar would become b.zip, which exists, so the name falls back to the word with 1, which
        // is free.
        EXPECT_EQ(f.DestinoEdit->text().toStdString(), P("x/" + word + "1.zip"));
        testsupport::WriteFile(root / ("x/" + word + "1.lha"), "");
        f.DestinoEdit->setText(QString::fromStdString(P("x/b.zip")));
        f.SelectFormat(TAddFormat::afLha);
        // b.lha exists and so does the file numbered 1 that was just written, so the count goes on
        // to 2.
        EXPECT_EQ(f.DestinoEdit->text().toStdString(), P("x/" + word + "2.lha"));
        f.SelectFormat(TAddFormat::afTar);
        // The file numbered 2 was never written, so there is no clash under the new extension: the
        // name stays and just its ending changes.
        EXPECT_EQ(f.DestinoEdit->text().toStdString(), P("x/" + word + "2.tar"));
        // A destination without a file name keeps OK disabled.
        f.DestinoEdit->setText(QString::fromStdString(P("x/")));
        EXPECT_FALSE(f.btnOK->isEnabled());
        // The dialog is not on screen, so isVisible would be false for everything. isVisibleTo
        // asks whether the widget would appear if the dialog were shown, which separates what the
        // short form hides from what it keeps.
        EXPECT_FALSE(f.ArquivosLv->isVisibleTo(&f));
        EXPECT_FALSE(f.ToolBar0->isVisibleTo(&f));
        EXPECT_TRUE(f.ArquivosPanel->isVisibleTo(&f));
    }
}

// Each choice lights a number of the five images in two rows and sets the text beside them. The
// text is coarser than the images: 2 and 3 lit both read "Medium", and 4 and 5 both "High".
TEST_F(AddFilesDialogTest, RatingsFollowTheEncryptionChoice) {
    TfrmAddFiles f;
    struct Case {
        QRadioButton* TfrmAddFiles::*radio;
        int comp;
        std::string compText;
        int seg;
        std::string segText, explanation;
    };
    const Case cases[] = {
        {&TfrmAddFiles::CriptoAES128Rb, 3, "Medium", 2, "Medium", "Vornix 9.0 e WinZip 9.0"},
        {&TfrmAddFiles::CriptoAES192Rb, 3, "Medium", 3, "Medium", "Vornix 9.0 e WinZip 9.0"},
        {&TfrmAddFiles::CriptoAES256Rb, 3, "Medium", 4, "High", "Vornix 9.0 e WinZip 9.0"},
        // The seed-key variant is the same weak cipher as Zip 2.0.
        {&TfrmAddFiles::CriptoSeedKeysRb, 1, "Low", 1, "Low", "Vornix 9.0"},
        {&TfrmAddFiles::CriptoZipRb, 5, "High", 1, "Low", "All Decompressors"},
    };
    f.show();
    // The radio buttons must be on the page in front, or the mouse clicks below would not reach
    // them.
    f.PageControl->setCurrentWidget(f.SegurancaTs);
    for (const Case& c : cases) {
        QRadioButton* radio = f.*c.radio;
        ClickIndicator(radio);
        int comp = 0, seg = 0;
        for (int k = 0; k < 5; ++k) {
            // Each lit image adds 1. A property that was never set reads as false and so counts as
            // unlit. The sum checks how many are lit, not which ones.
            comp += f.CompImg[size_t(k)]->property("Lit").toBool();
            seg += f.SegImg[size_t(k)]->property("Lit").toBool();
        }
        const std::string name = radio->objectName().toStdString();
        EXPECT_EQ(comp, c.comp) << name;
        EXPECT_EQ(seg, c.seg) << name;
        EXPECT_EQ(f.CompRankLbl->text().toStdString(), c.compText) << name;
        EXPECT_EQ(f.SegRankLbl->text().toStdString(), c.segText) << name;
        EXPECT_EQ(f.CompExplicaLbl->text().toStdString(), c.explanation) << name;
    }
}

// Covers the round trip of password and seed keys between the two dialogs: blank keys become the
// defaults on OK, chosen keys are shown again next time, and defaults are shown as blank.
TEST_F(AddFilesDialogTest, PasswordAndEmptySeedKeysComeBackAsTheDefaults) {
    TfrmAddFiles f;
    EXPECT_EQ(f.SenhaEdit->text().toStdString(), "Password not assigned");
    f.CriptoSeedKeysRb->setChecked(true);
    std::array<std::string, 3> shownAfterClose;
    SetModalScript([&](QDialog& d) {
        auto* p = dynamic_cast<TFrmPassword*>(&d);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->SeedKey1Edit->isEnabled());
        EXPECT_EQ(p->SeedKey1Edit->text().toStdString(), "");
        // Typed with spaces around it in both fields, while the password that comes back has none.
        QTest::keyClicks(p->SenhaEdit, "  s3cret ");
        QTest::keyClicks(p->ConfirmacaoEdit, "  s3cret ");
        QTest::mouseClick(p->OkBtn, Qt::LeftButton);
        // Read after the click, as the OK handler fills blank edits with the defaults before the
        // dialog is gone.
        shownAfterClose = {p->SeedKey1Edit->text().toStdString(), p->SeedKey2Edit->text().toStdString(),
                           p->SeedKey3Edit->text().toStdString()};
    });
    f.SenhaEditPropertiesButtonClick(0);
    SetModalScript({});
    EXPECT_EQ(f.Password, "s3cret");
    EXPECT_EQ(f.SenhaEdit->text().toStdString(), "Password Protected");
    // The edits show the keys in decimal and the fields below are compared in hexadecimal:
    // 305419896 is 0x12345678, 591751049 is 0x23456789 and 878082192 is 0x34567890.
    EXPECT_EQ(shownAfterClose, (std::array<std::string, 3>{"305419896", "591751049", "878082192"}));
    EXPECT_EQ(f.SeedKey1, 0x12345678u);
    EXPECT_EQ(f.SeedKey2, 0x23456789u);
    EXPECT_EQ(f.SeedKey3, 0x34567890u);

    // Chosen keys come back; the next dialog shows them, and the default stays blank.
    SetModalScript([&](QDialog& d) {
        auto* p = static_cast<TFrmPassword*>(&d);
        EXPECT_EQ(p->SenhaEdit->text().toStdString(), "s3cret");
        p->SeedKey1Edit->setText("12345");
        // Set by code, because a letter cannot be typed into this edit. It reaches the conversion
        // on OK, which has to cope with text that is not a number.
        p->SeedKey3Edit->setText("x");
        QTest::mouseClick(p->OkBtn, Qt::LeftButton);
    });
    f.SenhaEditPropertiesButtonClick(0);
    EXPECT_EQ(f.SeedKey1, 12345u);
    EXPECT_EQ(f.SeedKey3, 0x34567890u);  // not a number: the default
    SetModalScript([&](QDialog& d) {
        auto* p = static_cast<TFrmPassword*>(&d);
        EXPECT_EQ(p->SeedKey1Edit->text().toStdString(), "12345");
        EXPECT_EQ(p->SeedKey2Edit->text().toStdString(), "");
        QTest::mouseClick(p->CancelBtn, Qt::LeftButton);
    });
    f.SenhaEditPropertiesButtonClick(0);
    SetModalScript({});
    // The clear button forgets password and keys.
    f.SenhaEditPropertiesButtonClick(1);
    EXPECT_EQ(f.Password, "");
    EXPECT_EQ(f.SeedKey1, 0x12345678u);
    EXPECT_EQ(f.SenhaEdit->text().toStdString(), "Password not assigned");
    // Without the seed-key choice the edits are disabled.
    f.CriptoAES256Rb->setChecked(true);
    SetModalScript([&](QDialog& d) {
        auto* p = static_cast<TFrmPassword*>(&d);
        EXPECT_FALSE(p->SeedKey1Edit->isEnabled());
        EXPECT_FALSE(p->SeedKey3Lbl->isEnabled());
        QTest::mouseClick(p->CancelBtn, Qt::LeftButton);
    });
    f.SenhaEditPropertiesButtonClick(0);
    SetModalScript({});
}

// Shows the dialog without a modal loop, so the test can keep pressing keys and look at it between
// steps. The echo mode is checked on password and seed key edits alike, since one check box
// governs both.
TEST_F(AddFilesDialogTest, PasswordMismatchKeepsTheDialogOpen) {
    TFrmPassword p;
    p.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    EXPECT_TRUE(p.MascaraChk->isChecked());
    EXPECT_EQ(p.SenhaEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(p.SeedKey2Edit->echoMode(), QLineEdit::Password);
    ClickIndicator(p.MascaraChk);
    EXPECT_EQ(p.SenhaEdit->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(p.SeedKey3Edit->echoMode(), QLineEdit::Normal);
    p.SenhaEdit->setText("one");
    p.ConfirmacaoEdit->setText("two");
    prompter.Push(platform::PromptAnswer::Ok);
    QTest::mouseClick(p.OkBtn, Qt::LeftButton);
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].text, "Password verification failed\n\nPlease retry...");
    EXPECT_EQ(prompter.asked()[0].kind, platform::MessageKind::Error);
    EXPECT_TRUE(p.isVisible());
    // This dialog ends with 1 or 2, so 0 means that it has not been closed. The confirmation is
    // emptied for a new try.
    EXPECT_EQ(p.result(), 0);
    EXPECT_EQ(p.ConfirmacaoEdit->text().toStdString(), "");
    // Seed keys take digits only, at most nine.
    p.SeedKey1Edit->setFocus();
    // Without the letter and the punctuation, eleven digits arrive: 12345678901. The first nine
    // are kept and the last two refused.
    QTest::keyClicks(p.SeedKey1Edit, "12a,3.-45678901");
    EXPECT_EQ(p.SeedKey1Edit->text().toStdString(), "123456789");
    // The digit filter must let editing keys through, and a full edit must still accept them.
    QTest::keyClick(p.SeedKey1Edit, Qt::Key_Backspace);
    EXPECT_EQ(p.SeedKey1Edit->text().toStdString(), "12345678");
    QTest::keyClick(&p, Qt::Key_Escape);
    // Escape gives 2, the same as the Cancel button, and not Qt's own value for a rejected dialog,
    // which is 0.
    EXPECT_EQ(p.result(), 2);
}

// Checks both ways of giving a part size, preset and typed, and that ParseSizeText reads the
// resulting text back to the right number of bytes. The text is all that passes between the
// dialogs, so wording and parser have to stay in step.
TEST_F(AddFilesDialogTest, PartSizeDialogPresetsUnitsAndRefusedKeys) {
    {
        TfrmSelecionaTamanho d;
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        // Clicking a preset is the whole answer: it writes the text, accepts and closes, with no
        // OK needed. 250 times 1048576 gives the 262144000 bytes expected below.
        ClickIndicator(d.Zip250Rb);
        EXPECT_EQ(d.result(), 1);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.TamanhoEdt->text().toStdString(), "250 MB (Zip 250 Disk)");
        EXPECT_EQ(ParseSizeText(d.TamanhoEdt->text().toStdString()), 262144000);
    }
    {
        TfrmSelecionaTamanho d;
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        ClickIndicator(d.DisqueteRb);
        EXPECT_EQ(d.TamanhoEdt->text().toStdString(), "1.44 MB (Floppy Disk 3½)");
        // This is not the label multiplied out: 1.44 times 1048576 would be about 1509949. The
        // parser has to give this size its own value, so the wording of the label matters.
        EXPECT_EQ(ParseSizeText(d.TamanhoEdt->text().toStdString()), 1457664);
    }
    struct Case {
        const char* typed;
        QRadioButton* TfrmSelecionaTamanho::*unit;
        const char* shown;
        int64_t bytes;  // what the add flow reads from it
    };
    // The dot groups thousands here, so "1.440 KB" means 1440 times 1024, or 1474560 bytes. In the
    // second row the letters, comma and dot are refused as they are typed, leaving 123. An empty
    // size is accepted too and reads as 0.
    const Case cases[] = {
        {"1440", &TfrmSelecionaTamanho::KBRb, "1.440 KB", 1474560},
        {"a1,2.b3", &TfrmSelecionaTamanho::MBRb, "123 MB", 123 * 1048576LL},
        {"1234567", &TfrmSelecionaTamanho::BytesRb, "1.234.567 bytes", 1234567},
        {"", &TfrmSelecionaTamanho::KBRb, "", 0},
    };
    for (const Case& c : cases) {
        TfrmSelecionaTamanho d;
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        EXPECT_TRUE(d.OutroTamanhoRB->isChecked());
        // Sent as key presses, because setText would go round the filter that refuses letters and
        // punctuation.
        QTest::keyClicks(d.TamanhoEdt, c.typed);
        ClickIndicator(d.*c.unit);
        QTest::mouseClick(d.OkBtn, Qt::LeftButton);
        EXPECT_EQ(d.result(), 1) << c.typed;
        EXPECT_EQ(d.TamanhoEdt->text().toStdString(), c.shown) << c.typed;
        EXPECT_EQ(ParseSizeText(d.TamanhoEdt->text().toStdString()), c.bytes) << c.typed;
    }
    // Through the add dialog's split button.
    TfrmAddFiles f;
    // The preset closes the dialog by itself, so the script has no button left to press.
    SetModalScript([](QDialog& d) {
        auto* s = dynamic_cast<TfrmSelecionaTamanho*>(&d);
        ASSERT_NE(s, nullptr);
        ClickIndicator(s->CDROM700Rb);
    });
    f.MultiplasPartesEdtPropertiesButtonClick();
    SetModalScript({});
    EXPECT_EQ(f.MultiplasPartesEdt->text().toStdString(), "700 MB (CD-ROM)");
    EXPECT_EQ(f.SplitText(), "700 MB (CD-ROM)");
    // After a size is chosen, the dialog has the page with the split setting in front.
    EXPECT_EQ(f.PageControl->currentWidget(), f.AvancadoTs);
    f.SelectFormat(TAddFormat::afTar);
    // Tar cannot be split, so SplitText answers with nothing whatever size was chosen earlier.
    EXPECT_EQ(f.SplitText(), "");
}

// Splitting depends on where the archive lies as well as on its format. A fake volume service
// makes the floppy folder count as a removable disk, while the temp folder around it does not.
TEST_F(AddFilesDialogTest, NoSplitOnARemovableDisk) {
    platform::FakeVolumeService volumes;
    platform::FakeVolumeService::Disk disk;
    disk.folder = P("disk1");
    volumes.AddDisk(disk);
    ASSERT_TRUE(volumes.Mount(P("floppy"), 0));
    // Comes after the ASSERT on Mount, so a failure there cannot leave the program pointing at a
    // local object. The former service is put back at the end for the same reason.
    platform::VolumeService* before = platform::SetVolumeService(&volumes);
    TfrmAddFiles f;
    f.ArchivePath = P("floppy/a.zip");
    f.SelectFormat(TAddFormat::afZip);
    EXPECT_FALSE(f.MultiplasPartesEdt->isEnabled());
    EXPECT_FALSE(f.MultiplasPartesBtn->isEnabled());
    // The text can still be set by code while the edit is disabled. SplitText has to ignore it,
    // yet it is kept: "1 MB" comes back once the path is off the removable disk.
    f.MultiplasPartesEdt->setText("1 MB");
    EXPECT_EQ(f.SplitText(), "");
    f.ArchivePath = P("a.zip");
    // Choosing the same format again makes the dialog look at the changed ArchivePath.
    f.SelectFormat(TAddFormat::afZip);
    EXPECT_TRUE(f.MultiplasPartesEdt->isEnabled());
    EXPECT_EQ(f.SplitText(), "1 MB");
    platform::SetVolumeService(before);
}

// Needs no fixture, as both functions work on their arguments alone.
TEST(FileSpecLines, PrefixesAndTheEveryFileMask) {
    struct Case {
        std::string text;
        int state;
        std::string line;
    };
    // State 0 gives "<", 1 gives ">" and 2 gives "|". A path ending in "*.*" or in a slash ends in
    // "*" in the line, outer spaces go, and other names pass unchanged.
    const Case cases[] = {
        {"/d/Docs/*.doc", 1, ">/d/Docs/*.doc"}, {"/d/Docs/*.*", 0, "</d/Docs/*"},
        {"/d/Docs/*.*", 1, ">/d/Docs/*"},       {"/d/Docs/", 1, ">/d/Docs/*"},
        {" /d/a.txt ", 2, "|/d/a.txt"},         {"/d/x.doc", 0, "</d/x.doc"},
    };
    for (const Case& c : cases) EXPECT_EQ(FileSpecLineOf(c.text, c.state), c.line) << c.text;
    EXPECT_EQ(FormatDottedThousands(0), "0");
    EXPECT_EQ(FormatDottedThousands(999), "999");
    EXPECT_EQ(FormatDottedThousands(1000), "1.000");
    // Groups are counted from the right and the sign is left out of the count, so no dot follows
    // the minus.
    EXPECT_EQ(FormatDottedThousands(-1234567), "-1.234.567");
}

// Runs the dialog through RunModal, once for each button, to pin its two results and the sound
// that goes with each. Subfolders are included unless the user says otherwise.
TEST_F(AddFilesDialogTest, MaskDialogSoundsAndResults) {
    for (bool ok : {true, false}) {
        TFrmMascara m;
        SetModalScript([ok](QDialog& d) {
            auto& mm = static_cast<TFrmMascara&>(d);
            EXPECT_TRUE(mm.SubPastasChk->isChecked());
            QTest::mouseClick(ok ? mm.OkBtn : mm.CancelBtn, Qt::LeftButton);
        });
        EXPECT_EQ(RunModal(m), ok ? 1 : 2);
        SetModalScript({});
        EXPECT_EQ(sounds.back(), ok ? "BEEP" : "CLICK");
    }
}

// Saves each dialog in both languages and checks just that a file name came back; the pictures are
// not compared with anything. The language is set before each dialog is built, so its texts are
// made in it.
TEST_F(AddFilesDialogTest, Screenshots) {
    for (int base : {kPortugueseBase, kEnglishBase}) {
        FormPrincipal->LanguageBase = base;
        {
            TfrmAddFiles f;
            f.ArchivePath = P("backup.zip");
            f.SelectFormat(TAddFormat::afZip);
            Open(f);
            ASSERT_TRUE(f.ArquivosLv->SelectName("Docs"));
            SetModalScript(MaskAnswer("*.doc, .xls", true));
            f.AdicionarBtnClick(true);
            SetModalScript({});
            f.AddListItem(P("a.txt"), 2);
            f.CalculaBtnClick();
            const char* pages[] = {"General", "Advanced", "Attributes", "Security"};
            for (int k = 0; k < 4; ++k) {
                f.PageControl->setCurrentIndex(k);
                // Clicked once the Security page is in front, so that the picture shows the
                // ratings for this choice.
                if (k == 3) ClickIndicator(f.CriptoAES256Rb);
                EXPECT_FALSE(apptest::SaveScreenshot(f, std::string("TfrmAddFiles-") + pages[k]).empty());
            }
        }
        {
            TfrmAddFiles f;
            // The short form gets its items beforehand: state 2 for the file, shown grayed, and 1
            // for the folder, checked for subfolders.
            f.AddListItem(P("a.txt"), 2);
            f.AddListItem(P("Docs/*.*"), 1);
            f.ShowShortForm(P("new.zip"));
            f.UpdateTotals(0, true, true);
            f.show();
            EXPECT_FALSE(apptest::SaveScreenshot(f, "TfrmAddFiles-Short").empty());
        }
        {
            TFrmMascara m;
            m.MascaraEdit->setText("*.doc, *.xls");
            EXPECT_FALSE(apptest::SaveScreenshot(m, "TFrmMascara").empty());
        }
        {
            TFrmPassword p;
            EXPECT_FALSE(apptest::SaveScreenshot(p, "TFrmPassword").empty());
        }
        {
            TfrmSelecionaTamanho s;
            EXPECT_FALSE(apptest::SaveScreenshot(s, "TfrmSelecionaTamanho").empty());
        }
    }
}

}  // namespace
