// Opening archive entries from the main window: which program gets the
// file (the desktop's through xdg-open, or the viewer; never the entry
// itself), the install names, the open-with chooser, and adding an edited
// entry back. Fake xdg-mime, xdg-open, viewer and chosen programs first on
// PATH record what they were given; Info-ZIP's unzip is the oracle of what
// the archive holds afterwards.
#include "archiver/app/main_window/main_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <map>
#include <memory>
#include <sstream>

#include "archiver/app/dialogs/form_dialog.h"
#include "archiver/app/dialogs/open_with_dialog.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/dialogs/password_prompt.h"
#include "ui/run_modal.h"
#include "ui/sounds.h"
#include "archiver/app/text_ids.h"
#include "archiver/app/vornix_settings.h"
#include "archiver/app/watcher/espiao.h"
#include "archiver/formats/lister/lister.h"
#include "platform/desktop_entry.h"
#include "platform/hooks.h"
#include "platform/places.h"
#include "tests/platform/scoped_env.h"
#include "tests/support/app/screenshots.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// The NUL-separated arguments a fake wrote.
std::vector<std::string> ReadArgs(const fs::path& file) {
    // Collects the pieces that end in a NUL and drops a tail without one, so a file still being
    // written yields fewer arguments than it will hold in the end. The editor and notes tests wait
    // on the number of arguments for that reason. An empty argument is kept: "a\0\0b\0" gives "a",
    // "" and "b".
    std::vector<std::string> out;
    const std::string text = ReadFile(file);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\0', start);
        if (end == std::string::npos) break;
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Writes a small shell program and makes it executable for its owner, without which the PATH
// search would pass over it. The bodies put their paths in single quotes, so a folder name with a
// quote in it would break them.
void WriteScript(const fs::path& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// Waits (pumping events, the watcher's timer among them) until `done`;
// the limit only ends a test that would otherwise hang.
bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 60000); }

// Runs a real main window against fake programs. Each test builds an archive, lists it, selects a
// row and opens it, then reads from the log folder who was started with which arguments. Questions
// and messages go to the scripted prompter, which keeps their texts in the order they came.
class OpenEntryTest : public ::testing::Test {
protected:
    // The language, the settings file, the hooks and PATH are put in place before the form is
    // created, because its constructor already reads settings. The form's own fields are then
    // pointed into the test's temporary folder.
    void SetUp() override {
        WriteLanguageBase(kEnglishBase);
        std::error_code ec;
        fs::remove(SettingsFileName(), ec);
        previousPrompter_ = platform::SetPrompter(&prompter_);
        // An empty hook keeps the tests silent; the former one is put back in TearDown.
        previousSounds_ = SetSoundHook([](const std::string&, bool) {});
        bin_ = dir_ / "bin";
        log_ = dir_ / "log";
        marks_ = dir_ / "marks";
        for (const fs::path& p : {bin_, log_, marks_}) fs::create_directories(p);
        // The desktop's helpers. xdg-mime names an application for text and
        // for every program type, so that only our own rule keeps programs
        // away from xdg-open.
        WriteScript(bin_ / "xdg-mime",
                    "printf '%s\\n' \"$*\" >> '" + (log_ / "xdg-mime.calls").string() + "'\n"
                    "if [ \"$1\" = query ] && [ \"$2\" = default ]; then\n"
                    "  case \"$3\" in\n"
                    "    text/plain|application/x-shellscript|application/x-executable|application/x-sharedlib|"
                    "application/x-pie-executable|application/x-ms-dos-executable|application/x-msdownload|"
                    "application/vnd.microsoft.portable-executable) echo vx-runner.desktop ;;\n"
                    "  esac\n"
                    "fi\n"
                    "exit 0\n");
        // A desktop that runs what it is handed when it looks like a program:
        // had an entry reached it, the entry's marker would appear.
        WriteScript(bin_ / "xdg-open",
                    "printf '%s\\0' \"$@\" > '" + (log_ / "open.tmp").string() + "'\n"
                    "mv '" + (log_ / "open.tmp").string() + "' '" + (log_ / "xdg-open.args").string() + "'\n"
                    "case \"$(head -c 2 \"$1\")\" in\n"
                    "  '#!'|\"$(printf '\\177E')\") chmod +x \"$1\"; \"$1\" '" + (marks_ / "elf-ran").string() +
                    "' ;;\n"
                    "esac\n"
                    "exit 0\n");
        // Like the fake xdg-open, it writes to a temporary name and then renames. A rename within
        // one folder happens at once, so a test that waits for the arguments file to exist finds
        // the complete list in it.
        WriteScript(bin_ / "viewer", "printf '%s\\0' \"$@\" > '" + (log_ / "view.tmp").string() + "'\n" +
                                         "mv '" + (log_ / "view.tmp").string() + "' '" +
                                         (log_ / "viewer.args").string() + "'\n");
        // The fakes' folder comes first, so they win over installed programs of the same name,
        // while zip, unzip and the like are still found behind it. The fallback covers an
        // environment without PATH, where getenv returns null and could not be joined to a string.
        path_ = std::make_unique<platformtest::ScopedEnv>(
            "PATH", bin_.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
        form_ = std::make_unique<TFormPrincipal>();
        form_->LanguageBase = kEnglishBase;
        // The closing slash matters: the tests join folder and entry name as plain strings, as in
        // OpenedEntryFolder + "b.txt", with no separator between them.
        form_->TempFolder = (dir_ / "temp").string() + "/";
        form_->ViewerProgram = (bin_ / "viewer").string();
        fs::create_directories(dir_ / "temp");
    }
    // The form goes first, while PATH, the sound hook and the prompter it may use are still in
    // place. Leaving it to the destructor would be too late: prompter_ is declared after form_,
    // and members are destroyed in reverse order, so the prompter would be gone before the form.
    void TearDown() override {
        SetModalScript({});
        form_.reset();
        path_.reset();
        SetSoundHook(previousSounds_);
        platform::SetPrompter(previousPrompter_);
    }

    // Lists an archive in the form as it stands. The mask "*" lets all names through; both fields
    // have to be set before OpenArchive, which takes no arguments.
    void Open(const fs::path& archive) {
        form_->ArchiveFileName = archive.string();
        form_->ListingMask = "*";
        form_->OpenArchive();
    }
    // Selects the one row of a stored name.
    void Select(const std::string& name) {
        // Clearing first leaves exactly one selected row, which opening needs. The search runs
        // over records, and the model turns the record's number into a grid row, since the two
        // need not be the same.
        TFormPrincipal& f = *form_;
        f.cxGrid1->clearSelection();
        for (int r = 0; r < f.ListingTable->RecordCount(); ++r)
            if (f.EntryNameOfRecord(r) == name) {
                f.cxGrid1->selectRow(f.ListingModel->RowOfRecord(r));
                return;
            }
        // Marks the test as failed but does not stop it: the caller goes on with an empty
        // selection.
        ADD_FAILURE() << "no row " << name;
    }
    // Zips "." from inside src, so that the stored names are relative to it, as in
    // "docs/notes.txt", with entries for the folders too. A failing zip is reported with EXPECT
    // because the fatal ASSERT macros cannot be used in a function that returns a value.
    fs::path Zip(const fs::path& src, const std::string& name) {
        const fs::path zip = dir_ / name;
        auto r = testsupport::Run({"zip", "-qr", zip.string(), "."}, src);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return zip;
    }
    // Has to run before an open whose log is waited for: a file left by the step before would end
    // the wait at once and its old arguments would be compared. The xdg-mime calls and the markers
    // stay, as they are checked over a whole test.
    void ClearLogs() {
        for (const char* f : {"xdg-open.args", "viewer.args"}) fs::remove(log_ / f);
    }
    // The texts of all questions and messages since the test began. Nothing clears them in
    // between, so the expected sizes in the tests are running totals: 1 after the first message, 2
    // after the second.
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& a : prompter_.asked()) out.push_back(a.text);
        return out;
    }
    long Count(const std::string& text) const {
        const std::vector<std::string> all = Messages();
        return long(std::count(all.begin(), all.end(), text));
    }
    // The watcher's question as the form words it, built from the same language texts. It names
    // the bare file without its folder: for docs/deep/a.txt the argument is "a.txt".
    std::string ChangedQuestion(const std::string& file) const {
        return LanguageText(640) + " " + file + " " + LanguageText(697);
    }

    TempDir dir_;
    // The fake programs, the arguments they were given, and the markers that appear if an entry
    // itself was run.
    fs::path bin_, log_, marks_;
    std::unique_ptr<platformtest::ScopedEnv> path_;
    std::unique_ptr<TFormPrincipal> form_;
    platform::ScriptedPrompter prompter_;
    platform::Prompter* previousPrompter_ = nullptr;
    SoundHook previousSounds_;
};

// ---- Which program gets the file -------------------------------------------------------------

TEST_F(OpenEntryTest, TextGoesToTheDesktopProgramsAndUnknownTypesToTheViewer) {
    REQUIRE_PEER("zip");
    const fs::path src = dir_ / "src";
    fs::create_directories(src / "docs");
    WriteFile(src / "docs/notes.txt", "plain words for the desktop's text editor\n");
    // Leaves a marker when run, so the test can tell that a script was shown and not executed.
    WriteFile(src / "run.sh", "#!/bin/sh\necho ran > '" + (marks_ / "script-ran").string() + "'\n");
    fs::permissions(src / "run.sh", fs::perms::owner_all);
    // An ELF program: the fake desktop would run it with the marker's path.
    fs::copy_file("/usr/bin/touch", src / "tool");
    // The length is given by hand: sizeof counts the closing NUL, which is taken off, and the NULs
    // inside are kept. A string made from the bare pointer would end after six bytes, at the first
    // of them.
    static const char kData[] = "VXQ\x01\x02\x03\x00\x00\xff\xfe binary of no known type";
    WriteFile(src / "data.vxq", std::string(kData, sizeof kData - 1));
    const fs::path zip = Zip(src, "mixed.zip");
    Open(zip);

    struct Case {
        const char* entry;
        bool desktop;  // xdg-open, else the viewer
    };
    // The fake xdg-mime knows an application for the text, the script and the ELF types alike. The
    // script and the tool are still expected at the viewer, which shows that having an application
    // is not enough for a program to reach the desktop.
    const Case cases[] = {
        {"docs/notes.txt", true},
        {"run.sh", false},
        {"tool", false},
        {"data.vxq", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        ClearLogs();
        Select(c.entry);
        form_->OpenSelectedEntry(false);
        // Built after the open, because OpenedEntryFolder then names the folder made for this
        // entry.
        const std::string file = form_->OpenedEntryFolder + c.entry;
        ASSERT_TRUE(fs::is_regular_file(file));
        const fs::path log = log_ / (c.desktop ? "xdg-open.args" : "viewer.args");
        // The extracted file is there as soon as the call returns, but the program is started as a
        // process of its own and writes its log some time later.
        ASSERT_TRUE(WaitFor([&] { return fs::exists(log); }));
        EXPECT_EQ(ReadArgs(log), std::vector<std::string>{file});
        EXPECT_FALSE(fs::exists(log_ / (c.desktop ? "viewer.args" : "xdg-open.args")));
        // Only the selected entry was extracted.
        size_t files = 0;
        // Adding the bool counts 1 for a regular file and 0 for a folder, so docs/ on the way to
        // notes.txt does not count.
        for (auto& e : fs::recursive_directory_iterator(form_->OpenedEntryFolder)) files += e.is_regular_file();
        EXPECT_EQ(files, 1u);
    }
    // The desktop was asked for the text file's application.
    EXPECT_NE(ReadFile(log_ / "xdg-mime.calls").find("query default text/plain"), std::string::npos);
    EXPECT_TRUE(Messages().empty());
    // Neither program ran, however long the fakes had.
    EXPECT_FALSE(fs::exists(marks_ / "script-ran"));
    EXPECT_FALSE(fs::exists(marks_ / "elf-ran"));

    // Without a viewer, a file of no application cannot be shown: 73.
    form_->ViewerProgram.clear();
    // Both ways of having no viewer end in the same message: an empty setting here, and below a
    // path where no program exists. In the second case it is the script that has to stay unrun,
    // even though the desktop names an application for it.
    Select("data.vxq");
    form_->OpenSelectedEntry(false);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages().back(), LanguageText(73));
    form_->ViewerProgram = (bin_ / "absent-viewer").string();
    Select("run.sh");
    form_->OpenSelectedEntry(false);
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages().back(), LanguageText(73));
    EXPECT_FALSE(fs::exists(marks_ / "script-ran"));
}

// Tries no selection, all rows and a folder row. OpenedEntryFolder is empty in a new form and
// filled by an open, so its staying empty shows that nothing was extracted.
TEST_F(OpenEntryTest, NothingOpensWithoutExactlyOneFileRow) {
    REQUIRE_PEER("zip");
    const fs::path src = dir_ / "src";
    fs::create_directories(src / "docs");
    WriteFile(src / "a.txt", "a");
    WriteFile(src / "docs/b.txt", "b");
    Open(Zip(src, "two.zip"));
    form_->cxGrid1->clearSelection();
    form_->OpenSelectedEntry(false);
    form_->cxGrid1->selectAll();
    form_->OpenSelectedEntry(false);
    EXPECT_TRUE(form_->OpenedEntryFolder.empty());
    // The folder entry zip stored for docs/.
    bool folderRow = false;
    for (int r = 0; r < form_->ListingTable->RecordCount(); ++r)
        if (form_->EntryNameOfRecord(r) == "docs/") folderRow = true;
    // Guarded because Select reports a failure for a name without a row.
    if (folderRow) {
        Select("docs/");
        form_->OpenSelectedEntry(false);
        EXPECT_TRUE(form_->OpenedEntryFolder.empty());
    }
    // The install command says which row it wants.
    form_->cxGrid1->clearSelection();
    form_->InstalarBtnClick();
    // A total of one also shows that the refused opens before it were silent; the install command
    // is the one that explains itself.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages().back(), LanguageText(916));
    EXPECT_FALSE(fs::exists(log_ / "xdg-open.args"));
    EXPECT_FALSE(fs::exists(log_ / "viewer.args"));
}

TEST_F(OpenEntryTest, InstallNamesAndInstallModeExtractEveryEntry) {
    REQUIRE_PEER("zip");
    const fs::path src = dir_ / "src";
    fs::create_directories(src / "sub");
    WriteFile(src / "SETUP.EXE", "MZ" + testsupport::RandomBytes(2000, 3));
    WriteFile(src / "readme.txt", "read me first\n");
    WriteFile(src / "sub/data.bin", testsupport::RandomBytes(3000, 4));
    WriteFile(src / "sub/LICENSE", "no extension, extracted all the same\n");
    Open(Zip(src, "setup.zip"));
    // Looks up OpenedEntryFolder at the time of the call, so it describes the latest open. The
    // names are sorted because a directory is read in no fixed order.
    auto extracted = [&] {
        std::vector<std::string> names;
        for (auto& e : fs::recursive_directory_iterator(form_->OpenedEntryFolder))
            if (e.is_regular_file()) names.push_back(fs::relative(e.path(), form_->OpenedEntryFolder).string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // In the byte order std::sort uses, capitals come before small letters: SETUP.EXE before
    // readme.txt, and sub/LICENSE before sub/data.bin.
    const std::vector<std::string> all = {"SETUP.EXE", "readme.txt", "sub/LICENSE", "sub/data.bin"};

    // SETUP.EXE: every entry, and the program itself goes to the viewer.
    Select("SETUP.EXE");
    // The same call with the same argument as for a plain open: the entry's name alone brings on
    // the extraction of all entries.
    form_->OpenSelectedEntry(false);
    EXPECT_EQ(extracted(), all);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(log_ / "viewer.args"); }));
    EXPECT_EQ(ReadArgs(log_ / "viewer.args"), std::vector<std::string>{form_->OpenedEntryFolder + "SETUP.EXE"});

    // Install on another entry: every entry too, the text to the desktop.
    ClearLogs();
    Select("readme.txt");
    form_->InstalarBtnClick();
    EXPECT_EQ(extracted(), all);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(log_ / "xdg-open.args"); }));
    EXPECT_EQ(ReadArgs(log_ / "xdg-open.args"), std::vector<std::string>{form_->OpenedEntryFolder + "readme.txt"});

    // Viewing the same entry extracts it alone.
    Select("readme.txt");
    // The list of one name also shows that nothing of the install run before it is found in the
    // folder now in use.
    form_->OpenSelectedEntry(false);
    EXPECT_EQ(extracted(), std::vector<std::string>{"readme.txt"});
    EXPECT_TRUE(Messages().empty());

    // Open with takes the install name as any other: alone.
    int shown = 0;
    // Counts the chooser but picks nothing in it. The entry is expected on disk all the same, so
    // extraction does not depend on a program being chosen.
    SetModalScript([&](QDialog& d) {
        if (dynamic_cast<TFrmAbrirCom*>(&d)) ++shown;
    });
    Select("SETUP.EXE");
    form_->Abrircom1Click();
    SetModalScript({});
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(extracted(), std::vector<std::string>{"SETUP.EXE"});
}

// ---- An edited entry goes back ----------------------------------------------------------------

TEST_F(OpenEntryTest, EditedEntryIsAskedOnceAndReAddedUnderItsStoredFolder) {
    // Follows an edit all the way: the watcher sees the changed file, the form asks, a Yes writes
    // it into the archive and the listing is read again. A No on the second entry leaves the
    // archive's bytes alone.
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    const fs::path src = dir_ / "src";
    fs::create_directories(src / "docs/deep");
    WriteFile(src / "docs/deep/a.txt", "first version\n");
    WriteFile(src / "b.txt", "other entry\n");
    const fs::path zip = Zip(src, "edit.zip");
    Open(zip);

    Select("docs/deep/a.txt");
    form_->OpenSelectedEntry(false);
    const std::string a = form_->OpenedEntryFolder + "docs/deep/a.txt";
    ASSERT_TRUE(fs::is_regular_file(a));
    // A second entry opened later has a folder of its own; the first one
    // still goes back under its own name.
    Select("b.txt");
    // Opening b.txt must not disturb the watch on a.txt, whose folder is no longer the one in
    // OpenedEntryFolder. Both watches have to exist for the edit below to find its way back.
    form_->OpenSelectedEntry(false);
    const std::string b = form_->OpenedEntryFolder + "b.txt";
    // Climbs three levels from .../docs/deep/a.txt (deep, docs, then the entry's folder) and one
    // level from .../b.txt, so that the two top folders are compared.
    ASSERT_NE(fs::path(a).parent_path().parent_path().parent_path(), fs::path(b).parent_path());
    ASSERT_EQ(form_->Espiao1->Threads().size(), 2u);

    // The answer is queued before the file changes: the question comes up and is answered while
    // the wait below pumps events, when the test has no chance to step in.
    prompter_.Push(platform::PromptAnswer::Yes);
    WriteFile(a, "second version, edited in the temporary folder\n");
    const std::string question = ChangedQuestion("a.txt");
    auto asked = [&] { return Count(question); };
    ASSERT_TRUE(WaitFor([&] { return asked() == 1; }));
    // Later polls ask nothing more.
    QTest::qWait(3 * TEspiao::kPollIntervalMs);
    EXPECT_EQ(asked(), 1);
    // One message in total means that the update itself reported no error either.
    EXPECT_EQ(Messages().size(), 1u);
    EXPECT_FALSE(form_->UpdatingFromWatcher);

    auto names = testsupport::Run({"unzip", "-Z1", zip.string()});
    ASSERT_EQ(names.exitCode, 0) << names.output;
    std::vector<std::string> lines;
    std::stringstream ss(names.output);
    // unzip -Z1 prints one name on a line. Those ending in a slash are the folder entries zip
    // stored, which are left out of the comparison.
    for (std::string l; std::getline(ss, l);)
        if (!l.empty() && l.back() != '/') lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    // Exactly two names: the new version has replaced the old one under its stored folder, and has
    // not been added a second time or as a bare "a.txt".
    EXPECT_EQ(lines, (std::vector<std::string>{"b.txt", "docs/deep/a.txt"}));
    auto listing = testsupport::Run({"unzip", "-l", zip.string()});
    EXPECT_NE(listing.output.find("docs/deep/a.txt"), std::string::npos) << listing.output;
    auto content = testsupport::Run({"unzip", "-p", zip.string(), "docs/deep/a.txt"});
    EXPECT_EQ(content.output, "second version, edited in the temporary folder\n");
    // unzip -t unpacks the entries and checks their CRCs, so damage to the untouched b.txt would
    // show as well.
    EXPECT_EQ(testsupport::Run({"unzip", "-tq", zip.string()}).exitCode, 0);
    // The listing was read again.
    bool listed = false;
    for (int r = 0; r < form_->ListingTable->RecordCount(); ++r)
        listed = listed || form_->EntryNameOfRecord(r) == "docs/deep/a.txt";
    EXPECT_TRUE(listed);

    // No: the archive stays as it is.
    const std::string before = ReadFile(zip);
    // A watch that was set before the archive was rewritten and listed again still works: the
    // question for b.txt comes although the update for a.txt lay in between.
    prompter_.Push(platform::PromptAnswer::No);
    WriteFile(b, "b edited but not wanted back, longer\n");
    ASSERT_TRUE(WaitFor([&] { return Count(ChangedQuestion("b.txt")) == 1; }));
    EXPECT_EQ(ReadFile(zip), before);
}

// Some editors save by removing the file and writing a new one. A watch that gave up at the first
// missing file would lose such an edit, so it has to live through the gap without asking anything.
TEST_F(OpenEntryTest, AMissingEntryIsWatchedAgainUntilItReturns) {
    REQUIRE_PEER("zip");
    const fs::path src = dir_ / "src";
    fs::create_directories(src);
    WriteFile(src / "gone.txt", "soon gone\n");
    const fs::path zip = Zip(src, "gone.zip");
    Open(zip);
    Select("gone.txt");
    form_->OpenSelectedEntry(false);
    const std::string file = form_->OpenedEntryFolder + "gone.txt";
    ASSERT_TRUE(fs::is_regular_file(file));
    fs::remove(file);
    // Several polls: each report of the missing file watches it again.
    QTest::qWait(4 * TEspiao::kPollIntervalMs);
    EXPECT_TRUE(Messages().empty());
    // Still one watch after several polls: watching again replaces the old watch and does not pile
    // up new ones.
    ASSERT_EQ(form_->Espiao1->Threads().size(), 1u);
    EXPECT_EQ(form_->Espiao1->Threads().front()->FileName, file);
    // Saved again (as editors that replace the file do): asked.
    prompter_.Push(platform::PromptAnswer::No);
    WriteFile(file, "back again\n");
    ASSERT_TRUE(WaitFor([&] { return Messages().size() == 1; }));
    EXPECT_EQ(Messages().front(), ChangedQuestion("gone.txt"));
}

// Both archives hold the same entry name, since the second is a copy of the first, so the name
// alone cannot tell where the edited file belongs. The watch has to end without a question and the
// open archive must keep its bytes.
TEST_F(OpenEntryTest, AChangeOfAnotherArchivesEntryIsNotAddedToTheOpenOne) {
    REQUIRE_PEER("zip");
    const fs::path src = dir_ / "src";
    fs::create_directories(src);
    WriteFile(src / "x.txt", "x\n");
    const fs::path first = Zip(src, "first.zip");
    const fs::path second = dir_ / "second.zip";
    fs::copy_file(first, second);
    Open(first);
    Select("x.txt");
    form_->OpenSelectedEntry(false);
    const std::string file = form_->OpenedEntryFolder + "x.txt";
    Open(second);
    const std::string before = ReadFile(second);
    WriteFile(file, "x edited while another archive is open\n");
    ASSERT_TRUE(WaitFor([&] { return form_->Espiao1->Threads().empty(); }));
    // Two more polls leave time for a late question or write, which the empty watch list alone
    // would not rule out.
    QTest::qWait(2 * TEspiao::kPollIntervalMs);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(ReadFile(second), before);
}

// The password is typed once, when the entry is opened, and has to serve again when the edited
// file goes back.
TEST_F(OpenEntryTest, AnEncryptedEntryGoesBackWithThePasswordItWasOpenedWith) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("python3");
    const fs::path src = dir_ / "src";
    fs::create_directories(src / "docs");
    WriteFile(src / "docs/secret.txt", "locked words\n");
    const fs::path zip = dir_ / "locked.zip";
    ASSERT_EQ(testsupport::Run({"zip", "-qr", "-P", "open sesame", zip.string(), "."}, src).exitCode, 0);
    Open(zip);
    int prompts = 0;
    // Stands in for the user at the password dialog: fills in the field and clicks OK. The count
    // shows afterwards that the dialog came up once.
    SetModalScript([&](QDialog& d) {
        if (auto* s = dynamic_cast<TFrmSenha*>(&d)) {
            ++prompts;
            s->SenhaEdit->setText("open sesame");
            QTest::mouseClick(s->OkBtn, Qt::LeftButton);
        }
    });
    Select("docs/secret.txt");
    form_->OpenSelectedEntry(false);
    // Taken away before the edit, so no script is left to answer a second prompt: the re-add has
    // to manage with the password already entered.
    SetModalScript({});
    EXPECT_EQ(prompts, 1);
    const std::string file = form_->OpenedEntryFolder + "docs/secret.txt";
    ASSERT_EQ(ReadFile(file), "locked words\n");

    prompter_.Push(platform::PromptAnswer::Yes);
    WriteFile(file, "new locked words, still secret\n");
    ASSERT_TRUE(WaitFor([&] { return Count(ChangedQuestion("secret.txt")) == 1; }));
    auto content = testsupport::Run({"unzip", "-P", "open sesame", "-p", zip.string(), "docs/secret.txt"});
    EXPECT_EQ(content.output, "new locked words, still secret\n");
    // Bit 0 of a zip entry's flags marks it as encrypted. The check is needed because unzip -P
    // also reads a plain entry, so the right content alone would not show that the entry is still
    // locked.
    auto flags = testsupport::Run({"python3", "-c",
                                   "import zipfile,sys\n"
                                   "print(zipfile.ZipFile(sys.argv[1]).getinfo('docs/secret.txt').flag_bits & 1)\n",
                                   zip.string()});
    EXPECT_EQ(flags.output, "1\n");
}

// Goes through the commands and the mouse instead of calling the form's methods, to show that each
// of these ways is wired to the open, install or open-with code.
TEST_F(OpenEntryTest, CommandsAndTheGridsDoubleClickOpenTheSelectedEntry) {
    REQUIRE_PEER("zip");
    const fs::path src = dir_ / "src";
    fs::create_directories(src);
    WriteFile(src / "one.txt", "one\n");
    WriteFile(src / "two.txt", "two\n");
    Open(Zip(src, "cmds.zip"));
    // Brings the state of the commands up to date with the opened archive; trigger() on a disabled
    // QAction does nothing.
    form_->UpdateCommandsAndTitle();
    form_->show();
    // The double click needs a window on screen, whose grid has been laid out and can give the
    // place of a cell.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    // The order counts: the first three only open, the last two install, and the loop tells them
    // apart by i >= 3. A new way to open belongs before the install ones, with that limit moved.
    const std::vector<std::function<void()>> ways = {
        [&] { form_->Action("mnuVisualizar1")->trigger(); },
        [&] { form_->Action("Abrir1")->trigger(); },
        [&] {
            TListingView* grid = form_->cxGridTV;
            const int row = grid->selectionModel()->selectedIndexes().front().row();
            // Looks for the first visible column, as a hidden one has an empty rectangle whose
            // centre would not lie on the row.
            int column = 0;
            while (grid->isColumnHidden(column)) ++column;
            const QModelIndex index = grid->model()->index(row, column);
            // A double click as the system delivers it: the first click,
            // then the second press as a double click.
            const QPoint at = grid->visualRect(index).center();
            // Sent to the viewport, which is where an item view gets its mouse events and whose
            // coordinates visualRect uses.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        },
        [&] { form_->Action("InstalarBtn")->trigger(); },
        [&] { form_->Action("BtnInstalar")->trigger(); },
    };
    for (size_t i = 0; i < ways.size(); ++i) {
        SCOPED_TRACE(i);
        ClearLogs();
        Select("two.txt");
        ways[i]();
        ASSERT_TRUE(WaitFor([&] { return fs::exists(log_ / "xdg-open.args"); }));
        EXPECT_EQ(ReadArgs(log_ / "xdg-open.args"), std::vector<std::string>{form_->OpenedEntryFolder + "two.txt"});
        // Install extracts both entries, the others the selected one.
        EXPECT_EQ(fs::exists(form_->OpenedEntryFolder + "one.txt"), i >= 3);
    }
    // Open with, from the pop-up.
    int shown = 0;
    SetModalScript([&](QDialog& d) {
        if (dynamic_cast<TFrmAbrirCom*>(&d)) ++shown;
    });
    Select("one.txt");
    form_->Action("Abrircom1")->trigger();
    SetModalScript({});
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(Messages().empty());
}

// Watching makes sense only where an edit can be put back. The cabinet and the self-extractor are
// opened like any entry but leave no watch; the plain zip with the same entry at the end shows
// that the empty list is due to the archive's type.
TEST_F(OpenEntryTest, EntriesOfTypesThatCannotBeWrittenAreNotWatched) {
    REQUIRE_PEER("gcab");
    REQUIRE_PEER("zip");
    const fs::path src = dir_ / "src";
    fs::create_directories(src);
    WriteFile(src / "cab.txt", "in a cabinet\n");
    const fs::path cab = dir_ / "a.cab";
    ASSERT_EQ(testsupport::Run({"gcab", "-c", cab.string(), "cab.txt"}, src).exitCode, 0);
    // A zip self-extractor: read by the vendor library, written by nobody here.
    const fs::path zip = Zip(src, "plain.zip");
    const fs::path sfx = dir_ / "sfx.exe";
    WriteFile(sfx, "MZ" + testsupport::RandomBytes(1500, 9) + ReadFile(zip));
    // Offsets in a zip count from the start of the file, and the bytes put in front (2 for "MZ"
    // and 1500 more) have moved everything by 1502. zip -A corrects the stored offsets to match.
    ASSERT_EQ(testsupport::Run({"zip", "-qA", sfx.string()}).exitCode, 0);
    for (const fs::path& archive : {cab, sfx}) {
        SCOPED_TRACE(archive.filename().string());
        ClearLogs();
        Open(archive);
        Select("cab.txt");
        form_->OpenSelectedEntry(false);
        ASSERT_TRUE(WaitFor([&] { return fs::exists(log_ / "xdg-open.args"); }));
        EXPECT_TRUE(form_->Espiao1->Threads().empty());
    }
    // A zip is.
    Open(zip);
    Select("cab.txt");
    form_->OpenSelectedEntry(false);
    EXPECT_EQ(form_->Espiao1->Threads().size(), 1u);
}

// ---- Open with --------------------------------------------------------------------------------

class OpenWithTest : public OpenEntryTest {
protected:
    // The base set-up runs first, since the folders and the form come from it. The form therefore
    // exists before the data folders are switched, and the applications must be looked up when the
    // chooser is opened.
    void SetUp() override {
        OpenEntryTest::SetUp();
        // Only the applications of this test: a data home of its own and no
        // system folders.
        dataHome_ = std::make_unique<platformtest::ScopedEnv>("XDG_DATA_HOME", (dir_ / "data").string());
        dataDirs_ = std::make_unique<platformtest::ScopedEnv>("XDG_DATA_DIRS", (dir_ / "sysdata").string());
        const fs::path apps = dir_ / "data/applications";
        fs::create_directories(apps / "vx");
        fs::create_directories(dir_ / "sysdata/applications");
        // The MIME database stays the system's.
        fs::create_directory_symlink("/usr/share/mime", dir_ / "sysdata/mime");
        auto entry = [&](const fs::path& file, const std::string& keys) {
            WriteFile(file, "[Desktop Entry]\nType=Application\n" + keys);
        };
        // The path of the helper that writes down its arguments, held as a std::string so that it
        // can be joined into the Exec lines. What it records starts after the log's path and the
        // two zeros.
        const std::string dump = VORNIX_ARGV_DUMP;
        entry(apps / "vx-editor.desktop",
              "Name=VX Test Editor\nName[pt]=Editor de Teste VX\n"
              "Exec=" + dump + " " + (log_ / "editor.args").string() + " 0 0 --open \"%f\" --as-url %u\n"
              "MimeType=text/plain;text/x-vx;\nIcon=accessories-text-editor\n");
        // In a subfolder: the id is "vx-notes.desktop"; no field code.
        entry(apps / "vx/notes.desktop",
              "Name=Notes Without Codes\nExec=" + dump + " " + (log_ / "notes.args").string() + " 0 0 --new\n"
              "MimeType=text/plain;\n");
        // Not for text, meant for a terminal, hidden, or not installed.
        entry(apps / "vx-images.desktop", "Name=VX Images\nExec=true %f\nMimeType=image/png;\n");
        entry(apps / "vx-term.desktop", "Name=VX Terminal Editor\nExec=true %f\nTerminal=true\nMimeType=text/plain;\n");
        entry(apps / "vx-hidden.desktop", "Name=VX Hidden\nExec=true %f\nHidden=true\nMimeType=text/plain;\n");
        entry(apps / "vx-absent.desktop",
              "Name=VX Absent\nExec=vx-absent %f\nTryExec=vx-absent-program\nMimeType=text/plain;\n");
        // For a type text/plain derives from nothing; for plain text itself
        // only in the system folder, where the user's entry of the same id
        // (an image viewer) hides it.
        entry(dir_ / "sysdata/applications/vx-images.desktop",
              "Name=VX System Text\nExec=true %f\nMimeType=text/plain;\n");
        // The one system entry with an id of its own. It has to be listed, which shows that the
        // system folder is read and that the other one is missing because it is hidden.
        entry(dir_ / "sysdata/applications/vx-system-text.desktop",
              "Name=A System Text Tool\nExec=true %f\nMimeType=text/plain;\n");

        const fs::path src = dir_ / "src";
        fs::create_directories(src / "docs");
        // The blank in the name puts the expansion to the test: the path has to stay one argument,
        // and the URL has to carry it as %20.
        WriteFile(src / "docs/read me.txt", "a text with a blank in its name\n");
        zip_ = Zip(src, "with.zip");
        Open(zip_);
        Select("docs/read me.txt");
    }
    // The base class destroys the form first; after that the data folders of the environment can
    // be given back.
    void TearDown() override {
        OpenEntryTest::TearDown();
        dataDirs_.reset();
        dataHome_.reset();
    }
    // Runs open-with, answering the chooser (and a file dialog) by `pick`.
    void OpenWith(const std::function<void(TFrmAbrirCom&)>& pick, const std::string& otherProgram = {}) {
        // One script serves both dialogs, as choosing "other" leads on to a file dialog. The rows
        // are copied before pick runs, so tests can compare them after the chooser is gone. The
        // lambda refers to pick and otherProgram, so it has to be taken away again before this
        // function returns.
        SetModalScript([&](QDialog& d) {
            if (auto* chooser = dynamic_cast<TFrmAbrirCom*>(&d)) {
                rows_.clear();
                for (int i = 0; i < chooser->ProgramasLb->count(); ++i)
                    rows_.push_back(chooser->ProgramasLb->item(i)->text().toStdString());
                pick(*chooser);
            } else if (auto* files = dynamic_cast<TFormDialog*>(&d)) {
                files->FileNameEdt->setEditText(QString::fromStdString(otherProgram));
                files->OpenBtn->click();
            }
        });
        form_->Abrircom1Click();
        SetModalScript({});
    }
    // Picks a row by its shown text, then clicks OK. A name that is not listed leaves the current
    // row as it was and OK is clicked all the same, so the test shows the mistake later, by the
    // wrong program starting or none.
    static void Choose(TFrmAbrirCom& chooser, const std::string& name) {
        for (int i = 0; i < chooser.ProgramasLb->count(); ++i)
            if (chooser.ProgramasLb->item(i)->text().toStdString() == name) chooser.ProgramasLb->setCurrentRow(i);
        chooser.OkBtn->click();
    }

    std::unique_ptr<platformtest::ScopedEnv> dataHome_, dataDirs_;
    fs::path zip_;
    std::vector<std::string> rows_;
};

TEST_F(OpenWithTest, ListsTheTypesApplicationsAndStartsTheExpandedExec) {
    OpenWith([](TFrmAbrirCom& c) { Choose(c, "VX Test Editor"); });
    // The names come in sorted order with the "other program" row last. The image viewer, the
    // terminal, hidden and absent programs and the system entry with the taken id are all missing.
    EXPECT_EQ(rows_, (std::vector<std::string>{"A System Text Tool", "Notes Without Codes", "VX Test Editor",
                                               LanguageText(kTxtOpenWithOther)}));
    const std::string file = form_->OpenedEntryFolder + "docs/read me.txt";
    // argv_dump writes its file in place: wait for all of it.
    ASSERT_TRUE(WaitFor([&] { return ReadArgs(log_ / "editor.args").size() == 4; }));
    // The quoted %f gives the path as one argument without quotes, and %u gives the same file as a
    // URL. The fixed words of the Exec line keep their places around them.
    EXPECT_EQ(ReadArgs(log_ / "editor.args"),
              (std::vector<std::string>{"--open", file, "--as-url",
                                        "file://" + form_->OpenedEntryFolder + "docs/read%20me.txt"}));
    // Opened with, then watched like any opened entry.
    ASSERT_EQ(form_->Espiao1->Threads().size(), 1u);
    EXPECT_EQ(form_->Espiao1->Threads().front()->FileName, file);

    // An Exec without a field code gets the file at its end.
    Select("docs/read me.txt");
    OpenWith([](TFrmAbrirCom& c) { Choose(c, "Notes Without Codes"); });
    ASSERT_TRUE(WaitFor([&] { return ReadArgs(log_ / "notes.args").size() == 2; }));
    EXPECT_EQ(ReadArgs(log_ / "notes.args"),
              (std::vector<std::string>{"--new", form_->OpenedEntryFolder + "docs/read me.txt"}));
    EXPECT_TRUE(Messages().empty());
    // A chosen program is started directly and does not go through the desktop's opener.
    EXPECT_FALSE(fs::exists(log_ / "xdg-open.args"));
}

TEST_F(OpenWithTest, OtherProgramCancelAndAProgramThatCannotStart) {
    WriteScript(bin_ / "other-program", "printf '%s\\0' \"$@\" > '" + (log_ / "other.tmp").string() + "'\n" +
                                            "mv '" + (log_ / "other.tmp").string() + "' '" +
                                            (log_ / "other.args").string() + "'\n");
    // The second argument is typed into the file dialog that follows the "other" row.
    OpenWith([](TFrmAbrirCom& c) { Choose(c, LanguageText(kTxtOpenWithOther)); }, (bin_ / "other-program").string());
    ASSERT_TRUE(WaitFor([&] { return fs::exists(log_ / "other.args"); }));
    EXPECT_EQ(ReadArgs(log_ / "other.args"),
              (std::vector<std::string>{form_->OpenedEntryFolder + "docs/read me.txt"}));

    // Cancel starts nothing and watches nothing more.
    const size_t watches = form_->Espiao1->Threads().size();
    Select("docs/read me.txt");
    OpenWith([](TFrmAbrirCom& c) { c.CancelBtn->click(); });
    EXPECT_EQ(form_->Espiao1->Threads().size(), watches);

    // A program that is not there.
    WriteFile(dir_ / "data/applications/vx-editor.desktop",
              "[Desktop Entry]\nType=Application\nName=VX Test Editor\nExec=/nonexistent/vx-editor %f\n"
              "MimeType=text/plain;\n");
    Select("docs/read me.txt");
    // The chooser reads the rewritten desktop entry. Without a TryExec line the program is still
    // listed although its path does not exist, so the failure shows up at the start, as a message.
    OpenWith([](TFrmAbrirCom& c) { Choose(c, "VX Test Editor"); });
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages().back(), LanguageText(kTxtOpenWithStartFailed));
    // A program that did not start leaves no watch behind, just like Cancel.
    EXPECT_EQ(form_->Espiao1->Threads().size(), watches);
}

TEST_F(OpenWithTest, ExecArgvExpansion) {
    struct Case {
        const char* exec;
        std::vector<std::string> argv;  // "F" stands for the file, "U" for its URL
        bool ok;
    };
    // The blank, the dollar sign and the semicolon would each mean something to a shell. Here they
    // have to arrive unchanged within one argument.
    const std::string file = "/tmp/a b/$x;y.txt";
    // Of the three special characters only the blank is percent-encoded; $ and ; stay as they are
    // in the URL.
    const std::string url = "file:///tmp/a%20b/$x;y.txt";
    // %i turns into two arguments, --icon and the icon's name, and %c into the program's name. An
    // Exec without a file code gets the path added at its end. An open quote, an unknown code and
    // an empty line are refused.
    const std::vector<Case> cases = {
        {"prog %f", {"prog", "F"}, true},
        {"prog %F", {"prog", "F"}, true},
        {"prog %U", {"prog", "U"}, true},
        {"\"/opt/my prog/bin\" --x %u", {"/opt/my prog/bin", "--x", "U"}, true},
        {"prog --open", {"prog", "--open", "F"}, true},
        {"prog %i %c %f", {"prog", "--icon", "ico", "Name", "F"}, true},
        {"prog \"unbalanced", {}, false},
        {"prog %z", {}, false},
        {"", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec);
        TOpenWithApplication app{"x.desktop", "Name", "ico", c.exec, "/x.desktop"};
        std::vector<std::string> argv;
        EXPECT_EQ(OpenWithArgv(app, file, argv), c.ok);
        std::vector<std::string> want;
        // Puts the real path or URL where the table has "F" or "U"; other words are taken as they
        // stand.
        for (const std::string& a : c.argv) want.push_back(a == "F" ? file : a == "U" ? url : a);
        // Compared for the refused lines too, where argv has to be empty.
        EXPECT_EQ(argv, want);
    }
}

TEST_F(OpenWithTest, Screenshots) {
    for (int base : {kPortugueseBase, kEnglishBase}) {
        // The same form is switched over between the rounds, so the chooser has to take its
        // language when it is opened.
        form_->LanguageBase = base;
        Select("docs/read me.txt");
        std::string shot;
        OpenWith([&](TFrmAbrirCom& c) {
            // Rows count from 0, so this is the third of the four, the last program before the
            // "other" row.
            c.ProgramasLb->setCurrentRow(2);
            // Has to happen inside the script, while the chooser is up; only the picture's path is
            // carried out.
            shot = apptest::SaveScreenshot(c, "TFrmAbrirCom");
            c.CancelBtn->click();
        });
        EXPECT_FALSE(shot.empty());
        if (base == kPortugueseBase) {
            // The row's text is asked for by language base here, as the form's language was
            // changed through its field and not with WriteLanguageBase.
            EXPECT_EQ(rows_.back(), LanguageText(kTxtOpenWithOther, kPortugueseBase));
            EXPECT_NE(std::find(rows_.begin(), rows_.end(), "Editor de Teste VX"), rows_.end());
        }
    }
}

}  // namespace

// A .tgz whose member is a tar named without extension: the entry is kept
// as a tar file named ".TAR", and that is the file handed on for viewing.
TEST_F(OpenEntryTest, ANestedTarWithoutExtensionOpensUnderItsTarName) {
    REQUIRE_PEER("tar");
    REQUIRE_PEER("gzip");
    const fs::path src = dir_ / "src", work = dir_ / "work";
    fs::create_directories(src);
    fs::create_directories(work);
    WriteFile(src / "a.txt", "inside the tar\n");
    ASSERT_EQ(testsupport::Run({"tar", "-cf", (work / "bundle").string(), "a.txt"}, src).exitCode, 0);
    // gzip replaces the tar by bundle.gz and keeps the name "bundle", without an extension, in its
    // header. Renaming the file afterwards leaves that header as it is.
    ASSERT_EQ(testsupport::Run({"gzip", "bundle"}, work).exitCode, 0);
    const fs::path tgz = dir_ / "data.tgz";
    fs::rename(work / "bundle.gz", tgz);
    Open(tgz);
    ASSERT_EQ(form_->ListingTable->RecordCount(), 1);
    // Taken from the listing and used for both the selection and the expected path, so the test
    // does not depend on how the entry's name is worked out.
    const std::string name = form_->EntryNameOfRecord(0);
    Select(name);
    ClearLogs();
    form_->OpenSelectedEntry(false);
    const std::string file = form_->OpenedEntryFolder + name + ".TAR";
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    ASSERT_TRUE(WaitFor([&] { return fs::exists(log_ / "viewer.args") || fs::exists(log_ / "xdg-open.args"); }));
    // Either program is accepted here; what counts is that it was handed the file with the ".TAR"
    // name.
    const fs::path log = fs::exists(log_ / "viewer.args") ? log_ / "viewer.args" : log_ / "xdg-open.args";
    EXPECT_EQ(ReadArgs(log), std::vector<std::string>{file});
    const auto listed = testsupport::Run({"tar", "-tf", file});
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_NE(listed.output.find("a.txt"), std::string::npos);
}
