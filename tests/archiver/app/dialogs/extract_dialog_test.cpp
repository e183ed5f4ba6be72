/*
 * Runs the extract dialog under a modal script and checks its result code, the folders it
 * remembers, its questions to the user and its stored layout. A script types a destination and
 * clicks, while a scripted prompter supplies the answers in queue order and records the questions.
 * State passes between runs through the settings file, which is removed at the start of a test and
 * again wherever a case must begin without stored values. Result 1 means extract and 2 means
 * cancelled.
 */
#include "archiver/app/dialogs/extract_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>

#include "archiver/app/language_texts.h"
#include "ui/run_modal.h"
#include "ui/sounds.h"
#include "archiver/app/vornix_settings.h"
#include "platform/hooks.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "tests/support/app/screenshots.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
namespace fs = std::filesystem;

class ExtractDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove(SettingsFileName());
        fs::create_directories(root / "dest");
        // With the scripted prompter in place, questions are answered from the queue and counted
        // in asked(), so a test can also prove that nothing was asked.
        previous_ = platform::SetPrompter(&prompter);
    }
    void TearDown() override {
        SetModalScript({});
        platform::SetPrompter(previous_);
        FormPrincipal->LanguageBase = kPortugueseBase;
    }
    // Keys are numbered from 1, so folders[0] becomes "Diretorio1". A short list leaves the later
    // keys absent, not empty.
    void StoreRecent(const std::vector<std::string>& folders) {
        platform::IniFile ini(SettingsFileName());
        for (size_t i = 0; i < folders.size(); ++i)
            ini.WriteString("Extrair", "Diretorio" + std::to_string(i + 1), folders[i]);
    }
    std::vector<std::string> Recent() {
        platform::IniFile ini(SettingsFileName());
        std::vector<std::string> out;
        // The "?" default tells an absent key from one stored as an empty string; the tests expect
        // both kinds.
        for (int i = 1; i <= 10; ++i) out.push_back(ini.ReadString("Extrair", "Diretorio" + std::to_string(i), "?"));
        return out;
    }
    // Runs the dialog at `root` with `script`; returns its result.
    int Run(const std::function<void(TfrmExtract&)>& script) {
        TfrmExtract form;
        form.StartFolder = root.string();
        // The script must be cleared after the run because it refers to this call's `script`.
        SetModalScript([&](QDialog& f) { script(static_cast<TfrmExtract&>(f)); });
        int result = RunModal(form);
        SetModalScript({});
        return result;
    }
    // Changes the text without pressing a key, so any navigation or extraction comes from the
    // Return or click that follows.
    static void Type(TfrmExtract& f, const std::string& text) {
        f.DestinoCb->setEditText(QString::fromStdString(text));
    }
    testsupport::TempDir dir;
    // Must stay declared after `dir`, since members are initialised in declaration order and this
    // one reads dir.path().
    fs::path root = dir.path();
    platform::ScriptedPrompter prompter;
    platform::Prompter* previous_ = nullptr;
};

TEST_F(ExtractDialogTest, RecentFoldersShiftDropTheTenthAndIgnoreCase) {
    std::vector<std::string> ten;
    for (int i = 1; i <= 10; ++i) ten.push_back("/old/folder" + std::to_string(i));
    // Puts a real folder in the third place, so the first case has to find its match inside the
    // list and not just at the top.
    ten[2] = (root / "dest").string();
    // Where file names are case-sensitive, "DEST" is a separate folder and must exist, or the
    // dialog would offer to create it.
    fs::create_directories(root / "DEST");
    std::string stored = (root / "dest").string();
    std::string upper = (root / "DEST").string();
    // `before` is stored ahead of the run and `after` is what all ten keys must hold once the
    // typed folder has been extracted to. For a new folder, ten[0] to ten[8] move down one place
    // and ten[9], "/old/folder10", is lost. The last case also shows that blanks around the typed
    // path are not stored.
    struct Case {
        std::vector<std::string> before;
        std::string typed;
        std::vector<std::string> after;
    } cases[] = {
        // The same folder in another case: nothing changes.
        {ten, upper, ten},
        // A new folder goes first; the tenth drops out.
        {ten, (root / "new").string(),
         {(root / "new").string(), ten[0], ten[1], ten[2], ten[3], ten[4], ten[5], ten[6], ten[7], ten[8]}},
        // Fewer than ten: the empty places stay in their places.
        {{"/a", "/b"}, stored, {stored, "/a", "/b", "", "", "", "", "", "", ""}},
        {{}, "  " + stored + "  ", {stored, "", "", "", "", "", "", "", "", ""}},
    };
    // Created in advance so that extracting to it raises no question, which the final check on the
    // prompter relies on.
    fs::create_directories(root / "new");
    for (const auto& c : cases) {
        // Without this, a case with two stored folders or none would still see the entries left by
        // the case before.
        fs::remove(SettingsFileName());
        StoreRecent(c.before);
        int items = 0;
        int result = Run([&](TfrmExtract& f) {
            items = f.DestinoCb->count();
            Type(f, c.typed);
            f.ExtrairBtn->click();
        });
        EXPECT_EQ(result, 1) << c.typed;
        // The drop-down has ten entries even when fewer folders were stored.
        EXPECT_EQ(items, 10);
        EXPECT_EQ(Recent(), c.after) << c.typed;
    }
    EXPECT_EQ(prompter.asked().size(), 0u);
}

TEST_F(ExtractDialogTest, EnterInTheDestinationNavigatesInsteadOfExtracting) {
    fs::create_directories(root / "dest" / "inner");
    bool open = false;
    std::string listFolder, treeFolder;
    int result = Run([&](TfrmExtract& f) {
        EXPECT_EQ(f.DestinoCb->currentText().toStdString(), root.string());
        // Gives the key press below a focused edit, as when a user types there.
        f.DestinoCb->lineEdit()->setFocus();
        Type(f, (root / "dest" / "inner").string());
        QTest::keyClick(f.DestinoCb->lineEdit(), Qt::Key_Return);
        open = f.isVisible();
        listFolder = f.ArquivosLv->Folder();
        treeFolder = f.ArvoreTv->Folder();
        EXPECT_TRUE(f.BackBtn->isEnabled());
        // Back must undo the move in the list and in the destination text together, since Return
        // changed both places.
        f.BackBtn->trigger();
        EXPECT_EQ(f.ArquivosLv->Folder(), root.string());
        EXPECT_EQ(f.DestinoCb->currentText().toStdString(), root.string());
        f.CancelBtn->click();
    });
    EXPECT_TRUE(open);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(listFolder, (root / "dest" / "inner").string());
    EXPECT_EQ(treeFolder, listFolder);
    // No key was written at all: an extraction would have left a path or empty strings here.
    EXPECT_EQ(Recent(), std::vector<std::string>(10, "?"));  // nothing extracted, nothing stored
}

TEST_F(ExtractDialogTest, AMissingDestinationIsOfferedForCreationAndTheDialogStaysOpen) {
    std::string missing = (root / "made" / "deeper").string();
    // The first click on Extract takes No and the second takes Yes. The third finds the folder in
    // place and needs no answer.
    prompter.Push(platform::PromptAnswer::No);
    prompter.Push(platform::PromptAnswer::Yes);
    // Each flag starts at the opposite of what is expected, so a script that did not run would
    // fail the checks.
    bool openAfterNo = false, openAfterYes = false, existedAfterNo = true;
    int result = Run([&](TfrmExtract& f) {
        Type(f, missing);
        f.ExtrairBtn->click();
        openAfterNo = f.isVisible();
        existedAfterNo = fs::exists(missing);
        f.ExtrairBtn->click();
        openAfterYes = f.isVisible();
        // After creating the folder the dialog only moves into it; extracting takes another click.
        EXPECT_EQ(f.ArquivosLv->Folder(), missing);
        f.ExtrairBtn->click();  // now it exists: extract
    });
    EXPECT_TRUE(openAfterNo);
    EXPECT_FALSE(existedAfterNo);
    EXPECT_TRUE(openAfterYes);
    EXPECT_TRUE(fs::is_directory(missing));
    EXPECT_EQ(result, 1);
    ASSERT_EQ(prompter.asked().size(), 2u);
    const std::string text = prompter.asked()[0].text;
    EXPECT_EQ(text, missing + " " + LanguageText(407) + "\n\n" + LanguageText(408));
    EXPECT_EQ(Recent()[0], missing);

    // Enter in the destination asks the same; a creation failure says so.
    testsupport::WriteFile(root / "file", "x");
    prompter.Push(platform::PromptAnswer::Yes);
    // Answers the failure message, which follows the Yes to the creation question.
    prompter.Push(platform::PromptAnswer::Ok);
    Run([&](TfrmExtract& f) {
        Type(f, (root / "file" / "sub").string());
        QTest::keyClick(f.DestinoCb->lineEdit(), Qt::Key_Return);
        EXPECT_TRUE(f.isVisible());
    });
    // Two questions from the first run and two from this one, so index 3 is the failure message.
    ASSERT_EQ(prompter.asked().size(), 4u);
    EXPECT_EQ(prompter.asked()[3].text, LanguageText(409));

    // An empty destination does nothing.
    int empty = Run([&](TfrmExtract& f) {
        Type(f, "   ");
        f.ExtrairBtn->click();
        EXPECT_TRUE(f.isVisible());
    });
    EXPECT_EQ(empty, 2);
    EXPECT_EQ(prompter.asked().size(), 4u);
}

TEST_F(ExtractDialogTest, SettingsPlacementAndMinimumSize) {
    {
        // The block ends this writer's life before the dialog opens the same settings file.
        platform::IniFile ini(SettingsFileName());
        ini.WriteInteger("Form Extrair", "Largura Arvore", 210);
        ini.WriteString("Form Extrair", "Arvore", "NAO");
        ini.WriteInteger("Form Extrair", "Estilo", 1);
    }
    Run([&](TfrmExtract& f) {
        // The stored values differ from what missing keys give further down: tree hidden and not
        // shown, view style 1 and not 3.
        EXPECT_FALSE(f.TreeShown());
        EXPECT_EQ(f.TreeWidth(), 210);
        EXPECT_EQ(int(f.ArquivosLv->ViewStyle()), 1);
        EXPECT_EQ(f.minimumSize(), QSize(600, 420));
        EXPECT_TRUE(f.UsaPastaChk->isChecked());
        EXPECT_TRUE(f.AbrirExplorerChk->isChecked());
        EXPECT_TRUE(f.ConfirmarSobrescreverChk->isChecked());
        EXPECT_EQ(f.windowTitle().toStdString(), LanguageText(410));
        // Shows the hidden tree, so "NAO" becomes "SIM"; the next line steps the view style from 1
        // to 2. Both are read back from the file after closing.
        f.ArvoreBtn->trigger();
        f.VisualBtn->trigger();
        f.setGeometry(30, 40, 730, 540);
        f.CancelBtn->click();
    });
    platform::IniFile ini(SettingsFileName());
    EXPECT_EQ(ini.ReadString("Form Extrair", "Arvore", ""), "SIM");
    EXPECT_EQ(ini.ReadString("Form Extrair", "Estilo", ""), "2");
    EXPECT_FALSE(ini.ReadString("Form Extrair", "Largura Arvore", "").empty());
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Vornix\\Posicoes\\Form Extrair", false));
    EXPECT_TRUE(reg.ValueExists("NormPos"));

    // Missing keys: the tree shows at 169, report view.
    fs::remove(SettingsFileName());
    Run([&](TfrmExtract& f) {
        EXPECT_TRUE(f.TreeShown());
        EXPECT_EQ(int(f.ArquivosLv->ViewStyle()), 3);
        f.done(2);
    });
}

TEST_F(ExtractDialogTest, OptionClicksSoundAndHeadlessIsCancelled) {
    std::vector<std::string> sounds;
    // The hook records sound names in a local vector and is put back before the test ends, while
    // that vector still exists.
    SoundHook old = SetSoundHook([&](const std::string& name, bool) { sounds.push_back(name); });
    Run([&](TfrmExtract& f) {
        f.SobrescreverChk->click();
        f.MascaraRb->click();
        f.CancelBtn->click();
    });
    SetSoundHook(old);
    // A check box and a radio button give "CLEK"; the Cancel push button gives "CLICK".
    EXPECT_EQ(sounds, (std::vector<std::string>{"CLEK", "CLEK", "CLICK"}));
    // Run cleared the script, so nothing drives this form and RunModal returns the cancelled code
    // by itself.
    TfrmExtract form;
    EXPECT_EQ(RunModal(form), 2);
}

TEST_F(ExtractDialogTest, Screenshots) {
    for (int base : {kPortugueseBase, kEnglishBase}) {
        FormPrincipal->LanguageBase = base;
        Run([&](TfrmExtract& f) {
            // Bounded wait of about five seconds, so a list that does not load cannot hang the
            // test.
            for (int i = 0; i < 200 && !f.ArquivosLv->Loaded(); ++i) QTest::qWait(25);
            EXPECT_FALSE(apptest::SaveScreenshot(f, "TfrmExtract").empty());
        });
    }
}

}  // namespace
