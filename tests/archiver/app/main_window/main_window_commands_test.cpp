// The main window's commands: new, open, close, refresh, delete on a split
// set, extract, repair, the virus scan, scripts, the pop-up menu, the letter
// keys per language and the restore flag. Info-ZIP's zip and unzip are the
// oracles of what the archives hold; the virus scanner is a shell script
// that records how it was started.
#include "archiver/app/main_window/main_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QTabWidget>
#include <QTest>
#include <deque>
#include <set>
#include <sstream>

#include "archiver/app/automation_seams.h"
#include "archiver/app/dialogs/add_files_dialog.h"
#include "archiver/app/dialogs/extract_dialog.h"
#include "archiver/app/dialogs/form_config.h"
#include "archiver/app/dialogs/form_dialog.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/prompts/last_actions.h"
#include "ui/run_modal.h"
#include "archiver/app/shell/shell_widgets.h"
#include "ui/sounds.h"
#include "archiver/app/watcher/espiao.h"
#include "archiver/formats/lister/lister.h"
#include "platform/hooks.h"
#include "tests/support/app/automation_fakes.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// Asks unzip for its bare name list, one name per line, and drops the names ending in "/", which
// are folder entries. What remains compares with the window's rows, which count files. A set is
// returned, so the order of the entries in the archive doesn't matter.
std::set<std::string> UnzipNames(const fs::path& zip) {
    auto r = testsupport::Run({"unzip", "-Z1", zip.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::set<std::string> out;
    std::stringstream ss(r.output);
    for (std::string line; std::getline(ss, line);)
        if (!line.empty() && line.back() != '/') out.insert(line);
    return out;
}

// Every file below `root`, relative name -> content.
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    // The iterator below would throw on a folder that doesn't exist, so a missing root gives an
    // empty map instead. Two missing trees therefore compare equal, and a caller that needs real
    // content has to check for emptiness itself, as the extract test does with its reference tree.
    if (!fs::exists(root, ec)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = ReadFile(e.path());
    return out;
}

// One level only, files and folders alike, by name and without content. Taken before and after a
// command, it shows whether a temporary or backup file was left beside the archive.
std::set<std::string> DirNames(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

// Each test drives a real TFormPrincipal with everything that would wait for a person replaced:
// questions go to a scripted prompter that also records them, sounds are only noted, and modal
// forms are handed to OnModal, which runs the steps queued by Then. A test queues its answers
// first, calls the command, which returns when the forms are done, and then looks at the records,
// the window's fields and the files on disk.
class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteLanguageBase(kEnglishBase);
        std::error_code ec;
        fs::remove(SettingsFileName(), ec);
        // The prompter, the sound hook and the modal script are in place before the window is
        // constructed, so a question or form raised during construction would be caught too. The
        // previous prompter and sound hook are kept for TearDown to put back.
        previousPrompter_ = platform::SetPrompter(&prompter_);
        previousSounds_ = SetSoundHook([this](const std::string& name, bool) { sounds_.push_back(name); });
        SetModalScript([this](QDialog& d) { OnModal(d); });
        form_ = std::make_unique<TFormPrincipal>();
        form_->LanguageBase = kEnglishBase;
        // The closing slash is part of the value. The virus scan test depends on it: parent_path()
        // of "x/temp/" is "x/temp", which is also the parent of a folder created directly inside
        // it.
        form_->TempFolder = (dir_ / "temp").string() + "/";
        form_->OpenExplorerAfterExtract = false;
        fs::create_directories(dir_ / "temp");
        fs::create_directories(src_ / "docs/deep");
        // The tests count on this tree: five files in all, three of them under docs, and two
        // folders. Hence the 5 and 3 expected as row counts, and the seven central headers in the
        // repair test. A file added here changes those numbers.
        WriteFile(src_ / "readme.txt", testsupport::WordText(30000, 1));
        WriteFile(src_ / "photo.bin", testsupport::RandomBytes(9000, 2));
        WriteFile(src_ / "docs/a.txt", testsupport::WordText(20000, 3));
        WriteFile(src_ / "docs/deep/b.txt", testsupport::WordText(5000, 4));
        WriteFile(src_ / "docs/deep/c.dat", testsupport::RandomBytes(7000, 5));
    }
    void TearDown() override {
        // The window goes first, while the scripted prompter and the hooks still stand. Left to
        // the member destructors it would outlive prompter_, which is declared after it and so
        // destroyed before it.
        form_.reset();
        SetModalScript({});
        SetSoundHook(previousSounds_);
        platform::SetPrompter(previousPrompter_);
        RegisterScriptsWindow({});
        WriteLanguageBase(kPortugueseBase);
    }

    // The modal forms are answered in order by the queued steps; a form
    // without a step is left to close with its refusing answer.
    void OnModal(QDialog& d) {
        // The class name is noted even when no step is queued, so modals_ tells which forms
        // appeared and in what order, answered or not.
        modals_.push_back(d.metaObject()->className());
        if (steps_.empty()) return;
        // The step leaves the queue before it runs. If it makes the program open another form,
        // OnModal is entered again and that form takes the next step, not this one a second time.
        auto step = std::move(steps_.front());
        steps_.pop_front();
        step(d);
    }
    // Steps run later, inside the command under test. Those that capture locals by reference are
    // valid only while these locals live, so the command has to be called in the same scope.
    void Then(std::function<void(QDialog&)> step) { steps_.push_back(std::move(step)); }
    // Answers the program's file dialog with `path`.
    void ThenFile(const fs::path& path, std::string* title = nullptr) {
        // The path is copied into the step, but title is kept as a pointer and must outlive the
        // command. An ASSERT in here leaves only the step, not the test that queued it.
        Then([path, title](QDialog& d) {
            auto* f = dynamic_cast<TFormDialog*>(&d);
            ASSERT_NE(f, nullptr) << d.metaObject()->className();
            // Read before the click below, while the dialog is still up with the caption the
            // command gave it.
            if (title) *title = f->Title;
            f->FileNameEdt->setEditText(QString::fromStdString(path.string()));
            f->OpenBtnClick();
        });
    }

    // A zip of the source tree made by Info-ZIP.
    fs::path PeerZip(const std::string& name) {
        // zip runs inside the source folder on ".", so names are stored relative to it, such as
        // "docs/a.txt", with entries for the two folders as well. zip updates an archive that
        // already exists, so a test that wants a fresh one passes a new name.
        const fs::path zip = dir_ / name;
        auto r = testsupport::Run({"zip", "-qr", zip.string(), "."}, src_);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return zip;
    }
    void Open(const fs::path& archive) { form_->OpenArchiveInWindow(archive.string()); }
    // -1 means that there is no listing at all, which keeps a closed window apart from an open
    // archive with no rows.
    int Rows() const { return form_->ListingTable ? form_->ListingTable->RecordCount() : -1; }
    // Selects the grid rows of these file names.
    void SelectRows(const std::set<std::string>& names) {
        QAbstractItemView* grid = form_->cxGrid1;
        // Starts from nothing, so an empty set of names simply clears the selection. Names are
        // compared with the file name column, which has no folder: "b.txt" finds docs/deep/b.txt,
        // and a name present in two folders would select both rows.
        grid->clearSelection();
        QAbstractItemModel* m = grid->model();
        for (int row = 0; row < m->rowCount(); ++row)
            if (names.count(m->data(m->index(row, lcArquivo)).toString().toStdString()))
                grid->selectionModel()->select(m->index(row, lcArquivo),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& a : prompter_.asked()) out.push_back(a.text);
        return out;
    }
    // Looks for the text anywhere inside a message, because the program may add a file name or
    // other words around it. Tests that need the exact wording compare Messages() or the
    // prompter's record instead.
    bool Asked(int textId) const {
        const std::string text = LanguageText(textId);
        for (const std::string& m : Messages())
            if (m.find(text) != std::string::npos) return true;
        return false;
    }
    void ClearRecords() {
        // Assigned over, not replaced: the installed pointer goes on pointing at the same object.
        // Answers pushed but not used go with the record, and queued steps are dropped below, so
        // this call has to come before Push and Then, never between them and the command.
        prompter_ = platform::ScriptedPrompter();
        modals_.clear();
        steps_.clear();
    }

    // Declared ahead of src_, whose initializer uses it.
    TempDir dir_;
    fs::path src_ = dir_ / "src";
    std::unique_ptr<TFormPrincipal> form_;
    platform::ScriptedPrompter prompter_;
    platform::Prompter* previousPrompter_ = nullptr;
    SoundHook previousSounds_;
    std::vector<std::string> sounds_;
    std::vector<std::string> modals_;
    std::deque<std::function<void(QDialog&)>> steps_;
};

// ---- New ---------------------------------------------------------------------------------------------

TEST_F(CommandsTest, NewArchiveGoesThroughTheAddFlow) {
    REQUIRE_PEER("unzip");
    TFormPrincipal& f = *form_;
    // Typed without an extension. The dialog's preselected type supplies ".zip", which is why
    // backup.zip is expected further down.
    ThenFile(dir_ / "backup");
    Then([this](QDialog& d) {
        auto* add = dynamic_cast<TfrmAddFiles*>(&d);
        ASSERT_NE(add, nullptr) << d.metaObject()->className();
        EXPECT_TRUE(add->rbZip->isChecked());
        add->AddListItem((src_ / "docs/*.*").string(), 1);
        // The click on OK does the adding, so the archive is already written and listed when
        // Novo1Click returns.
        QTest::mouseClick(add->btnOK, Qt::LeftButton);
    });
    f.Novo1Click();
    const fs::path zip = dir_ / "backup.zip";
    ASSERT_TRUE(fs::exists(zip));
    EXPECT_EQ(modals_, (std::vector<std::string>{"vornix::TFormDialog", "vornix::TfrmAddFiles"}));
    // The names keep the "docs/" prefix although the list item was given as a full path, and the
    // deeper folder is included.
    EXPECT_EQ(UnzipNames(zip), (std::set<std::string>{"docs/a.txt", "docs/deep/b.txt", "docs/deep/c.dat"}));
    EXPECT_EQ(f.ArchiveFileName, zip.string());
    EXPECT_EQ(Rows(), 3);
    EXPECT_EQ(f.LastOpenFolder, dir_.path().string());
    EXPECT_EQ(f.AddPackedKB >= 0, true);
}

// New, by the name typed and the type chosen in the file dialog: the add
// dialog starts with the format they say, the archive is written under that
// name by that format's writer, and the format's peer reads it.
TEST_F(CommandsTest, NewArchiveTakesTheFormatOfItsNameAndType) {
    struct Case {
        std::string typed;
        int type;  // the file dialog's filter item; 0 keeps the preselected one
        // A pointer to a member, so that the table can name the radio button before any dialog
        // exists. The step applies it to the dialog it gets.
        QRadioButton* TfrmAddFiles::*radio;
        std::string method;  // the method combo's text the dialog starts with ("" for any)
        std::string written;
        std::vector<std::string> peer;  // the archive's path is appended; empty: no peer reads it
        std::string peerSays;
    };
    const Case cases[] = {
        {"a.zip", 0, &TfrmAddFiles::rbZip, "", "a.zip", {"unzip", "-t"}, "No errors detected"},
        {"b.lha", 0, &TfrmAddFiles::rbLha, "", "b.lha", {"lhasa", "-t"}, "Tested"},
        {"c.lzh", 0, &TfrmAddFiles::rbLha, "", "c.lzh", {"lhasa", "-t"}, "Tested"},
        {"d.bh", 0, &TfrmAddFiles::rbBh, "", "d.bh", {}, ""},
        {"e.cab", 0, &TfrmAddFiles::rbCab, "", "e.cab", {"cabextract", "-t"}, "All done, no errors."},
        {"f.jar", 0, &TfrmAddFiles::RbJar, "", "f.jar", {"unzip", "-t"}, "No errors detected"},
        {"g.tar", 0, &TfrmAddFiles::RbTar, "Tarred", "g.tar", {"tar", "tvf"}, "docs/deep/b.txt"},
        {"h.tar.gz", 0, &TfrmAddFiles::RbTar, "TarGZip", "h.tar.gz", {"tar", "tzvf"}, "docs/deep/b.txt"},
        {"i.TGZ", 0, &TfrmAddFiles::RbTar, "TarGZip", "i.TGZ", {"tar", "tzvf"}, "docs/deep/b.txt"},
        // No extension: the chosen type gives it.
        {"j", 3, &TfrmAddFiles::rbLha, "", "j.lha", {"lhasa", "-t"}, "Tested"},
        {"k", 7, &TfrmAddFiles::RbTar, "Tarred", "k.tar", {"tar", "tvf"}, "docs/deep/b.txt"},
        {"l", 5, &TfrmAddFiles::rbCab, "", "l.cab", {"cabextract", "-t"}, "All done, no errors."},
    };
    TFormPrincipal& f = *form_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        if (!c.peer.empty()) {
            REQUIRE_PEER(c.peer[0].c_str());
        }
        ClearRecords();
        Then([&](QDialog& d) {
            auto* fd = dynamic_cast<TFormDialog*>(&d);
            ASSERT_NE(fd, nullptr);
            // The filter numbers count from one and the combo's from zero: type 3 selects index 2,
            // which turns the typed "j" into j.lha. With 0 the preselected filter stays, and the
            // typed extension decides.
            if (c.type > 0) fd->FileTypesCbx->setCurrentIndex(c.type - 1);
            fd->FileNameEdt->setEditText(QString::fromStdString((dir_ / c.typed).string()));
            fd->OpenBtnClick();
        });
        Then([&](QDialog& d) {
            auto* add = dynamic_cast<TfrmAddFiles*>(&d);
            ASSERT_NE(add, nullptr);
            EXPECT_TRUE((add->*c.radio)->isChecked());
            if (!c.method.empty()) {
                EXPECT_EQ(add->MetodoCb->currentText().toStdString(), c.method);
            }
            add->AddListItem((src_ / "docs/*.*").string(), 1);
            QTest::mouseClick(add->btnOK, Qt::LeftButton);
        });
        f.Novo1Click();
        const fs::path archive = dir_ / c.written;
        // Gathers the folder's names, the forms shown and the messages given, only to explain a
        // failure: when the archive is missing, this tells whether it got another name or was
        // refused.
        std::string present;
        for (const auto& e : fs::directory_iterator(dir_.path())) present += e.path().filename().string() + " ";
        for (const auto& m : modals_) present += " modal " + m;
        for (const auto& m : Messages()) present += " msg " + m;
        ASSERT_TRUE(fs::exists(archive)) << archive << " among " << present;
        EXPECT_EQ(f.ArchiveFileName, archive.string());
        // A gzipped tar lists as the one tar it holds.
        EXPECT_EQ(Rows(), c.method == "TarGZip" ? 1 : 3);
        EXPECT_TRUE(Messages().empty()) << (Messages().empty() ? "" : Messages()[0]);
        if (!c.peer.empty()) {
            // Copied because the case is const and the path has to be added. The tar rows are
            // listed with "tvf" so that the path can follow the "f" directly.
            std::vector<std::string> argv = c.peer;
            argv.push_back(archive.string());
            const auto r = testsupport::Run(argv);
            // Both the exit code and a phrase of the output are checked, so a peer that ends well
            // without having read the expected content still fails the case.
            EXPECT_EQ(r.exitCode, 0) << r.output;
            EXPECT_NE(r.output.find(c.peerSays), std::string::npos) << r.output;
        }
    }
    // Nothing else was written beside them.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir_.path()))
        if (e.is_regular_file()) ++files;
    // The cases share one folder and write twelve different names, so twelve regular files are
    // expected. The temp and src folders are not regular files and don't count. A leftover work
    // file would make it thirteen.
    EXPECT_EQ(files, std::size(cases));
}

// A name whose extension no writer makes is refused before anything is
// written, whatever the type chosen.
TEST_F(CommandsTest, NewArchiveOfAnUnknownExtensionWritesNothing) {
    TFormPrincipal& f = *form_;
    // One extension unknown as a whole, one compound extension whose first part, ".tar", could be
    // written by itself, and one that begins like ".zip". A check on only part of the name would
    // let the last two through.
    for (const std::string name : {"x.7z", "x.tar.bz2", "x.zipx"}) {
        SCOPED_TRACE(name);
        ClearRecords();
        ThenFile(dir_ / name);
        f.Novo1Click();
        EXPECT_TRUE(Asked(65));
        // Only the file dialog appeared, so the refusal comes before the add dialog and before the
        // user has picked any files.
        EXPECT_EQ(modals_, std::vector<std::string>{"vornix::TFormDialog"});
        EXPECT_TRUE(fs::is_empty(dir_.path() / "temp"));
        EXPECT_FALSE(fs::exists(dir_ / name));
    }
}

TEST_F(CommandsTest, NewArchiveNamesAFormatWeCannotWriteOrAnExistingOne) {
    REQUIRE_PEER("zip");
    TFormPrincipal& f = *form_;
    // A type we only read: text 65, no add dialog, no file.
    ThenFile(dir_ / "backup.rar");
    f.Novo1Click();
    EXPECT_TRUE(Asked(65));
    EXPECT_EQ(modals_, std::vector<std::string>{"vornix::TFormDialog"});
    EXPECT_FALSE(fs::exists(dir_ / "backup.rar"));
    EXPECT_TRUE(f.ArchiveFileName.empty());

    // An existing name: text 64; No ends the command, Yes opens it.
    const fs::path old = PeerZip("old.zip");
    const std::string before = ReadFile(old);
    // No goes first on purpose: the window has nothing open yet, so an empty ArchiveFileName and
    // -1 rows show that the command really stopped. After a Yes the archive would still be open
    // from that round.
    for (bool yes : {false, true}) {
        ClearRecords();
        prompter_.Push(yes ? platform::PromptAnswer::Yes : platform::PromptAnswer::No);
        ThenFile(dir_ / "old");  // the dialog gives the zip filter's extension
        f.Novo1Click();
        EXPECT_TRUE(Asked(64)) << yes;
        EXPECT_EQ(modals_, std::vector<std::string>{"vornix::TFormDialog"}) << yes;
        EXPECT_EQ(ReadFile(old), before);
        EXPECT_EQ(f.ArchiveFileName, yes ? old.string() : std::string()) << yes;
        EXPECT_EQ(Rows(), yes ? 5 : -1) << yes;
    }

    // The drop-in's question: the extension always becomes ".zip".
    ClearRecords();
    ThenFile(dir_ / "photos.tar");
    // With true, "photos.tar" comes back as "photos.zip"; with false, below, the typed extension
    // is kept.
    EXPECT_EQ(f.AskNewArchivePath(true), (dir_ / "photos.zip").string());
    ClearRecords();
    ThenFile(dir_ / "photos.tar");
    EXPECT_EQ(f.AskNewArchivePath(false), (dir_ / "photos.tar").string());
    // A cancelled dialog ends it.
    ClearRecords();
    Then([](QDialog& d) { d.reject(); });
    // The empty string is how a cancelled dialog is told to the caller.
    EXPECT_EQ(f.AskNewArchivePath(false), "");
}

// ---- Open, close, refresh ---------------------------------------------------------------------------

TEST_F(CommandsTest, OpenCloseAndRefresh) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    TFormPrincipal& f = *form_;
    const fs::path zip = PeerZip("set.zip");
    std::string title;
    ThenFile(zip, &title);
    f.AbrirArquivo1Click();
    EXPECT_EQ(title, LanguageText(72));
    EXPECT_EQ(f.ArchiveFileName, zip.string());
    // The expected count comes from unzip with folder entries left out, so it says that the window
    // lists files and not folders.
    EXPECT_EQ(Rows(), int(UnzipNames(zip).size()));
    EXPECT_EQ(f.LastOpenFolder, dir_.path().string());
    EXPECT_EQ(f.windowTitle().toStdString(), "Vornix 9.0 - " + zip.string() + " (*)");

    // Refresh reads what the archive holds now.
    WriteFile(src_ / "later.txt", "added by another program");
    // Changed behind the window's back by another process. The window still holds its old five
    // rows, and only reading the file again can give six.
    ASSERT_EQ(testsupport::Run({"zip", "-q", zip.string(), "later.txt"}, src_).exitCode, 0);
    f.mnuRefresh1Click();
    EXPECT_EQ(Rows(), int(UnzipNames(zip).size()));
    // The literal number guards the comparison above: five files from the source tree plus
    // later.txt.
    EXPECT_EQ(Rows(), 6);

    // Close: the watches stop, the listing is freed.
    f.Espiao1->Watch((src_ / "readme.txt").string(), 1);
    // Makes sure that a watch is really running, otherwise finding none after the close would
    // prove nothing.
    ASSERT_EQ(f.Espiao1->Threads().size(), 1u);
    f.mnuFecharArquivo1Click();
    EXPECT_TRUE(f.Espiao1->Threads().empty());
    EXPECT_EQ(f.ListingTable, nullptr);
    EXPECT_TRUE(f.ArchiveFileName.empty());
    EXPECT_EQ(f.cxGrid1->model()->rowCount(), 0);
    EXPECT_EQ(f.windowTitle().toStdString(), "Vornix 9.0 - ");
    // The close command is itself disabled once nothing is open, so the menu state follows the
    // archive state.
    EXPECT_FALSE(f.Action("mnuFecharArquivo1")->isEnabled());
    // Refresh with nothing open does nothing.
    f.mnuRefresh1Click();
    EXPECT_EQ(f.ListingTable, nullptr);
}

// ---- Delete, extract ---------------------------------------------------------------------------------

TEST_F(CommandsTest, DeleteOnASplitSetIsRefused) {
    REQUIRE_PEER("zip");
    // Random bytes hardly shrink, so 400000 of them cut into 100k pieces need more than two. The
    // check for split.z02 below confirms that a real set was made.
    WriteFile(src_ / "big.bin", testsupport::RandomBytes(400000, 9));
    const fs::path zip = dir_ / "split.zip";
    ASSERT_EQ(testsupport::Run({"zip", "-q", "-s", "100k", zip.string(), "big.bin", "readme.txt"}, src_).exitCode, 0);
    ASSERT_TRUE(fs::exists(dir_ / "split.z02"));
    // The whole folder by content, every piece of the set included, so even a single changed byte
    // in one piece would show.
    std::map<std::string, std::string> before = Tree(dir_.path());
    TFormPrincipal& f = *form_;
    f.ArchiveFileName = zip.string();
    // The archive is set on the window and on its engine object directly, without listing it. The
    // repair test does the same. Both have to name the same file.
    f.Quarvo1->SetArchiveFile(zip.string());
    f.mnuExcluir1Click();
    EXPECT_TRUE(Asked(311));
    EXPECT_EQ(Tree(dir_.path()), before);
}

TEST_F(CommandsTest, ExtractTheSelectionOrAMask) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    TFormPrincipal& f = *form_;
    const fs::path zip = PeerZip("ex.zip");
    Open(zip);
    ASSERT_EQ(Rows(), 5);
    struct Case {
        const char* name;
        std::set<std::string> rows;  // selected before the command
        const char* mask;            // nullptr: the selection
        std::vector<std::string> unzipArgs;
    };
    const Case cases[] = {
        {"selection", {"b.txt", "photo.bin"}, nullptr, {"docs/deep/b.txt", "photo.bin"}},
        {"mask", {}, "*.txt", {"*.txt"}},
        {"mask over a selection", {"photo.bin"}, "*.dat", {"*.dat"}},
    };
    for (const Case& c : cases) {
        // The case name serves as a folder name, and two of them contain spaces, so destinations
        // with spaces are covered as well.
        const fs::path out = dir_ / "out" / c.name, ref = dir_ / "ref" / c.name;
        fs::create_directories(out);
        fs::create_directories(ref);
        SelectRows(c.rows);
        ClearRecords();
        bool selectedOffered = false;
        Then([&](QDialog& d) {
            // The cast to a reference throws if another form comes up, where the pointer casts
            // elsewhere fail an assertion.
            auto& x = dynamic_cast<TfrmExtract&>(d);
            // Read before the step changes anything: the dialog should propose the selection
            // exactly when rows were selected before the command.
            selectedOffered = x.SelecionadosRb->isChecked();
            x.DestinoCb->setEditText(QString::fromStdString(out.string()));
            x.AbrirExplorerChk->setChecked(false);
            if (c.mask) {
                x.MascaraRb->setChecked(true);
                x.MascaraEdit->setText(c.mask);
            }
            x.ExtrairBtn->click();
        });
        f.mnuExtrair1Click();
        EXPECT_EQ(selectedOffered, !c.rows.empty()) << c.name;
        std::vector<std::string> argv = {"unzip", "-q", zip.string()};
        // unzip matches the mask itself, and its "*" also crosses "/", so "*.txt" takes
        // docs/deep/b.txt too. In the last case photo.bin is selected but only c.dat is expected,
        // because a mask chosen in the dialog wins over the selection.
        argv.insert(argv.end(), c.unzipArgs.begin(), c.unzipArgs.end());
        argv.insert(argv.end(), {"-d", ref.string()});
        ASSERT_EQ(testsupport::Run(argv).exitCode, 0) << c.name;
        // Without this a mask that matches nothing would pass, since two empty trees are equal.
        EXPECT_FALSE(Tree(ref).empty()) << c.name;
        EXPECT_EQ(Tree(out), Tree(ref)) << c.name;
        EXPECT_EQ(f.LastExtractFolder, out.string()) << c.name;
    }
    // Nothing open: text 758 and no dialog.
    f.mnuFecharArquivo1Click();
    ClearRecords();
    f.mnuExtrair1Click();
    EXPECT_TRUE(Asked(758));
    EXPECT_TRUE(modals_.empty());
}

// ---- Repair ---------------------------------------------------------------------------------------------

TEST_F(CommandsTest, RepairReplacesTheArchiveOrLeavesIt) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    TFormPrincipal& f = *form_;
    const fs::path zip = PeerZip("hurt.zip");
    ::chmod(zip.c_str(), 0640);
    std::string bytes = ReadFile(zip);
    // Every central header's signature broken: unzip refuses the archive.
    const std::string central("PK\x01\x02", 4);
    int damaged = 0;
    for (size_t at = bytes.find(central); at != std::string::npos; at = bytes.find(central, at + 4)) {
        // Only the third byte changes, "PK\x01\x02" becoming "PKX\x02". The local headers and the
        // data stay whole, so everything needed to rebuild the directory is still in the file.
        bytes[at + 2] = 'X';
        ++damaged;
    }
    // Also shows that the signature didn't turn up by chance in the compressed data, which would
    // have damaged an entry's content as well.
    ASSERT_EQ(damaged, 7);  // five files and two folders
    WriteFile(zip, bytes);
    // The peer has to refuse the damaged file first, otherwise its success after the repair would
    // say nothing.
    ASSERT_NE(testsupport::Run({"unzip", "-tq", zip.string()}).exitCode, 0);
    f.ArchiveFileName = zip.string();
    f.Quarvo1->SetArchiveFile(zip.string());
    // The type must still be recognised as zip in spite of the damage. For another type the
    // command does nothing, as the last part of this test shows, and the checks would then fail
    // for the wrong reason.
    ASSERT_EQ(f.CurrentArchiveType(), TArcType::atZip);
    const std::set<std::string> folder = DirNames(dir_.path());
    f.mnuReparaZipClick();
    EXPECT_TRUE(Asked(732)) << ::testing::PrintToString(Messages());
    auto r = testsupport::Run({"unzip", "-tq", zip.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const fs::path ref = dir_ / "ref";
    ASSERT_EQ(testsupport::Run({"unzip", "-q", zip.string(), "-d", ref.string()}).exitCode, 0);
    EXPECT_EQ(Tree(ref), Tree(src_));
    // The only new name allowed is "ref", the folder this test has just unpacked into. A backup or
    // a half-written archive would appear as one more.
    EXPECT_EQ(DirNames(dir_.path()), [&] {
        auto names = folder;
        names.insert("ref");
        return names;
    }());
    struct stat st {};
    ASSERT_EQ(::stat(zip.c_str(), &st), 0);
    // The mode was set to 0640 before the repair, so a repaired file put in place of the old one
    // has to carry the old permissions. The mask removes the file type bits that stat returns
    // along with them.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Rows(), 5);

    // Every entry's data broken: nothing survives, the archive stays as it
    // was, byte for byte, and nothing is left beside it.
    const fs::path bad = dir_ / "lost.zip";
    {
        std::string b = ReadFile(PeerZip("lost-src.zip"));
        // Removed before the folder is recorded, so that only the damaged copy counts as being
        // there.
        fs::remove(dir_ / "lost-src.zip");
        const std::string local("PK\x03\x04", 4);
        for (size_t at = b.find(local); at != std::string::npos; at = b.find(local, at + 4)) {
            // A local header has 30 fixed bytes, with the name's length at offset 26 and the extra
            // field's at 28, low byte first. With a 10-byte name and a 28-byte extra field the
            // content starts at 30 + 10 + 28 = 68 bytes from the signature. The uint8_t casts keep
            // bytes above 127 from turning negative.
            const size_t nameLen = uint8_t(b[at + 26]) | uint8_t(b[at + 27]) << 8;
            const size_t extraLen = uint8_t(b[at + 28]) | uint8_t(b[at + 29]) << 8;
            const size_t data = at + 30 + nameLen + extraLen;
            // The XOR with a non-zero value is certain to change each byte, whatever it was;
            // writing a fixed byte might hit one that already had that value. The bound on the
            // index keeps the last entry inside the string.
            for (size_t k = 0; k < 4 && data + k < b.size(); ++k) b[data + k] = char(b[data + k] ^ 0x5A);
        }
        WriteFile(bad, b);
    }
    const std::string badBefore = ReadFile(bad);
    const std::set<std::string> folderBefore = DirNames(dir_.path());
    ClearRecords();
    f.ArchiveFileName = bad.string();
    f.Quarvo1->SetArchiveFile(bad.string());
    ASSERT_EQ(f.CurrentArchiveType(), TArcType::atZip);
    f.mnuReparaZipClick();
    EXPECT_TRUE(Asked(718)) << ::testing::PrintToString(Messages());
    // The success text must not appear along with the failure text.
    EXPECT_FALSE(Asked(732));
    EXPECT_EQ(ReadFile(bad), badBefore);
    EXPECT_EQ(DirNames(dir_.path()), folderBefore);

    // Another type: the command does nothing.
    ClearRecords();
    WriteFile(dir_ / "plain.txt", "not an archive at all");
    f.ArchiveFileName = (dir_ / "plain.txt").string();
    f.Quarvo1->SetArchiveFile(f.ArchiveFileName);
    f.mnuReparaZipClick();
    // Not even a refusal is shown: the command ends in silence for a file that is not a zip.
    EXPECT_TRUE(Messages().empty());
}

// ---- Virus scan --------------------------------------------------------------------------------------------

TEST_F(CommandsTest, VirusScanStartsTheScannerWithItsArgumentsAndShowsWhatItSays) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("sh");
    TFormPrincipal& f = *form_;
    const fs::path zip = PeerZip("scan.zip");
    Open(zip);
    const fs::path record = dir_ / "argv.txt", listing = dir_ / "seen.txt";
    // The space in the scanner's file name is deliberate: a command line split at spaces would try
    // to start "fake".
    const fs::path scanner = dir_ / "fake scanner.sh";
    WriteFile(scanner, "#!/bin/sh\n"
                       "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.string() + "'\n"
                       "(cd \"$1\" && find . -type f | sort) > '" + listing.string() + "'\n"
                       "echo \"verdict: Eicar-Test-Signature FOUND\"\n"
                       "echo 'scan summary' >&2\n"
                       "exit 1\n");
    ::chmod(scanner.c_str(), 0755);
    f.VirusScanner = scanner.string();
    // The quotes make one argument of two words. With the folder put in front, the script receives
    // four: the folder, "-r", "--bell" and "two words".
    f.VirusScannerParams = "-r --bell \"two words\"";
    std::string log;
    // The scanner's output is shown in the last-actions window, and its text is copied here
    // because the form is gone when the command returns.
    Then([&](QDialog& d) {
        auto* w = dynamic_cast<TFrmUltimasAcoes*>(&d);
        ASSERT_NE(w, nullptr) << d.metaObject()->className();
        log = w->UltimasAcoesMemo->toPlainText().toStdString();
    });
    // One row is selected, yet the script is expected to see all five files below. The scan covers
    // the whole archive whatever the selection.
    SelectRows({"readme.txt"});
    f.AntiVirusBtnClick();
    std::vector<std::string> argv;
    {
        std::stringstream ss(ReadFile(record));
        for (std::string line; std::getline(ss, line);) argv.push_back(line);
    }
    ASSERT_EQ(argv.size(), 4u) << ReadFile(record);
    // The scanner gets a folder directly inside the window's temp folder, not the archive's own
    // path. The script lists that folder while it runs, which is how the test knows what had been
    // unpacked.
    EXPECT_EQ(fs::path(argv[0]).parent_path(), fs::path(f.TempFolder).parent_path());
    EXPECT_EQ((std::vector<std::string>{argv.begin() + 1, argv.end()}),
              (std::vector<std::string>{"-r", "--bell", "two words"}));
    EXPECT_EQ(ReadFile(listing), "./docs/a.txt\n./docs/deep/b.txt\n./docs/deep/c.dat\n./photo.bin\n./readme.txt\n");
    EXPECT_NE(log.find("verdict: Eicar-Test-Signature FOUND"), std::string::npos) << log;
    // This line was written to the standard error stream, the verdict above to standard output.
    // Both have to reach the user.
    EXPECT_NE(log.find("scan summary"), std::string::npos) << log;
    EXPECT_NE(log.find(LanguageText(txtScannerExitCode) + "1"), std::string::npos) << log;
    // The script ends with 1, which is a result to be shown and not a failure to start. Text 83 is
    // kept for a scanner that cannot be run, as checked further down.
    EXPECT_FALSE(Asked(83));
    // The row selected before the scan is no longer selected after it.
    EXPECT_TRUE(f.CollectSelectedRecords().empty());

    // A scanner that cannot be started: text 83.
    ClearRecords();
    f.VirusScanner = (dir_ / "no-such-scanner").string();
    f.AntiVirusBtnClick();
    EXPECT_TRUE(Asked(83));
}

TEST_F(CommandsTest, VirusScanWithoutAScannerOffersTheSettings) {
    REQUIRE_PEER("zip");
    TFormPrincipal& f = *form_;
    Open(PeerZip("scan.zip"));
    f.VirusScanner.clear();
    for (bool yes : {false, true}) {
        ClearRecords();
        prompter_.Push(yes ? platform::PromptAnswer::Yes : platform::PromptAnswer::No);
        bool onPrograms = false;
        // Queued in both rounds. After a No no form opens, the step stays unused with onPrograms
        // still false, and the ClearRecords of the next round drops it before its captured locals
        // could be touched.
        Then([&](QDialog& d) {
            auto* c = dynamic_cast<TFormConfig*>(&d);
            ASSERT_NE(c, nullptr) << d.metaObject()->className();
            // The settings have to open on the page where the scanner is entered, not merely open.
            onPrograms = c->PageControl1->currentWidget() == c->LocalProgramasTb;
            d.reject();
        });
        f.AntiVirusBtnClick();
        ASSERT_EQ(prompter_.asked().size(), 1u);
        EXPECT_EQ(prompter_.asked()[0].text, LanguageText(81) + "\r\r" + LanguageText(82));
        EXPECT_EQ(prompter_.asked()[0].kind, platform::MessageKind::Warning);
        EXPECT_EQ(modals_, yes ? std::vector<std::string>{"vornix::TFormConfig"} : std::vector<std::string>{});
        EXPECT_EQ(onPrograms, yes);
    }
    // Nothing open: text 758 before anything else.
    f.mnuFecharArquivo1Click();
    ClearRecords();
    f.AntiVirusBtnClick();
    // VirusScanner is still empty here, so checking for the scanner before the archive would give
    // the other question. Comparing the whole list also rules out a second message.
    EXPECT_EQ(Messages(), std::vector<std::string>{LanguageText(758)});
}

// ---- Add refusals, scripts --------------------------------------------------------------------------------

TEST_F(CommandsTest, AddNeedsAnArchiveItCanChange) {
    REQUIRE_PEER("gcab");
    TFormPrincipal& f = *form_;
    // Nothing has been opened yet, which gives text 699. A cabinet that is open but cannot be
    // added to gives 756, and neither case reaches the add dialog.
    f.mnuAdicionar1Click();
    EXPECT_TRUE(Asked(699));
    const fs::path cab = dir_ / "a.cab";
    ASSERT_EQ(testsupport::Run({"gcab", "-c", cab.string(), "readme.txt"}, src_).exitCode, 0);
    Open(cab);
    ClearRecords();
    f.mnuAdicionar1Click();
    EXPECT_TRUE(Asked(756));
    EXPECT_TRUE(modals_.empty());
}

TEST_F(CommandsTest, ScriptsOpensTheArchiveTheScriptsWindowAsksFor) {
    REQUIRE_PEER("zip");
    TFormPrincipal& f = *form_;
    const fs::path first = PeerZip("first.zip"), after = PeerZip("after.zip");
    Open(first);
    RegisterScriptsWindow([](QWidget* owner) -> TFrmScripts* { return new apptest::FakeFrmScripts(owner); });
    bool closedBefore = false;
    Then([&](QDialog&) {
        // Sampled while the scripts window is up: the open archive and its listing must already be
        // gone by then.
        closedBefore = f.ArchiveFileName.empty() && !f.ListingTable;
        EXPECT_NE(FrmScripts, nullptr);
        // Set from inside the modal window, as the place where it tells the main window what to
        // open. The main window acts on it once the form has closed.
        f.OpenAfterScripts = after.string();
    });
    f.ScriptsBtnClick();
    EXPECT_TRUE(closedBefore);
    // The global is set while the window is up, as the step checks, and has to be null again
    // afterwards, so that nobody reaches a destroyed form through it.
    EXPECT_EQ(FrmScripts, nullptr);
    EXPECT_EQ(f.ArchiveFileName, after.string());
    EXPECT_EQ(Rows(), 5);
    EXPECT_EQ(f.Quarvo1->Tag, ocInteractive);
}

// ---- Pop-up, keys, restore flag ------------------------------------------------------------------------------

TEST_F(CommandsTest, PopUpMenuNeedsSelectedRows) {
    REQUIRE_PEER("zip");
    TFormPrincipal& f = *form_;
    Open(PeerZip("pop.zip"));
    f.show();
    SelectRows({});
    // The signal is sent directly, at the same point both times, so the selection is the only
    // thing that differs between the two requests.
    emit f.cxGrid1->customContextMenuRequested(QPoint(20, 20));
    EXPECT_FALSE(f.ArquivoPopMenu->isVisible());
    SelectRows({"readme.txt"});
    emit f.cxGrid1->customContextMenuRequested(QPoint(20, 20));
    EXPECT_TRUE(f.ArquivoPopMenu->isVisible());
    f.ArquivoPopMenu->hide();
}

TEST_F(CommandsTest, LetterKeysPerLanguageActOnlyOutsideTheShellWidgets) {
    REQUIRE_PEER("zip");
    TFormPrincipal& f = *form_;
    // Added before the archive is made, so that the grid has names beginning with "o" and "i" for
    // those letters to find.
    WriteFile(src_ / "open.txt", "o");
    WriteFile(src_ / "idea.txt", "i");
    const fs::path zip = PeerZip("keys.zip");
    RegisterScriptsWindow([](QWidget* owner) -> TFrmScripts* { return new apptest::FakeFrmScripts(owner); });
    // A command's letter goes on to the grid after the command, which finds
    // a name by it as any other letter.
    // What a key did: the modal forms it showed (the file dialog to save a
    // new archive or to open one),
    // the messages it gave, the Explorer panel toggled, or nothing at all
    // (the grid then searched for the letter).
    struct Case {
        int base;
        Qt::Key key;
        const char* effect;
    };
    const Case cases[] = {
        {kEnglishBase, Qt::Key_N, "file:new"},     {kEnglishBase, Qt::Key_O, "file:open"},
        {kEnglishBase, Qt::Key_B, "search:b.txt"}, {kPortugueseBase, Qt::Key_B, "file:open"},
        {kPortugueseBase, Qt::Key_O, "search:open.txt"}, {kEnglishBase, Qt::Key_P, "search:photo.bin"},
        {kPortugueseBase, Qt::Key_I, "search:idea.txt"}, {kSpanishBase, Qt::Key_B, "file:open"},
        {kEnglishBase, Qt::Key_C, "vornix::TFormConfig"}, {kEnglishBase, Qt::Key_S, "vornix::TFrmScripts"},
        {kEnglishBase, Qt::Key_X, "explorer"},    {kEnglishBase, Qt::Key_M, "text:758"},
        {kEnglishBase, Qt::Key_E, "text:758"},    {kEnglishBase, Qt::Key_V, "text:758"},
        {kEnglishBase, Qt::Key_A, "text:699"},    {kEnglishBase, Qt::Key_F, "text:759"},
    };
    // Presses one key on one widget from a known state and says what came of it in a word. The
    // table calls it on the grid, then on the shell list and the tree, where the same letter has
    // to give "none".
    auto effectOf = [&](QWidget* target, Qt::Key key, bool withArchive) {
        f.mnuFecharArquivo1Click();
        if (withArchive) Open(zip);
        f.cxGrid1->clearSelection();
        // With no current cell beforehand, a valid one afterwards can only come from the grid's
        // letter search.
        f.cxGrid1->setCurrentIndex(QModelIndex());
        ClearRecords();
        bool save = false;
        // Whatever form opens is refused, so no command goes further than its first dialog. The
        // step holds references to locals of this call; if no form appears it stays queued, and
        // the ClearRecords of the next call removes it before another form can run it.
        Then([&](QDialog& d) {
            if (auto* fd = dynamic_cast<TFormDialog*>(&d)) save = fd->SaveMode;
            d.reject();
        });
        const bool explorer = f.ExplorerPanelVisible();
        QTest::keyClick(target, key);
        std::string effect = "none";
        // The order matters because a letter also goes on to the grid after its command. The
        // command's own effects are looked for first, and the search counts only when no form,
        // message or panel change was seen.
        if (!modals_.empty()) {
            effect = modals_[0] == "vornix::TFormDialog" ? (save ? "file:new" : "file:open") : modals_[0];
        } else if (!prompter_.asked().empty()) {
            effect = "text:" + prompter_.asked()[0].text;
            for (int id : {758, 699, 759})
                if (prompter_.asked()[0].text == LanguageText(id)) effect = "text:" + std::to_string(id);
        } else if (f.ExplorerPanelVisible() != explorer) {
            effect = "explorer";
            // Put back as it was, so that the next key starts from the same layout.
            f.ShowExplorerPanel(explorer);
        } else if (f.cxGrid1->currentIndex().isValid()) {
            effect = "search:" + f.cxGrid1->currentIndex().sibling(f.cxGrid1->currentIndex().row(), lcArquivo)
                                     .data()
                                     .toString()
                                     .toStdString();
        }
        return effect;
    };
    for (const Case& c : cases) {
        f.LanguageBase = c.base;
        const std::string expected = c.effect;
        // Only the search cases open the archive. The ones expecting text 758, 699 or 759 depend
        // on nothing being open.
        const bool withArchive = expected.find("search:") != std::string::npos;
        // The grid searches a letter typed within the key interval as the
        // next letter of the same name.
        if (withArchive) QTest::qWait(QApplication::keyboardInputInterval() + 100);
        const std::string effect = effectOf(f.cxGrid1, c.key, withArchive);
        EXPECT_EQ(effect, expected) << c.base << " key " << char(c.key);
        // The shell list and tree keep their letters.
        EXPECT_EQ(effectOf(f.ArquivosView->View(), c.key, false), "none") << c.base << " list " << char(c.key);
        EXPECT_EQ(effectOf(f.ArvoreTv, c.key, false), "none") << c.base << " tree " << char(c.key);
    }
    f.LanguageBase = kEnglishBase;
    // With Ctrl the letter is not a command.
    f.mnuFecharArquivo1Click();
    ClearRecords();
    QTest::keyClick(f.cxGrid1, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(modals_.empty());

    // Delete in the grid deletes (the question of the delete; No keeps it);
    // in the shell list it does not.
    Open(zip);
    SelectRows({"readme.txt"});
    const std::string before = ReadFile(zip);
    ClearRecords();
    // The archive is open with a row selected, so the delete command had something to delete. The
    // missing question shows that the key stayed with the shell list.
    QTest::keyClick(f.ArquivosView->View(), Qt::Key_Delete);
    EXPECT_TRUE(prompter_.asked().empty());
    prompter_.Push(platform::PromptAnswer::No);
    QTest::keyClick(f.cxGrid1, Qt::Key_Delete);
    EXPECT_TRUE(Asked(40)) << ::testing::PrintToString(Messages());
    // After No the file must be the same byte for byte, not just keep its entries.
    EXPECT_EQ(ReadFile(zip), before);
}

// F1 anywhere in the window opens the channel's help without a refresh;
// "Watch Now" hides the notice bar and opens it with one.
TEST_F(CommandsTest, HelpKeyAndWatchNowOpenTheChannel) {
    TFormPrincipal& f = *form_;
    std::vector<int> downloads;
    RegisterChannelWindow([](QWidget* owner) -> TFormChannel* { return new apptest::FakeFormChannel(owner); });
    f.show();
    f.activateWindow();
    // Key handling for the whole window depends on it being active, and the window system may
    // grant that later than the call, hence the wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    // The shell list sits in the explorer panel, which has to be visible before the list can take
    // the focus in the loop.
    f.ShowExplorerPanel(true);
    for (QWidget* target : {static_cast<QWidget*>(f.cxGrid1), static_cast<QWidget*>(f.ArquivosView->View())}) {
        ClearRecords();
        Then([&](QDialog& d) {
            // The unchecked cast relies on the factory registered above making this very class.
            // The count is read while the form lives.
            downloads.push_back(static_cast<apptest::FakeFormChannel&>(d).DownloadsStarted);
            d.reject();
        });
        // The channel dialog of the round before took the activation away.
        f.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
        target->setFocus();
        QTest::keyClick(target, Qt::Key_F1);
        EXPECT_EQ(modals_, std::vector<std::string>{"vornix::TFormChannel"});
    }
    ClearRecords();
    f.AvisosVornixTvPnl->show();
    Then([&](QDialog& d) {
        downloads.push_back(static_cast<apptest::FakeFormChannel&>(d).DownloadsStarted);
        d.reject();
    });
    f.AssistirVornixTVBtnClick();
    EXPECT_FALSE(f.AvisosVornixTvPnl->isVisible());
    // One entry for each opening: F1 in the grid and F1 in the shell list start no download,
    // "Watch Now" starts one.
    EXPECT_EQ(downloads, (std::vector<int>{0, 0, 1}));
    // TearDown withdraws only the scripts window, so this factory has to be withdrawn here or it
    // would stay registered for later tests.
    RegisterChannelWindow({});
}

TEST_F(CommandsTest, RestoreFromMaximizedSetsTheFlag) {
    TFormPrincipal& f = *form_;
    f.show();
    EXPECT_FALSE(f.RestoredBySystemCommand);
    f.setWindowState(Qt::WindowMaximized);
    // Maximizing alone leaves the flag off. It is the way back from maximized to normal that sets
    // it, and showing the window for the first time doesn't count either.
    EXPECT_FALSE(f.RestoredBySystemCommand);
    f.setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(f.RestoredBySystemCommand);
}

// ---- Screenshots -----------------------------------------------------------------------------------------------

// The window with its pop-up open: the pop-up is a window of its own, drawn
// over the window's picture where it stands.
TEST_F(CommandsTest, ScreenshotsOfThePopUpMenu) {
    REQUIRE_PEER("zip");
    for (int base : {kPortugueseBase, kEnglishBase}) {
        // The old window is destroyed before the language is changed, and a new one is built after
        // it, so each picture is made entirely in one language.
        form_.reset();
        WriteLanguageBase(base);
        form_ = std::make_unique<TFormPrincipal>();
        TFormPrincipal& f = *form_;
        // SetUp prepared only the first window, so the temp folder has to be set again on each new
        // one.
        f.TempFolder = (dir_ / "temp").string() + "/";
        f.resize(820, 520);
        f.show();
        Open(PeerZip(base == kEnglishBase ? "shot-en.zip" : "shot-pt.zip"));
        SelectRows({"readme.txt", "a.txt"});
        // The menu is requested at the middle of a real cell, so it appears in the picture where a
        // right click on the second row would put it.
        const QRect cell = f.cxGrid1->visualRect(f.cxGrid1->model()->index(1, lcArquivo));
        emit f.cxGrid1->customContextMenuRequested(cell.center());
        ASSERT_TRUE(f.ArquivoPopMenu->isVisible());
        // Lets the pending paint and layout events run before the two pictures are taken.
        QApplication::processEvents();
        QPixmap shot = f.grab();
        const QPixmap menu = f.ArquivoPopMenu->grab();
        {
            // The braces end the painter before the picture is saved; a pixmap should not be used
            // elsewhere while a painter is active on it.
            QPainter p(&shot);
            // The menu's position is in screen coordinates and the picture's origin is the
            // window's corner. With the window at (100, 50) and the menu at (160, 130), it is
            // drawn at (60, 80).
            p.drawPixmap(f.ArquivoPopMenu->pos() - f.mapToGlobal(QPoint(0, 0)), menu);
        }
        f.ArquivoPopMenu->hide();
        const QString folder = QString(VORNIX_BUILD_DIR) + "/screenshots";
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path =
            folder + QString("/TFormPrincipal-PopMenu-%1.png").arg(base == kEnglishBase ? "en" : "pt");
        EXPECT_TRUE(shot.save(path, "PNG")) << path.toStdString();
    }
}

}  // namespace
