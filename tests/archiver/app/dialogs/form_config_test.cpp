/*
 * Checks that the settings dialog copies a TVornixSettings object into its controls, writes it
 * back on OK and leaves it alone on Cancel, except after a reset, which acts at once. Tables pair
 * control names with member pointers, so the same loops fill, compare and change whole groups of
 * settings. A fake main window stands in for the object being edited and records when it is told
 * to apply them. Sounds and shell registrations are caught by hooks that the fixture installs and
 * removes, which turns side effects into vectors that can be compared.
 */
#include "archiver/app/dialogs/form_config.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "archiver/app/install/install.h"
#include "archiver/app/language_texts.h"
#include "ui/run_modal.h"
#include "ui/sounds.h"
#include "archiver/app/vornix_settings.h"
#include "archiver/engine/files/pack_files.h"
#include "tests/support/app/screenshots.h"

namespace {

using namespace vornix;

// The main window's part the dialog reaches: its fields and the apply step.
class FakeMain : public TVornixSettings {
public:
    // Besides counting calls, it copies TempFolder at this moment, so a test can tell that the
    // fields were stored before the window was told.
    void ApplySettingsToWindow() override {
        ++Applied;
        TempAtApply = TempFolder;
    }
    int Applied = 0;
    std::string TempAtApply;
};

class FormConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both callbacks capture the fixture, so TearDown has to remove them before the fixture is
        // destroyed.
        previousSound_ = SetSoundHook([this](const std::string& name, bool) { sounds_.push_back(name); });
        SetShellExtensionRegistrar("fake", [this](bool r) { registrations_.push_back(r); });
    }
    void TearDown() override {
        SetShellExtensionRegistrar("fake", {});
        SetSoundHook(previousSound_);
        SetModalScript({});
    }
    std::vector<std::string> sounds_;
    std::vector<bool> registrations_;
    SoundHook previousSound_;
};

// Ties a check box, found by its object name, to the bool it edits.
struct BoolControl {
    const char* control;
    bool TVornixSettings::*field;
};
// One row is enough to put a setting through filling, display, change and storing in the tests
// that loop over this table. The control must be a QCheckBox with exactly this object name.
const BoolControl kBoolControls[] = {
    {"ColunaCompressaoChk", &TVornixSettings::ShowMethodColumn},
    {"ColunaCRCChk", &TVornixSettings::ShowCrcColumn},
    {"ColunaAtributosCHK", &TVornixSettings::ShowAttributesColumn},
    {"ColunaPosicaoCHK", &TVornixSettings::ShowPositionColumn},
    {"ColunaCriptografiaCHK", &TVornixSettings::ShowEncryptionColumn},
    {"ColunaVolumeIDChk", &TVornixSettings::ShowVolumeColumn},
    {"ChkGridLines", &TVornixSettings::ShowGridLines},
    {"ComentariosChk", &TVornixSettings::ShowZipComment},
    {"ChkAssociacao", &TVornixSettings::VerifyAssociations},
    {"ChkSons", &TVornixSettings::SoundEffects},
    {"MenuContextoChk", &TVornixSettings::ContextMenuEnabled},
    {"MostrarProgressExtrairChk", &TVornixSettings::ShowExtractProgress},
    {"MostrarProgressCompactarChk", &TVornixSettings::ShowCompressProgress},
    {"VornixTVOnlineChk", &TVornixSettings::ChannelAlerts},
    {"ProxyChk", &TVornixSettings::UseProxy},
    {"AbrirExplorerChk", &TVornixSettings::OpenExplorerAfterExtract},
};

struct TextControl {
    const char* control;
    std::string TVornixSettings::*field;
};
// Order matters: FillDistinct numbers the texts by position, and the reset test expects "/old/t0/"
// in OpenFixedFolder and "/old/t4/" in VirusScanner. New rows therefore belong at the end.
const TextControl kTextControls[] = {
    {"IniciarPastaFixaEdit", &TVornixSettings::OpenFixedFolder},
    {"ExtrairPastaFixaEdit", &TVornixSettings::ExtractFixedFolder},
    {"AdicionarPastaFixaEdit", &TVornixSettings::AddFixedFolder},
    {"VisualizadorEdit", &TVornixSettings::ViewerProgram},
    {"VirusEdit", &TVornixSettings::VirusScanner},
    {"VirusParametrosEdit", &TVornixSettings::VirusScannerParams},
    {"ConfigEdit", &TVornixSettings::SfxConfigFile},
    {"EmailPrgEdit", &TVornixSettings::EmailProgram},
    {"PastaTemporariaEdit", &TVornixSettings::TempFolder},
    {"ProxyHostEdit", &TVornixSettings::ProxyHost},
    {"ProxyPortaEdit", &TVornixSettings::ProxyPort},
    {"ProxyUserEdit", &TVornixSettings::ProxyUser},
    {"ProxySenhaEdit", &TVornixSettings::ProxyPassword},
};

// The field counts from 1: radios[r] is ticked when the field equals r + 1.
struct ModeControl {
    const char* radios[3];
    int64_t TVornixSettings::*field;
};
const ModeControl kModeControls[] = {
    {{"RbIniciar1", "RbIniciar2", "RbIniciar3"}, &TVornixSettings::OpenFolderMode},
    {{"RbExtrair1", "RbExtrair2", "RbExtrair3"}, &TVornixSettings::ExtractFolderMode},
    {{"RbAdicionar1", "RbAdicionar2", "RbAdicionar3"}, &TVornixSettings::AddFolderMode},
};

// Clicks a check box or radio button on its indicator: a wide box does not
// take clicks beyond its text.
void ClickBox(QAbstractButton* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }

// Looks a child up by object name and widget class together; a miss is reported with the name,
// which points to the table row at fault.
template <class W>
W* Find(QWidget& form, const char* name) {
    W* w = form.findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Settings unlike the defaults, each text different from the others.
void FillDistinct(TVornixSettings& s, bool flag, int mode, const std::string& tag) {
    for (const auto& b : kBoolControls) s.*b.field = flag;
    int i = 0;
    // Distinct texts reveal two edits bound to the wrong fields. The closing slash matters for
    // TempFolder, which gets one on OK if it lacks it and would otherwise no longer compare equal.
    for (const auto& t : kTextControls) s.*t.field = "/" + tag + "/t" + std::to_string(i++) + "/";
    // Callers must pass a mode from 1 to 3, because it selects a radio button here and also serves
    // as the index of the level combo box.
    for (const auto& m : kModeControls) s.*m.field = mode;
    s.DefaultLevel = mode;
}

TEST_F(FormConfigTest, EveryControlMirrorsItsFieldAndOkStoresEveryControl) {
    // Two rounds with opposite flags make each check box go both ways, so one stuck at either
    // value is caught.
    for (bool flag : {true, false}) {
        FakeMain main;
        FillDistinct(main, flag, flag ? 3 : 1, "a");
        TFormConfig form(nullptr, &main);
        form.show();
        for (const auto& b : kBoolControls)
            EXPECT_EQ(Find<QCheckBox>(form, b.control)->isChecked(), flag) << b.control;
        for (const auto& t : kTextControls)
            EXPECT_EQ(Find<QLineEdit>(form, t.control)->text().toStdString(), main.*t.field) << t.control;
        for (const auto& m : kModeControls)
            for (int r = 0; r < 3; ++r)
                EXPECT_EQ(Find<QRadioButton>(form, m.radios[r])->isChecked(), main.*m.field == r + 1) << m.radios[r];
        EXPECT_EQ(form.MetodoCb->currentIndex(), flag ? 3 : 1);
        EXPECT_EQ(form.ProxySenhaEdit->echoMode(), QLineEdit::Password);
        // The proxy edits follow the proxy check box from the start, before anything is clicked.
        EXPECT_EQ(form.ProxyHostEdit->isEnabled(), flag);

        // Change every control the way a user would, then OK.
        for (const auto& b : kBoolControls) Find<QCheckBox>(form, b.control)->setChecked(!flag);
        for (const auto& t : kTextControls) {
            QLineEdit* e = Find<QLineEdit>(form, t.control);
            e->setText(QString::fromStdString(std::string("/b/") + t.control + "/"));
        }
        // Picks the second button, which is mode 2 and so differs from both starting modes, 3 and
        // 1. The combo box index 2 below is chosen the same way.
        for (const auto& m : kModeControls) Find<QRadioButton>(form, m.radios[1])->setChecked(true);
        form.MetodoCb->setCurrentIndex(2);
        QTest::mouseClick(form.AplicarBtn, Qt::LeftButton);

        EXPECT_EQ(form.result(), mrOk);
        // `main` is new in each round, so one OK must give exactly one apply.
        EXPECT_EQ(main.Applied, 1);
        for (const auto& b : kBoolControls) EXPECT_EQ(main.*b.field, !flag) << b.control;
        for (const auto& t : kTextControls) EXPECT_EQ(main.*t.field, std::string("/b/") + t.control + "/") << t.control;
        for (const auto& m : kModeControls) EXPECT_EQ(main.*m.field, 2) << m.radios[0];
        EXPECT_EQ(main.DefaultLevel, 2);
        // The context-menu box changed in both rounds: registered, then unregistered.
        EXPECT_EQ(registrations_.back(), !flag);
        EXPECT_EQ(sounds_.back(), "BEEP");
    }
    // The first round starts ticked and ends unticked, giving false; the second gives true. One
    // entry per round also shows that OK registers once.
    EXPECT_EQ(registrations_, (std::vector<bool>{false, true}));
}

TEST_F(FormConfigTest, CancelAppliesNothing) {
    FakeMain main;
    FillDistinct(main, true, 3, "keep");
    // A copy taken before the dialog exists, to compare with after Cancel.
    FakeMain before = main;
    TFormConfig form(nullptr, &main);
    form.show();
    // Changes one control of each kind, including the context-menu box, whose change would reach
    // the shell registrar on OK.
    form.ChkGridLines->setChecked(false);
    form.PastaTemporariaEdit->setText("/elsewhere/");
    form.RbIniciar1->setChecked(true);
    form.MenuContextoChk->setChecked(false);
    QTest::mouseClick(form.CancelarBtn, Qt::LeftButton);
    EXPECT_EQ(form.result(), mrCancel);
    EXPECT_EQ(main.Applied, 0);
    EXPECT_TRUE(main.ShowGridLines);
    EXPECT_EQ(main.TempFolder, before.TempFolder);
    EXPECT_EQ(main.OpenFolderMode, 3);
    EXPECT_TRUE(main.ContextMenuEnabled);
    EXPECT_TRUE(registrations_.empty());
    EXPECT_EQ(sounds_.back(), "CLICK");
}

TEST_F(FormConfigTest, ResetThenCancelKeepsTheDefaults) {
    FakeMain main;
    FillDistinct(main, false, 3, "old");
    TFormConfig form(nullptr, &main);
    form.show();
    // Reset writes the defaults straight into `main`, so there is nothing left for Cancel to hold
    // back.
    QTest::mouseClick(form.ResetaBtn, Qt::LeftButton);
    EXPECT_EQ(sounds_.back(), "CLICK");
    // The expected values come from a second object put through DefaultSettings, so the temporary
    // folder need not be spelled out here.
    FakeMain defaults;
    defaults.DefaultSettings();
    // At once, in the fields and in the controls.
    EXPECT_TRUE(main.ShowGridLines);
    // FillDistinct had set both this mode and the level to 3, so 2 and 1 can only come from the
    // reset.
    EXPECT_EQ(main.OpenFolderMode, 2);
    EXPECT_EQ(main.DefaultLevel, 1);
    EXPECT_EQ(main.TempFolder, defaults.TempFolder);
    EXPECT_TRUE(form.ChkGridLines->isChecked());
    EXPECT_TRUE(form.RbIniciar2->isChecked());
    EXPECT_EQ(form.MetodoCb->currentIndex(), 1);
    QTest::mouseClick(form.CancelarBtn, Qt::LeftButton);
    EXPECT_TRUE(main.ShowGridLines);
    // The reset has turned this field from false to true, yet the registrar is not called, as the
    // last check shows.
    EXPECT_TRUE(main.ContextMenuEnabled);
    EXPECT_EQ(main.ExtractFolderMode, 2);
    EXPECT_FALSE(main.ShowMethodColumn);
    // What the defaults do not cover stays.
    EXPECT_EQ(main.OpenFixedFolder, "/old/t0/");
    EXPECT_EQ(main.VirusScanner, "/old/t4/");
    EXPECT_EQ(main.Applied, 0);
    EXPECT_TRUE(registrations_.empty());  // the registration follows only OK
}

TEST_F(FormConfigTest, ContextMenuRegistrarOnlyWhenChanged) {
    for (bool start : {true, false}) {
        FakeMain main;
        main.ContextMenuEnabled = start;
        {
            // First pass: OK with the box untouched must not call the registrar, whichever state
            // it starts in.
            TFormConfig form(nullptr, &main);
            form.show();
            form.AplicarBtnClick();
        }
        EXPECT_TRUE(registrations_.empty()) << start;
        {
            // Second pass on the same settings: one click flips the box, so OK must make a single
            // call with the new state.
            TFormConfig form(nullptr, &main);
            form.show();
            ClickBox(form.MenuContextoChk);
            form.AplicarBtnClick();
        }
        EXPECT_EQ(registrations_, std::vector<bool>{!start});
        EXPECT_EQ(main.ContextMenuEnabled, !start);
        // The vector belongs to the fixture and lasts over both rounds; without clearing, the
        // second would begin with an entry from the first.
        registrations_.clear();
    }
}

TEST_F(FormConfigTest, TempFolderTrimmedWithSeparatorEmptyBecomesTheSystemOne) {
    // Outer blanks are removed first, so blanks alone count as empty and give the system folder. A
    // separator is added only where none ends the path: "/data/tmp" gains one and "/data/tmp/" is
    // left alone.
    struct Case {
        const char* typed;
        std::string stored;
    } cases[] = {
        {"", GetSystemTempDir()},
        {"   ", GetSystemTempDir()},
        {" /data/tmp ", "/data/tmp/"},
        {"/data/tmp/", "/data/tmp/"},
    };
    for (const Case& c : cases) {
        FakeMain main;
        TFormConfig form(nullptr, &main);
        form.show();
        form.PastaTemporariaEdit->setText(c.typed);
        form.AplicarBtnClick();
        EXPECT_EQ(main.TempFolder, c.stored) << '"' << c.typed << '"';
        EXPECT_EQ(main.TempAtApply, c.stored);  // the window gets it after the fields are stored
    }
}

TEST_F(FormConfigTest, FixedFolderBrowseTicksRadioThreeEvenWhenCancelled) {
    struct Case {
        const char* button;
        const char* edit;
        const char* radio3;
    } cases[] = {
        {"IniciarPastaFixaBtn", "IniciarPastaFixaEdit", "RbIniciar3"},
        {"AdicionarPastaFixaBtn", "AdicionarPastaFixaEdit", "RbAdicionar3"},
        {"ExtrairPastaFixaBtn", "ExtrairPastaFixaEdit", "RbExtrair3"},
    };
    for (const Case& c : cases) {
        FakeMain main;
        // All three edits start with the same text, so whichever one the case looks at must still
        // read "/fixed/" after the cancelled browse.
        main.OpenFixedFolder = main.AddFixedFolder = main.ExtractFixedFolder = "/fixed/";
        TFormConfig form(nullptr, &main);
        form.show();
        // Sounds gather across the cases, and the OK at the end of each one adds its own, so each
        // case starts from an empty list.
        sounds_.clear();
        // The radio must start unticked, or the check after the click would prove nothing.
        ASSERT_FALSE(Find<QRadioButton>(form, c.radio3)->isChecked());
        // The folder browser answers "cancelled" here.
        QTest::mouseClick(Find<QToolButton>(form, c.button), Qt::LeftButton);
        EXPECT_TRUE(Find<QRadioButton>(form, c.radio3)->isChecked()) << c.button;
        EXPECT_EQ(Find<QLineEdit>(form, c.edit)->text().toStdString(), "/fixed/");
        EXPECT_EQ(sounds_, std::vector<std::string>{"CLEK"});
        form.AplicarBtnClick();
    }
}

TEST_F(FormConfigTest, CancelledBrowsesLeaveTheirEdits) {
    FakeMain main;
    FillDistinct(main, true, 2, "x");
    TFormConfig form(nullptr, &main);
    form.show();
    // These buttons have no radio button to tick, so a cancelled browse must leave nothing behind
    // but its click sound.
    for (const char* button : {"PastaTemporariaBtn", "ConfigBtn", "VisualizadorBtn", "EmailPrgBtn", "VirusBtn"})
        QTest::mouseClick(Find<QToolButton>(form, button), Qt::LeftButton);
    EXPECT_EQ(sounds_, std::vector<std::string>(5, "CLEK"));
    // Goes over all the text edits, not just the five with a button here, so a browse writing into
    // the wrong edit is caught too.
    for (const auto& t : kTextControls)
        EXPECT_EQ(Find<QLineEdit>(form, t.control)->text().toStdString(), main.*t.field) << t.control;
}

TEST_F(FormConfigTest, ClicksSoundAndProxyBoxEnablesItsEdits) {
    FakeMain main;
    // Set explicitly because the disabled edits expected below depend on it.
    main.UseProxy = false;
    TFormConfig form(nullptr, &main);
    form.show();
    EXPECT_TRUE(sounds_.empty());  // showing the first page is silent
    for (QLineEdit* e : {form.ProxyHostEdit, form.ProxyPortaEdit, form.ProxyUserEdit, form.ProxySenhaEdit})
        EXPECT_FALSE(e->isEnabled());
    ClickBox(form.ProxyChk);
    for (QLineEdit* e : {form.ProxyHostEdit, form.ProxyPortaEdit, form.ProxyUserEdit, form.ProxySenhaEdit})
        EXPECT_TRUE(e->isEnabled());
    // Even the click on the sound effects box itself is heard by the hook, whichever way it
    // switches the setting.
    ClickBox(form.ChkSons);
    form.PageControl1->setCurrentWidget(form.TabSheet1);
    ClickBox(form.RbIniciar1);
    // In order: proxy box, sound box, change of page, radio button. Only the change of page gives
    // "CLICK".
    EXPECT_EQ(sounds_, (std::vector<std::string>{"CLEK", "CLEK", "CLICK", "CLEK"}));
    // Calling the handler with no mouse click ticks the radio button as well, so code can use it
    // to select the fixed folder.
    form.RbExtrair3Click();
    EXPECT_TRUE(form.RbExtrair3->isChecked());
}

TEST_F(FormConfigTest, OpensOnTheProgramLocationsPageWhenAsked) {
    FakeMain main;
    main.ViewerProgram = "/usr/bin/viewer";
    TVornixSettings* previous = FormPrincipal;
    // ExecuteFormConfig takes no settings object, so the global is pointed at this test's `main`
    // for the call and put back before `main` is gone.
    FormPrincipal = &main;
    int shown = 0;
    SetModalScript([&](QDialog& dialog) {
        ++shown;
        // A cast to a reference throws if a different dialog turns up, so the wrong form cannot
        // pass unnoticed.
        auto& form = dynamic_cast<TFormConfig&>(dialog);
        EXPECT_EQ(form.PageControl1->currentWidget(), form.LocalProgramasTb);
        EXPECT_EQ(form.VisualizadorEdit->text().toStdString(), "/usr/bin/viewer");
        form.VisualizadorEdit->setText("/usr/bin/other");
        QTest::mouseClick(form.AplicarBtn, Qt::LeftButton);
    });
    EXPECT_EQ(ExecuteFormConfig(true), mrOk);
    FormPrincipal = previous;
    // Guards the checks inside the script: they count only if the dialog was really shown, and
    // once.
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(main.ViewerProgram, "/usr/bin/other");
    EXPECT_EQ(main.Applied, 1);
}

TEST_F(FormConfigTest, TextsAndScreenshotsOfTheFivePages) {
    TVornixSettings* previous = FormPrincipal;
    for (int32_t base : {kPortugueseBase, kEnglishBase}) {
        FakeMain main;
        main.LanguageBase = base;
        // Done before the form is built, so that the form and the expected texts from LanguageText
        // use the same language.
        FormPrincipal = &main;
        TFormConfig form(nullptr, &main);
        EXPECT_EQ(form.windowTitle().toStdString(), LanguageText(162));
        EXPECT_EQ(form.MetodoCb->itemText(0).toStdString(), LanguageText(74));
        EXPECT_EQ(form.MetodoCb->itemText(3).toStdString(), LanguageText(636));
        EXPECT_EQ(form.PageControl1->tabText(4).toStdString(), LanguageText(124));
        // This label is a fixed text and stays the same in both languages.
        EXPECT_EQ(form.ColunaCRCChk->text().toStdString(), "CRC");
        form.show();
        // In page order: names[page] labels the picture of the page with that index, so moving a
        // page means moving its name.
        const char* names[] = {"TFormConfig.General", "TFormConfig.MainWindow", "TFormConfig.AddFiles",
                               "TFormConfig.ExtractFiles", "TFormConfig.ProgramLocations"};
        for (int page = 0; page < 5; ++page) {
            form.PageControl1->setCurrentIndex(page);
            EXPECT_FALSE(apptest::SaveScreenshot(form, names[page]).empty()) << names[page];
        }
    }
    // The last `main` ended with the loop, so the global must stop pointing at it before another
    // test uses it.
    FormPrincipal = previous;
}

}  // namespace
