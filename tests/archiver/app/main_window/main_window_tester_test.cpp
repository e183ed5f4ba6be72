// The main window's tester and splitter: made with the window, owned by it,
// set up as the window needs them, and working through the window's
// pointers.
#include <gtest/gtest.h>

#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "archiver/app/vornix_settings.h"
#include "archiver/formats/tester/zip_check.h"
#include "archiver/formats/zip/archive_splitter.h"
#include "platform/hooks.h"
#include "tests/support/test_support.h"

using namespace vornix;
namespace fs = std::filesystem;

// The splitter's output feeds the tester here, so the split has to succeed before the check of the
// set means anything.
TEST(MainWindowTester, TesterAndSplitterAreTheWindowsComponents) {
    REQUIRE_PEER("zip");
    platform::HeadlessPrompter prompter(/*log=*/false);
    platform::Prompter* previous = platform::SetPrompter(&prompter);
    WriteLanguageBase(kPortugueseBase);
    std::error_code ec;
    fs::remove(SettingsFileName(), ec);
    {
        // The inner block destroys the window while the prompter on the stack is still installed;
        // the previous one comes back only afterwards.
        TFormPrincipal form;
        // A cast to the wrong type gives null, which the assertions below catch before either
        // pointer is used.
        auto* check = dynamic_cast<TZipCheck*>(form.ZipCheck1);
        auto* splitter = dynamic_cast<TArchiveSplitter*>(form.ArchiveSplitter1);
        ASSERT_NE(check, nullptr);
        ASSERT_NE(splitter, nullptr);
        EXPECT_EQ(check->Name, "ZipCheck1");
        EXPECT_EQ(splitter->Name, "ArchiveSplitter1");
        EXPECT_EQ(check->Owner(), form.ComponentOwner.get());
        EXPECT_EQ(splitter->Owner(), form.ComponentOwner.get());
        EXPECT_EQ(check->SeedDataKeys->GetKey(0), 0u);
        EXPECT_EQ(check->SeedDataKeys->GetKey(2), 0u);
        EXPECT_FALSE(splitter->TranslateOemChar);

        testsupport::TempDir dir;
        fs::create_directories(dir / "src");
        testsupport::WriteFile(dir / "src" / "r.bin", testsupport::RandomBytes(150000, 2));
        // Stored with -0, the zip stays larger than its 150,000 bytes of data, so its size does
        // not hang on compression.
        ASSERT_EQ(testsupport::Run({"zip", "-q", "-0", (dir / "t.zip").string(), "r.bin"}, dir / "src").exitCode, 0);
        splitter->SetArchiveFile((dir / "t.zip").string());
        splitter->SplitArchiveFile = (dir / "set.zip").string();
        splitter->SetPartSize(65536);
        EXPECT_TRUE(splitter->SplitArchive());
        // Two parts of 65,536 bytes hold only 131,072, so the data needs a third; the 2 expected
        // here fits a count from zero.
        EXPECT_EQ(splitter->VolumeCount, 2);

        int passed = 0;
        check->OnStatus = [&passed](rtl::TObject*, const String&, bool pass) { passed += pass ? 1 : 0; };
        // Leaves the volume name as it was given and clears cancel, so the test goes on without a
        // question.
        check->OnNextVolume = [](rtl::TObject*, String&, Integer, bool, bool& cancel) { cancel = false; };
        check->FileSpec.Add("*.*");
        check->SetArchiveFile((dir / "set.zip").string());
        check->TestArchive();
        // The set holds the single entry r.bin, so a failed entry or one never reported would
        // leave this at 0.
        EXPECT_EQ(passed, 1);
    }
    platform::SetPrompter(previous);
}
