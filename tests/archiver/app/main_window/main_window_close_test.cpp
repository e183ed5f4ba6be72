// Closing the main window: while an operation runs it asks first and
// cancels the operation before anything is torn down; a settings save that
// fails at close is said.
#include "archiver/app/main_window/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <filesystem>

#include "archiver/app/language_texts.h"
#include "archiver/app/prompts/running_operation.h"
#include "ui/sounds.h"
#include "archiver/app/text_ids.h"
#include "archiver/app/vornix_settings.h"
#include "archiver/engine/reader/reader_base.h"
#include "archiver/formats/zip/unzip.h"
#include "platform/hooks.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
using testsupport::TempDir;
namespace fs = std::filesystem;

class CloseTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteLanguageBase(kEnglishBase);
        std::error_code ec;
        fs::remove_all(SettingsFileName(), ec);
        previousPrompter_ = platform::SetPrompter(&prompter_);
        previousSounds_ = SetSoundHook([](const std::string&, bool) {});
        form_ = std::make_unique<TFormPrincipal>();
        form_->LanguageBase = kEnglishBase;
        form_->TempFolder = (dir_ / "temp").string() + "/";
        fs::create_directories(dir_ / "temp");
    }
    void TearDown() override {
        form_.reset();
        std::error_code ec;
        fs::remove_all(SettingsFileName(), ec);
        SetSoundHook(previousSounds_);
        platform::SetPrompter(previousPrompter_);
    }
    // A zip holding one stored file big enough for several progress events.
    fs::path BigZip() {
        fs::create_directories(dir_ / "src");
        testsupport::WriteFile(dir_ / "src/big.bin", testsupport::RandomBytes(3u << 20, 7));
        const fs::path zip = dir_ / "big.zip";
        auto r = testsupport::Run({"zip", "-q", "-0", "-j", zip.string(), (dir_ / "src/big.bin").string()});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        form_->ArchiveFileName = zip.string();
        form_->ListingMask = "*";
        form_->OpenArchive();
        return zip;
    }
    // Lets the window's timers run until `done` holds (or a generous bound
    // passes, when the caller's expectation then fails).
    static void PumpUntil(const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    bool Closed() const { return fs::exists(SettingsFileName()); }  // FormClose saved the settings

    TempDir dir_;
    std::unique_ptr<TFormPrincipal> form_;
    platform::ScriptedPrompter prompter_;
    platform::Prompter* previousPrompter_ = nullptr;
    SoundHook previousSounds_;
};

TEST_F(CloseTest, ClosingDuringAnExtractionAsksThenCancelsItAndClosesAfterIt) {
    REQUIRE_PEER("zip");
    BigZip();
    rtl::TStringList all;
    all.Add("*");
    const std::string question = LanguageText(txtCloseWhileRunning);
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        const fs::path out = dir_ / (yes ? "out-yes" : "out-no");
        fs::create_directories(out);
        bool closing = false;
        size_t askedBefore = prompter_.asked().size();
        form_->UnZip1->OnProgress = [&](rtl::TObject*, rtl::Byte, rtl::Byte) {
            if (closing) return;
            closing = true;
            prompter_.Push(yes ? platform::PromptAnswer::Yes : platform::PromptAnswer::No);
            form_->close();  // the close button, Alt+F4 and File > Exit all come here
            ASSERT_GT(prompter_.asked().size(), askedBefore);
            EXPECT_EQ(prompter_.asked()[askedBefore].text, question);
            // Nothing was torn down under the running loop.
            EXPECT_TRUE(form_->OperationRunning());
            EXPECT_FALSE(Closed());
            EXPECT_EQ(CurrentExtractor->GetCancel(), yes);
        };
        std::string used = out.string();
        form_->ExtractArchive(all, out.string(), true, used, 5);
        form_->UnZip1->OnProgress = nullptr;
        ASSERT_TRUE(closing);
        EXPECT_FALSE(form_->OperationRunning());
        if (!yes) {
            // No: the extraction went on to its end, the window stays.
            EXPECT_EQ(testsupport::ReadFile(out / "big.bin"), testsupport::ReadFile(dir_ / "src/big.bin"));
            QApplication::processEvents();
            EXPECT_FALSE(Closed());
            continue;
        }
        // Yes: cancelled, nothing of the entry left, and the window closes
        // once the operation is over.
        EXPECT_TRUE(fs::is_empty(out));
        PumpUntil([&] { return Closed(); });
        EXPECT_TRUE(Closed());
    }
}

TEST_F(CloseTest, ASettingsSaveThatFailsAtCloseIsReported) {
    // A folder where the settings file should be: the save cannot replace it.
    fs::create_directories(SettingsFileName());
    const size_t before = prompter_.asked().size();
    form_->close();
    ASSERT_EQ(prompter_.asked().size(), before + 1);
    const std::string text = prompter_.asked().back().text;
    EXPECT_NE(text.find(LanguageText(txtSettingsNotSaved)), std::string::npos) << text;
    EXPECT_NE(text.find(SettingsFileName()), std::string::npos) << text;
}

}  // namespace
