// A format added in the tests alone (toy_format.h: descriptor, catalogue,
// reader over stored data) is listed, tested and extracted through the
// window and extracted by the command line, with nothing outside its folder
// knowing it: the window's readers, its commands and the tester find it in
// the format registry.
#include "tests/archiver/app/toy_format/toy_format.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QStringList>

#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "archiver/app/prompts/last_actions.h"
#include "ui/run_modal.h"
#include "archiver/app/vornix_settings.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/tester/zip_check.h"
#include "platform/hooks.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// The contents of both archives, which the tests compare against. The second entry needs its
// explicit length of 11 (four raw bytes, a space, six letters), because a string built from the
// bare literal would end at its leading NUL. The last entry must not be empty, or damageLast would
// have no byte to alter.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"a.txt", "the first entry\n"},
    {"sub/b.bin", std::string("\x00\x01\x02\xff binary", 11)},
    {"c.txt", "the last entry, which the damaged copy gets wrong\n"},
};

// Gives each test an intact and a damaged archive in its own temporary folder, with the format
// registered and prompts sent to a scripted prompter.
class ToyFormatTest : public ::testing::Test {
protected:
    void SetUp() override {
        type_ = toyformat::ToyType();
        // A failed assertion here also keeps the test body from running, so no test goes on with
        // an unregistered type.
        ASSERT_TRUE(IsValidArcType(type_));
        WriteLanguageBase(kEnglishBase);
        std::error_code ec;
        fs::remove(SettingsFileName(), ec);
        previousPrompter_ = platform::SetPrompter(&prompter_);
        good_ = dir_ / "good.toy";
        bad_ = dir_ / "bad.toy";
        WriteFile(good_, toyformat::MakeToyArchive(kFiles));
        // MakeToyArchive takes the CRC from the intact data and then flips one bit of the stored
        // copy, so c.txt alone fails its check while its header and size stay valid.
        WriteFile(bad_, toyformat::MakeToyArchive(kFiles, /*damageLast=*/true));
    }
    // Drops the script and the prompter first, then delivers pending deferred deletions, which
    // would otherwise wait for an event loop that these tests do not run.
    void TearDown() override {
        SetModalScript({});
        platform::SetPrompter(previousPrompter_);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void ExpectExtracted(const fs::path& out) {
        for (const auto& [name, data] : kFiles) EXPECT_EQ(ReadFile(out / name), data) << name;
    }

    TArcType type_ = TArcType::atNA;
    TempDir dir_;
    fs::path good_, bad_;
    platform::ScriptedPrompter prompter_;
    // The prompter in force before SetUp. It must be put back before prompter_ is destroyed with
    // the fixture.
    platform::Prompter* previousPrompter_ = nullptr;
};

TEST_F(ToyFormatTest, TheWindowListsTestsAndExtractsIt) {
    TFormPrincipal form;
    form.LanguageBase = kEnglishBase;
    form.TempFolder = (dir_ / "temp").string() + "/";
    fs::create_directories(dir_ / "temp");
    // The window made a reader for the format from its descriptor.
    TZipCommon* reader = form.ReaderOfType(type_);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->Name, "UnTOY1");
    EXPECT_EQ(reader->Owner(), form.ComponentOwner.get());
    // The descriptor supplies a reader and no writer, so the type can be opened but not written.
    EXPECT_EQ(form.WriterOfType(type_), nullptr);

    // Listing.
    form.ArchiveFileName = good_.string();
    form.ListingMask = "*";
    form.OpenArchive();
    form.UpdateCommandsAndTitle();
    ASSERT_EQ(form.Quarvo1->ArcType(), type_);
    ASSERT_EQ(form.ListingTable->Rows.size(), kFiles.size());
    EXPECT_EQ(form.ListingTable->Rows[0].Arquivo, "a.txt");
    EXPECT_EQ(form.ListingTable->Rows[0].Size, int64_t(kFiles[0].second.size()));
    // The row holds the bare file name: the entry stored as sub/b.bin shows as b.bin.
    EXPECT_EQ(form.ListingTable->Rows[1].Arquivo, "b.bin");
    EXPECT_EQ(form.ListingModel->rowCount(), int(kFiles.size()));
    EXPECT_TRUE(form.Action("mnuTestarArquivo1")->isEnabled());

    // Testing, through the menu, with the log read where it shows.
    QStringList log;
    // The script stays set for both test runs below. It copies the log text only from the
    // last-actions form, so a log that is still empty after a trigger means that the form never
    // appeared.
    SetModalScript([&log](QDialog& d) {
        if (auto* l = dynamic_cast<TFrmUltimasAcoes*>(&d)) log = l->UltimasAcoesMemo->toPlainText().split('\n');
    });
    form.Action("mnuTestarArquivo1")->trigger();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log[0].toStdString(), LanguageText(748) + good_.string());
    EXPECT_EQ(log.filter("   Ok").size(), int(kFiles.size())) << log.join('\n').toStdString();

    form.ArchiveFileName = bad_.string();
    form.OpenArchive();
    form.UpdateCommandsAndTitle();
    // Without this, the lines of the first run could pass for the result of the second.
    log.clear();
    form.Action("mnuTestarArquivo1")->trigger();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log[0].toStdString(), LanguageText(300) + " " + bad_.string());
    EXPECT_EQ(log.filter(QString::fromStdString("   " + LanguageText(747))).size(), 1)
        << log.join('\n').toStdString();
    // The script refers to the local log, so it must go before that variable does.
    SetModalScript({});

    // Extracting.
    form.ArchiveFileName = good_.string();
    form.OpenArchive();
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    rtl::TStringList all;
    all.Add("*.*");
    std::string used;
    // The folder inside the archive has to be recreated under out, since ExpectExtracted looks for
    // out/sub/b.bin.
    form.ExtractArchive(all, out.string() + "/", true, used, 0);
    ExpectExtracted(out);
}

TEST_F(ToyFormatTest, TheCommandLineExtractsIt) {
    const fs::path out = dir_ / "cl";
    int code = 0;
    {
        // The inner scope destroys the form before the output is compared, so the exit code is
        // copied out first.
        TFormPrincipal form({"EC", good_.string(), out.string()});
        form.FormActivate();
        code = form.ExitCode;
    }
    EXPECT_EQ(code, 167);
    ExpectExtracted(out);
}

TEST_F(ToyFormatTest, TheTesterReachesItsReader) {
    TZipCheck check;
    int passed = 0, failed = 0;
    // The conditional yields the counter itself, so each status call increments exactly one of the
    // two.
    check.OnStatus = [&](rtl::TObject*, const String&, bool pass) { ++(pass ? passed : failed); };
    check.FileSpec.Add("*.*");
    check.SetArchiveFile(good_.string());
    ASSERT_EQ(check.ArcType(), type_);
    check.TestArchive();
    EXPECT_EQ(passed, int(kFiles.size()));
    EXPECT_EQ(failed, 0);
    passed = failed = 0;
    check.SetArchiveFile(bad_.string());
    check.TestArchive();
    // Of the three entries two pass and one fails, which matches the single damaged byte.
    EXPECT_EQ(passed, int(kFiles.size()) - 1);
    EXPECT_EQ(failed, 1);
}

}  // namespace
