// Split zip archives from the window: the engine writer's finished archive
// and the vendor library's zip become a split set through ArchiveSplitter1
// when they are at least one part long, and stay one archive, moved once,
// when they are shorter. Info-ZIP is the oracle: `zip -s 0` joins the set
// and `unzip -t` tests the result.
#include "archiver/app/main_window/main_window.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "archiver/app/dialogs/add_files_dialog.h"
#include "archiver/app/language_texts.h"
#include "ui/run_modal.h"
#include "archiver/app/vornix_settings.h"
#include "archiver/formats/zip/zip_writer.h"
#include "platform/hooks.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

constexpr int64_t kPart = 100000;

class SplitTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteLanguageBase(kEnglishBase);
        std::error_code ec;
        fs::remove(SettingsFileName(), ec);
        previousPrompter_ = platform::SetPrompter(&prompter_);
        form_ = std::make_unique<TFormPrincipal>();
        form_->LanguageBase = kEnglishBase;
        form_->TempFolder = (dir_ / "temp").string() + "/";
        fs::create_directories(dir_ / "temp");
        fs::create_directories(dir_ / "src");
        fs::create_directories(dir_ / "out");
    }
    void TearDown() override {
        SetModalScript({});
        form_.reset();
        platform::SetPrompter(previousPrompter_);
    }

    // Random data does not compress: the archive is about its size.
    fs::path Source(const std::string& name, size_t bytes, uint32_t seed) {
        const fs::path p = dir_ / "src" / name;
        WriteFile(p, testsupport::RandomBytes(bytes, seed));
        return p;
    }
    // Every file of a folder, by name.
    static std::vector<std::string> Names(const fs::path& folder) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The names a set of `parts` .zNN parts and its last part carry.
    static std::vector<std::string> SetNames(const std::string& stem, int parts) {
        std::vector<std::string> out;
        for (int i = 1; i <= parts; ++i) {
            char ext[16];
            std::snprintf(ext, sizeof ext, ".z%02d", i);
            out.push_back(stem + ext);
        }
        out.push_back(stem + ".zip");
        std::sort(out.begin(), out.end());
        return out;
    }
    // Joins the set with Info-ZIP and tests the whole; the joined archive
    // holds each source byte for byte.
    void ExpectSetIsSound(const fs::path& last, const std::vector<fs::path>& sources) {
        const fs::path joined = dir_ / "j.zip";
        fs::remove(joined);
        const auto join = testsupport::Run({"zip", "-s", "0", last.string(), "--out", joined.string()});
        ASSERT_EQ(join.exitCode, 0) << join.output;
        const auto test = testsupport::Run({"unzip", "-t", joined.string()});
        EXPECT_EQ(test.exitCode, 0) << test.output;
        for (const fs::path& s : sources) {
            const auto data = testsupport::Run({"unzip", "-p", joined.string(), s.filename().string()});
            EXPECT_TRUE(data.output == ReadFile(s)) << s;
        }
    }
    int32_t EngineAdd(const fs::path& archive, const fs::path& file) {
        form_->ArchiveFileName = archive.string();
        rtl::TStringList specs;
        specs.Add(file.string());
        return form_->AddToZipArchive(&specs, nullptr, false, "000000", 5, kPart, "", 0, TSwitch::swAdd,
                                      TStoredDirNames::sdNone);
    }
    void VendorAdd(const fs::path& archive, const fs::path& file) {
        form_->ArchiveFileName = archive.string();
        rtl::TStringList files;
        files.Add(file.string());
        form_->AddToArchive(files, false, true, "000000", 5, kPart, "", TSwitch::swAdd, TStoredDirNames::sdNone, false);
    }

    TempDir dir_;
    std::unique_ptr<TFormPrincipal> form_;
    platform::ScriptedPrompter prompter_;
    platform::Prompter* previousPrompter_ = nullptr;
};

TEST_F(SplitTest, SplitterIsConnectedAtCreation) {
    EXPECT_TRUE(form_->SplitterConnected);
    EXPECT_EQ(form_->CompressorSplitSize, 0);
}

// An archive of about 1 MB in parts of 100 000 bytes: ten full parts and
// the last under the archive's name; one of 40 000 bytes stays whole.
TEST_F(SplitTest, EngineAndVendorSplitOnlyWhatIsAtLeastOnePart) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    const fs::path big = Source("big.bin", 1000000, 1);
    const fs::path small = Source("small.bin", 39800, 2);
    struct Case {
        const char* what;
        bool vendor;
        fs::path source;
        int parts;  // .zNN parts; 0: not split
    };
    const Case cases[] = {
        {"engine-big", false, big, 10},
        {"engine-small", false, small, 0},
        {"vendor-big", true, big, 10},
        {"vendor-small", true, small, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir_ / "out" / c.what;
        fs::create_directories(folder);
        const fs::path archive = folder / "set.zip";
        if (c.vendor) {
            VendorAdd(archive, c.source);
        } else {
            EXPECT_EQ(EngineAdd(archive, c.source), 1);
            EXPECT_EQ(form_->LastAddSplit, c.parts > 0);
            // A short archive: the writer's own move put it in place.
            EXPECT_EQ(form_->Zip1->ArchiveReplaced, c.parts == 0);
        }
        EXPECT_TRUE(prompter_.asked().empty()) << prompter_.asked().back().text;
        EXPECT_EQ(form_->CompressorSplitSize, 0);
        // The set (or the one archive) and nothing else: no temporary file
        // is left beside it or in the temporary folder.
        EXPECT_EQ(Names(folder), SetNames("set", c.parts));
        EXPECT_TRUE(Names(dir_ / "temp").empty());
        if (c.parts > 0) {
            for (int i = 1; i <= c.parts; ++i) {
                char ext[16];
                std::snprintf(ext, sizeof ext, ".z%02d", i);
                EXPECT_EQ(fs::file_size(folder / (std::string("set") + ext)), uint64_t(kPart)) << ext;
            }
            ExpectSetIsSound(archive, {c.source});
        } else {
            EXPECT_LT(fs::file_size(archive), uint64_t(kPart));
            const auto test = testsupport::Run({"unzip", "-t", archive.string()});
            EXPECT_EQ(test.exitCode, 0) << test.output;
        }
    }
}

// An archive that grows past one part becomes a set in its own place: the
// whole archive before it is replaced by the set.
TEST_F(SplitTest, GrowingArchiveIsReplacedBySet) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    const fs::path small = Source("small.bin", 30000, 3);
    const fs::path big = Source("big.bin", 400000, 4);
    const fs::path archive = dir_ / "out" / "grow.zip";
    EXPECT_EQ(EngineAdd(archive, small), 1);
    EXPECT_EQ(Names(dir_ / "out"), SetNames("grow", 0));
    EXPECT_EQ(EngineAdd(archive, big), 1);
    EXPECT_EQ(Names(dir_ / "out"), SetNames("grow", 4));
    ExpectSetIsSound(archive, {small, big});
    EXPECT_TRUE(prompter_.asked().empty()) << prompter_.asked().back().text;
}

// The add dialog's part size reaches the writer's hand-over.
TEST_F(SplitTest, AddFlowSplitsByTheDialogsPartSize) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("unzip");
    const fs::path big = Source("big.bin", 250000, 5);
    const fs::path archive = dir_ / "out" / "flow.zip";
    form_->ArchiveFileName = archive.string();
    bool ran = false;
    SetModalScript([&](QDialog& d) {
        auto* f = dynamic_cast<TfrmAddFiles*>(&d);
        if (!f) return;
        ran = true;
        f->MultiplasPartesEdt->setText("100000 bytes");
        QTest::mouseClick(f->btnOK, Qt::LeftButton);
    });
    rtl::TStringList items;
    items.Add(big.string());
    form_->AddFilesToArchive(true, &items);
    SetModalScript({});
    EXPECT_TRUE(ran);
    EXPECT_EQ(Names(dir_ / "out"), SetNames("flow", 2));
    ExpectSetIsSound(archive, {big});
    EXPECT_EQ(form_->CompressorSplitSize, 0);
}

}  // namespace
