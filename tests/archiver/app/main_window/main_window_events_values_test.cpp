// What the window's event handlers show and count of an entry, per archive
// type, through the window's own flows: the overwrite question of an
// extraction shows the entry's size and date as its format's header gives
// them, and the totals of an add grow by what each writer's header holds.
#include "archiver/app/main_window/main_window_events_values.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "archiver/app/dialogs/add_files_dialog.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "archiver/app/prompts/overwrite_prompt.h"
#include "ui/run_modal.h"
#include "archiver/app/text_routines.h"
#include "archiver/app/vornix_settings.h"
#include "platform/hooks.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

constexpr size_t kTextSize = 100000;
constexpr size_t kRandomSize = 50000;

class EntryValuesTest : public ::testing::Test {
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
        src_ = dir_ / "src";
        fs::create_directories(src_);
        WriteFile(src_ / "a.txt", testsupport::WordText(kTextSize, 1));
        WriteFile(src_ / "r.bin", testsupport::RandomBytes(kRandomSize, 2));
        // A known modification time the archivers keep.
        for (const char* f : {"a.txt", "r.bin"})
            EXPECT_EQ(testsupport::Run({"touch", "-d", "2011-05-06 12:34:56", (src_ / f).string()}).exitCode, 0);
    }
    void TearDown() override {
        SetModalScript({});
        form_.reset();
        platform::SetPrompter(previousPrompter_);
    }
    void Open(const fs::path& archive) {
        form_->ArchiveFileName = archive.string();
        form_->ListingMask = "*";
        form_->OpenArchive();
    }

    TempDir dir_;
    fs::path src_;
    std::unique_ptr<TFormPrincipal> form_;
    platform::ScriptedPrompter prompter_;
    platform::Prompter* previousPrompter_ = nullptr;
};

std::string Bytes(int64_t n) { return FormatFloatPattern("#,###,##0", double(n), UserSeparators()) + " bytes."; }

std::string Generator(const char* rel) {
    return (fs::path(VORNIX_SOURCE_DIR) / "tests/archiver/formats" / rel).string();
}

struct ReaderCase {
    const char* what;
    const char* name;
    std::vector<const char*> peers;
    std::vector<std::string> argv;  // run in the sources' folder; "@" is the archive
    // What the date shows: the files' time the maker kept; any time but
    // the no-date one (generators use their own times); or only that it is
    // there (the ARJ reader reads a Unix-host header's Unix time as a DOS
    // date-time, and the question shows what the reader answers).
    enum { kKept, kSome, kShown } date;
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.what; }

class ReaderValuesTest : public EntryValuesTest, public ::testing::WithParamInterface<ReaderCase> {};

// Extracting a.txt over an existing a.txt asks; the question shows the
// entry's size (for gzip, the existing file's) and its time.
TEST_P(ReaderValuesTest, OverwriteQuestionShowsTheEntrysSizeAndDate) {
    const ReaderCase& c = GetParam();
    for (const char* peer : c.peers) {
        REQUIRE_PEER(peer);
    }
    const fs::path archive = dir_ / c.name;
    std::vector<std::string> argv;
    for (const std::string& a : c.argv) argv.push_back(a == "@" ? archive.string() : a);
    const auto made = testsupport::Run(argv, src_);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    Open(archive);
    const bool gzip = CurrentArchiveType() == TArcType::atGZip;
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    const std::string existing = "an older a.txt\n";
    WriteFile(out / "a.txt", existing);

    int asked = 0;
    std::string size, date;
    SetModalScript([&](QDialog& d) {
        auto* q = dynamic_cast<TfrmOverwrite*>(&d);
        if (!q) return;
        ++asked;
        size = q->TamanhoDestinoLbl->text().toStdString();
        date = q->DataDestinoLbl->text().toStdString();
        QTest::mouseClick(q->NoBtn, Qt::LeftButton);
    });
    rtl::TStringList all;
    all.Add("*.*");
    std::string used;
    form_->ExtractArchive(all, out.string() + "/", true, used, 0);
    SetModalScript({});
    ASSERT_EQ(asked, 1);
    EXPECT_EQ(size, Bytes(gzip ? int64_t(existing.size()) : int64_t(kTextSize)));
    EXPECT_TRUE(date.starts_with(LanguageText(32) + " ")) << date;
    if (c.date == ReaderCase::kKept) {
        EXPECT_NE(date.find("05/06/2011 12:34"), std::string::npos) << date;
    } else if (c.date == ReaderCase::kSome) {
        EXPECT_EQ(date.find("01/01/1980"), std::string::npos) << date;
    }
    EXPECT_EQ(testsupport::ReadFile(out / "a.txt"), existing);
}

INSTANTIATE_TEST_SUITE_P(
    Types, ReaderValuesTest,
    ::testing::Values(
        ReaderCase{"Zip", "t.zip", {"zip"}, {"zip", "-q", "-X", "@", "a.txt", "r.bin"}, ReaderCase::kKept},
        ReaderCase{"Jar", "t.jar", {"zip"}, {"zip", "-q", "-X", "@", "a.txt", "r.bin"}, ReaderCase::kKept},
        ReaderCase{"Lha", "t.lzh", {"jlha"}, {"jlha", "aq", "@", "a.txt", "r.bin"}, ReaderCase::kKept},
        ReaderCase{"Arj", "t.arj", {"arj"}, {"arj", "a", "-y", "@", "a.txt", "r.bin"}, ReaderCase::kShown},
        ReaderCase{"Tar", "t.tar", {"tar"}, {"tar", "-cf", "@", "a.txt", "r.bin"}, ReaderCase::kKept},
        ReaderCase{"Gzip", "a.txt.gz", {"python3"},
                   {"python3", "-c",
                    "import gzip, os, sys\n"
                    "t = os.stat('a.txt').st_mtime\n"
                    "with open(sys.argv[1], 'wb') as f:\n"
                    "    f.write(gzip.compress(open('a.txt', 'rb').read(), mtime=int(t)))\n",
                    "@"},
                   ReaderCase::kKept},
        ReaderCase{"Cab", "t.cab", {"gcab"}, {"gcab", "-cz", "@", "a.txt", "r.bin"}, ReaderCase::kKept},
        ReaderCase{"Arc", "t.arc", {"python3"},
                   {"python3", Generator("arc/make_arc.py"), "@", "7:a.txt=a.txt", "2:r.bin=r.bin"}, ReaderCase::kSome},
        ReaderCase{"Zoo", "t.zoo", {"python3"},
                   {"python3", Generator("zoo/make_zoo.py"), "@", "1:a.txt=a.txt", "0:r.bin=r.bin"}, ReaderCase::kSome},
        ReaderCase{"Ace", "t.ace", {"python3"},
                   {"python3", Generator("ace/make_ace.py"), "@", "a.txt=a.txt", "r.bin=r.bin"}, ReaderCase::kSome}),
    [](const auto& info) { return std::string(info.param.what); });

struct WriterCase {
    const char* what;
    const char* name;
    QRadioButton* TfrmAddFiles::*format;
    TTotalsRule rule;
    bool packedIsUnpacked;
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.what; }

class WriterTotalsTest : public EntryValuesTest, public ::testing::WithParamInterface<WriterCase> {};

// A new archive of a.txt and r.bin through the add flow: the totals grow by
// each entry's sizes in KB as the writer's header holds them (a tar's size
// both ways), or are set to 0 where the writer gives none.
TEST_P(WriterTotalsTest, AddTotalsFollowTheWritersHeaders) {
    const WriterCase& c = GetParam();
    form_->ArchiveFileName = (dir_ / c.name).string();
    form_->AddPackedKB = 0;
    form_->AddUnpackedKB = 0;
    bool ran = false;
    SetModalScript([&](QDialog& d) {
        auto* f = dynamic_cast<TfrmAddFiles*>(&d);
        if (!f) return;
        ran = true;
        (f->*c.format)->click();
        QTest::mouseClick(f->btnOK, Qt::LeftButton);
    });
    rtl::TStringList items;
    items.Add((src_ / "a.txt").string());
    items.Add((src_ / "r.bin").string());
    form_->AddFilesToArchive(true, &items);
    SetModalScript({});
    ASSERT_TRUE(ran);
    ASSERT_TRUE(fs::exists(form_->ArchiveFileName)) << form_->ArchiveFileName;
    const int32_t unpacked = int32_t(kTextSize / 1024 + kRandomSize / 1024);
    if (c.rule == TTotalsRule::Zero) {
        EXPECT_EQ(form_->AddUnpackedKB, 0);
        EXPECT_EQ(form_->AddPackedKB, 0);
        return;
    }
    EXPECT_EQ(form_->AddUnpackedKB, unpacked);
    if (c.packedIsUnpacked) {
        EXPECT_EQ(form_->AddPackedKB, unpacked);
    } else {
        // The text compresses, the random data does not.
        EXPECT_GE(form_->AddPackedKB, int32_t(kRandomSize / 1024));
        EXPECT_LT(form_->AddPackedKB, unpacked);
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, WriterTotalsTest,
                         ::testing::Values(WriterCase{"Zip", "w.zip", &TfrmAddFiles::rbZip, TTotalsRule::Grow, false},
                                           WriterCase{"Jar", "w.jar", &TfrmAddFiles::RbJar, TTotalsRule::Grow, false},
                                           WriterCase{"Lha", "w.lzh", &TfrmAddFiles::rbLha, TTotalsRule::Grow, false},
                                           WriterCase{"Bh", "w.bh", &TfrmAddFiles::rbBh, TTotalsRule::Grow, false},
                                           WriterCase{"Tar", "w.tar", &TfrmAddFiles::RbTar, TTotalsRule::Grow, true},
                                           WriterCase{"Cab", "w.cab", &TfrmAddFiles::rbCab, TTotalsRule::Zero, false}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
