// The command line run inside the test process: the main window made with
// the arguments and activated once, the automation windows replaced by
// fakes, the modal forms and boxes answered by scripts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <filesystem>

#include "archiver/app/automation_seams.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/app/program_start.h"
#include "archiver/app/prompts/last_actions.h"
#include "archiver/app/prompts/progress_window.h"
#include "ui/run_modal.h"
#include "platform/hooks.h"
#include "platform/places.h"
#include "rtl/sysutils.h"
#include "tests/support/app/automation_fakes.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
using testsupport::TempDir;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Counts the progress window's appearances while it lives.
class ProgressShows : public QObject {
public:
    // A filter on the application object sees the events of every widget in the main thread, so
    // the window is caught without a pointer to it.
    ProgressShows() { qApp->installEventFilter(this); }
    ~ProgressShows() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<TFrmProgress*>(watched)) ++count;
        // False lets the event go on, so watching does not change the run.
        return false;
    }
    int count = 0;
};

// Gives each test English texts, no stored settings and a scripted prompter, and clears the
// process-wide hooks afterwards. Tests register what they need, call Run() for each command line,
// then look at the exit code, the messages and the files.
class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteLanguageBase(kEnglishBase);
        std::error_code ec;
        // Settings left by an earlier test would change the defaults; the error code lets a file
        // that does not exist pass.
        fs::remove(SettingsFileName(), ec);
        previous_ = platform::SetPrompter(&prompter_);
    }
    // Modal scripts and factories often capture a test's locals by reference, so they must be gone
    // before another test can call them. The last line destroys what was released with
    // deleteLater(), as no event loop does it.
    void TearDown() override {
        SetModalScript({});
        RegisterScriptsWindow({});
        RegisterSfxWizard({});
        platform::SetPrompter(previous_);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Makes the window with the arguments and runs its first activation,
    // which runs the command line; returns the exit code the run left.
    int Run(const Args& args, const std::function<void(TFormPrincipal&)>& before = {}) {
        TFormPrincipal form(args);
        // Runs after construction and before activation, so what it sets is in place when the
        // command line starts.
        if (before) before(form);
        form.FormActivate();
        // The code is copied out before the form is destroyed; callers never see the form itself.
        return form.ExitCode;
    }

    // The runs are in English (the window reads the stored base).
    static std::string En(int textId) { return LanguageText(textId, kEnglishBase); }
    // Looks for the text anywhere inside a message, since some carry arguments as well. It covers
    // all runs of the current test, not just the last.
    bool Asked(int textId) const {
        for (const auto& a : prompter_.asked())
            if (a.text.find(En(textId)) != std::string::npos) return true;
        return false;
    }

    platform::ScriptedPrompter prompter_;
    platform::Prompter* previous_ = nullptr;
};

// Entry names are stored relative to `cwd`, which is why callers pass the folder of the items. A
// failed ASSERT leaves only this helper; the calling test goes on.
void MakeZip(const fs::path& zip, const fs::path& cwd, const std::vector<std::string>& items) {
    std::vector<std::string> argv{"zip", "-r", "-q", zip.string()};
    argv.insert(argv.end(), items.begin(), items.end());
    auto r = testsupport::Run(argv, cwd);
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

TEST_F(CommandLineTest, UnattendedScriptRunEndsWithTheRunnersCode) {
    apptest::FakeFrmScripts* made = nullptr;
    std::string startScript;
    bool unattended = false;
    RegisterScriptsWindow([&](QWidget* o) { return made = new apptest::FakeFrmScripts(o); });
    // /W comes twice with different codes, so a result fixed by the verb would be noticed; "/wh"
    // shows that letter case does not matter.
    for (auto [verb, code] : {std::pair{"/W", 168}, std::pair{"/wh", 169}, std::pair{"/W", 169}}) {
        SCOPED_TRACE(std::string(verb) + " " + std::to_string(code));
        // `code = code` makes a copy for the lambda, because C++17 does not allow a structured
        // binding to be captured by name.
        SetModalScript([&, code = code](QDialog& form) {
            // What the script runner does at its end: the run's result.
            startScript = static_cast<TFrmScripts&>(form).StartScript;
            unattended = static_cast<TFrmScripts&>(form).Unattended;
            // The global pointer is set while the form is shown and, as checked after the run,
            // null again once it ends.
            EXPECT_EQ(FrmScripts, &form);
            MainForm->ExitCode = code;
        });
        // The blanks and small letters are deliberate: the window must receive the name trimmed
        // and in capitals.
        EXPECT_EQ(Run({verb, "  Backup Diario "}), code);
        EXPECT_EQ(startScript, "BACKUP DIARIO");
        EXPECT_TRUE(unattended);
        EXPECT_EQ(FrmScripts, nullptr);
    }
    // /S is attended and keeps 167.
    SetModalScript([&](QDialog& form) { unattended = static_cast<TFrmScripts&>(form).Unattended; });
    EXPECT_EQ(Run({"/S", "backup"}), 167);
    EXPECT_FALSE(unattended);
    // Compared with null only, as the window it pointed to may already be destroyed.
    ASSERT_NE(made, nullptr);
}

// With no factory registered, the unattended verbs must report failure by their exit code, since
// nobody may be there to read the message; the attended /S still ends with 167.
TEST_F(CommandLineTest, WithoutTheScriptsWindowUnattendedRunsFail) {
    EXPECT_EQ(Run({"/W", "backup"}), 169);
    EXPECT_EQ(Run({"/WH", "backup"}), 169);
    EXPECT_EQ(Run({"/S", "backup"}), 167);
    EXPECT_TRUE(Asked(txtNotAvailableInBuild));
}

TEST_F(CommandLineTest, UnknownVerbsAndTooManyArgumentsAreSaidAndFail) {
    EXPECT_EQ(Run({"ZAP", "x"}), 170);
    ASSERT_EQ(prompter_.asked().size(), 1u);
    EXPECT_NE(prompter_.asked()[0].text.find(En(txtUnknownCommand)), std::string::npos);
    EXPECT_NE(prompter_.asked()[0].text.find("ZAP x"), std::string::npos);
    // 51 strings with the verb included: the first "x" is overwritten by "E", which leaves 50
    // arguments behind it.
    Args many(51, "x");
    many[0] = "E";
    EXPECT_EQ(Run(many), 170);
    EXPECT_TRUE(Asked(txtTooManyArguments));
}

// A wizard that tells what was done with it when it goes.
struct WizardRecord {
    std::vector<std::string> calls;
    std::string config, destination;
};

// Behaves as the fake does and copies its calls and the two edits into the record on destruction.
// The record must outlive the wizard, as only a reference is held.
class RecordingWizard : public apptest::FakeFormSFX {
public:
    RecordingWizard(QWidget* owner, WizardRecord& record) : FakeFormSFX(owner), record_(record) {}
    ~RecordingWizard() override {
        // The destructor's body runs before the base class is taken down, so Calls and the edits
        // can still be read here.
        record_.calls = Calls;
        record_.config = ConfigEdit->text().toStdString();
        record_.destination = DestinoEdit->text().toStdString();
    }

private:
    WizardRecord& record_;
};

TEST_F(CommandLineTest, SelfExtractorBuildRunsTheWizardInOrder) {
    WizardRecord record;
    std::vector<std::string>& calls = record.calls;
    std::string& config = record.config;
    std::string& destination = record.destination;
    RegisterSfxWizard([&](QWidget* o) {
        // The factory is called before the global pointer is set, so no wizard of an earlier run
        // may still be there.
        EXPECT_EQ(FormSFX, nullptr);
        return new RecordingWizard(o, record);
    });
    // Set in all three runs. The first must prefer the project from its arguments, the second must
    // fall back to this one.
    auto setting = [](TFormPrincipal& f) { f.SfxConfigFile = "/cfg/menu.smp"; };
    EXPECT_EQ(Run({"SFA", "/tmp/a.zip", "/tmp/a.exe", "/tmp/p.smp"}, setting), 167);
    // The order matters: ApplySfxSettings comes after the defaults and the reset, which could
    // otherwise undo it, and the build starts last.
    EXPECT_EQ(calls, (std::vector<std::string>{"ApplyDefaultSfxSettings", "ResetWizard", "ApplySfxSettings",
                                               "CriarBtnClick"}));
    EXPECT_EQ(config, "/tmp/p.smp");
    EXPECT_EQ(destination, "/tmp/a.exe");
    EXPECT_EQ(FormSFX, nullptr);
    // MCXT takes the project from the settings.
    EXPECT_EQ(Run({"MCXT", "SFA", "/tmp/a.zip", "/tmp/b.exe"}, setting), 167);
    EXPECT_EQ(config, "/cfg/menu.smp");
    EXPECT_EQ(destination, "/tmp/b.exe");
    // A project given there all the same would be dropped: nothing runs.
    calls.clear();
    // The calls were cleared just before, so the empty list below shows that this run made no
    // wizard that did anything.
    EXPECT_EQ(Run({"MCXT", "SFA", "/tmp/a.zip", "/tmp/c.exe", "/tmp/p.smp"}, setting), 170);
    EXPECT_TRUE(calls.empty());
    ASSERT_FALSE(prompter_.asked().empty());
    // The whole message is compared: the text with %1 filled in as 3, then a blank and the
    // argument that was not used.
    EXPECT_EQ(prompter_.asked().back().text,
              rtl::StringReplaceAll(En(txtArgumentNotUsed), "%1", "3") + " /tmp/p.smp");
}

TEST_F(CommandLineTest, SelfExtractorVerbsWithoutTheWizardSayItAndEnd) {
    TempDir dir;
    testsupport::WriteFile(dir / "a.txt", "hello");
    REQUIRE_PEER("zip");
    MakeZip(dir / "a.zip", dir.path(), {"a.txt"});
    EXPECT_EQ(Run({"SFX", (dir / "a.zip").string()}), 167);
    EXPECT_EQ(Run({"SFA", (dir / "a.zip").string(), (dir / "a.exe").string()}), 167);
    EXPECT_EQ(Run({"AX", (dir / "b.exe").string(), (dir / "a.txt").string()}), 167);
    EXPECT_EQ(Run({"AZ", (dir / "c.zip").string(), (dir / "a.txt").string()}), 167);
    size_t said = 0;
    for (const auto& a : prompter_.asked()) said += a.text == En(txtNotAvailableInBuild);
    // Four runs, four messages: each verb says it exactly once.
    EXPECT_EQ(said, 4u);
    // Nothing is left beside the items, nor in the temporary folder's
    // private folders.
    EXPECT_FALSE(fs::exists(dir / "b.exe"));
    EXPECT_FALSE(fs::exists(dir / "c.zip"));
    EXPECT_FALSE(fs::exists(dir / "c.exe"));
}

// Takes the button's way into the wizard instead of the command line: the archive is opened, the
// button clicked, and the modal script looks at the state while the wizard is up.
TEST_F(CommandLineTest, SfxCommandListsTheArchiveIntoTheWizard) {
    REQUIRE_PEER("zip");
    TempDir dir;
    testsupport::WriteFile(dir / "one.txt", "1");
    testsupport::WriteFile(dir / "two.txt", "22");
    MakeZip(dir / "a.zip", dir.path(), {"one.txt", "two.txt"});
    // -1 stands for "the script did not run", which a count of 0 from an empty list could not tell
    // apart.
    int listed = -1;
    bool activeWhileShown = false;
    RegisterSfxWizard([](QWidget* o) { return new apptest::FakeFormSFX(o); });
    SetModalScript([&](QDialog& form) {
        listed = static_cast<TFormSFX&>(form).ArquivosLb->count();
        // Both marks of a running build are read here because they are reset before
        // ExecutaveisBtnClick() returns.
        activeWhileShown = MainForm->SfxBuildActive && MainForm->Quarvo1->Tag == ocSfxBuild;
    });
    TFormPrincipal form;
    form.ArchiveFileName = (dir / "a.zip").string();
    form.OpenArchive();
    form.ExecutaveisBtnClick();
    EXPECT_EQ(listed, 2);
    EXPECT_TRUE(activeWhileShown);
    EXPECT_FALSE(form.SfxBuildActive);
    EXPECT_EQ(form.Quarvo1->Tag, ocInteractive);
    // The first click also emptied the archive name, so the second click below runs into the case
    // without an archive.
    EXPECT_EQ(form.ArchiveFileName, "");
    EXPECT_EQ(FormSFX, nullptr);

    // No archive: text 759 and no wizard.
    listed = -1;
    form.ExecutaveisBtnClick();
    EXPECT_EQ(listed, -1);
    EXPECT_TRUE(Asked(759));
}

TEST_F(CommandLineTest, CancelledDialogFormsChangeNothing) {
    REQUIRE_PEER("zip");
    TempDir dir;
    fs::create_directories(dir / "src");
    testsupport::WriteFile(dir / "src/a.txt", "hello");
    MakeZip(dir / "a.zip", dir / "src", {"a.txt"});
    testsupport::WriteFile(dir / "list.txt", (dir / "a.zip").string() + "\n");
    testsupport::WriteFile(dir / "item.txt", "x");
    // No script: every modal form gets its refusing answer.
    for (const Args& args : {Args{"ES", (dir / "a.zip").string()}, Args{"ESQ", (dir / "list.txt").string()},
                             Args{"MCXT", "ESQO", (dir / "list.txt").string(), (dir / "out").string()},
                             Args{"AS", (dir / "item.txt").string()},
                             Args{"ASQ", (dir / "list.txt").string(), (dir / "x").string()}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        // The folder "out" is set for every run but not created, so anything extracted there would
        // show up in the listing below.
        EXPECT_EQ(Run(args, [&](TFormPrincipal& f) {
                      f.ExtractFolderMode = 3;
                      f.ExtractFixedFolder = (dir / "out").string();
                  }),
                  167);
    }
    std::vector<std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        entries.push_back(fs::relative(e.path(), dir.path()).string());
    // Directory iteration has no fixed order, so the names are sorted before the comparison.
    std::sort(entries.begin(), entries.end());
    // Exactly what the test itself laid down: no "out", no new archive and no leftover temporary
    // file.
    EXPECT_EQ(entries, (std::vector<std::string>{"a.zip", "item.txt", "list.txt", "src", "src/a.txt"}));
}

TEST_F(CommandLineTest, NewArchiveProposesTheFirstFreeName) {
    REQUIRE_PEER("unzip");
    TempDir dir;
    testsupport::WriteFile(dir / "report.txt", "the report");
    // report.zip and report1.zip are taken, so the count must go on to report2.zip. Being empty,
    // they also show that a name counts as taken whatever the file holds.
    testsupport::WriteFile(dir / "report.zip", "");
    testsupport::WriteFile(dir / "report1.zip", "");
    std::string proposed;
    SetModalScript([&](QDialog& form) {
        // Keeps the name seen at the first modal form; later forms of the same run must not
        // overwrite it.
        if (proposed.empty()) proposed = MainForm->ArchiveFileName;
        if (auto* ok = form.findChild<QPushButton*>("btnOK")) ok->click();
    });
    EXPECT_EQ(Run({"MCXT", "AS", (dir / "report.txt").string()}), 167);
    EXPECT_EQ(proposed, (dir / "report2.zip").string());
    auto r = testsupport::Run({"unzip", "-Z1", (dir / "report2.zip").string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("report.txt"), std::string::npos) << r.output;

    // Several items: the new archive is named by text 618 (one of them is
    // missing, which fails the run).
    proposed.clear();
    testsupport::WriteFile(dir / "list.txt", (dir / "report.txt").string() + "\n" + (dir / "missing").string());
    EXPECT_EQ(Run({"ASQ", (dir / "list.txt").string(), (dir / "sub" / "x").string()}), 170);
    // Only the folder of the argument "sub/x" enters the proposal; its last part "x" does not.
    EXPECT_EQ(proposed, (dir / "sub" / (En(618) + ".zip")).string());

    // Every candidate taken: said, and nothing added to any of them.
    int shown = 0;
    SetModalScript([&](QDialog&) { ++shown; });
    fs::create_directories(dir / "full");
    testsupport::WriteFile(dir / "full/data.txt", "d");
    // k = 0 gives data.zip, then data1.zip up to data10000.zip: 10001 files, which use up every
    // candidate.
    for (int k = 0; k <= 10000; ++k)
        testsupport::WriteFile(dir / "full" / ("data" + (k ? std::to_string(k) : std::string()) + ".zip"), "");
    EXPECT_EQ(Run({"AS", (dir / "full/data.txt").string()}), 170);
    // The search for a name fails before any form is shown.
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(Asked(txtNoFreeArchiveName));
    // The last candidate still has its 0 bytes, so it was not taken as a way out.
    EXPECT_EQ(fs::file_size(dir / "full/data10000.zip"), 0u);
}

TEST_F(CommandLineTest, ProgressWindowFollowsTheLetterOrTheSetting) {
    REQUIRE_PEER("zip");
    TempDir dir;
    fs::create_directories(dir / "src");
    testsupport::WriteFile(dir / "src/a.txt", "hello");
    MakeZip(dir / "a.zip", dir / "src", {"a.txt"});
    // One run: its arguments, the stored setting and how often the progress window must appear.
    struct Case {
        Args args;
        bool setting;
        int shows;
    };
    const std::string zip = (dir / "a.zip").string(), out = (dir / "out").string();
    const Case cases[] = {
        {{"ECO", zip, out}, false, 1},           // no H: shown
        {{"ECOH", zip, out}, true, 0},           // H: not shown
        {{"MCXT", "ECO", zip, out}, true, 1},    // MCXT: the setting says
        {{"MCXT", "ECO", zip, out}, false, 0},
        {{"MCXT", "ECOH", zip, out}, true, 1},   // H means nothing with MCXT
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + c.args[1] + (c.setting ? " on" : " off"));
        // Made anew for each case, so the count starts at 0 and the filter is removed at the end
        // of the round.
        ProgressShows shows;
        EXPECT_EQ(Run(c.args, [&](TFormPrincipal& f) { f.ShowExtractProgress = c.setting; }), 167);
        EXPECT_EQ(shows.count, c.shows);
        EXPECT_EQ(FrmProgress, nullptr);  // closed at the end
    }
}

TEST_F(CommandLineTest, SkipTaskbarFilterMarksShownWindows) {
    // Reads the type from the native window, not from the widget, because that is where the filter
    // makes its change. The handle exists only once the widget has been shown.
    auto type = [](QWidget& w) { return w.windowHandle()->flags() & Qt::WindowType_Mask; };
    TSkipTaskbarFilter filter;
    qApp->installEventFilter(&filter);
    QWidget window;
    window.show();
    QDialog dialog;
    dialog.show();
    ASSERT_NE(window.windowHandle(), nullptr);
    EXPECT_EQ(type(window), Qt::Tool);
    EXPECT_EQ(type(dialog), Qt::Tool);
    // The widgets' own flags are left alone.
    EXPECT_EQ(window.windowType(), Qt::Window);
    qApp->removeEventFilter(&filter);
    // A window shown after the filter is removed keeps the normal type, so the change above came
    // from the filter.
    QWidget other;
    other.show();
    EXPECT_EQ(type(other), Qt::Window);
}

// A run nobody sees passes its log lines on: the per-entry lines as they
// are, the failures marked, every name with its control characters escaped
// (such a name is a valid Linux name and is extracted as it is).
TEST_F(CommandLineTest, LogLinesAreEchoedWithFailuresMarkedAndNamesEscaped) {
    REQUIRE_PEER("python3");
    TempDir dir;
    const fs::path zip = dir / "names.zip";
    // The last entry's stored bytes are changed after its CRC was written.
    auto r = testsupport::Run({"python3", "-c",
                               "import zipfile,sys\n"
                               "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                               "z.writestr('good.txt',b'g')\n"
                               "z.writestr('x\\x1b]2;owned\\x07y.txt',b'a')\n"
                               "z.writestr('bad.txt',b'QQQQ')\n"
                               "z.close()\n"
                               "b=open(sys.argv[1],'rb').read().replace(b'QQQQ',b'QQQR')\n"
                               "open(sys.argv[1],'wb').write(b)\n",
                               zip.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::pair<std::string, bool>> lines;
    std::string window;  // what the log window holds at the last line
    prompter_.Push(platform::PromptAnswer::No);  // the log question
    const int code = Run({"EC", zip.string(), (dir / "out").string()}, [&](TFormPrincipal& f) {
        f.LogEcho = [&](const std::string& line, bool error) {
            lines.emplace_back(line, error);
            // Read at every line because the memo is destroyed with the form before Run() returns;
            // the last copy is the one checked.
            window = f.FrmUltimasAcoes->UltimasAcoesMemo->toPlainText().toStdString();
        };
    });
    EXPECT_EQ(code, 170);
    // Archive line, empty line, good.txt, the escaped name and at least one more. This also keeps
    // begin() + 4 below within the list.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_FALSE(lines[0].second);
    EXPECT_NE(lines[0].first.find(zip.string()), std::string::npos) << lines[0].first;
    EXPECT_EQ(lines[1], (std::pair<std::string, bool>{"", false}));
    EXPECT_FALSE(lines[2].second);
    EXPECT_NE(lines[2].first.find("good.txt"), std::string::npos) << lines[2].first;
    EXPECT_FALSE(lines[3].second) << lines[3].first;
    EXPECT_NE(lines[3].first.find("x\\x1b]2;owned\\x07y.txt"), std::string::npos) << lines[3].first;
    // Searched for rather than expected at index 4, so other lines may stand before the failure.
    const auto failed = std::find_if(lines.begin() + 4, lines.end(), [](const auto& l) { return l.second; });
    ASSERT_NE(failed, lines.end());
    EXPECT_NE(failed->first.find("bad.txt"), std::string::npos) << failed->first;
    // Holds for every line, failures included, and rules out tabs and line breaks as well. The
    // cast is needed because UTF-8 bytes above 0x7F are negative where char is signed.
    for (const auto& [line, error] : lines)
        for (char c : line) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << line;
    // The log window shows the same, escaped.
    EXPECT_NE(window.find("x\\x1b]2;owned\\x07y.txt"), std::string::npos) << window;
    // The escaped form must replace the raw character, not stand beside it.
    EXPECT_EQ(window.find('\x1b'), std::string::npos);
}

}  // namespace
