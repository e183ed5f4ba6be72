// The main window's side of the vendor zip library: result texts, and the
// event handlers driven by real zip, unzip and remove runs in each context
// (the window, a backup-script run and the self-extractor wizard, through
// fakes of their windows), with the prompts answered by scripts. Also the
// e-mail hand-over with a fake mail helper first on PATH.
#include "archiver/app/main_window/main_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "archiver/app/automation_seams.h"
#include "archiver/app/dialogs/form_config.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/prompts/disk_prompt.h"
#include "archiver/app/prompts/overwrite_prompt.h"
#include "archiver/app/dialogs/password_prompt.h"
#include "archiver/app/prompts/progress_window.h"
#include "ui/run_modal.h"
#include "archiver/app/vornix_settings.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/vendorzip/vendor_zip.h"
#include "platform/hooks.h"
#include "platform/volumes.h"
#include "tests/support/app/automation_fakes.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
using namespace vornix::vendorzip;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// Expected strings are looked up by the same ids the window uses, so the tests follow the language
// table rather than repeating its wording.
std::string T(int id) { return LanguageText(id); }

// Gives each test a fresh main window, a temporary folder with two source files, and a prompter
// that answers and records message boxes. The helpers below run real zip and unzip work on the
// window's own library handle, so its event handlers fire as they would in the program.
class VendorBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteLanguageBase(kEnglishBase);
        std::error_code ec;
        // The settings file goes before the form is built, so that nothing an earlier test saved
        // can reach the new window. A missing file is fine, because the error code is ignored.
        fs::remove(SettingsFileName(), ec);
        // Installed before the form exists, so a question raised during construction would also
        // reach the script; the old prompter is kept for TearDown.
        previousPrompter_ = platform::SetPrompter(&prompter_);
        form_ = std::make_unique<TFormPrincipal>();
        form_->LanguageBase = kEnglishBase;
        fs::create_directories(dir_ / "temp");
        form_->TempFolder = (dir_ / "temp").string() + "/";
        // The handle is borrowed from the form and is not released here; it must not be used after
        // form_.reset().
        h_ = form_->XceedHandle;
        src_ = dir_ / "src";
        fs::create_directories(src_ / "docs");
        WriteFile(src_ / "readme.txt", testsupport::WordText(30000, 1));
        WriteFile(src_ / "docs/a.txt", testsupport::WordText(20000, 3));
    }
    // The fakes behind FrmExecuta, FrmScripts and FormSFX are locals of the test bodies, so by now
    // these pointers dangle. They are cleared before the form is destroyed, and the prompter is
    // put back last because prompter_ dies with the fixture.
    void TearDown() override {
        SetModalScript({});
        ShowProgressWindow(false, true);
        FrmExecuta = nullptr;
        FrmScripts = nullptr;
        FormSFX = nullptr;
        form_.reset();
        platform::SetPrompter(previousPrompter_);
    }

    // One zip or remove run of the window's handle on ArchiveFileName.
    int32_t Zip(const std::vector<fs::path>& files, bool remove = false, bool span = false,
                const std::string& password = "") {
        // The caller must have set ArchiveFileName, which is read here at call time. With the
        // fourth argument false the entries are stored without folders, so docs/a.txt becomes
        // a.txt; the wizard test passes true and gets folder names.
        rtl::TStringList list, none;
        for (const fs::path& f : files) list.Add(f.string());
        form_->ApplyConfigDefaultsXceed(h_, form_->ArchiveFileName);
        return form_->XceedZipOrRemove(h_, list, none, false, true, span, remove, 2, password);
    }
    // Takes at most one name or mask. An empty `files` leaves the list empty, and the tests rely
    // on that extracting the whole archive.
    int32_t Unzip(const fs::path& out, const std::string& files = "") {
        form_->ApplyConfigDefaultsXceed(h_, form_->ArchiveFileName);
        // Set after the defaults, so that the folder chosen for this run has the last word on the
        // shared handle.
        XzSetUnzipToFolderA(h_, out.string());
        rtl::TStringList list;
        if (!files.empty()) list.Add(files);
        SetXceedFileList(h_, &list, true);
        return XzUnzip(h_);
    }
    // Builds an archive with the external zip tool, run inside src_ on ".", so the entries are
    // readme.txt and docs/a.txt. Tests using it first need REQUIRE_PEER("zip"). The exit code is
    // checked with EXPECT because gtest's ASSERT macros cannot be used in a function that returns
    // a value.
    fs::path PeerZip(const std::string& name, const std::vector<std::string>& extra = {}) {
        const fs::path zip = dir_ / name;
        std::vector<std::string> argv = {"zip", "-qr"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(zip.string());
        argv.push_back(".");
        auto r = testsupport::Run(argv, src_);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return zip;
    }

    TempDir dir_;
    fs::path src_;
    std::unique_ptr<TFormPrincipal> form_;
    // Every run of a test goes through this one handle, so what one run sets on it may still be
    // there for the next.
    int32_t h_ = 0;
    // Tests read asked() to prove that no message box came up; disk dialogs, password dialogs and
    // the like go through SetModalScript instead.
    platform::ScriptedPrompter prompter_;
    platform::Prompter* previousPrompter_ = nullptr;
};

// ---- Small routines --------------------------------------------------------------------------------

TEST_F(VendorBindingTest, ResultTextsAndConversions) {
    const std::string ctx = T(42);
    struct Case {
        int32_t code;
        std::string context;
        std::string text;
    };
    // The context is added in parentheses only when there is a text to add it to: 12 gives text 97
    // plus " (extracting)", while 118 stays empty despite its context. A code without a text of
    // its own falls back to text 321 and its number, as in "  #1234".
    const std::vector<Case> cases = {
        {0, ctx, ""},
        {-1, ctx, ""},
        {-517, "", ""},
        {1, "", T(97)},
        {12, ctx, T(97) + " (" + ctx + ")"},
        {13, "", T(308)},
        {14, "", "instructed not to overwrite."},
        {14, ctx, "instructed not to overwrite. (extracting)"},
        {102, "", T(317)},
        {107, "", T(90)},
        {112, "", T(335)},
        {118, ctx, ""},
        {323, ctx, ""},
        {526, ctx, ""},
        {1055, ctx, ""},
        {500, "", T(294)},
        {517, T(79), T(295) + " (" + T(79) + ")"},
        {519, "", T(296)},
        {527, "", T(293)},
        {999, "", T(320)},
        {1234, "", T(321) + "  #1234"},
        {1234, ctx, T(321) + "  #1234 (extracting)"},
    };
    for (const Case& c : cases) EXPECT_EQ(XceedResultText(c.code, c.context), c.text) << c.code << " " << c.context;
    EXPECT_EQ(T(42), "extracting");

    EXPECT_EQ(XceedBool(true), 1);
    EXPECT_EQ(XceedBool(false), 0);
    // The explicit length 13 (8 letters, the NUL, 4 letters) is needed, since a plain literal
    // would already end at the NUL.
    EXPECT_EQ(CutAtNul(std::string("name.txt\0junk", 13)), "name.txt");
    EXPECT_EQ(CutAtNul(std::string("\0", 1)), "");
    // Input without a NUL gives an empty string, not the whole input; callers must pass text that
    // contains its terminator.
    EXPECT_EQ(CutAtNul("no zero here"), "");
}

// ---- The window's progress window ------------------------------------------------------------------

class VendorProgressTest : public VendorBindingTest, public ::testing::WithParamInterface<int> {};

// Runs zip, remove and unzip in turn on one archive, each step building on the last: the remove
// takes out an entry the zip stored, and the unzip then shows it gone. The parameter is the
// context tag, so both contexts must drive the window alike.
TEST_P(VendorProgressTest, ProgressWindowFollowsZipRemoveAndUnzip) {
    REQUIRE_PEER("unzip");
    form_->Quarvo1->Tag = GetParam();
    form_->ArchiveFileName = (dir_ / "a.zip").string();
    ShowProgressWindow(true, true);
    ASSERT_TRUE(FrmProgress);
    ASSERT_EQ(Zip({src_ / "readme.txt", src_ / "docs/a.txt"}), 0);
    // The title tells the kinds of run apart: text 52 for zip, 54 for remove and 49 for unzip,
    // each followed by the archive name.
    EXPECT_EQ(FrmProgress->windowTitle().toStdString(), T(52) + form_->ArchiveFileName);
    EXPECT_EQ(FrmProgress->ProgressBar1->value(), 100);
    EXPECT_EQ(FrmProgress->MensagemLb->text().toStdString(), T(56));
    EXPECT_EQ(FrmProgress->TTotalLbl->text().toStdString(), "2 " + T(684) + " 2");
    EXPECT_NE(FrmProgress->TArqLbl->text().toStdString().find(" Kb"), std::string::npos);
    EXPECT_NE(FrmProgress->TBackupLbl->text().toStdString().find("%"), std::string::npos);
    // The label keeps the last file handled, and a.txt was second in the list.
    EXPECT_NE(FrmProgress->ArquivoLb->text().toStdString().find("a.txt"), std::string::npos);
    EXPECT_EQ(testsupport::Run({"unzip", "-tq", form_->ArchiveFileName}).exitCode, 0);

    // Cleared between runs so that what is checked after the next one does not come from this one.
    FrmProgress->ClearProgress();
    // The names were stored without folders.
    ASSERT_EQ(Zip({"a.txt"}, true), 0);
    EXPECT_EQ(FrmProgress->windowTitle().toStdString(), T(54) + form_->ArchiveFileName);
    EXPECT_NE(FrmProgress->ArquivoLb->text().toStdString().find("a.txt"), std::string::npos);

    FrmProgress->ClearProgress();
    ASSERT_EQ(Unzip(dir_ / "out"), 0);
    EXPECT_EQ(FrmProgress->windowTitle().toStdString(), T(49) + form_->ArchiveFileName);
    // Compared inside EXPECT_TRUE so that a mismatch does not print 30000 bytes of text twice.
    EXPECT_TRUE(ReadFile(dir_ / "out/readme.txt") == ReadFile(src_ / "readme.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "out/a.txt"));

    // Without a progress window the handlers leave it alone.
    ShowProgressWindow(false, true);
    // a.txt was removed above, so this adds a new entry and has nothing to replace.
    ASSERT_EQ(Zip({src_ / "docs/a.txt"}), 0);
    EXPECT_TRUE(prompter_.asked().empty());
    form_->Quarvo1->Tag = ocInteractive;
}

INSTANTIATE_TEST_SUITE_P(WindowAndCommandLine, VendorProgressTest, ::testing::Values(int(ocInteractive), int(ocCommandLine)));

// ---- Passwords -----------------------------------------------------------------------------------

TEST_F(VendorBindingTest, FirstPasswordEventIsAnsweredSilentlyTheSecondAsked) {
    REQUIRE_PEER("zip");
    // Both entries share one password, which is why a single typed answer can open the whole
    // archive.
    const fs::path zip = PeerZip("secret.zip", {"-P", "hush"});
    form_->ArchiveFileName = zip.string();
    std::vector<std::string> asked;
    SetModalScript([&](QDialog& d) {
        auto* p = dynamic_cast<TFrmSenha*>(&d);
        // A failed ASSERT leaves only this lambda; the test body goes on and reports through its
        // own checks.
        ASSERT_NE(p, nullptr);
        asked.push_back(p->windowTitle().toStdString());
        p->SenhaEdit->setText("hush");
        p->done(1);
    });
    ASSERT_EQ(Unzip(dir_ / "out"), 0);
    // The first file tried the empty last password, then asked; the second
    // took the password typed for the first without a question.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find(".txt"), std::string::npos);
    EXPECT_EQ(form_->LastPassword, "hush");
    EXPECT_TRUE(ReadFile(dir_ / "out/readme.txt") == ReadFile(src_ / "readme.txt"));
    EXPECT_TRUE(ReadFile(dir_ / "out/docs/a.txt") == ReadFile(src_ / "docs/a.txt"));

    // Skip leaves the file out; Cancel stops the run.
    for (int answer : {5, 2}) {
        SCOPED_TRACE(answer);
        fs::remove_all(dir_ / "out2");
        // A wrong remembered password makes the silent first try fail, so the dialog has to come.
        // The remembered file name is cleared as well, so the new run starts without a trace of
        // the last one.
        form_->LastPassword = "wrong";
        form_->LastPasswordFile.clear();
        asked.clear();
        SetModalScript([&](QDialog& d) {
            asked.push_back(d.windowTitle().toStdString());
            d.done(answer);
        });
        const int32_t code = Unzip(dir_ / "out2");
        EXPECT_EQ(code, answer == 5 ? 527 : 517);
        EXPECT_EQ(asked.size(), answer == 5 ? 2u : 1u);
        EXPECT_FALSE(fs::exists(dir_ / "out2/readme.txt"));
    }
}

// ---- Replacing files --------------------------------------------------------------------------------

TEST_F(VendorBindingTest, ReplaceQuestionByModeAndContext) {
    REQUIRE_PEER("zip");
    form_->ArchiveFileName = PeerZip("a.zip").string();
    const fs::path out = dir_ / "out";
    // The dialog script captures these by reference, so one script serves the whole table: each
    // case resets the counter and sets the next answer.
    int questions = 0;
    int answer = 6;
    std::string title;
    SetModalScript([&](QDialog& d) {
        auto* o = dynamic_cast<TfrmOverwrite*>(&d);
        ASSERT_NE(o, nullptr);
        ++questions;
        title = o->TituloLbl->text().toStdString();
        EXPECT_FALSE(o->NovoArquivoEdit->isVisible());
        d.done(answer);
    });
    // The output folder does not exist yet, so even an asking mode has nothing to ask about.
    form_->OverwriteMode = 7;
    ASSERT_EQ(Unzip(out), 0);
    EXPECT_EQ(questions, 0);
    // Equal size and time: kept without a question, whatever the mode.
    for (int mode : {7, 0, 6}) {
        form_->OverwriteMode = mode;
        ASSERT_EQ(Unzip(out), 0);
        EXPECT_EQ(questions, 0);
    }
    // OverwriteMode is both input and output: when the question is asked, the answer's code
    // becomes the new mode. {0, 5}, for example, asks, replaces the file and leaves mode 5, which
    // then replaces without asking, as {5, 0} shows. Where nothing is asked the mode stays as it
    // was.
    struct Case {
        int mode;
        int answer;         // of the question, when one comes
        bool asked;
        bool replaced;
        int32_t code;
        int modeAfter;
    };
    const std::vector<Case> cases = {
        {7, 6, true, true, 0, 6},     // Yes
        {7, 7, true, false, 14, 7},   // No: the file is kept (status 14 of the run)
        {0, 5, true, true, 0, 5},     // Yes to all
        {6, 3, true, false, 14, 3},   // No to all
        {7, 2, true, false, 517, 2},  // Cancel stops the run
        {5, 0, false, true, 0, 5},    // replace all
        {3, 0, false, false, 14, 3},  // keep all
        {2, 0, false, false, 517, 2}, // cancelled before
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.answer));
        // Seven bytes against the 30000 in the archive, so the shortcut for equal size and time
        // does not apply.
        WriteFile(out / "readme.txt", "changed");
        questions = 0;
        answer = c.answer;
        // Must be set for every case, because the previous one may have left its answer here.
        form_->OverwriteMode = c.mode;
        const int32_t code = Unzip(out, "readme.txt");
        EXPECT_EQ(questions, c.asked ? 1 : 0);
        EXPECT_EQ(ReadFile(out / "readme.txt") == ReadFile(src_ / "readme.txt"), c.replaced);
        // For a kept file the test rules out only the stop code 517; the returned value itself is
        // not compared with 14.
        if (c.code == 14) {
            EXPECT_NE(code, 517);
        } else {
            EXPECT_EQ(code, c.code);
        }
        EXPECT_EQ(form_->OverwriteMode, c.modeAfter);
        if (c.asked) {
            EXPECT_EQ(title, T(88) + "\"readme.txt\"");
        }
    }

    // A script run never hears the question: the existing file stays.
    apptest::FakeFrmExecuta run;
    FrmExecuta = &run;
    form_->Quarvo1->Tag = ocScriptRun;
    // In the window mode 5 replaces without asking, so the file staying "changed" shows that the
    // script context outranks the mode.
    form_->OverwriteMode = 5;
    WriteFile(out / "readme.txt", "changed");
    questions = 0;
    Unzip(out, "readme.txt");
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(ReadFile(out / "readme.txt"), "changed");
    form_->Quarvo1->Tag = ocInteractive;
}

// ---- Disks ------------------------------------------------------------------------------------------

class VendorDiskTest : public VendorBindingTest {
protected:
    void SetUp() override {
        // The base comes first, since the drive and disk folders lie in its temporary folder and
        // the form is created there.
        VendorBindingTest::SetUp();
        previousVolumes_ = platform::SetVolumeService(&volumes_);
        drive_ = (dir_ / "drive").string();
        // Each disk holds 64 KB (65536 bytes), while big.bin has 100000 random bytes that hardly
        // compress, so a spanned zip of it needs at least two disks. The serials differ, 0x5000 to
        // 0x5005, so the disks can be told apart.
        for (int i = 0; i < 6; ++i) {
            platform::FakeVolumeService::Disk d;
            d.folder = (dir_ / ("disk" + std::to_string(i))).string();
            d.serial = 0x5000u + uint32_t(i);
            d.quota = 64 * 1024;
            volumes_.AddDisk(d);
        }
        ASSERT_TRUE(volumes_.Mount(drive_, 0));
        // Answers queued for message boxes; the disk dialog itself is answered by the modal
        // script.
        for (int i = 0; i < 16; ++i) prompter_.Push(platform::PromptAnswer::Yes);
        // No labeller of the test's own: the vendor layer labels each disk
        // through the volume service.
        WriteFile(src_ / "big.bin", testsupport::RandomBytes(100000, 8));
    }
    void TearDown() override {
        // volumes_ is a member of this fixture, so the service must stop pointing at it before the
        // fixture is destroyed.
        platform::SetVolumeService(previousVolumes_);
        VendorBindingTest::TearDown();
    }
    // Answers every disk prompt; a wanted disk other than the first is
    // first refused by leaving the old disk in (when `leaveOnce`), then put in.
    void ScriptDisks(bool leaveOnce) {
        prompts_.clear();
        SetModalScript([this, leaveOnce](QDialog& d) {
            auto* p = dynamic_cast<TFrmNovoDisco*>(&d);
            ASSERT_NE(p, nullptr);
            const std::string text = p->MensagemLb->text().toStdString();
            prompts_.push_back(text);
            // Disk 1 is already mounted by SetUp, so its prompt is confirmed without a change.
            const bool first = text == T(86) + "1" + T(87);
            // With `leaveOnce`, a disk goes in only when the same text was asked twice running.
            // For disk 2 the first prompt follows "disk 1", so the old disk stays; the repeat
            // finds its own text before it and inserts the next. The size check keeps the index
            // from running below zero.
            if (!first && (!leaveOnce || (prompts_.size() >= 2 && prompts_[prompts_.size() - 2] == text)))
                volumes_.InsertNextDisk(drive_);
            d.done(1);
        });
    }

    platform::FakeVolumeService volumes_;
    platform::VolumeService* previousVolumes_ = nullptr;
    std::string drive_;
    // Texts in the order asked; ScriptDisks also reads them back to recognise a repeated prompt,
    // so they must be cleared before a new script.
    std::vector<std::string> prompts_;
};

TEST_F(VendorDiskTest, SameDiskLeftInTheDriveIsAskedAgain) {
    form_->ArchiveFileName = drive_ + "/set.zip";
    ScriptDisks(true);
    ASSERT_EQ(Zip({src_ / "big.bin", src_ / "readme.txt"}, false, true), 0);
    // MountedDisk counts from 0, so the last disk's index plus one is the number of disks used.
    const int disks = volumes_.MountedDisk(drive_) + 1;
    ASSERT_GE(disks, 2);
    // Labels count from 1: index 1 carries "PKBACK# 002". The fixed "00" is enough because there
    // are only six disks.
    for (int i = 0; i < disks; ++i) EXPECT_EQ(volumes_.DiskAt(i).label, "PKBACK# 00" + std::to_string(i + 1));
    // Each new disk was asked for twice: once with the old one still in.
    ASSERT_EQ(prompts_.size(), size_t(1 + 2 * (disks - 1)));
    EXPECT_EQ(prompts_[0], T(86) + "1" + T(87));
    EXPECT_EQ(prompts_[1], T(86) + "2" + T(87));
    EXPECT_EQ(prompts_[2], prompts_[1]);

    // A refused prompt stops the run.
    ASSERT_TRUE(volumes_.Mount(drive_, 0));
    // The parts of the first set are deleted from all disks, so the refused run starts from empty
    // ones.
    for (int i = 0; i < 6; ++i) fs::remove_all(dir_ / ("disk" + std::to_string(i)) / "set.zip");
    SetModalScript([](QDialog& d) { d.done(2); });
    EXPECT_EQ(Zip({src_ / "big.bin"}, false, true), 517);
}

// Calls the insert-disk handler directly with a hand-made event instead of running a spanned zip,
// so that each mix of cleaning, drive type and test mode can be set up exactly.
TEST_F(VendorDiskTest, ScriptRunCleansOnlyARemovableDiskAndOnlyWhenAsked) {
    apptest::FakeFrmExecuta run;
    apptest::FakeFrmScripts scripts;
    FrmExecuta = &run;
    FrmScripts = &scripts;
    form_->Quarvo1->Tag = ocScriptRun;
    run.ArquivoZipEdit->setText(QString::fromStdString(drive_ + "/set.zip"));
    run.StatusLabel->setText("status");
    form_->ArchiveFileName = drive_ + "/set.zip";
    struct Case {
        bool clean;
        platform::DriveType type;
        bool testing;
        bool junkStays;
        bool targetStays;
        size_t prompts;
    };
    // The stray file goes only when cleaning is on, the disk is removable and the run is not a
    // test. The old set.zip is deleted in all three real runs, cleaning or not, as the new part
    // takes its place.
    const Case cases[] = {
        {true, platform::DriveType::Removable, false, false, false, 1},
        {false, platform::DriveType::Removable, false, true, false, 1},
        {true, platform::DriveType::Fixed, false, true, false, 1},
        // A test run: asked once, the same disk taken, nothing deleted.
        {true, platform::DriveType::Removable, true, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.clean) + " " + std::to_string(int(c.type)) + " " + std::to_string(c.testing));
        for (int i = 0; i < 2; ++i) {
            volumes_.DiskAt(i).type = c.type;
            fs::remove_all(volumes_.DiskAt(i).folder);
            fs::create_directories(volumes_.DiskAt(i).folder);
        }
        // The old target and a stray file on the second disk, the first
        // disk's part with another time in the drive.
        WriteFile(fs::path(volumes_.DiskAt(1).folder) / "set.zip", "old part");
        WriteFile(fs::path(volumes_.DiskAt(1).folder) / "junk.txt", "junk");
        WriteFile(fs::path(volumes_.DiskAt(0).folder) / "set.zip", "first part");
        // The times are set an hour apart so that the old part on the second disk differs from the
        // part on the first by its time too.
        fs::last_write_time(fs::path(volumes_.DiskAt(1).folder) / "set.zip",
                            fs::last_write_time(fs::path(volumes_.DiskAt(0).folder) / "set.zip") - std::chrono::hours(1));
        // The previous case may have left the second disk in the drive.
        ASSERT_TRUE(volumes_.Mount(drive_, 0));
        scripts.LimpaDiscosChk->setChecked(c.clean);
        run.Testing = c.testing;
        // Zeroed so that a positive value afterwards must come from this call; a test run has to
        // leave it at 0.
        run.DiskCapacityKB = 0;
        prompts_.clear();
        SetModalScript([this, &c](QDialog& d) {
            prompts_.push_back(static_cast<TFrmNovoDisco&>(d).MensagemLb->text().toStdString());
            if (!c.testing) volumes_.InsertNextDisk(drive_);
            d.done(1);
        });
        TXzInsertDisk ask;
        ask.Handle = h_;
        // Disk numbers in the event count from 1, so disk 2 is DiskAt(1).
        ask.DiskNumber = 2;
        form_->XceedInsertDisk(ask);
        EXPECT_EQ(ask.Reply, 1);
        EXPECT_EQ(prompts_.size(), c.prompts);
        // A test run leaves the first disk in, so that is the one to inspect.
        const fs::path in = fs::path(volumes_.DiskAt(c.testing ? 0 : 1).folder);
        // The first disk never held junk.txt, so in the test row the file is expected to be absent
        // although junkStays is true.
        EXPECT_EQ(fs::exists(in / "junk.txt"), c.junkStays && !c.testing);
        EXPECT_EQ(fs::exists(in / "set.zip"), c.targetStays);
        EXPECT_EQ(run.StatusLabel->text(), "status");
        EXPECT_EQ(run.DiskCapacityKB > 0, !c.testing);
        EXPECT_FALSE(run.Cancelled);
    }
    // Refused: the run is cancelled and the reply says stop.
    SetModalScript([](QDialog& d) { d.done(2); });
    TXzInsertDisk ask;
    ask.Handle = h_;
    ask.DiskNumber = 0;
    form_->XceedInsertDisk(ask);
    // Reply 1 lets the run go on and 0 stops it.
    EXPECT_EQ(ask.Reply, 0);
    EXPECT_TRUE(run.Cancelled);
    form_->Quarvo1->Tag = ocInteractive;
}

// ---- Script runs and the wizard -------------------------------------------------------------------

TEST_F(VendorBindingTest, ScriptRunGetsTotalsWarningsAndProgress) {
    REQUIRE_PEER("zip");
    apptest::FakeFrmExecuta run;
    FrmExecuta = &run;
    form_->Quarvo1->Tag = ocScriptRun;
    form_->ArchiveFileName = (dir_ / "run.zip").string();

    // A preview counts the files.
    rtl::TStringList files;
    files.Add((src_ / "readme.txt").string());
    files.Add((src_ / "docs/a.txt").string());
    form_->ApplyConfigDefaultsXceed(h_, form_->ArchiveFileName);
    SetXceedFileList(h_, &files, true);
    ASSERT_EQ(XzPreviewFiles(h_, 1), 0);
    EXPECT_EQ(run.FileCount, 2);
    // Sizes are counted in whole KB: 29 + 19 = 48.
    EXPECT_EQ(run.TotalSize, 30000 / 1024 + 20000 / 1024);
    EXPECT_EQ(run.ProcessedFiles.Count(), 2);

    // A zip: status, file box, bar and the totals of the finished archive.
    ASSERT_EQ(Zip({src_ / "readme.txt", src_ / "docs/a.txt"}), 0);
    EXPECT_EQ(run.StatusLabel->text().toStdString(), T(53));
    EXPECT_NE(run.ArquivoEdit->text().toStdString().find("a.txt"), std::string::npos);
    EXPECT_EQ(run.ProgressScript->value(), 100);
    // The totals of the finished archive replace the preview's.
    EXPECT_LE(run.TotalSize, (30000 + 20000) / 1024);
    EXPECT_GT(run.TotalSize, 0);
    EXPECT_EQ(run.PackedSize, int64_t(fs::file_size(form_->ArchiveFileName) / 1024));

    // The same names again: kept without a question (status 14), which is
    // no warning.
    WriteFile(src_ / "readme.txt", testsupport::WordText(31000, 4));
    Zip({src_ / "readme.txt"});
    EXPECT_EQ(run.WarningCount, 0);

    // A damaged entry: a warning with the name and the result text.
    const fs::path bad = PeerZip("bad.zip", {"-0"});
    std::string bytes = ReadFile(bad);
    const size_t at = bytes.find(ReadFile(src_ / "docs/a.txt").substr(5000, 40));
    ASSERT_NE(at, std::string::npos);
    // Changes one byte of file data and leaves the zip headers intact, so the entry is still found
    // and read but fails its checksum.
    bytes[at] = char(bytes[at] ^ 0x55);
    WriteFile(bad, bytes);
    form_->ArchiveFileName = bad.string();
    Unzip(dir_ / "out");
    // Asserted before Warnings[0] is read. Text 90 is the one XceedResultText gives for code 107.
    ASSERT_EQ(run.WarningCount, 1);
    EXPECT_NE(run.Warnings[0].find("  -  " + T(90)), std::string::npos) << run.Warnings[0];
    form_->Quarvo1->Tag = ocInteractive;
}

TEST_F(VendorBindingTest, WizardBuildStoresNamesRelativeToItsExtractionFolder) {
    REQUIRE_PEER("python3");
    apptest::FakeFormSFX wizard;
    FormSFX = &wizard;
    const fs::path extracted = dir_ / "SZ1234";
    fs::create_directories(extracted / "docs");
    WriteFile(extracted / "docs/a.txt", "from the archive");
    WriteFile(extracted / "b.txt", "also");
    // The folder carries a trailing slash, so cutting it off a full path leaves a relative name
    // such as docs/a.txt.
    wizard.ExtractFolder = extracted.string() + "/";
    form_->Quarvo1->Tag = ocSfxBuild;
    form_->ArchiveFileName = (dir_ / "wizard.zip").string();
    // Python's zipfile serves as an independent reader, and sorting makes the result independent
    // of the order in the archive.
    auto names = [](const fs::path& zip) {
        auto r = testsupport::Run({"python3", "-c",
                                   "import zipfile,sys\nfor n in sorted(zipfile.ZipFile(sys.argv[1]).namelist()): print(n)",
                                   zip.string()});
        return r.output;
    };
    // The names as the library offers them, outside a build and inside one.
    auto build = [&](bool active, const std::string& zipName) {
        // Apart from the archive name, this flag is all that differs between the two builds. The
        // tag is ocSfxBuild in both, so the flag, not the tag, decides whether SZ1234/docs/a.txt
        // becomes docs/a.txt.
        form_->SfxBuildActive = active;
        form_->ArchiveFileName = (dir_ / zipName).string();
        rtl::TStringList list, none;
        list.Add((extracted / "*").string());
        form_->ApplyConfigDefaultsXceed(h_, form_->ArchiveFileName);
        return form_->XceedZipOrRemove(h_, list, none, true, true, false, false, 2, "");
    };
    // Outside a build the scanned folder's own name leads every name.
    ASSERT_EQ(build(false, "plain.zip"), 0);
    EXPECT_EQ(names(dir_ / "plain.zip"), "SZ1234/b.txt\nSZ1234/docs/a.txt\n");
    ASSERT_EQ(build(true, "wizard.zip"), 0);
    EXPECT_EQ(names(dir_ / "wizard.zip"), "b.txt\ndocs/a.txt\n");
    EXPECT_EQ(wizard.ProgressBar1->value(), 100);
    form_->SfxBuildActive = false;
    form_->Quarvo1->Tag = ocInteractive;
}

// ---- E-mail -----------------------------------------------------------------------------------------

TEST_F(VendorBindingTest, EmailGoesToTheMailHelperOrTheConfiguredProgram) {
    // A fake xdg-email first on PATH writes its arguments, one per line.
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    const fs::path record = dir_ / "argv.txt";
    // Written to a .part file and then renamed, because waitFor looks only for existence and could
    // otherwise read a half-written record.
    WriteFile(bin / "xdg-email", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                     record.string() + ".part\"\nmv \"" + record.string() + ".part\" \"" +
                                     record.string() + "\"\n");
    fs::permissions(bin / "xdg-email", fs::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The old PATH is kept behind the fake's folder, since the script itself needs mv. The change
    // affects the whole process and is undone once the helper has answered.
    setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    // The mail program runs as a process of its own, so its record may appear after the call
    // returns; this waits up to 600 × 50 ms, or 30 seconds.
    auto waitFor = [](const fs::path& p) {
        for (int i = 0; i < 600 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return fs::exists(p);
    };
    // With one argument per line in the record, a path split at its blanks would show up as
    // several lines.
    const std::string path = (dir_ / "a file with blanks.zip").string();
    form_->EmailProgram = "";
    form_->SendArchiveByEmail(path);
    ASSERT_TRUE(waitFor(record));
    EXPECT_EQ(ReadFile(record), "--attach\n" + path + "\n");
    setenv("PATH", oldPath.c_str(), 1);

    // A configured program gets the path as its one argument.
    const fs::path program = bin / "mailer";
    const fs::path record2 = dir_ / "argv2.txt";
    WriteFile(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record2.string() +
                           ".part\"\nmv \"" + record2.string() + ".part\" \"" + record2.string() + "\"\n");
    fs::permissions(program, fs::perms::owner_all);
    form_->EmailProgram = program.string();
    form_->SendArchiveByEmail(path);
    ASSERT_TRUE(waitFor(record2));
    EXPECT_EQ(ReadFile(record2), path + "\n");
    EXPECT_TRUE(prompter_.asked().empty());

    // A missing one: 626, then the settings on the program locations page.
    form_->EmailProgram = (dir_ / "no-such-mailer").string();
    // Stays false if the settings dialog never opens, so the final check covers that case as well.
    bool onPage = false;
    SetModalScript([&](QDialog& d) {
        auto* config = dynamic_cast<TFormConfig*>(&d);
        ASSERT_NE(config, nullptr);
        onPage = config->PageControl1->currentWidget() == config->LocalProgramasTb;
        d.done(2);
    });
    form_->SendArchiveByEmail(path);
    ASSERT_EQ(prompter_.asked().size(), 1u);
    EXPECT_EQ(prompter_.asked()[0].text, T(626));
    EXPECT_TRUE(onPage);
}

}  // namespace
