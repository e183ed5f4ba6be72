/*
 * Runs installing, associating and uninstalling for real, inside a temporary home that the fixture
 * sets up through environment variables. Results are read back from the files, the registry and
 * the MIME tools, and snapshots of the home prove that a step changed nothing. Questions are
 * answered by a scripted prompter and dialogs by a modal script, both of which are global and are
 * reset in TearDown. Several tests go through a series of steps in which each builds on the files
 * left by the one before, so their order matters.
 */
#include "archiver/app/install/install.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <map>

#include "archiver/app/install/frm_associacao.h"
#include "archiver/app/language_texts.h"
#include "ui/run_modal.h"
#include "archiver/app/vornix_settings.h"
#include "platform/hooks.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "tests/support/app/screenshots.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Every test gets a home and XDG folders of its own, so what one install
// writes is never seen by the next.
class InstallTest : public ::testing::Test {
protected:
    // The environment has to be redirected before any install call, since the paths being tested
    // lie under these folders. The old values are kept for TearDown.
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* v = std::getenv(name);
            saved_[name] = v ? v : "";
        }
        setenv("HOME", home_.path().c_str(), 1);
        // The XDG variables take precedence over the defaults below HOME, so changing HOME alone
        // would leave the real folders in use on a machine that sets them.
        setenv("XDG_CONFIG_HOME", (home_.path() / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home_.path() / ".local/share").c_str(), 1);
        fs::create_directories(home_.path() / ".config");
        fs::create_directories(home_.path() / ".local/share");
        previousPrompter_ = platform::SetPrompter(&prompter_);
    }
    void TearDown() override {
        // The scripted prompter is a member of the fixture and dies with it, so the global pointer
        // must be put back first.
        platform::SetPrompter(previousPrompter_);
        SetModalScript({});
        for (auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }
    fs::path Home() const { return home_.path(); }

    // Every file under the home with its content, to see what a step changed.
    std::map<std::string, std::string> Snapshot() const {
        // Each value is the content plus the modification time, so rewriting a file with identical
        // bytes still counts as a change. The registry's lock file is left out so that taking the
        // lock doesn't count as one.
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(home_.path()))
            if (e.is_regular_file() && e.path().filename() != "registry.txt.lock")
                files[e.path().string()] =
                    ReadFile(e.path()) + "@" + std::to_string(fs::last_write_time(e.path()).time_since_epoch().count());
        return files;
    }

    std::string StoredVersion() {
        platform::Registry reg;
        if (!reg.OpenKey("\\Software\\Vornix\\Versao", false)) return "<none>";
        return reg.ReadString("").value_or("<no value>");
    }

    testsupport::TempDir home_;
    std::map<std::string, std::string> saved_;
    platform::ScriptedPrompter prompter_;
    platform::Prompter* previousPrompter_ = nullptr;
};

// A main window stand-in: CheckAssociations shows its dialog only when one exists.
class FakeMainWindow : public QWidget, public TVornixSettings {};

// Makes the fake window the main window for the length of a block. The destructor's body runs
// before window_ is destroyed, so FormPrincipal never points at a dead window.
class MainWindowScope {
public:
    MainWindowScope() : previous_(FormPrincipal) { FormPrincipal = &window_; }
    ~MainWindowScope() { FormPrincipal = previous_; }
    FakeMainWindow window_;

private:
    TVornixSettings* previous_;
};

TEST(InstallTable, SixteenKindsSeventeenExtensionsSixteenTypes) {
    const auto& table = ArchiveAssociations();
    // This has to be an ASSERT: a longer table would make the loop read past the end of order.
    ASSERT_EQ(table.size(), 16u);
    const char* order[] = {"Vornix",    "VornixArj", "VornixBh",  "VornixZoo", "VornixTar", "VornixRar",
                           "VornixLha", "VornixLzh", "VornixGz",  "VornixCab", "VornixArc", "VornixPak",
                           "VornixHa",  "VornixUue", "VornixJar", "VornixAce"};
    size_t extensions = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_STREQ(table[i].ProgID, order[i]);
        extensions += table[i].Extensions.size();
    }
    // With 17 extensions over 16 kinds, the kinds and extensions don't pair off one to one.
    EXPECT_EQ(extensions, 17u);
    EXPECT_EQ(AssociatedMimeTypes().size(), 16u);
    // Positions 14 and 15 are VornixJar and VornixAce in the order above.
    EXPECT_EQ(table[14].Icon, 15);  // jar and ace keep their crossed icons
    EXPECT_EQ(table[15].Icon, 14);
}

TEST_F(InstallTest, FirstStartWritesVersionAndMenuEntrySecondChangesNothingInstRunsAgain) {
    // Confirms that the home starts out empty, so what is found below was written by the install
    // call.
    ASSERT_EQ(StoredVersion(), "<none>");
    EXPECT_TRUE(InstallOrUpdate({}));
    EXPECT_EQ(StoredVersion(), kProgramVersion);
    ASSERT_TRUE(fs::exists(MenuEntryFileName()));
    EXPECT_TRUE(fs::exists(IconFileName()));
    EXPECT_EQ(ReadFile(MenuEntryFileName()), MenuEntryText(InstalledProgramPath()));
    std::string entry = ReadFile(MenuEntryFileName());
    // %f is the desktop entry code that the launcher replaces with the name of one file.
    EXPECT_NE(entry.find("Exec=" + InstalledProgramPath() + " %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("MimeType=application/zip;"), std::string::npos);
    EXPECT_FALSE(fs::exists(MimePackageFileName()));  // associating is asked for separately
    EXPECT_TRUE(DesktopLauncherFileName().empty());     // no desktop folder, no launcher

    // The stored version now equals the program's, so a plain start must not write at all. The
    // snapshot includes modification times and would show even an identical rewrite.
    auto before = Snapshot();
    EXPECT_TRUE(InstallOrUpdate({}));
    EXPECT_EQ(Snapshot(), before);

    // A plain start wouldn't bring the entry back, as the version still matches. The /inst
    // argument forces the install, and its lower case shows that case is ignored.
    fs::remove(MenuEntryFileName());
    EXPECT_TRUE(InstallOrUpdate({"/inst", "Vornix"}));
    EXPECT_TRUE(fs::exists(MenuEntryFileName()));
}

TEST_F(InstallTest, AnotherStoredVersionUpdates) {
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Vornix\\Versao", true));
    // Any version other than the current one is enough to trigger the update, without an /INST
    // argument.
    ASSERT_TRUE(reg.WriteString("", "8.5.001"));
    InstallOrUpdate({});
    EXPECT_EQ(StoredVersion(), kProgramVersion);
    EXPECT_TRUE(fs::exists(MenuEntryFileName()));
}

TEST_F(InstallTest, NoIconsInThirdOrFourthArgumentWritesNoEntry) {
    // In the second round the version is already stored by the first, so /INST is what makes the
    // install run again. The word is tried at both positions and in both cases of letters.
    for (std::vector<std::string> args : {std::vector<std::string>{"/INST", "Vornix", "NOICONS"},
                                          std::vector<std::string>{"/INST", "Vornix", "NOREBOOT", "noicons"}}) {
        fs::remove(MenuEntryFileName());
        InstallOrUpdate(args);
        EXPECT_EQ(StoredVersion(), kProgramVersion);
        EXPECT_FALSE(fs::exists(MenuEntryFileName())) << args.size();
        EXPECT_FALSE(fs::exists(IconFileName()));
    }
}

TEST_F(InstallTest, AssociaAssociatesAndTheEntriesValidate) {
    REQUIRE_PEER("desktop-file-validate");
    // The launcher is written only when a desktop folder exists, so it has to be made before
    // installing. The first-start test covers the opposite case.
    fs::create_directories(Home() / "Desktop");
    EXPECT_FALSE(AssociationsInPlace());
    InstallOrUpdate({"/INST", "ASSOCIA"});
    EXPECT_TRUE(AssociationsInPlace());
    ASSERT_FALSE(DesktopLauncherFileName().empty());
    ASSERT_TRUE(fs::exists(DesktopLauncherFileName()));
    EXPECT_TRUE(fs::exists(MimePackageFileName()));
    for (const std::string& file : {MenuEntryFileName(), DesktopLauncherFileName()}) {
        auto r = testsupport::Run({"desktop-file-validate", file});
        EXPECT_EQ(r.exitCode, 0) << file << "\n" << r.output;
        // The validator can print warnings and still exit with 0, so its output must be empty as
        // well.
        EXPECT_EQ(r.output, "") << file;
    }
    // The file is read back on its own rather than through AssociationsInPlace, so a mistake in
    // that function can't hide a missing default.
    platform::IniFile apps(MimeAppsFileName());
    for (const std::string& type : AssociatedMimeTypes())
        EXPECT_EQ(apps.ReadString("Default Applications", type, ""), "vornix.desktop") << type;
}

TEST_F(InstallTest, GioAndAFreshMimeDatabaseSeeTheAssociations) {
    REQUIRE_PEER("gio");
    REQUIRE_PEER("update-mime-database");
    REQUIRE_PEER("update-desktop-database");
    AssociateAll();
    auto gio = testsupport::Run({"gio", "mime", "application/zip"});
    EXPECT_EQ(gio.exitCode, 0) << gio.output;
    // "Default application for “application/zip”: vornix.desktop"
    EXPECT_NE(gio.output.find(": vornix.desktop\n"), std::string::npos) << gio.output;

    // The child is a new program: it reads the per-user database that
    // update-mime-database just built.
    EXPECT_TRUE(fs::exists(Home() / ".local/share/mime/mime.cache"));
    // The per-user folder comes first, followed by the usual system folders that hold the shared
    // MIME types. The variable is set in this process because the helper program inherits it.
    std::string dataDirs = (Home() / ".local/share").string() + ":/usr/local/share:/usr/share";
    const char* oldDirs = std::getenv("XDG_DATA_DIRS");
    // The value is copied because the pointer from getenv may become invalid once setenv changes
    // the variable. oldDirs is used afterwards only to tell whether the variable was set at all.
    std::string saved = oldDirs ? oldDirs : "";
    setenv("XDG_DATA_DIRS", dataDirs.c_str(), 1);
    struct Case {
        const char* name;
        const char* type;
    } cases[] = {{"x.bh", "application/x-vornix-bh"},
                 {"x.arc", "application/x-vornix-arc"},
                 {"x.ha", "application/x-vornix-ha"},
                 {"x.zip", "application/zip"}};
    for (const Case& c : cases) {
        // The helper matches by extension alone, so these files needn't exist.
        auto r = testsupport::Run({VORNIX_MIME_OF, c.name});
        EXPECT_EQ(r.output, std::string(c.type) + "\n") << c.name;
    }
    if (oldDirs)
        setenv("XDG_DATA_DIRS", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_DIRS");
}

// The blocks share one home and depend on their order. The first puts the associations in place,
// the second breaks one and repairs it, and the third breaks the menu entry and leaves it broken,
// which is the state the last two start from.
TEST_F(InstallTest, CheckAssociationsTable) {
    // In place: no dialog.
    {
        MainWindowScope main;
        AssociateAll();
        int shown = 0;
        SetModalScript([&](QDialog&) { ++shown; });
        CheckAssociations();
        EXPECT_EQ(shown, 0);
    }
    // One default naming another program: the dialog; Yes associates again.
    {
        MainWindowScope main;
        platform::IniFile apps(MimeAppsFileName());
        // A single type pointing elsewhere is enough for the associations to count as not in
        // place.
        ASSERT_TRUE(apps.WriteString("Default Applications", "application/x-ace", "other.desktop"));
        EXPECT_FALSE(AssociationsInPlace());
        int shown = 0;
        SetModalScript([&](QDialog& form) {
            ++shown;
            EXPECT_NE(dynamic_cast<TFrmAssociacao*>(&form), nullptr);
            QTest::mouseClick(form.findChild<QPushButton*>("Button1"), Qt::LeftButton);
        });
        CheckAssociations();
        EXPECT_EQ(shown, 1);
        EXPECT_TRUE(AssociationsInPlace());
    }
    // A menu entry starting another program: the dialog; No with "never
    // display" stores Associacao=NAO and clears the flag.
    {
        MainWindowScope main;
        // This time the defaults are right and only the program started by the menu entry is
        // wrong, so the check has to look at that file too.
        WriteFile(MenuEntryFileName(), MenuEntryText("/usr/bin/other-archiver"));
        // Set explicitly so that the dialog is seen to clear it.
        main.window_.VerifyAssociations = true;
        SetModalScript([&](QDialog& form) {
            form.findChild<QCheckBox*>("NaoAvisarChk")->setChecked(true);
            QTest::mouseClick(form.findChild<QPushButton*>("Button2"), Qt::LeftButton);
        });
        CheckAssociations();
        EXPECT_FALSE(main.window_.VerifyAssociations);
        platform::IniFile ini(SettingsFileName());
        EXPECT_EQ(ini.ReadString("Configuracoes", "Associacao", ""), "NAO");
        EXPECT_FALSE(AssociationsInPlace());
    }
    // No without the box (Escape): nothing stored.
    {
        MainWindowScope main;
        // The previous block stored its answer in this file. It must go first, or the check that
        // nothing was stored would find the old one.
        fs::remove(SettingsFileName());
        SetModalScript([&](QDialog& form) { QTest::keyClick(&form, Qt::Key_Escape); });
        CheckAssociations();
        EXPECT_TRUE(main.window_.VerifyAssociations);
        EXPECT_FALSE(fs::exists(SettingsFileName()));
    }
    // Without a main window the answer is Yes.
    {
        int shown = 0;
        // The script only counts. No dialog may open here, and the associations broken above must
        // still end up repaired.
        SetModalScript([&](QDialog&) { ++shown; });
        CheckAssociations();
        EXPECT_EQ(shown, 0);
        EXPECT_TRUE(AssociationsInPlace());
    }
}

TEST_F(InstallTest, UninstallMuteScriptedNoAndYes) {
    fs::create_directories(Home() / "Desktop");
    // These lines belong to other programs and are written before the install. text/plain and
    // image/png must survive untouched, while application/zip is one of the types the install
    // takes over, so its old value must come back later.
    platform::IniFile(MimeAppsFileName()).WriteString("Default Applications", "text/plain", "editor.desktop");
    platform::IniFile(MimeAppsFileName()).WriteString("Added Associations", "image/png", "viewer.desktop;");
    platform::IniFile(MimeAppsFileName()).WriteString("Default Applications", "application/zip", "other.desktop;");
    // Uninstalling removes what this sets up, so it runs again before each silent round. Outra is
    // a key that uninstalling doesn't know, and Versao isn't listed because the install writes it
    // itself.
    auto installAll = [&] {
        InstallOrUpdate({"/INST", "ASSOCIA"});
        platform::Registry reg;
        for (const char* key : {"\\Software\\Vornix\\Colunas", "\\Software\\Vornix\\VornixLastFiles",
                                "\\Software\\Vornix\\Idioma", "\\Software\\Vornix\\Posicoes", "\\Software\\Vornix\\Outra"})
            ASSERT_TRUE(reg.CreateKey(key));
        platform::IniFile(SettingsFileName()).WriteString("Configuracoes", "GridLines", "SIM");
    };
    installAll();
    ASSERT_TRUE(fs::exists(DesktopLauncherFileName()));

    // A scripted No keeps everything.
    auto before = Snapshot();
    // The answer is queued before the call that asks for it. asked() keeps growing over the whole
    // test: one entry after this call, two after the Yes, and still two after the silent rounds.
    prompter_.Push(platform::PromptAnswer::No);
    UninstallProgram({"/DEINST", "Vornix"});
    ASSERT_EQ(prompter_.asked().size(), 1u);
    EXPECT_NE(prompter_.asked()[0].text.find(LanguageText(txtAboutToRemove)), std::string::npos);
    EXPECT_EQ(Snapshot(), before);

    // Yes removes what install wrote, the five keys and the settings file.
    prompter_.Push(platform::PromptAnswer::Yes);
    // Read before uninstalling, this copy proves further down that zip really had been taken over;
    // otherwise finding other.desktop afterwards would show nothing.
    std::string mimeApps = ReadFile(MimeAppsFileName());
    std::string launcher = DesktopLauncherFileName();
    UninstallProgram({"/DEINST", "Vornix"});
    EXPECT_EQ(prompter_.asked().size(), 2u);
    for (const std::string& file : {MenuEntryFileName(), IconFileName(), launcher, MimePackageFileName(),
                                    SettingsFileName()})
        EXPECT_FALSE(fs::exists(file)) << file;
    platform::Registry reg;
    for (const char* key : {"\\Software\\Vornix\\Colunas", "\\Software\\Vornix\\VornixLastFiles",
                            "\\Software\\Vornix\\Versao", "\\Software\\Vornix\\Idioma", "\\Software\\Vornix\\Posicoes"})
        EXPECT_FALSE(reg.KeyExists(key)) << key;
    // Keys are removed by name and not as a whole tree, so an unknown key under the same parent
    // stays.
    EXPECT_TRUE(reg.KeyExists("\\Software\\Vornix\\Outra"));
    // Our lines go, the default we replaced comes back, the foreign lines
    // stay.
    EXPECT_NE(mimeApps.find("application/zip=vornix.desktop"), std::string::npos) << mimeApps;
    mimeApps = ReadFile(MimeAppsFileName());
    // Searching the whole file for the name covers every section and type at once.
    EXPECT_EQ(mimeApps.find("vornix"), std::string::npos) << mimeApps;
    EXPECT_NE(mimeApps.find("application/zip=other.desktop;"), std::string::npos) << mimeApps;
    EXPECT_NE(mimeApps.find("text/plain=editor.desktop"), std::string::npos) << mimeApps;
    EXPECT_NE(mimeApps.find("image/png=viewer.desktop;"), std::string::npos) << mimeApps;
    // The per-user MIME database no longer knows our types.
    std::string globs = ReadFile(Home() / ".local/share/mime/globs2");
    EXPECT_EQ(globs.find("vornix"), std::string::npos) << globs;

    // MUTE and MUTE2 ask nothing.
    for (const char* mute : {"MUTE", "mute2"}) {
        installAll();
        EXPECT_TRUE(UninstallProgram({"/DEINST", mute}));
        // The count from the Yes round hasn't grown, so no question was put to the prompter.
        EXPECT_EQ(prompter_.asked().size(), 2u) << mute;
        EXPECT_FALSE(fs::exists(MenuEntryFileName())) << mute;
        EXPECT_FALSE(fs::exists(SettingsFileName())) << mute;
    }
}

TEST_F(InstallTest, UninstallWithNobodyToAskRefusesAndSaysSo) {
    InstallOrUpdate({"/INST", "ASSOCIA"});
    const auto before = Snapshot();
    // With no one to answer, the uninstall must return false and leave each file as it was, since
    // going ahead without consent would delete the user's settings.
    platform::HeadlessPrompter headless(false);
    platform::Prompter* scripted = platform::SetPrompter(&headless);
    EXPECT_FALSE(UninstallProgram({"/DEINST", "Vornix"}));
    // headless is a local, so the scripted prompter goes back in before it is destroyed and before
    // TearDown restores the one from before the test.
    platform::SetPrompter(scripted);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(fs::exists(MenuEntryFileName()));
}

TEST_F(InstallTest, RegistrarsGetRegisterAndUnregister) {
    std::vector<bool> calls;
    // The registrar gets true for registering and false for unregistering. On an empty home a
    // plain start installs, so the first call comes from there.
    SetShellExtensionRegistrar("test", [&](bool r) { calls.push_back(r); });
    InstallOrUpdate({});
    UninstallProgram({"/DEINST", "MUTE2"});
    // An empty function takes the registrar out. The direct call that follows must therefore add
    // nothing, and a third entry in calls would show that it was still registered. It also ends
    // the use of the local vector.
    SetShellExtensionRegistrar("test", {});
    RegisterShellExtension(true);
    // The extra parentheses keep the comma in the braces from being taken as a separator of macro
    // arguments.
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
}

TEST_F(InstallTest, AssociationDialogScreenshots) {
    for (int32_t base : {kPortugueseBase, kEnglishBase}) {
        // No MainWindowScope is used here, so FormPrincipal has to point at a settings object even
        // without a main window.
        FormPrincipal->LanguageBase = base;
        // The form is built inside the loop, after the language is switched, so its texts are
        // compared in the language of that round.
        TFrmAssociacao form;
        EXPECT_EQ(form.Button1->text().toStdString(), LanguageText(232));
        EXPECT_EQ(form.NaoAvisarChk->text().toStdString(), LanguageText(231));
        EXPECT_EQ(form.windowTitle().toStdString(), LanguageText(234));
        form.show();
        EXPECT_FALSE(apptest::SaveScreenshot(form, "TFrmAssociacao").empty());
    }
    // The settings object outlives the test, so a language left switched would carry over into
    // later ones.
    FormPrincipal->LanguageBase = kPortugueseBase;
}

}  // namespace
