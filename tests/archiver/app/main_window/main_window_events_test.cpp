// The engine event handlers of the main window, driven by real extractions
// and adds of zip and jar archives made at test time (the components run the
// way the window's operations run them), with the scripted prompter, scripted
// modal forms and the fakes of the automation windows. python3's zipfile and
// Info-ZIP zip are the oracles and the makers of the archives.
#include "archiver/app/main_window/main_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <map>
#include <sstream>

#include "archiver/app/automation_seams.h"
#include "archiver/app/language_texts.h"
#include "ui/message_box.h"
#include "archiver/app/prompts/disk_prompt.h"
#include "archiver/app/prompts/last_actions.h"
#include "archiver/app/prompts/overwrite_prompt.h"
#include "archiver/app/prompts/part_prompt.h"
#include "archiver/app/dialogs/password_prompt.h"
#include "archiver/app/prompts/progress_window.h"
#include "archiver/app/prompts/running_operation.h"
#include "ui/run_modal.h"
#include "archiver/app/text_routines.h"
#include "archiver/app/watcher/espiao.h"
#include "archiver/formats/gzip/gzip_writer.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/zip/unzip.h"
#include "archiver/formats/zip/zip_writer.h"
#include "platform/hooks.h"
#include "platform/volumes.h"
#include "tests/support/app/automation_fakes.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
using testsupport::TempDir;
namespace fs = std::filesystem;

// What python3's zipfile says of each entry: name -> (size, packed).
std::map<std::string, std::pair<int64_t, int64_t>> PythonSizes(const fs::path& zip) {
    // The script prints the fields of each entry separated by tabs, so a name with blanks in it
    // stays whole when the line is split below.
    auto r = testsupport::Run({"python3", "-c",
                               "import zipfile,sys\n"
                               "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                               "  print('%s\\t%d\\t%d' % (i.filename, i.file_size, i.compress_size))\n",
                               zip.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::map<std::string, std::pair<int64_t, int64_t>> out;
    std::stringstream ss(r.output);
    for (std::string line; std::getline(ss, line);) {
        std::stringstream ls(line);
        std::string name, size, packed;
        std::getline(ls, name, '\t');
        std::getline(ls, size, '\t');
        std::getline(ls, packed, '\t');
        // A line without a third field is passed over, because stoll throws on an empty string. A
        // name that occurs twice in the archive keeps the figures of its last entry.
        if (!packed.empty()) out[name] = {std::stoll(size), std::stoll(packed)};
    }
    return out;
}

std::string PythonRead(const fs::path& zip, const std::string& name) {
    // The script writes to sys.stdout.buffer so the content arrives as raw bytes, without text
    // encoding, and can be compared byte for byte with a source. A name missing from the archive
    // raises in python, which shows here as a nonzero exit code.
    auto r = testsupport::Run({"python3", "-c",
                               "import zipfile,sys\n"
                               "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))\n",
                               zip.string(), name});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// Expected log line: text, blank, name, dots to `width`, result.
std::string Line(int textId, const std::string& name, const std::string& result, size_t width = 50) {
    // The length is compared before subtracting because size_t would wrap round for a longer name.
    // With the default width of 50, "a.txt" gets 45 dots, while a name of 50 characters or more
    // gets none and is not cut.
    const std::string dots = name.size() < width ? std::string(width - name.size(), '.') : "";
    return LanguageText(textId) + " " + name + dots + result;
}

// Engine codes become text ids by taking off 20000, so 25235 uses text 5235. With no extended text
// the blanks on both sides of it remain, which leaves three in a row between the prefix and the
// message.
std::string ErrorResult(int code, const std::string& extended = "") {
    return "   " + LanguageText(txtErrorPrefix) + "  " + extended + " " + LanguageText(code - 20000) + "  ";
}

// Fixture that runs the window's own engine components, so their events reach the window's real
// handlers. Tests queue message box answers in `prompter`, script modal forms through
// SetModalScript, and choose the context the handlers act in through Quarvo1->Tag. Extract and Add
// wrap a run in the global pointer to the running component, and Log and Asked then read what the
// handlers left behind.
class EventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scripted prompter goes in before the window is built, so a question raised during
        // construction would already reach it.
        previousPrompter_ = platform::SetPrompter(&prompter);
        form = std::make_unique<TFormPrincipal>();
        form->Quarvo1->Tag = ocInteractive;
        // From this value the first name collision brings up the question. An answer that holds
        // for the whole run stays in OverwriteMode, so tests put 7 back before each run that has
        // to ask again.
        form->OverwriteMode = 7;
    }
    void TearDown() override {
        // The script and the window pointers may refer to locals of the test body, which are gone
        // by now, also when an ASSERT ended the test early. They are cleared before the form is
        // destroyed, and the earlier prompter comes back last so that the form's destruction still
        // runs with the scripted one.
        ShowProgressWindow(false, false);
        SetModalScript({});
        FrmExecuta = nullptr;
        FrmScripts = nullptr;
        FormSFX = nullptr;
        CurrentExtractor = nullptr;
        CurrentCompressor = nullptr;
        form.reset();
        platform::SetPrompter(previousPrompter_);
    }

    std::vector<std::string> Log() const {
        std::vector<std::string> out;
        const QString text = form->FrmUltimasAcoes->UltimasAcoesMemo->toPlainText();
        // Splitting an empty text gives one empty string, which would look like a blank log line,
        // so an empty memo returns an empty list instead.
        if (text.isEmpty()) return out;
        for (const QString& l : text.split('\n')) out.push_back(l.toStdString());
        return out;
    }
    // How many questions carried text `id`.
    int Asked(int id) const {
        // The whole text must match, so a question put together from several texts or holding a
        // file name is not counted here.
        int n = 0;
        for (const auto& a : prompter.asked())
            if (a.text == LanguageText(id)) ++n;
        return n;
    }

    // An extraction as the window's extract operation runs it.
    int Extract(TUnZip* reader, const fs::path& archive, const fs::path& dest) {
        // The component is reused between runs of a test, so its file list is cleared and filled
        // with one mask that takes all entries. CurrentExtractor is set just for the run: while it
        // is set the error handler words its lines as an extraction (text 480), otherwise as an
        // add (text 353). The result is the engine's own count.
        reader->SetArchiveFile(archive.string());
        reader->SetExtractDir(dest.string());
        reader->FileSpec.Clear();
        reader->FileSpec.Add("*");
        CurrentExtractor = reader;
        const int n = reader->Extract();
        CurrentExtractor = nullptr;
        return n;
    }
    // An add of single files (names stored without folders).
    int Add(TZipBase* writer, const fs::path& archive, const std::vector<fs::path>& files) {
        // Mirror of Extract for the writers, with CurrentCompressor set during the run. The two KB
        // totals are zeroed first because the handlers add to them entry by entry, and a second
        // add on the same form would otherwise start from the first one's sums.
        writer->SetArchiveFile(archive.string());
        writer->FileSpec.Clear();
        for (const fs::path& f : files) writer->FileSpec.Add(f.string());
        writer->StoredDirNames = TStoredDirNames::sdNone;
        writer->Switch = TSwitch::swAdd;
        form->AddPackedKB = 0;
        form->AddUnpackedKB = 0;
        CurrentCompressor = writer;
        const int n = writer->Compress();
        CurrentCompressor = nullptr;
        return n;
    }

    platform::ScriptedPrompter prompter;
    std::unique_ptr<TFormPrincipal> form;
    TempDir tmp;

private:
    platform::Prompter* previousPrompter_ = nullptr;
};

// Three files of sizes that give whole KB figures of their own.
std::vector<fs::path> MakeSources(const fs::path& folder, uint32_t seed = 1) {
    fs::create_directories(folder);
    std::vector<fs::path> out;
    // Divided by 1024 and cut to whole KB these give 4, 68 and 146. Each has a remainder, so
    // rounding up or adding before dividing would give other figures.
    const size_t sizes[] = {5000, 70000, 150001};
    const char* names[] = {"a.txt", "b.bin", "c.txt"};
    for (int k = 0; k < 3; ++k) {
        const fs::path p = folder / names[k];
        // The middle file is random data that hardly packs, the other two are text that does. Each
        // has its own seed, so contents differ between the files but are the same on each run of
        // the test.
        testsupport::WriteFile(p, k == 1 ? testsupport::RandomBytes(sizes[k], seed + k)
                                         : testsupport::WordText(sizes[k], seed + k));
        out.push_back(p);
    }
    return out;
}

// ---- The log of an extraction ----------------------------------------------------------------

TEST_F(EventsTest, ExtractionLogsOkLinesAndAsksNothingWhenAllWent) {
    REQUIRE_PEER("zip");
    const auto sources = MakeSources(tmp / "src");
    const fs::path zip = tmp / "plain.zip";
    // The -j option drops the folders, so the entries are named a.txt and c.txt and land directly
    // in the destination.
    ASSERT_EQ(testsupport::Run({"zip", "-j", "-q", zip.string(), sources[0].string(), sources[2].string()}).exitCode, 0);
    for (int context : {int(ocInteractive), int(ocCommandLine)}) {
        SCOPED_TRACE(context);
        form->Quarvo1->Tag = context;
        // Each context gets its own folder. With a shared one the second extraction would find the
        // first one's files and ask about overwriting them.
        const fs::path dest = tmp / ("out" + std::to_string(context));
        fs::create_directories(dest);
        EXPECT_EQ(Extract(form->UnZip1, zip, dest), 2);
        // The log starts with a heading that names the archive and the destination, then a blank
        // line, then one line for each entry with its full destination path. The test does not
        // clear the log between rounds, so the exact comparison also shows that an extraction
        // starts it afresh.
        const std::vector<std::string> expected = {
            LanguageText(49) + zip.string() + LanguageText(752) + dest.string() + "/", "",
            Line(480, (dest / "a.txt").string(), "   OK"), Line(480, (dest / "c.txt").string(), "   OK")};
        EXPECT_EQ(Log(), expected);
        EXPECT_FALSE(form->ErrorsLogged);
        EXPECT_EQ(Asked(751), 0);
    }
}

TEST_F(EventsTest, ExtractionOfAnEntryWithoutPasswordLogsAnErrorAndOffersTheLog) {
    REQUIRE_PEER("zip");
    const auto sources = MakeSources(tmp / "src");
    const fs::path zip = tmp / "locked.zip";
    ASSERT_EQ(testsupport::Run({"zip", "-j", "-q", zip.string(), sources[0].string()}).exitCode, 0);
    // This second call adds to the archive made above, which leaves a.txt plain and c.txt
    // encrypted in the same file.
    ASSERT_EQ(testsupport::Run({"zip", "-j", "-q", "-P", "secret", zip.string(), sources[2].string()}).exitCode, 0);
    const fs::path dest = tmp / "out";
    fs::create_directories(dest);
    // Nobody types a password (the prompt's headless answer is Skip); the
    // log question is answered No so the log stays to be read.
    prompter.Push(platform::PromptAnswer::No);
    Extract(form->UnZip1, zip, dest);
    const std::vector<std::string> log = Log();
    // Heading, blank line and one line for each of the two entries: the entry that fails must not
    // produce a second line.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2], Line(480, (dest / "a.txt").string(), "   OK"));
    // One line for the entry, the engine's own words for it.
    const std::string head = Line(480, (dest / "c.txt").string(), "   " + LanguageText(txtErrorPrefix) + "  ");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The extended text that follows the prefix is left open, and the message itself is looked for
    // separately.
    EXPECT_EQ(log[3].rfind(head, 0), 0u) << log[3];
    EXPECT_NE(log[3].find(LanguageText(6517) + "  "), std::string::npos) << log[3];
    EXPECT_TRUE(form->ErrorsLogged);
    EXPECT_EQ(Asked(751), 1);
    // The queued No must have been used up by the question about the log.
    EXPECT_EQ(prompter.pending(), 0u);
}

TEST_F(EventsTest, ExtractionOfADamagedEntryIsNeverLoggedAsDone) {
    REQUIRE_PEER("zip");
    const fs::path src = tmp / "src";
    fs::create_directories(src);
    testsupport::WriteFile(src / "d.txt", "MARKER-" + std::string(3000, 'q'));
    const fs::path zip = tmp / "damaged.zip";
    // Stored without compression (-0), the content stands in the archive as plain bytes, so the
    // marker can be found by a simple search.
    ASSERT_EQ(testsupport::Run({"zip", "-0", "-j", "-q", zip.string(), (src / "d.txt").string()}).exitCode, 0);
    std::string bytes = testsupport::ReadFile(zip);
    const size_t at = bytes.find("MARKER-");
    ASSERT_NE(at, std::string::npos);
    // The marker takes 7 bytes, so offset 100 lies within the run of q. One byte changes and no
    // size does, which leaves the entry readable in structure but with a checksum that no longer
    // fits.
    bytes[at + 100] = 'Z';
    testsupport::WriteFile(zip, bytes);
    const fs::path dest = tmp / "out";
    fs::create_directories(dest);
    prompter.Push(platform::PromptAnswer::No);
    Extract(form->UnZip1, zip, dest);
    const std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), 3u);
    // The first two lines are the heading and the blank. From there on no line may claim success,
    // however many lines the engine's errors produce.
    for (size_t k = 2; k < log.size(); ++k) EXPECT_EQ(log[k].find("   OK"), std::string::npos) << log[k];
    EXPECT_TRUE(form->ErrorsLogged);
    EXPECT_EQ(Asked(751), 1);
}

// ---- Errors by code and context -----------------------------------------------------------------

TEST_F(EventsTest, ErrorCodesAreLoggedFlaggedOrIgnoredByTheirRange) {
    form->ArchiveFileName = (tmp / "the.zip").string();
    const std::string other = (tmp / "other.txt").string();
    // `logged` means a line appears in the log, `flagged` that ErrorsLogged is set. The two are
    // separate: a code can raise the flag without leaving a line.
    struct Case {
        std::string file;
        int code;
        bool logged;
        bool flagged;
    };
    // The codes sit on the edges of the ranges: 25100 and 25450 are logged while their neighbours
    // 25099 and 25451 are not. 25192 and 25268 lie between those edges and still leave neither
    // line nor flag. 25235 appears twice because its outcome depends on whether the file is the
    // open archive.
    const Case cases[] = {
        {form->ArchiveFileName, 25235, false, true},  // the archive itself
        {other, 25235, true, true},
        {other, 25192, false, false},
        {other, 25268, false, false},  // outside script runs
        {other, 25100, true, true},
        {other, 25450, true, true},
        {other, 26899, true, true},
        {other, 25099, false, true},  // outside the ranges: flagged only
        {other, 25451, false, true},
        {other, 26000, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The log and the flag keep what earlier calls left in them, so both are reset or one case
        // would show up in the next.
        form->FrmUltimasAcoes->UltimasAcoesMemo->clear();
        form->ErrorsLogged = false;
        form->Quarvo1Error(form->Zip1, c.file, "x", "0", c.code);
        EXPECT_EQ(form->ErrorsLogged, c.flagged);
        if (c.logged) {
            // No extractor is running, so the line carries the add's text 353. The "x" passed as
            // the extended text must appear between the prefix and the message.
            EXPECT_EQ(Log(), std::vector<std::string>{Line(353, c.file, ErrorResult(c.code, "x"))});
        } else {
            EXPECT_TRUE(Log().empty());
        }
    }
    // While an extractor runs, the line names the extraction.
    CurrentExtractor = form->UnZip1;
    form->FrmUltimasAcoes->UltimasAcoesMemo->clear();
    form->Quarvo1Error(form->UnZip1, other, "", "0", 25151);
    EXPECT_EQ(Log(), std::vector<std::string>{Line(480, other, ErrorResult(25151))});
}

TEST_F(EventsTest, ScriptRunCountsEngineErrorsAsWarnings) {
    // The fake stands in for the script runner's window. It lives on this function's stack, and
    // TearDown clears the global pointer to it.
    apptest::FakeFrmExecuta run;
    FrmExecuta = &run;
    form->Quarvo1->Tag = ocScriptRun;
    struct Case {
        int code;
        bool update;
        int64_t incremental;
        bool cancelled;
        bool counted;
    };
    // Code 25268 counts as a warning unless existing files are being updated or the incremental
    // mode is 2; mode 1 still counts it. Code 25192 is not counted, and a run already cancelled
    // takes no further warning even for 25151, which the window's log would otherwise get as an
    // error.
    const Case cases[] = {
        {25235, false, 0, false, true}, {25268, false, 0, false, true}, {25268, true, 0, false, false},
        {25268, false, 2, false, false}, {25268, false, 1, false, true}, {25192, false, 0, false, false},
        {25151, false, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Warnings, counter and result code are kept by the runner between calls, so each case
        // starts from an empty set.
        run.Warnings.Clear();
        run.WarningCount = 0;
        run.ResultCode = 0;
        run.UpdateExisting = c.update;
        run.IncrementalMode = c.incremental;
        run.Cancelled = c.cancelled;
        form->Quarvo1Error(form->Zip1, "/Some/File.TXT", "", "0", c.code);
        EXPECT_EQ(run.WarningCount, c.counted ? 1 : 0);
        EXPECT_EQ(run.ResultCode, c.counted ? 1055 : 0);
        if (c.counted) {
            // The wording is that of ErrorResult without its leading blanks, followed by the file
            // name in lower case: "/Some/File.TXT" ends as "/some/file.txt". Code 25268 gets text
            // 691 between the two.
            std::string text = LanguageText(txtErrorPrefix) + "   " + LanguageText(c.code - 20000) + "  ";
            if (c.code == 25268) text += LanguageText(691) + "  ";
            EXPECT_EQ(run.Warnings[0], text + "/some/file.txt");
        }
        // In a script run the messages belong to the runner, so the window's log stays empty for
        // the counted codes as well as the ignored ones.
        EXPECT_TRUE(Log().empty());
    }
}

TEST_F(EventsTest, ScriptRunAddOfNothingIsAWarningUnlessUpdatingExisting) {
    apptest::FakeFrmExecuta run;
    FrmExecuta = &run;
    form->Quarvo1->Tag = ocScriptRun;
    fs::create_directories(tmp / "empty");
    for (bool update : {false, true}) {
        SCOPED_TRACE(update);
        run.Warnings.Clear();
        run.WarningCount = 0;
        run.ResultCode = 0;
        run.UpdateExisting = update;
        // The mask matches nothing in the empty folder, so the engine has no file to add. The flag
        // is turned into 0 or 1 for the name, which gives none0.zip and none1.zip.
        Add(form->Zip1, tmp / ("none" + std::to_string(update) + ".zip"), {tmp / "empty" / "*.nothing"});
        EXPECT_EQ(run.ResultCode, update ? 0 : 1055);
        EXPECT_EQ(run.WarningCount, update ? 0 : 1);
    }
    EXPECT_EQ(Asked(751), 0);
}

TEST_F(EventsTest, LogLinesPadNamesWithDots) {
    struct Case {
        size_t length;
        size_t dots;
    };
    // The cases meet at the width of 50: a name of 49 gets one dot, one of 50 none, and one of 70
    // is written in full.
    for (Case c : {Case{10, 40}, Case{49, 1}, Case{50, 0}, Case{70, 0}}) {
        form->FrmUltimasAcoes->UltimasAcoesMemo->clear();
        const std::string name(c.length, 'n');
        form->UnZip1End(form->UnZip1, name, true);
        EXPECT_EQ(Log(), std::vector<std::string>{LanguageText(480) + " " + name + std::string(c.dots, '.') + "   OK"});
    }
}

// ---- The log and totals of an add --------------------------------------------------------------

TEST_F(EventsTest, AddLogsEachEntryRecordsItAndTotalsItsKilobytes) {
    REQUIRE_PEER("python3");
    const auto sources = MakeSources(tmp / "src");
    for (bool jar : {false, true}) {
        SCOPED_TRACE(jar);
        // Both arms are cast to the common base because a conditional expression cannot find it by
        // itself from two unrelated pointer types.
        TZipBase* writer = jar ? static_cast<TZipBase*>(form->Jar1) : static_cast<TZipBase*>(form->Zip1);
        const fs::path archive = tmp / (jar ? "new.jar" : "new.zip");
        EXPECT_EQ(Add(writer, archive, sources), 3);
        // The writer picks the order of the entries.
        std::vector<std::string> log = Log();
        ASSERT_EQ(log.size(), 5u);
        EXPECT_EQ(log[0], LanguageText(76) + archive.string());
        EXPECT_EQ(log[1], "");
        // Only the entry lines are sorted; the heading and the blank line before them have been
        // checked in place.
        std::sort(log.begin() + 2, log.end());
        EXPECT_EQ(log[2], Line(353, "a.txt", "   OK"));
        EXPECT_EQ(log[3], Line(353, "b.bin", "   OK"));
        EXPECT_EQ(log[4], Line(353, "c.txt", "   OK"));
        ASSERT_TRUE(form->AddedFilesTable);
        // The jar round must show 3 as well and not 6, so the table is expected to start anew with
        // each add.
        ASSERT_EQ(form->AddedFilesTable->RecordCount(), 3);
        std::vector<std::string> rows;
        for (const auto& r : form->AddedFilesTable->Rows) {
            rows.push_back(r.Arquivo);
            struct stat st {};
            ASSERT_EQ(stat(r.Arquivo.c_str(), &st), 0);
            // The table holds the modification time as a packed DOS value in local time, so the
            // time from stat is converted the same way before comparing.
            EXPECT_EQ(uint32_t(r.Data), rtl::DateTimeToDos(rtl::UnixToLocalDateTime(st.st_mtime)));
        }
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, (std::vector<std::string>{sources[0].string(), sources[1].string(), sources[2].string()}));
        int64_t packedKB = 0, unpackedKB = 0;
        for (const auto& [name, sizes] : PythonSizes(archive)) {
            // Each entry is cut to whole KB before it is added, as the window's totals are. The
            // three sizes give 4 + 68 + 146 = 218, whereas their sum of 225001 bytes divided once
            // would give 219.
            unpackedKB += sizes.first / 1024;
            packedKB += sizes.second / 1024;
        }
        EXPECT_EQ(form->AddUnpackedKB, unpackedKB);
        EXPECT_EQ(form->AddPackedKB, packedKB);
        // The literal sum ties the figure to the known source sizes, so the window and python
        // cannot agree on a wrong one.
        EXPECT_EQ(unpackedKB, 4 + 68 + 146);
        EXPECT_EQ(Asked(751), 0);
    }
}

TEST_F(EventsTest, ProgressWindowShowsTheAddsTotalsAndAnExtractionClosesIt) {
    const auto sources = MakeSources(tmp / "src");
    // A known starting figure makes the free space label predictable.
    form->FreeSpaceKB = 100000;
    EXPECT_EQ(Add(form->Zip1, tmp / "p.zip", sources), 3);
    ASSERT_TRUE(FrmProgress);
    // Labels are built with the user's separators, so the expected text uses them too and the test
    // does not depend on the machine's number format.
    const auto kb = [](int64_t v) { return FormatFloatPattern("#,###,##0", double(v), UserSeparators()) + " Kb"; };
    EXPECT_EQ(FrmProgress->TArqLbl->text().toStdString(), kb(form->AddUnpackedKB));
    // The label is expected to show the starting space less the packed total plus 5. With 200 KB
    // packed that is 99805, grouped by the user's separators.
    EXPECT_EQ(FrmProgress->TUnidadeLbl->text().toStdString(), kb(100000 - form->AddPackedKB + 5));
    // Just the start of this label is compared; what follows the comma is left open.
    EXPECT_EQ(FrmProgress->TBackupLbl->text().toStdString().rfind(kb(form->AddPackedKB) + ",  ", 0), 0u);
    const std::string total = FrmProgress->TTotalLbl->text().toStdString();
    EXPECT_NE(total.find(" " + LanguageText(684) + " 3"), std::string::npos) << total;
    EXPECT_EQ(FrmProgress->windowTitle().toStdString(), LanguageText(52) + (tmp / "p.zip").string());
    // An interactive extraction shows its own window and closes it; a
    // command-line one shows none.
    ShowProgressWindow(false, false);
    for (int context : {int(ocInteractive), int(ocCommandLine)}) {
        form->Quarvo1->Tag = context;
        const fs::path dest = tmp / ("x" + std::to_string(context));
        fs::create_directories(dest);
        bool shown = false;
        // The wrapper notes whether the window exists and then passes the event on to the real
        // handler. Because it looks before passing on, a window opened by that handler is noticed
        // from the next event onwards.
        form->UnZip1->OnProgress = [&](rtl::TObject* s, rtl::Byte f, rtl::Byte a) {
            shown |= bool(FrmProgress);
            form->UnZip1Progress(s, f, a);
        };
        Extract(form->UnZip1, tmp / "p.zip", dest);
        EXPECT_EQ(shown, context == ocInteractive);
        EXPECT_FALSE(FrmProgress);
    }
}

TEST_F(EventsTest, ScriptRunAddGrowsTheRunnersTotalsAndListsTheFiles) {
    apptest::FakeFrmExecuta run;
    FrmExecuta = &run;
    form->Quarvo1->Tag = ocScriptRun;
    // The capacity is far above the 218 KB of sources, so the add must not be taken for one that
    // filled the disk, which is checked at the end.
    run.DiskCapacityKB = 1000000;
    const auto sources = MakeSources(tmp / "src");
    const fs::path archive = tmp / "run.zip";
    EXPECT_EQ(Add(form->Zip1, archive, sources), 3);
    int64_t packedKB = 0;
    for (const auto& [name, sizes] : PythonSizes(archive)) packedKB += sizes.second / 1024;
    // The runner's totals are cut to whole KB entry by entry, like the window's own.
    EXPECT_EQ(run.TotalSize, 4 + 68 + 146);
    EXPECT_EQ(run.PackedSize, packedKB);
    EXPECT_EQ(run.ProcessedFiles.Count(), 3);
    for (int k = 0; k < 3; ++k) {
        // "mm/dd/yy hh:nn" (or the Portuguese order) and the path.
        const std::string line = run.ProcessedFiles[k];
        // The date takes 8 characters, the blank 1 and the time 5, so the path starts at position
        // 14 and nothing follows it. All three source names are five characters long, which lets
        // the first one's length serve for every line.
        EXPECT_EQ(line.size(), 14 + sources[0].string().size()) << line;
        EXPECT_EQ(line.rfind((tmp / "src").string(), 14), 14u) << line;
    }
    EXPECT_EQ(form->AddedFilesTable->RecordCount(), 3);
    EXPECT_FALSE(form->DiskFullDuringScript);
    // The file table is filled in a script run too, but no lines go to the window's log.
    EXPECT_TRUE(Log().empty());
}

// ---- Overwrite questions of an extraction -----------------------------------------------------------

struct OverwriteCase {
    const char* button;  // the one pressed on the first question
    int questions;       // how many are asked in the run
    bool replaced;       // the existing files got the archive's content
    bool cancelled;
};

TEST_F(EventsTest, ExtractionOverwriteAnswersHoldForTheRun) {
    REQUIRE_PEER("zip");
    const auto sources = MakeSources(tmp / "src");
    const fs::path zip = tmp / "three.zip";
    std::vector<std::string> args = {"zip", "-j", "-q", zip.string()};
    for (const auto& s : sources) args.push_back(s.string());
    ASSERT_EQ(testsupport::Run(args).exitCode, 0);
    // The first two buttons settle all three collisions with one question, one replacing and the
    // other keeping the files. YesBtn answers for a single file, so it is asked three times.
    // BitBtn4 stops the run at the first question with the old files in place.
    const OverwriteCase cases[] = {
        {"SimTodosBtn", 1, true, false}, {"NaoTodosBtn", 1, false, false}, {"YesBtn", 3, true, false},
        {"BitBtn4", 1, false, true},
    };
    for (const OverwriteCase& c : cases) {
        SCOPED_TRACE(c.button);
        const fs::path dest = tmp / (std::string("dest-") + c.button);
        fs::create_directories(dest);
        // Each destination file exists beforehand with the content "old", so a later look at the
        // content tells whether it was replaced.
        for (const auto& s : sources) testsupport::WriteFile(dest / s.filename(), "old");
        form->OverwriteMode = 7;
        int questions = 0;
        std::string title;
        SetModalScript([&](QDialog& d) {
            auto* o = dynamic_cast<TfrmOverwrite*>(&d);
            // An ASSERT in here leaves the lambda and not the test, so a dialog of another kind is
            // recorded as a failure while the run goes on.
            ASSERT_NE(o, nullptr);
            if (questions++ == 0) title = o->TituloLbl->text().toStdString();
            EXPECT_TRUE(o->NovoArquivoEdit->isEnabled());
            QTest::mouseClick(o->findChild<QPushButton*>(c.button), Qt::LeftButton);
        });
        // This answers the offer of the log, which comes only when a run has logged errors. Every
        // round pushes the same No, so an answer left over from a round without that question does
        // no harm.
        prompter.Push(platform::PromptAnswer::No);
        Extract(form->UnZip1, zip, dest);
        SetModalScript({});
        EXPECT_EQ(questions, c.questions);
        EXPECT_EQ(title, LanguageText(88) + "\"a.txt\"");
        const bool replaced = testsupport::ReadFile(dest / "a.txt") != "old";
        EXPECT_EQ(replaced, c.replaced);
        if (c.button != std::string("YesBtn")) {
            EXPECT_EQ(testsupport::ReadFile(dest / "c.txt") != "old", c.replaced);
        }
        if (c.cancelled) {
            bool cancelLine = false;
            // Text 5443 belongs to engine code 25443. It is searched for anywhere in the line
            // because the position depends on the file name and the padding.
            for (const std::string& l : Log()) cancelLine |= l.find(LanguageText(5443)) != std::string::npos;
            EXPECT_TRUE(cancelLine);
        }
    }
}

TEST_F(EventsTest, ExtractionOverwriteUnderANewNameStaysInTheFolder) {
    REQUIRE_PEER("zip");
    const auto sources = MakeSources(tmp / "src");
    const fs::path zip = tmp / "one.zip";
    ASSERT_EQ(testsupport::Run({"zip", "-j", "-q", zip.string(), sources[0].string()}).exitCode, 0);
    const fs::path dest = tmp / "dest";
    fs::create_directories(dest);
    testsupport::WriteFile(dest / "a.txt", "old");
    SetModalScript([&](QDialog& d) {
        auto* o = dynamic_cast<TfrmOverwrite*>(&d);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->NovoArquivoEdit->text().toStdString(), "a.txt");
        // The typed name is relative to the destination and names a folder that does not exist
        // yet. The entry must end up in dest/renamed/a2.txt, with the old a.txt left alone.
        o->NovoArquivoEdit->setText("renamed/a2.txt");
        QTest::mouseClick(o->YesBtn, Qt::LeftButton);
    });
    Extract(form->UnZip1, zip, dest);
    EXPECT_EQ(testsupport::ReadFile(dest / "a.txt"), "old");
    EXPECT_EQ(testsupport::ReadFile(dest / "renamed" / "a2.txt"), testsupport::ReadFile(sources[0]));
}

// ---- Replace questions of an add -------------------------------------------------------------------

TEST_F(EventsTest, AddReplaceAnswersHoldForTheRunAndScriptRunsNeverAsk) {
    REQUIRE_PEER("python3");
    struct Case {
        const char* button;  // nullptr: a script run
        int questions;
        bool replaced;
    };
    // The first two buttons answer once for all three entries. NoBtn holds for one entry, so three
    // questions come. The script run has no button and must replace without asking.
    const Case cases[] = {{"SimTodosBtn", 1, true}, {"NaoTodosBtn", 1, false}, {"NoBtn", 3, false}, {nullptr, 0, true}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button ? c.button : "script");
        const fs::path src = tmp / ("src" + std::to_string(round));
        const fs::path archive = tmp / ("r" + std::to_string(round++) + ".zip");
        auto sources = MakeSources(src, 10);
        // The last round may have left another context, and the first add has to run as an
        // interactive one. It asks nothing, since a new archive holds no entry to replace.
        form->Quarvo1->Tag = ocInteractive;
        ASSERT_EQ(Add(form->Zip1, archive, sources), 3);
        // Newer, longer sources of the same names.
        for (const auto& s : sources) testsupport::WriteFile(s, testsupport::ReadFile(s) + "more");
        // The fake lives for one round, so FrmExecuta is set back to null below before it goes out
        // of scope.
        apptest::FakeFrmExecuta run;
        if (!c.button) {
            FrmExecuta = &run;
            form->Quarvo1->Tag = ocScriptRun;
        }
        form->OverwriteMode = 7;
        int questions = 0;
        SetModalScript([&](QDialog& d) {
            auto* o = dynamic_cast<TfrmOverwrite*>(&d);
            ASSERT_NE(o, nullptr);
            ++questions;
            EXPECT_EQ(o->TituloLbl->text().toStdString().rfind(LanguageText(60), 0), 0u);
            // In the script round nothing is clicked here; a dialog that opened anyway would show
            // in the count of questions.
            if (c.button) QTest::mouseClick(o->findChild<QPushButton*>(c.button), Qt::LeftButton);
        });
        prompter.Push(platform::PromptAnswer::No);
        Add(form->Zip1, archive, sources);
        SetModalScript({});
        FrmExecuta = nullptr;
        EXPECT_EQ(questions, c.questions);
        // c.txt is the last of the sources, so its content shows whether an answer given earlier
        // reached it. Equal bytes mean the longer new source was stored, different ones that the
        // old entry was kept.
        EXPECT_EQ(PythonRead(archive, "c.txt") == testsupport::ReadFile(sources[2]), c.replaced);
    }
}

TEST_F(EventsTest, AddCancelledAtTheReplaceQuestionStopsWithUserCancelled) {
    const auto sources = MakeSources(tmp / "src", 20);
    const fs::path archive = tmp / "c.zip";
    ASSERT_EQ(Add(form->Zip1, archive, sources), 3);
    // The whole archive is kept for comparison: after the cancel it must be the same byte for
    // byte, not merely hold the same entries.
    const std::string before = testsupport::ReadFile(archive);
    for (const auto& s : sources) testsupport::WriteFile(s, "changed " + s.string());
    form->OverwriteMode = 7;
    SetModalScript([&](QDialog& d) {
        auto* o = dynamic_cast<TfrmOverwrite*>(&d);
        ASSERT_NE(o, nullptr);
        QTest::mouseClick(o->BitBtn4, Qt::LeftButton);
    });
    prompter.Push(platform::PromptAnswer::No);
    EXPECT_EQ(Add(form->Zip1, archive, sources), 0);
    SetModalScript({});
    // The cancel is remembered as mode 2, so a later add on this form would need 7 put back before
    // it asks again.
    EXPECT_EQ(form->OverwriteMode, 2);
    EXPECT_EQ(testsupport::ReadFile(archive), before);
    bool cancelLine = false;
    for (const std::string& l : Log()) cancelLine |= l.find(LanguageText(5443)) != std::string::npos;
    EXPECT_TRUE(cancelLine);
}

// ---- Read-only archive -------------------------------------------------------------------------------

TEST_F(EventsTest, ReadOnlyArchiveIsWrittenOnlyAfterYes) {
    REQUIRE_PEER("python3");
    const auto sources = MakeSources(tmp / "src");
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        const fs::path archive = tmp / (yes ? "yes.zip" : "no.zip");
        ASSERT_EQ(Add(form->Zip1, archive, {sources[0]}), 1);
        ASSERT_EQ(chmod(archive.c_str(), 0444), 0);
        // The list of questions grows over both rounds, so its present length is the index of the
        // first question this add will raise.
        const size_t asked = prompter.asked().size();
        prompter.Push(yes ? platform::PromptAnswer::Yes : platform::PromptAnswer::No);
        Add(form->Zip1, archive, {sources[1]});
        ASSERT_GT(prompter.asked().size(), asked);
        EXPECT_EQ(prompter.asked()[asked].text,
                  archive.string() + " " + LanguageText(57) + "\r\r" + LanguageText(58));
        // b.bin is the one entry the second add would bring, so its presence tells whether the
        // archive was written.
        EXPECT_EQ(PythonSizes(archive).count("b.bin"), yes ? 1u : 0u);
    }
}

// ---- Passwords ---------------------------------------------------------------------------------------

TEST_F(EventsTest, JarPasswordPromptShowsRememberedKeysButNotTheDefaults) {
    REQUIRE_PEER("zip");
    const auto sources = MakeSources(tmp / "src");
    const fs::path jar = tmp / "locked.jar";
    ASSERT_EQ(testsupport::Run({"zip", "-j", "-q", "-P", "open sesame", jar.string(), sources[0].string()}).exitCode, 0);
    // The first and third values are the standard starting keys of the ZIP cipher, the second is
    // not. The prompt leaves a box empty for a standard key, so only 777 is expected to be shown.
    form->DefaultSeedKeys = {0x12345678u, 777u, 0x34567890u};
    form->LastEnginePassword = "last one";
    std::vector<std::string> boxes;
    std::string shownPassword;
    bool enabled = false;
    SetModalScript([&](QDialog& d) {
        // The boxes are read while the prompt is open, before anything is typed, because the
        // values wanted are those it was opened with.
        auto* s = dynamic_cast<TFrmSenha*>(&d);
        ASSERT_NE(s, nullptr);
        for (QLineEdit* e : {s->SeedKey1Edit, s->SeedKey2Edit, s->SeedKey3Edit}) boxes.push_back(e->text().toStdString());
        enabled = s->SeedKey2Edit->isEnabled();
        shownPassword = s->SenhaEdit->text().toStdString();
        // The keys of the cipher are the standard ones again.
        s->SeedKey2Edit->clear();
        // The archive was encrypted with the standard keys, so the emptied second box is as
        // necessary as the right password: with 777 left in it the entry could not be decrypted.
        s->SenhaEdit->setText("open sesame");
        QTest::mouseClick(s->OkBtn, Qt::LeftButton);
    });
    const fs::path dest = tmp / "out";
    fs::create_directories(dest);
    EXPECT_EQ(Extract(form->UnJar1, jar, dest), 1);
    SetModalScript({});
    EXPECT_EQ(form->UnJar1->ArcType(), TArcType::atJar);
    EXPECT_EQ(boxes, (std::vector<std::string>{"", "777", ""}));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(shownPassword, "last one");
    // An accepted password is handed to the watcher and kept as the last one used, and the emptied
    // box puts the second default key back to its initial value.
    EXPECT_EQ(form->Espiao1->Password, "open sesame");
    EXPECT_EQ(form->LastEnginePassword, "open sesame");
    EXPECT_EQ(form->DefaultSeedKeys[1], kInitialSeedKeys[1]);
    EXPECT_EQ(testsupport::ReadFile(dest / "a.txt"), testsupport::ReadFile(sources[0]));
    EXPECT_EQ(Asked(751), 0);
}

TEST_F(EventsTest, PasswordPromptCancelStopsTheRun) {
    REQUIRE_PEER("zip");
    const auto sources = MakeSources(tmp / "src");
    const fs::path zip = tmp / "locked.zip";
    // Both entries are encrypted, so a cancel that merely skipped the current entry would bring a
    // second prompt. Exactly one is expected.
    ASSERT_EQ(testsupport::Run({"zip", "-j", "-q", "-P", "pw", zip.string(), sources[0].string(), sources[2].string()})
                  .exitCode,
              0);
    int prompts = 0;
    SetModalScript([&](QDialog& d) {
        auto* s = dynamic_cast<TFrmSenha*>(&d);
        ASSERT_NE(s, nullptr);
        ++prompts;
        QTest::mouseClick(s->CancelarBtn, Qt::LeftButton);
    });
    prompter.Push(platform::PromptAnswer::No);
    const fs::path dest = tmp / "out";
    fs::create_directories(dest);
    EXPECT_EQ(Extract(form->UnZip1, zip, dest), 0);
    SetModalScript({});
    EXPECT_EQ(prompts, 1);
    EXPECT_FALSE(fs::exists(dest / "c.txt"));
}

// A wrong password, then Cancel at the prompt that follows, over three
// encrypted entries: one line per entry, each with its own outcome (the
// first's wrong password, the others not extracted because the run was
// cancelled), in the window's language; the log opens scrolled to the left.
TEST_F(EventsTest, WrongPasswordThenCancelLogsEachEntryOnceInTheWindowsLanguage) {
    REQUIRE_PEER("zip");
    const auto sources = MakeSources(tmp / "src");
    const fs::path zip = tmp / "locked.zip";
    ASSERT_EQ(testsupport::Run({"zip", "-j", "-q", "-P", "right", zip.string(), sources[0].string(),
                                sources[1].string(), sources[2].string()})
                  .exitCode,
              0);
    for (int base : {kEnglishBase, kPortugueseBase}) {
        SCOPED_TRACE(base);
        // The base is set on this window and on the global FormPrincipal, so the logged lines and
        // those built here come from the same language.
        form->LanguageBase = base;
        FormPrincipal->LanguageBase = base;
        int prompts = 0;
        // The log is asked for and opened.
        prompter.Push(platform::PromptAnswer::Yes);
        // The archive is opened in the window before it is extracted, so the run starts with its
        // listing loaded.
        form->ArchiveFileName = zip.string();
        form->OpenArchive();
        const fs::path dest = tmp / ("out" + std::to_string(base));
        fs::create_directories(dest);
        int scrolled = -1;
        std::vector<std::string> shown;
        SetModalScript([&](QDialog& d) {
            // The log form passes through the same script as the password prompt, since Yes opens
            // it as a modal form. Its text and scroll position are copied while it is open, and
            // the early return keeps it from being treated as a password prompt.
            if (auto* log = dynamic_cast<TFrmUltimasAcoes*>(&d)) {
                scrolled = log->UltimasAcoesMemo->horizontalScrollBar()->value();
                for (const QString& l : log->UltimasAcoesMemo->toPlainText().split('\n')) shown.push_back(l.toStdString());
                return;
            }
            auto* s = dynamic_cast<TFrmSenha*>(&d);
            ASSERT_NE(s, nullptr);
            // The wrong password goes in at the first prompt; the second prompt, which follows
            // from its failure, is cancelled.
            if (++prompts == 1) {
                s->SenhaEdit->setText("wrong");
                QTest::mouseClick(s->OkBtn, Qt::LeftButton);
            } else {
                QTest::mouseClick(s->CancelarBtn, Qt::LeftButton);
            }
        });
        // Long enough names that the lines run past the log's width.
        form->FrmUltimasAcoes->resize(300, 200);
        EXPECT_EQ(Extract(form->UnZip1, zip, dest), 0);
        SetModalScript({});
        EXPECT_EQ(prompts, 2);
        // Code 26517 gives text 6517 for the first entry, whose password was tried and failed. The
        // two entries that were not reached carry 25443, the code of the cancel, and none of the
        // three may appear twice.
        const std::vector<std::string> expected = {
            LanguageText(49) + zip.string() + LanguageText(752) + dest.string() + "/", "",
            Line(480, (dest / "a.txt").string(), ErrorResult(26517)),
            Line(480, (dest / "b.bin").string(), ErrorResult(25443)),
            Line(480, (dest / "c.txt").string(), ErrorResult(25443)),
        };
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(scrolled, 0);
        // If this text were empty in one language, the comparison above would still hold with
        // lines that say nothing, so its presence is checked separately.
        EXPECT_NE(LanguageText(25443 - 20000), "");
        form->FrmUltimasAcoes->UltimasAcoesMemo->clear();
    }
    FormPrincipal->LanguageBase = kPortugueseBase;
}

// ---- Stored names --------------------------------------------------------------------------------------

TEST_F(EventsTest, StoredNamesFollowTheWatcherTheAddDialogAndTheScriptsWindow) {
    QComboBox insert;
    // setEditText acts on the combo's line edit, which exists only when the combo is editable.
    insert.setEditable(true);
    apptest::FakeFrmScripts scripts;
    struct Case {
        int context;
        bool watcher;
        const char* insertPath;  // nullptr: no add dialog
        const char* scriptPath;  // nullptr: no scripts window
        const char* stored;
        const char* expected;
    };
    // An update from the watcher loses the temporary folder, with or without the leading slash. An
    // inserted path is trimmed, its backslashes become slashes and its outer slash goes, so "
    // \In\Here " gives "In/Here/" before the name; a blank one adds nothing. A script run takes
    // its prefix from the scripts window, and the test context ignores both paths.
    const Case cases[] = {
        {ocInteractive, true, nullptr, nullptr, "tmp/vx/SZ12/docs/a.txt", "docs/a.txt"},
        {ocCommandLine, true, nullptr, nullptr, "/tmp/vx/SZ12/docs/a.txt", "docs/a.txt"},
        {ocInteractive, false, "  \\In\\Here ", nullptr, "docs/a.txt", "In/Here/docs/a.txt"},
        {ocInteractive, false, "   ", nullptr, "docs/a.txt", "docs/a.txt"},
        {ocInteractive, false, nullptr, nullptr, "/abs/docs/a.txt", "abs/docs/a.txt"},
        {ocScriptRun, false, nullptr, "Backup\\Mon", "docs/a.txt", "Backup/Mon/docs/a.txt"},
        {ocScriptRun, false, nullptr, nullptr, "docs/a.txt", "docs/a.txt"},
        {ocTest, false, "x", "y", "docs/a.txt", "docs/a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        form->Quarvo1->Tag = c.context;
        form->UpdatingFromWatcher = c.watcher;
        form->OpenedEntryFolder = "/tmp/vx/SZ12/";
        // A null pointer tells the handler that no add dialog is open, which is different from a
        // dialog with an empty path.
        form->AddDialogInsertPath = c.insertPath ? &insert : nullptr;
        if (c.insertPath) insert.setEditText(c.insertPath);
        FrmScripts = c.scriptPath ? &scripts : nullptr;
        if (c.scriptPath) scripts.CaminhoEdit->setText(c.scriptPath);
        std::string name = c.stored;
        // The handler takes the stored name and rewrites the last argument, which must stay as it
        // was when no rule applies.
        form->Zip1RenameFile(form->Zip1, c.stored, name);
        EXPECT_EQ(name, c.expected);
    }
    form->AddDialogInsertPath = nullptr;
}

TEST_F(EventsTest, AddThroughTheAddDialogStoresUnderTheInsertedFolder) {
    REQUIRE_PEER("python3");
    const auto sources = MakeSources(tmp / "src");
    QComboBox insert;
    insert.setEditable(true);
    insert.setEditText("docs\\2024");
    form->AddDialogInsertPath = &insert;
    const fs::path archive = tmp / "ins.zip";
    EXPECT_EQ(Add(form->Zip1, archive, {sources[0]}), 1);
    // The form outlives this local combo, so the pointer is taken back before the function ends.
    form->AddDialogInsertPath = nullptr;
    EXPECT_EQ(PythonSizes(archive).count("docs/2024/a.txt"), 1u);
}

// ---- Disks and volumes --------------------------------------------------------------------------------

class DiskEventsTest : public EventsTest {
protected:
    void SetUp() override {
        // The base fixture builds the window first; the fake volumes are in place before any test
        // body runs.
        EventsTest::SetUp();
        previousVolumes_ = platform::SetVolumeService(&volumes);
    }
    void TearDown() override {
        // This puts back the real service also when a test stopped early with a local one of its
        // own installed.
        platform::SetVolumeService(previousVolumes_);
        EventsTest::TearDown();
    }
    platform::FakeVolumeService volumes;

private:
    platform::VolumeService* previousVolumes_ = nullptr;
};

// Answers every disk prompt with `button` after running `before`; counts them.
struct DiskAnswers {
    int shown = 0;
    std::string message;
    std::string folder;
};

void ScriptDiskPrompt(DiskAnswers& answers, bool go, std::function<void()> before = {}) {
    // `answers` is captured by reference, so it has to live until the script is cleared. `before`
    // runs while the prompt is open and ahead of the click, at the moment a user would change the
    // disk.
    SetModalScript([&answers, go, before](QDialog& d) {
        auto* p = dynamic_cast<TFrmNovoDisco*>(&d);
        ASSERT_NE(p, nullptr);
        ++answers.shown;
        answers.message = p->MensagemLb->text().toStdString();
        answers.folder = p->DiskFolder;
        if (before) before();
        QTest::mouseClick(go ? p->Button1 : p->Button2, Qt::LeftButton);
    });
}

TEST_F(DiskEventsTest, InsertDiskAsksInEveryContextAndCancelStopsAScriptRun) {
    form->ArchiveFileName = (tmp / "set" / "a.zip").string();
    apptest::FakeFrmExecuta run;
    apptest::FakeFormSFX sfx;
    for (int context : {int(ocInteractive), int(ocCommandLine), int(ocSfxBuild), int(ocScriptRun), int(ocTest)}) {
        for (bool go : {true, false}) {
            SCOPED_TRACE(std::to_string(context) + (go ? " go" : " stop"));
            form->Quarvo1->Tag = context;
            FrmExecuta = context == ocScriptRun ? &run : nullptr;
            FormSFX = context == ocSfxBuild ? &sfx : nullptr;
            run.Cancelled = false;
            DiskAnswers answers;
            ScriptDiskPrompt(answers, go);
            bool cancel = !go;
            // The call goes through the component's event and not straight to the handler, so the
            // connection made by the window is tested with it.
            form->Zip1->OnInsertDisk(form->Zip1, "3", cancel);
            SetModalScript({});
            EXPECT_EQ(answers.shown, 1);
            EXPECT_EQ(answers.message, LanguageText(86) + "3" + LanguageText(87));
            // The prompt gets the folder of the open archive, with a slash at its end.
            EXPECT_EQ(answers.folder, (tmp / "set").string() + "/");
            EXPECT_EQ(cancel, !go);
            // Refusing the disk marks the runner as cancelled, but in the script context alone; in
            // the others the cancel is returned through the event's argument and nothing else.
            EXPECT_EQ(run.Cancelled, context == ocScriptRun && !go);
        }
    }
}

TEST_F(DiskEventsTest, ScriptRunCleansOnlyARemovableNewDisk) {
    const fs::path drive = tmp / "drive";
    struct Case {
        platform::DriveType type;
        bool clean;
        bool swap;  // another disk is inserted at the prompt
        bool testing;
        bool otherKept;
        bool targetKept;
        bool capacityGrows;
    };
    // A removable disk with cleaning chosen loses everything in the backup folder. On a fixed
    // disk, or without cleaning, just the old archive of the same name goes and other.txt stays.
    // If the same disk is still in the drive or the new archive is being tested, nothing is
    // deleted and the capacity does not grow.
    const Case cases[] = {
        {platform::DriveType::Removable, true, true, false, false, false, true},
        {platform::DriveType::Fixed, true, true, false, true, false, true},
        {platform::DriveType::Removable, false, true, false, true, false, true},
        {platform::DriveType::Removable, true, false, false, true, true, false},  // same disk still in
        {platform::DriveType::Removable, true, true, true, true, true, false},    // the new archive's test
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(round);
        platform::FakeVolumeService disks;
        // Each round has its own set of disks, so the local service replaces the fixture's. It is
        // swapped back at the end of the loop body, before `disks` goes out of scope.
        platform::SetVolumeService(&disks);
        const fs::path d1 = tmp / ("d1-" + std::to_string(round));
        const fs::path d2 = tmp / ("d2-" + std::to_string(round++));
        // The counter was raised on the line before, so the first round uses d1-0 and d2-0 with
        // the mount point drive1.
        const fs::path driveN = drive.string() + std::to_string(round);
        for (const fs::path& d : {d1, d2}) {
            platform::FakeVolumeService::Disk disk;
            disk.folder = d.string();
            disk.type = c.type;
            disks.AddDisk(disk);
            fs::create_directories(d / "backup");
            testsupport::WriteFile(d / "backup" / "set.zip", "old set of " + d.string());
            testsupport::WriteFile(d / "backup" / "other.txt", "other");
        }
        ASSERT_TRUE(disks.Mount(driveN.string(), 0));
        // The target is named through the mount point, so the same path leads to whichever disk is
        // in the drive.
        const std::string target = (driveN / "backup" / "set.zip").string();
        apptest::FakeFrmExecuta run;
        apptest::FakeFrmScripts scripts;
        run.ArquivoZipEdit->setText(QString::fromStdString(target));
        run.Testing = c.testing;
        // The handler must leave the status label with this text when it is done, which is checked
        // after the call.
        run.StatusLabel->setText("status");
        scripts.LimpaDiscosChk->setChecked(c.clean);
        FrmExecuta = &run;
        FrmScripts = &scripts;
        form->Quarvo1->Tag = ocScriptRun;
        DiskAnswers answers;
        ScriptDiskPrompt(answers, true, [&] {
            if (c.swap) disks.InsertNextDisk(driveN.string());
        });
        bool cancel = false;
        form->Zip1InsertDisk(form->Zip1, "2", cancel);
        SetModalScript({});
        EXPECT_FALSE(cancel);
        // The checks look into the disk's own folder, so they see what happened to that disk and
        // not what the mount point currently shows.
        const fs::path in = c.swap ? d2 : d1;
        EXPECT_EQ(fs::exists(in / "backup" / "other.txt"), c.otherKept);
        EXPECT_EQ(fs::exists(in / "backup" / "set.zip"), c.targetKept);
        // A new runner starts without capacity, so a value above zero comes from the handler
        // having taken on the inserted disk.
        EXPECT_EQ(run.DiskCapacityKB > 0, c.capacityGrows);
        EXPECT_EQ(run.StatusLabel->text().toStdString(), "status");
        // The first disk is never touched when another one came in.
        if (c.swap) {
            EXPECT_TRUE(fs::exists(d1 / "backup" / "other.txt"));
        }
        platform::SetVolumeService(&volumes);
    }
}

TEST_F(DiskEventsTest, ListerVolumesAndSpannedDisksAsk) {
    const fs::path d1 = tmp / "floppy";
    platform::FakeVolumeService::Disk floppy;
    floppy.folder = d1.string();
    volumes.AddDisk(floppy);
    platform::FakeVolumeService::Disk fixed;
    fixed.folder = (tmp / "hd").string();
    fixed.type = platform::DriveType::Fixed;
    volumes.AddDisk(fixed);
    ASSERT_TRUE(volumes.Mount((tmp / "a").string(), 0));
    ASSERT_TRUE(volumes.Mount((tmp / "c").string(), 1));
    form->ArchiveFileName = (tmp / "a" / "set.zip").string();

    // A missing volume on a removable drive is asked for; elsewhere the walk gives up.
    for (bool removable : {true, false}) {
        DiskAnswers answers;
        ScriptDiskPrompt(answers, true);
        std::string volume = (tmp / (removable ? "a" : "c") / "set.z02").string();
        // It starts as true, so a prompt that is confirmed must write false. On the fixed drive no
        // prompt appears and the walk ends with true.
        bool cancel = true;
        form->Quarvo1->OnNextVolume(form->Quarvo1, volume, 2, false, cancel);
        SetModalScript({});
        EXPECT_EQ(answers.shown, removable ? 1 : 0);
        EXPECT_EQ(cancel, !removable);
        if (removable) {
            EXPECT_EQ(answers.message, LanguageText(106) + volume + "   " + LanguageText(107) + "2");
        }
    }
    // An existing volume asks nothing.
    {
        DiskAnswers answers;
        // The script would refuse the disk, so a prompt opened by mistake would show both in the
        // count and in a cancel.
        ScriptDiskPrompt(answers, false);
        std::string volume = "x";
        bool cancel = true;
        form->Quarvo1->OnNextVolume(form->Quarvo1, volume, 2, true, cancel);
        form->UnZip1->OnNextVolume(form->UnZip1, volume, 2, true, cancel);
        SetModalScript({});
        EXPECT_EQ(answers.shown, 0);
        EXPECT_FALSE(cancel);
    }
    // First, last and next disks of a spanned set, in every context.
    for (int context : {int(ocInteractive), int(ocScriptRun), int(ocTest)}) {
        form->Quarvo1->Tag = context;
        struct Ask {
            int text;
            std::function<void(bool&)> fire;
        };
        // The three events belong to three different components, the zip reader, the jar reader
        // and the lister, so each one's connection to the window is covered.
        const Ask asks[] = {
            {5905, [&](bool& c) { form->UnZip1->OnGetZipFirstDisk(form->UnZip1, c); }},
            {5906, [&](bool& c) { form->UnJar1->OnGetZipLastDisk(form->UnJar1, c); }},
            {779, [&](bool& c) { form->Quarvo1->OnGetZipNextDisk(form->Quarvo1, "2", c); }},
        };
        for (const Ask& a : asks) {
            for (bool go : {true, false}) {
                DiskAnswers answers;
                ScriptDiskPrompt(answers, go);
                // The flag starts opposite to the expected result, so the test fails if the
                // handler leaves it alone.
                bool cancel = go;
                a.fire(cancel);
                SetModalScript({});
                EXPECT_EQ(answers.shown, 1);
                EXPECT_EQ(answers.message, LanguageText(a.text));
                EXPECT_EQ(cancel, !go);
            }
        }
    }
}

TEST_F(EventsTest, MissingPartIsAskedWithItsName) {
    std::string volume = (tmp / "set.z01").string();
    bool cancel = false;
    std::string shown, extension;
    SetModalScript([&](QDialog& d) {
        auto* p = dynamic_cast<TFrmNovoVolume*>(&d);
        ASSERT_NE(p, nullptr);
        shown = p->ParteArquivoEdit->text().toStdString();
        extension = p->PartExtension;
        // The path typed here comes back through the event's volume argument, which tells the
        // engine where to look for the part.
        p->ParteArquivoEdit->setText("/elsewhere/set.z01");
        QTest::mouseClick(p->Button1, Qt::LeftButton);
    });
    form->UnZip1->OnNextVolume(form->UnZip1, volume, 1, false, cancel);
    SetModalScript({});
    EXPECT_EQ(shown, (tmp / "set.z01").string());
    EXPECT_EQ(extension, ".z01");
    EXPECT_EQ(volume, "/elsewhere/set.z01");
    EXPECT_FALSE(cancel);
    // Nobody to answer: the part is not there.
    volume = "x.z02";
    // With no script set the prompt gets no answer. `cancel` is still false from the first call,
    // so the handler has to set it itself.
    form->UnZip1->OnNextVolume(form->UnZip1, volume, 2, false, cancel);
    EXPECT_TRUE(cancel);
}

TEST_F(EventsTest, SmallHandlersGiveTheirFixedAnswers) {
    // All three flags start opposite to the fixed answers, so each handler must write its own.
    bool rename = true, abort = true, cancel = true;
    std::string newName;
    form->Zip1->OnRenameDupeFile(form->Zip1, "a", newName, rename);
    form->Zip1->OnDiskInDrvErr(form->Zip1, abort);
    form->UnZip1->OnCorruptZipHeader(form->UnZip1, THeaderTypeState{}, cancel);
    EXPECT_FALSE(rename);
    EXPECT_FALSE(abort);
    EXPECT_FALSE(cancel);
    // The mode starts as skip for the same reason: the gzip writer's handler has to change it to
    // overwrite.
    TOverwriteMode mode = TOverwriteMode::omSkip;
    form->GZip1->OnFileExists(form->GZip1, "x.gz", rtl::TDateTime{}, mode);
    EXPECT_EQ(mode, TOverwriteMode::omOverwrite);
    // Files found by the scanner are added to the lister's file list, so the list is emptied first
    // to make the count exact.
    form->Quarvo1->FileSpec.Clear();
    form->kqvScanner2->OnScanFile(form->kqvScanner2, "/found/one.zip", 1, 10, 10, 0);
    EXPECT_EQ(form->Quarvo1->FileSpec.Count(), 1);
    EXPECT_EQ(form->Quarvo1->FileSpec[0], "/found/one.zip");
}

TEST_F(EventsTest, ScanStatusFeedsTheScriptRunner) {
    apptest::FakeFrmExecuta run;
    FrmExecuta = &run;
    form->Quarvo1->Tag = ocScriptRun;
    // The size is a little over 3 MB. The label is checked just for its unit, as the digits are
    // grouped by the user's settings.
    form->Zip1->OnFileScanStatus(form->Zip1, "f", 12, 1, 3 * 1024 * 1024 + 100, 0);
    EXPECT_EQ(run.TTotalLbl->text().toStdString(), "12");
    EXPECT_NE(run.TArqLbl->text().toStdString().find(" Kb"), std::string::npos);
    form->Quarvo1->Tag = ocInteractive;
    // The runner is still set but the context is now interactive. The label is emptied first so
    // that the 12 from before cannot hide whether the handler wrote to it.
    run.TTotalLbl->clear();
    form->Zip1->OnFileScanStatus(form->Zip1, "f", 13, 1, 1, 0);
    EXPECT_TRUE(run.TTotalLbl->text().isEmpty());
}

}  // namespace
