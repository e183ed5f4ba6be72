// The prompts of archive operations driven as a user would: their answers,
// sounds, boxes and the answers given when nobody can see them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archiver/app/language_texts.h"
#include "archiver/app/prompts/disk_prompt.h"
#include "archiver/app/prompts/last_actions.h"
#include "archiver/app/prompts/overwrite_prompt.h"
#include "archiver/app/prompts/part_prompt.h"
#include "archiver/app/dialogs/password_prompt.h"
#include "archiver/app/dialogs/prompt_pictures.h"
#include "ui/run_modal.h"
#include "ui/sounds.h"
#include "archiver/app/vornix_settings.h"
#include "platform/hooks.h"
#include "platform/volumes.h"
#include "tests/support/app/screenshots.h"
#include "tests/support/test_support.h"

namespace vornix {
namespace {

namespace fs = std::filesystem;

// Replaces the three ways a prompt reaches the outside, namely sounds, message boxes and modal
// dialogs, with recorders or scripts. With no modal script installed RunModal returns the answer
// meant for when nobody can be asked, and several tests rely on that.
class PromptTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Sounds are kept by name in the order played, so the tests can check the sequence as well
        // as the choice. The second argument is ignored.
        SetSoundHook([this](const std::string& name, bool) { sounds.push_back(name); });
        previousPrompter = platform::SetPrompter(&prompter);
    }
    void TearDown() override {
        SetModalScript({});
        // The hook captures this and the prompter is a member, so both must be unhooked before the
        // fixture is destroyed.
        SetSoundHook({});
        platform::SetPrompter(previousPrompter);
        // The screenshot test ends with the English base and a disk browsing test leaves
        // SoundsAllowed false. Both live in the global FormPrincipal and would leak into later
        // tests.
        FormPrincipal->LanguageBase = kPortugueseBase;
        FormPrincipal->SoundsAllowed = true;
    }
    std::vector<std::string> sounds;
    platform::ScriptedPrompter prompter;
    platform::Prompter* previousPrompter = nullptr;
    testsupport::TempDir tmp;
};

// Runs the form modally and answers it with one click. RunModal does not return until the form is
// closed, so the click has to be installed as a script beforehand. The button comes as a function
// and is looked up only when the script runs, with the form already up.
int RunClicking(QDialog& form, std::function<QAbstractButton*()> button) {
    SetModalScript([button](QDialog&) { QTest::mouseClick(button(), Qt::LeftButton); });
    int r = RunModal(form);
    // Cleared at once, so that a later RunModal in the same test is again one that nobody answers.
    SetModalScript({});
    return r;
}

// ---- Overwrite question -------------------------------------------------------------

TEST_F(PromptTest, OverwriteButtonsGiveTheirResults) {
    struct Case {
        const char* button;
        int result;
    } cases[] = {{"YesBtn", 6}, {"NoBtn", 7}, {"SimTodosBtn", 5}, {"NaoTodosBtn", 3}, {"BitBtn4", 2}};
    for (const Case& c : cases) {
        // Cleared before the form is built, so a sound from construction would count as well. The
        // expected list allows exactly one notice followed by the button's own sound.
        sounds.clear();
        TfrmOverwrite form;
        form.ShowNewName(false);
        int r = RunClicking(form, [&] { return form.findChild<QPushButton*>(c.button); });
        EXPECT_EQ(r, c.result) << c.button;
        EXPECT_EQ(sounds, (std::vector<std::string>{"NOTICIA", "BEEP"})) << c.button;
    }
    TfrmOverwrite form;
    // The expected captions are fetched by number, so they follow the current language instead of
    // repeating its words.
    EXPECT_EQ(form.windowTitle().toStdString(), LanguageText(415));
    EXPECT_EQ(form.Label3->text().toStdString(), LanguageText(416));
    EXPECT_EQ(form.NaoTodosBtn->text().toStdString(), LanguageText(657));
}

TEST_F(PromptTest, OverwriteNobodyToAskKeepsTheExistingFiles) {
    TfrmOverwrite form;
    // No script is installed, so this is the unattended answer. It equals the result of
    // NaoTodosBtn in the test above.
    EXPECT_EQ(RunModal(form), 3);  // No to all
}

TEST_F(PromptTest, OverwriteNewNameIsNormalizedOnClose) {
    // The table fixes the order of the steps. " /  novo.txt " loses its outer blanks, then the
    // leading slash, then the blanks that the slash was hiding. Only one leading slash goes, so
    // "//dois.txt" keeps the other. Backslashes count as slashes, at the start as well as inside.
    struct Case {
        const char* typed;
        const char* kept;
    } cases[] = {
        {"  novo.txt  ", "novo.txt"},
        {"pasta\\sub\\novo.txt", "pasta/sub/novo.txt"},
        {"\\pasta\\novo.txt", "pasta/novo.txt"},
        {"/pasta/novo.txt", "pasta/novo.txt"},
        {" /  novo.txt ", "novo.txt"},
        {"//dois.txt", "/dois.txt"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The same row is checked twice: directly on the function, then through the form, where
        // the edit box must hold the normalized name after it closes.
        EXPECT_EQ(NormalizeNewName(c.typed), c.kept) << c.typed;
        TfrmOverwrite form;
        form.ShowNewName(true);
        // Capturing form by reference is fine here because RunModal returns before the form leaves
        // its scope. The script itself outlives the loop and is removed in TearDown.
        SetModalScript([&](QDialog&) {
            EXPECT_TRUE(form.NovoArquivoEdit->isVisible());
            form.NovoArquivoEdit->setText(QString::fromUtf8(c.typed));
            QTest::mouseClick(form.YesBtn, Qt::LeftButton);
        });
        EXPECT_EQ(RunModal(form), 6);
        EXPECT_EQ(form.NovoArquivoEdit->text().toStdString(), c.kept) << c.typed;
    }
}

// ---- Password prompt ----------------------------------------------------------------

TEST_F(PromptTest, PasswordKeyBoxesTakeDigitsOnly) {
    TFrmSenha form;
    form.show();
    // Sent as single key events, because what is tested is how the box filters typing. Of "12a3-b
    // 4" the letters, the dash and the blank are dropped one by one and 1234 remains.
    QTest::keyClicks(form.SeedKey1Edit, "12a3-b 4");
    EXPECT_EQ(form.SeedKey1Edit->text().toStdString(), "1234");
    // Backspace is no digit either, but the filter has to let it through or typing errors could
    // not be corrected.
    QTest::keyClick(form.SeedKey1Edit, Qt::Key_Backspace);
    EXPECT_EQ(form.SeedKey1Edit->text().toStdString(), "123");
    // Eleven digits are typed; the last two are refused and the first nine stay.
    QTest::keyClicks(form.SeedKey2Edit, "12345678901");
    EXPECT_EQ(form.SeedKey2Edit->text().toStdString(), "123456789");  // at most nine
    QTest::keyClicks(form.SeedKey3Edit, "xyz");
    EXPECT_TRUE(form.SeedKey3Edit->text().isEmpty());
    // The password box takes anything.
    QTest::keyClicks(form.SenhaEdit, "s3nh@ X");
    EXPECT_EQ(form.SenhaEdit->text().toStdString(), "s3nh@ X");
}

TEST_F(PromptTest, PasswordEmptyKeysComeBackAsTheInitialKeys) {
    // The fallback does not depend on the answer: discarding and cancelling restore the keys just
    // as OK does. Unlike the overwrite question, this form plays no notice when it opens, so the
    // button's sound is the only one expected.
    struct Case {
        const char* button;
        int result;
        const char* sound;
    } cases[] = {{"OkBtn", 1, "BEEP"}, {"DescartarBtn", 5, "CLICK"}, {"CancelarBtn", 2, "CLICK"}};
    for (const Case& c : cases) {
        sounds.clear();
        TFrmSenha form;
        EXPECT_TRUE(form.SenhaEdit->text().isEmpty());
        form.SeedKey1Edit->setText("");
        // Blanks count as empty, so this box gets its initial key back just like the one set to
        // "". The third box shows that a value that was entered stays.
        form.SeedKey2Edit->setText("  ");
        form.SeedKey3Edit->setText("42");
        int r = RunClicking(form, [&] { return form.findChild<QPushButton*>(c.button); });
        EXPECT_EQ(r, c.result) << c.button;
        EXPECT_EQ(form.SeedKey1Edit->text().toStdString(), "305419896");
        EXPECT_EQ(form.SeedKey2Edit->text().toStdString(), "591751049");
        EXPECT_EQ(form.SeedKey3Edit->text().toStdString(), "42");
        EXPECT_EQ(sounds, std::vector<std::string>{c.sound}) << c.button;
    }
    // The loop above always fills the third box, so its initial key is checked on a form whose
    // boxes were left alone.
    TFrmSenha all;
    RunClicking(all, [&] { return all.OkBtn; });
    EXPECT_EQ(all.SeedKey3Edit->text().toStdString(), "878082192");
}

TEST_F(PromptTest, PasswordMaskBox) {
    TFrmSenha form;
    EXPECT_EQ(form.MascaraChk->text().toStdString(), LanguageText(639));
    form.show();
    std::vector<QLineEdit*> boxes{form.SenhaEdit, form.SeedKey1Edit, form.SeedKey2Edit, form.SeedKey3Edit};
    // The form opens with the mask on, so the first click below turns it off and the second turns
    // it on again. The password and all three keys must follow together.
    for (QLineEdit* e : boxes) EXPECT_EQ(e->echoMode(), QLineEdit::Password);
    // A point near the left edge at half height, on the check mark itself. By default mouseClick
    // aims at the centre of the widget, and QCheckBox ignores clicks beyond its mark and text when
    // the widget is wider than they are.
    const QPoint indicator(6, form.MascaraChk->height() / 2);
    QTest::mouseClick(form.MascaraChk, Qt::LeftButton, {}, indicator);
    EXPECT_FALSE(form.MascaraChk->isChecked());
    for (QLineEdit* e : boxes) EXPECT_EQ(e->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(form.MascaraChk, Qt::LeftButton, {}, indicator);
    for (QLineEdit* e : boxes) EXPECT_EQ(e->echoMode(), QLineEdit::Password);
    // The group of the cipher's keys keeps its name in every language.
    EXPECT_EQ(form.SeedKeysGrp->title().toStdString(), " Zip 2.0 Seed Keys ");
}

TEST_F(PromptTest, PasswordNobodyToAskSkipsAndNeverShowsThePassword) {
    TFrmSenha form;
    // The title is what the message on stderr should name, so it serves as the text to look for,
    // while the password box gets a text that must not appear there.
    form.setWindowTitle("segredo.zip");
    form.SenhaEdit->setText("my-typed-secret");
    testing::internal::CaptureStderr();
    int r = RunModal(form);
    // Ends the capture before the checks, so their own failure output is not swallowed.
    std::string err = testing::internal::GetCapturedStderr();
    // The same result as DescartarBtn, not that of CancelarBtn.
    EXPECT_EQ(r, 5);
    EXPECT_NE(err.find("segredo.zip"), std::string::npos) << err;
    EXPECT_EQ(err.find("my-typed-secret"), std::string::npos) << err;
}

// ---- Disk prompt --------------------------------------------------------------------

TEST_F(PromptTest, DiskPromptAnswersAndSounds) {
    // NOTICIA plays when the form opens; the second sound tells going on from giving up.
    struct Case {
        const char* button;
        int result;
        const char* sound;
    } cases[] = {{"Button1", 1, "BEEP"}, {"Button2", 2, "CLICK"}};
    for (const Case& c : cases) {
        sounds.clear();
        TFrmNovoDisco form;
        form.MensagemLb->setText("Insira o disco 2");
        int r = RunClicking(form, [&] { return form.findChild<QPushButton*>(c.button); });
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(sounds, (std::vector<std::string>{"NOTICIA", c.sound}));
    }
    TFrmNovoDisco form;
    EXPECT_EQ(form.windowTitle().toStdString(), LanguageText(234));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowSystemMenuHint);
    // Unattended, the answer is that of Button2, so a run does not wait for a disk nobody will
    // insert.
    EXPECT_EQ(RunModal(form), 2);  // nobody to ask: abort
}

// An unreachable folder must lead to one error box and never to the browser. The browser is
// replaced by a counter that has to stay at 0.
TEST_F(PromptTest, DiskPromptBrowseOnAnUnreachableFolderShows652) {
    int browsed = 0;
    DiskBrowserFunction old = SetDiskBrowser([&](QWidget*, const std::string&, bool) { ++browsed; });
    std::vector<std::string> unreachable{""};
    const fs::path locked = tmp.path() / "locked";
    if (geteuid() != 0) {  // permissions do not stop the superuser
        fs::create_directories(locked / "disk");
        // Mode 0 on the parent is enough: without search permission on locked, nothing below it
        // can be looked up, even by its owner.
        chmod(locked.c_str(), 0);
        unreachable.push_back((locked / "disk" / "a.zip").string());
    }
    for (const std::string& folder : unreachable) {
        TFrmNovoDisco form;
        form.DiskFolder = folder;
        sounds.clear();
        // The prompter keeps the questions of earlier rounds, so each round compares with the
        // count before its own click.
        size_t before = prompter.asked().size();
        QTest::mouseClick(form.NavegaBtn, Qt::LeftButton);
        // An ASSERT, because back() below needs an element.
        ASSERT_EQ(prompter.asked().size(), before + 1) << folder;
        EXPECT_EQ(prompter.asked().back().text, LanguageText(652));
        EXPECT_EQ(prompter.asked().back().kind, platform::MessageKind::Error);
        EXPECT_EQ(sounds.front(), "BEEP");
        // Sounds stay allowed when browsing fails. A successful browse turns them off, as the next
        // test shows.
        EXPECT_TRUE(FormPrincipal->SoundsAllowed);
    }
    // Gives the folder its rights back so that the temporary tree can be deleted. When the test
    // runs as root the folder was never made; the call then fails and its result is ignored.
    chmod(locked.c_str(), 0700);
    EXPECT_EQ(browsed, 0);
    // The installed function refers to the local counter, so the old one must be back before the
    // test returns.
    SetDiskBrowser(old);
}

// Browses the same drive twice, first as a removable disk through the path of a file on it, then
// as a fixed disk through the folder itself. Both must open the drive's folder, and only the first
// may report it as removable.
TEST_F(PromptTest, DiskPromptBrowsesTheFolderWithTheFormatButtonForRemovableDisks) {
    struct Seen {
        std::string folder;
        bool removable;
    };
    std::vector<Seen> seen;
    DiskBrowserFunction old =
        SetDiskBrowser([&](QWidget*, const std::string& f, bool removable) { seen.push_back({f, removable}); });
    platform::FakeVolumeService volumes;
    platform::FakeVolumeService::Disk disk;
    disk.folder = (tmp.path() / "disks" / "one").string();
    int index = volumes.AddDisk(disk);
    const std::string drive = (tmp.path() / "drive").string();
    ASSERT_TRUE(volumes.Mount(drive, index));
    platform::SetVolumeService(&volumes);

    TFrmNovoDisco form;
    // The file is not created anywhere in the test: its folder is worked out although the file is
    // still missing, which is the normal state while waiting for a disk.
    form.DiskFolder = drive + "/backup.z02";  // the file waited for: its folder is browsed
    QTest::mouseClick(form.NavegaBtn, Qt::LeftButton);
    // Changes the type of the mounted disk in place, so the type is the only thing about the
    // volume that differs between the two clicks.
    volumes.DiskAt(index).type = platform::DriveType::Fixed;
    form.DiskFolder = drive;
    QTest::mouseClick(form.NavegaBtn, Qt::LeftButton);
    // Both hooks point to locals of this test. They are undone before the ASSERT below, which
    // could return early and leave them dangling.
    platform::SetVolumeService(nullptr);
    SetDiskBrowser(old);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].folder, drive);
    EXPECT_TRUE(seen[0].removable);
    EXPECT_EQ(seen[1].folder, drive);
    EXPECT_FALSE(seen[1].removable);
    EXPECT_FALSE(FormPrincipal->SoundsAllowed);  // the browser sets it again when it shows
    EXPECT_TRUE(prompter.asked().empty());
}

// ---- Missing part -------------------------------------------------------------------

TEST_F(PromptTest, PartPromptBrowseOffersThePartsExtension) {
    struct Call {
        bool isSave;
        std::string title, folder, filter;
        int index;
    };
    std::vector<Call> calls;
    std::string answer;
    const std::string folder = (tmp.path() / "parts").string();
    fs::create_directories(folder);
    // The dialog starts in the folder of the box only if that folder exists: /sem/tal/pasta does
    // not, so the third row expects an empty start folder. An empty answer means cancelled and
    // leaves the box as it was; otherwise the chosen path replaces it.
    struct Case {
        std::string box, extension, startFolder, answer, boxAfter;
    } cases[] = {
        {folder + "/copia.z03", ".z03", folder, folder + "/outra/copia.z03", folder + "/outra/copia.z03"},
        {folder + "/copia.z03", ".z03", folder, "", folder + "/copia.z03"},  // cancelled: the box stays
        {"/sem/tal/pasta/copia.002", ".002", "", "", "/sem/tal/pasta/copia.002"},
    };
    for (const Case& c : cases) {
        calls.clear();
        sounds.clear();
        TFrmNovoVolume form;
        form.ParteArquivoEdit->setText(QString::fromStdString(c.box));
        form.PartExtension = c.extension;
        // Takes the place of the file dialog: it records what it was asked and answers through
        // chosen, which is passed by reference.
        form.FileDialog = [&](bool isSave, const std::string&, const std::string& title, std::string& chosen,
                              int index, const std::string& start, const std::string& filter) {
            calls.push_back({isSave, title, start, filter, index});
            chosen = c.answer;
        };
        form.show();
        // Cleared again after show(), so a sound from opening the form cannot mix with the single
        // one expected from the click.
        sounds.clear();
        QTest::mouseClick(form.ParteArquivoBtn, Qt::LeftButton);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_FALSE(calls[0].isSave);
        EXPECT_EQ(calls[0].title, LanguageText(841));
        EXPECT_EQ(calls[0].folder, c.startFolder);
        // Description and pattern alternate, separated by bars, so for ".z03" the filter ends in
        // "|*.z03" and offers only files with the missing part's extension.
        EXPECT_EQ(calls[0].filter, LanguageText(518) + "|" + LanguageText(841) + "|*" + c.extension);
        EXPECT_TRUE(calls[0].filter.ends_with("|*" + c.extension));
        EXPECT_EQ(form.ParteArquivoEdit->text().toStdString(), c.boxAfter);
        EXPECT_EQ(sounds, std::vector<std::string>{"CLEK"});
    }
    // The program's file dialog by default.
    TFrmNovoVolume form;
    form.ParteArquivoEdit->setText("/x/a.z01");
    form.PartExtension = ".z01";
    // No FileDialog is set and no script answers, so the default dialog brings back no choice and
    // the box keeps its path.
    QTest::mouseClick(form.ParteArquivoBtn, Qt::LeftButton);
    EXPECT_EQ(form.ParteArquivoEdit->text().toStdString(), "/x/a.z01");
}

TEST_F(PromptTest, PartPromptAnswers) {
    struct Case {
        const char* button;
        int result;
        const char* sound;
    } cases[] = {{"Button1", 1, "BEEP"}, {"Button2", 2, "CLICK"}};
    for (const Case& c : cases) {
        sounds.clear();
        TFrmNovoVolume form;
        int r = RunClicking(form, [&] { return form.findChild<QPushButton*>(c.button); });
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(sounds, (std::vector<std::string>{"NOTICIA", c.sound}));
    }
    TFrmNovoVolume form;
    EXPECT_EQ(form.Label1->text().toStdString(), LanguageText(839));
    // Unanswered, the form gives up with the result of Button2.
    EXPECT_EQ(RunModal(form), 2);
}

// ---- Last actions -------------------------------------------------------------------

TEST_F(PromptTest, LastActionsCopiesAndEmptiesTheLog) {
    TFrmUltimasAcoes form;
    form.UltimasAcoesMemo->appendPlainText("a.txt adicionado");
    form.UltimasAcoesMemo->appendPlainText("b.txt adicionado");
    // Emptied first, so text left by something else cannot pass for the copied log.
    QApplication::clipboard()->clear();
    std::string captionShown;
    SetModalScript([&](QDialog& d) {
        captionShown = d.windowTitle().toStdString();
        // This button copies and also closes the form: nothing else in the script ends Execute,
        // which still returns 1.
        QTest::mouseClick(form.CopiaClipBoardBtn, Qt::LeftButton);
    });
    EXPECT_EQ(form.Execute(), 1);
    SetModalScript({});
    EXPECT_EQ(captionShown, LanguageText(746));
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "a.txt adicionado\nb.txt adicionado");
    EXPECT_TRUE(form.UltimasAcoesMemo->toPlainText().isEmpty());
    // The caption shows text 746 only while the form is up. Afterwards it is the bare number
    // again, so the next Execute can look the text up anew in the language then in use.
    EXPECT_EQ(form.windowTitle().toStdString(), "746");

    // OK closes; the log is emptied too, also when nobody could see it.
    form.UltimasAcoesMemo->appendPlainText("c.txt");
    SetModalScript([&](QDialog&) { QTest::mouseClick(form.Button1, Qt::LeftButton); });
    EXPECT_EQ(form.Execute(), 1);
    SetModalScript({});
    EXPECT_TRUE(form.UltimasAcoesMemo->toPlainText().isEmpty());
    form.UltimasAcoesMemo->appendPlainText("d.txt");
    // No script is installed, so nobody sees the log. Its result is not checked; what counts is
    // that the log is emptied and the caption restored all the same.
    form.Execute();
    EXPECT_TRUE(form.UltimasAcoesMemo->toPlainText().isEmpty());
    EXPECT_EQ(form.windowTitle().toStdString(), "746");
}

// ---- Pictures and screenshots -------------------------------------------------------

TEST(PromptPictures, AreDrawnAtTheSizeAsked) {
    // Checks the shape without comparing images, so the drawing may change as long as it neither
    // vanishes nor fills the square.
    for (int size : {32, 48}) {
        for (const QPixmap& p : {DiskPicture(size), KeyPicture(size)}) {
            // An ASSERT, because the loops below read pixels up to size - 1 in both directions and
            // a smaller image would be read outside its edge.
            ASSERT_EQ(p.size(), QSize(size, size));
            QImage image = p.toImage();
            int painted = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) painted += qAlpha(image.pixel(x, y)) > 0;
            // At size 32 there are 1024 pixels and 1024 / 5 is 204, so from 205 to 1023 of them
            // must be at least partly opaque.
            EXPECT_GT(painted, size * size / 5);
            EXPECT_LT(painted, size * size);  // a shape, not a filled square
        }
    }
}

// Fills each prompt with sample data and saves its picture in both languages. Only the saving is
// checked, through the non-empty result; how the forms look is left to a person.
TEST_F(PromptTest, Screenshots) {
    for (int32_t base : {kPortugueseBase, kEnglishBase}) {
        // Set before the forms below are built, so that they take their texts from this language.
        FormPrincipal->LanguageBase = base;
        const bool en = base == kEnglishBase;
        {
            TFrmNovoDisco f;
            f.MensagemLb->setText(en ? "Insert disk 2 of the archive backup.zip and click Continue."
                                     : "Insira o disco 2 do arquivo backup.zip e clique em Continuar.");
            f.show();
            EXPECT_FALSE(apptest::SaveScreenshot(f, "TFrmNovoDisco").empty());
        }
        {
            TfrmOverwrite f;
            f.TituloLbl->setText("\"relatorio.ods\"");
            f.Image2->setPixmap(DiskPicture(32));
            f.Image3->setPixmap(DiskPicture(32));
            f.TamanhoOriginalLbl->setText("18.432 bytes");
            f.DataOriginalLbl->setText("12/03/2026 10:15");
            f.TamanhoDestinoLbl->setText("20.110 bytes");
            f.DataDestinoLbl->setText("17/12/2026 09:02");
            // Includes the box for the new name, so the picture shows the form with all its parts.
            f.ShowNewName(true);
            f.show();
            EXPECT_FALSE(apptest::SaveScreenshot(f, "TfrmOverwrite").empty());
        }
        {
            TFrmSenha f;
            f.ArquivoSenhaLbl->setText("contratos/2026/acordo.pdf");
            f.SenhaEdit->setText("segredo");
            f.SeedKey1Edit->setText("305419896");
            f.SeedKey2Edit->setText("591751049");
            f.SeedKey3Edit->setText("878082192");
            f.show();
            EXPECT_FALSE(apptest::SaveScreenshot(f, "TFrmSenha").empty());
        }
        {
            TFrmNovoVolume f;
            f.ParteArquivoEdit->setText("/media/ana/USB/backup.z03");
            f.PartExtension = ".z03";
            f.show();
            EXPECT_FALSE(apptest::SaveScreenshot(f, "TFrmNovoVolume").empty());
        }
        {
            TFrmUltimasAcoes f;
            for (const char* line : {"backup.zip: 30 arquivos adicionados", "relatorio.ods substituido",
                                     "fotos/praia.jpg: 25443"})
                f.UltimasAcoesMemo->appendPlainText(line);
            f.show();
            EXPECT_FALSE(apptest::SaveScreenshot(f, "TFrmUltimasAcoes").empty());
            // The form was only shown, not run through Execute, which is what empties the log
            // otherwise.
            f.UltimasAcoesMemo->clear();
        }
    }
}

}  // namespace
}  // namespace vornix
