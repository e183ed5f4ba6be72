// The window's Test command: for every type the tester tests, a good archive
// gives the "no errors" summary and a damaged one the "test failed" summary
// on the log's first line, with one line per entry under the summary; the
// log window is shown; the command is off for cabinets; a cancel reaches the
// test. And the gzip reader's nested tar: a tar without extension extracted
// from a .tgz is named ".TAR".
#include "archiver/app/main_window/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QPlainTextEdit>
#include <QStringList>

#include "archiver/app/language_texts.h"
#include "archiver/app/prompts/last_actions.h"
#include "archiver/app/prompts/running_operation.h"
#include "ui/run_modal.h"
#include "archiver/app/vornix_settings.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/tester/zip_check.h"
#include "platform/hooks.h"
#include "tests/archiver/formats/cab/cab_fixtures.h"
#include "tests/archiver/formats/rar/rar_fixtures.h"
#include "tests/support/app/automation_fakes.h"
#include "tests/archiver/formats/tester/tester_sources.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

using testersrc::FlipMarker;
using testersrc::kBad;
using testersrc::kGood1;
using testersrc::kGood2;
using testersrc::MakeSources;

std::string Generator(const char* rel) {
    return (fs::path(VORNIX_SOURCE_DIR) / "tests/archiver/formats" / rel).string();
}

// How one type's pair is made: the good archive from the sources (run in
// their folder, "@" is the archive), then the damage done to a copy.
struct Pair {
    const char* what;
    const char* name;
    std::vector<const char*> peers;
    std::vector<std::string> argv;
    enum Damage { kMarker, kGzipTrailer, kCutAtMarker } damage = kMarker;
    TArcType type;
};

class TestCommandTest : public ::testing::TestWithParam<Pair> {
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
        // The log window shows modally: what it holds is read there.
        previousScript_ = SetModalScript([this](QDialog& d) {
            if (auto* log = dynamic_cast<TFrmUltimasAcoes*>(&d)) {
                ++logShown_;
                logLines_ = log->UltimasAcoesMemo->toPlainText().split('\n');
            }
        });
    }
    void TearDown() override {
        SetModalScript(previousScript_);
        form_.reset();
        platform::SetPrompter(previousPrompter_);
    }

    void Open(const fs::path& archive) {
        form_->ArchiveFileName = archive.string();
        form_->ListingMask = "*";
        form_->OpenArchive();
        form_->UpdateCommandsAndTitle();
    }
    bool TestEnabled() const { return form_->Action("mnuTestarArquivo1")->isEnabled(); }
    // Runs the command through its menu action.
    void RunTest() {
        logShown_ = 0;
        logLines_.clear();
        form_->Action("mnuTestarArquivo1")->trigger();
    }
    std::string Line(int i) const { return i < logLines_.size() ? logLines_[i].toStdString() : "<none>"; }
    // The entry lines of the log that end with `result`.
    int LinesEnding(const std::string& result) const {
        int n = 0;
        for (int i = 3; i < logLines_.size(); ++i)
            if (logLines_[i].toStdString().ends_with(result)) ++n;
        return n;
    }

    TempDir dir_;
    std::unique_ptr<TFormPrincipal> form_;
    platform::ScriptedPrompter prompter_;
    platform::Prompter* previousPrompter_ = nullptr;
    ModalScript previousScript_;
    int logShown_ = 0;
    QStringList logLines_;
};

void PrintTo(const Pair& p, std::ostream* os) { *os << p.what; }

TEST_P(TestCommandTest, GoodArchivePassesDamagedArchiveFails) {
    const Pair& p = GetParam();
    for (const char* peer : p.peers) {
        REQUIRE_PEER(peer);
    }
    MakeSources(dir_ / "src");
    const fs::path good = dir_ / (std::string("good") + p.name);
    std::vector<std::string> argv;
    for (const std::string& a : p.argv) argv.push_back(a == "@" ? good.string() : a);
    const auto made = testsupport::Run(argv, dir_ / "src");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const fs::path bad = dir_ / (std::string("bad") + p.name);
    fs::copy_file(good, bad);
    switch (p.damage) {
    case Pair::kMarker: FlipMarker(bad); break;
    case Pair::kGzipTrailer: {
        std::string bytes = ReadFile(bad);
        bytes[bytes.size() - 8] ^= 0x01;
        WriteFile(bad, bytes);
        break;
    }
    case Pair::kCutAtMarker: {
        const std::string bytes = ReadFile(bad);
        const size_t at = bytes.find("-unique-marker-");
        ASSERT_NE(at, std::string::npos);
        WriteFile(bad, bytes.substr(0, at));
        break;
    }
    }
    const int entries = p.type == TArcType::atGZip ? 1 : 3;

    Open(good);
    ASSERT_EQ(CurrentArchiveType(), p.type);
    ASSERT_TRUE(TestEnabled());
    RunTest();
    EXPECT_EQ(logShown_, 1);
    EXPECT_EQ(Line(0), LanguageText(748) + good.string());
    EXPECT_EQ(Line(1), "");
    EXPECT_EQ(Line(2), LanguageText(749));
    EXPECT_EQ(LinesEnding("   Ok"), entries) << logLines_.join('\n').toStdString();
    EXPECT_EQ(LinesEnding(LanguageText(747)), 0);
    // A test line pads the name with dots to 30 characters.
    if (p.type != TArcType::atGZip) {
        EXPECT_TRUE(logLines_.contains(QString::fromStdString(LanguageText(354) + " a.txt" + std::string(25, '.') +
                                                              "   Ok")))
            << logLines_.join('\n').toStdString();
    }
    EXPECT_EQ(int(form_->Quarvo1->Tag), int(ocInteractive));
    EXPECT_EQ(CurrentTester, nullptr);
    EXPECT_FALSE(form_->OperationRunning());

    Open(bad);
    ASSERT_TRUE(TestEnabled());
    RunTest();
    EXPECT_EQ(logShown_, 1);
    EXPECT_EQ(Line(0), LanguageText(300) + " " + bad.string());
    EXPECT_EQ(Line(1), "");
    EXPECT_EQ(Line(2), LanguageText(749));
    if (p.damage == Pair::kMarker || p.damage == Pair::kGzipTrailer) {
        // The damaged entry's line says so, and only its line.
        EXPECT_EQ(LinesEnding("   " + LanguageText(747)), 1) << logLines_.join('\n').toStdString();
        EXPECT_EQ(LinesEnding("   Ok"), entries - 1);
    }
    EXPECT_EQ(int(form_->Quarvo1->Tag), int(ocInteractive));
    EXPECT_EQ(CurrentTester, nullptr);
}

const std::string kJarScript =
    "import sys, zipfile\n"
    "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
    "    for n in ('a.txt', 'b.txt', 'c.txt'): z.write(n)\n";

INSTANTIATE_TEST_SUITE_P(
    Types, TestCommandTest,
    ::testing::Values(
        Pair{"Zip", ".zip", {"zip"}, {"zip", "-q", "-0", "-X", "@", "a.txt", "b.txt", "c.txt"}, Pair::kMarker,
             TArcType::atZip},
        Pair{"Jar", ".jar", {"python3"}, {"python3", "-c", kJarScript, "@"}, Pair::kMarker, TArcType::atJar},
        Pair{"Lzh", ".lzh", {"jlha"}, {"jlha", "a0zq", "@", "a.txt", "b.txt", "c.txt"}, Pair::kMarker,
             TArcType::atLha},
        Pair{"Arj", ".arj", {"arj"}, {"arj", "a", "-m0", "-y", "@", "a.txt", "b.txt", "c.txt"}, Pair::kMarker,
             TArcType::atArj},
        Pair{"Arc", ".arc", {"python3"},
             {"python3", Generator("arc/make_arc.py"), "@", "2:a.txt=a.txt", "2:b.txt=b.txt", "7:c.txt=c.txt"},
             Pair::kMarker, TArcType::atArc},
        Pair{"Zoo", ".zoo", {"python3"},
             {"python3", Generator("zoo/make_zoo.py"), "@", "0:a.txt=a.txt", "0:b.txt=b.txt", "1:c.txt=c.txt"},
             Pair::kMarker, TArcType::atZoo},
        Pair{"Bh", ".bh", {"python3", "jlha"},
             {"python3", Generator("bh/bh_gen.py"), "bh", "@",
              R"([{"name": "a.txt", "method": 0, "source": "a.txt"},)"
              R"( {"name": "b.txt", "method": 0, "source": "b.txt"},)"
              R"( {"name": "c.txt", "method": 1, "source": "c.txt"}])"},
             Pair::kMarker, TArcType::atBh},
        Pair{"Ace", ".ace", {"python3"},
             {"python3", Generator("ace/make_ace.py"), "@", "a.txt=a.txt", "b.txt=b.txt", "c.txt=c.txt"},
             Pair::kMarker, TArcType::atAce},
        Pair{"Tar", ".tar", {"tar"}, {"tar", "-cf", "@", "a.txt", "c.txt", "b.txt"}, Pair::kCutAtMarker,
             TArcType::atTar},
        Pair{"Gzip", ".gz", {"python3"},
             {"python3", "-c",
              "import gzip, sys\n"
              "open(sys.argv[1], 'wb').write(gzip.compress(open('a.txt', 'rb').read(), mtime=0))\n",
              "@"},
             Pair::kGzipTrailer, TArcType::atGZip}),
    [](const auto& info) { return std::string(info.param.what); });

// No free tool writes RAR: the RAR suite's generator makes the pair.
TEST_F(TestCommandTest, RarFromTheGeneratorPassesAndFailsWhenDamaged) {
    REQUIRE_PEER("python3");
    ASSERT_TRUE(rartest::MakeFixtures(dir_.path()));
    for (const char* name : {"basic4.rar", "basic5.rar"}) {
        SCOPED_TRACE(name);
        const fs::path archive = dir_ / name;
        Open(archive);
        ASSERT_EQ(CurrentArchiveType(), TArcType::atRar);
        ASSERT_TRUE(TestEnabled());
        RunTest();
        EXPECT_EQ(Line(0), LanguageText(748) + archive.string());
        EXPECT_EQ(LinesEnding(LanguageText(747)), 0);
        std::string bytes = ReadFile(archive);
        const size_t at = bytes.find(rartest::Beta().substr(0, 64));
        ASSERT_NE(at, std::string::npos);
        bytes[at + 1000] ^= 0x01;
        WriteFile(archive, bytes);
        Open(archive);
        RunTest();
        EXPECT_EQ(Line(0), LanguageText(300) + " " + archive.string());
        EXPECT_EQ(Line(2), LanguageText(749));
        EXPECT_EQ(LinesEnding("   " + LanguageText(747)), 1) << logLines_.join('\n').toStdString();
    }
}

TEST_F(TestCommandTest, CabinetTestStaysDisabled) {
    REQUIRE_PEER("gcab");
    const fs::path cab = cabtest::GcabCabinet(dir_.path(), true, "t.cab");
    Open(cab);
    ASSERT_EQ(CurrentArchiveType(), TArcType::atCab);
    EXPECT_FALSE(TestEnabled());
    // A zip opened afterwards turns it on again.
    REQUIRE_PEER("zip");
    MakeSources(dir_ / "src");
    ASSERT_EQ(testsupport::Run({"zip", "-q", (dir_ / "t.zip").string(), "a.txt"}, dir_ / "src").exitCode, 0);
    Open(dir_ / "t.zip");
    EXPECT_TRUE(TestEnabled());
}

// The progress window's cancel stops the test, which then says it failed.
TEST_F(TestCommandTest, CancelReachesTheTest) {
    REQUIRE_PEER("zip");
    MakeSources(dir_ / "src");
    const fs::path zip = dir_ / "t.zip";
    ASSERT_EQ(testsupport::Run({"zip", "-q", zip.string(), "a.txt", "b.txt", "c.txt"}, dir_ / "src").exitCode, 0);
    Open(zip);
    const auto begin = form_->ZipCheck1->OnBegin;
    int begun = 0;
    form_->ZipCheck1->OnBegin = [&](rtl::TObject* s, const rtl::String& f, rtl::Integer n, bool& x) {
        if (begin) begin(s, f, n, x);
        if (++begun == 2) CancelRunningOperation();
    };
    RunTest();
    form_->ZipCheck1->OnBegin = begin;
    EXPECT_EQ(Line(0), LanguageText(300) + " " + zip.string());
    EXPECT_LT(LinesEnding("   Ok"), 3);
    EXPECT_EQ(CurrentTester, nullptr);
    // The next test runs whole.
    RunTest();
    EXPECT_EQ(Line(0), LanguageText(748) + zip.string());
    EXPECT_EQ(LinesEnding("   Ok"), 3);
}

// A test line pads the name with dots to 30 characters; a longer name gets
// none. A failed entry sets the error flag.
TEST_F(TestCommandTest, StatusLinesPadToThirtyCharacters) {
    struct Case {
        std::string name;
        bool pass;
        std::string line;
    };
    const std::string longName(34, 'n');
    const Case cases[] = {
        {"a.txt", true, LanguageText(354) + " a.txt" + std::string(25, '.') + "   Ok"},
        {"b.txt", false, LanguageText(354) + " b.txt" + std::string(25, '.') + "   " + LanguageText(747)},
        {longName, true, LanguageText(354) + " " + longName + "   Ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form_->FrmUltimasAcoes->UltimasAcoesMemo->clear();
        form_->ErrorsLogged = false;
        form_->ZipCheck1Status(form_->ZipCheck1, c.name, c.pass);
        EXPECT_EQ(form_->FrmUltimasAcoes->UltimasAcoesMemo->toPlainText().toStdString(), c.line);
        EXPECT_EQ(form_->ErrorsLogged, !c.pass);
    }
}

// Under a backup-script run's tag the tester's failures become the run's
// warnings and result 1000; the window's log stays as it is.
TEST_F(TestCommandTest, ScriptRunTestReportsFailuresAsWarnings) {
    REQUIRE_PEER("zip");
    MakeSources(dir_ / "src");
    const fs::path zip = dir_ / "t.zip";
    ASSERT_EQ(testsupport::Run({"zip", "-q", "-0", zip.string(), "a.txt", "b.txt", "c.txt"}, dir_ / "src").exitCode, 0);
    FlipMarker(zip);
    apptest::FakeFrmExecuta run;
    TFrmExecuta* previous = FrmExecuta;
    FrmExecuta = &run;
    form_->Quarvo1->Tag = ocScriptRun;
    form_->ZipCheck1->Tag = ocScriptRun;
    form_->FrmUltimasAcoes->UltimasAcoesMemo->clear();
    form_->ZipCheck1->FileSpec.Clear();
    form_->ZipCheck1->FileSpec.Add("*.*");
    form_->ZipCheck1->SetArchiveFile(zip.string());
    form_->ZipCheck1->TestArchive();
    form_->ZipCheck1->Tag = 0;
    form_->Quarvo1->Tag = ocInteractive;
    FrmExecuta = previous;
    EXPECT_EQ(run.ResultCode, 1000);
    ASSERT_EQ(run.Warnings.Count(), 1);
    EXPECT_EQ(run.Warnings[0], LanguageText(354) + " b.txt" + std::string(25, '.') + "   " + LanguageText(747));
    EXPECT_TRUE(form_->FrmUltimasAcoes->UltimasAcoesMemo->toPlainText().isEmpty());
}

// ---- The gzip reader's nested tar ----------------------------------------------------------

// A gzip file whose member is a tar: extracted, the tar is a file of its own
// (the gzip reader is told not to unpack it); named without extension it
// becomes ".TAR", with one it keeps it. A gzip of plain text is left as is.
TEST_F(TestCommandTest, NestedTarWithoutExtensionIsNamedTar) {
    REQUIRE_PEER("tar");
    REQUIRE_PEER("gzip");
    MakeSources(dir_ / "src");
    struct Case {
        const char* member;     // the name gzip keeps
        const char* extracted;  // the file extraction leaves
        bool pending;           // NestedTarPending after the extraction
        bool tar;               // the member is a tar
    };
    const Case cases[] = {
        {"bundle", "bundle.TAR", true, true},
        {"bundle.tar", "bundle.tar", false, true},
        {"notes", "notes", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        const fs::path work = dir_ / (std::string("w-") + c.member);
        fs::create_directories(work);
        if (c.tar) {
            ASSERT_EQ(testsupport::Run({"tar", "-cf", (work / c.member).string(), "a.txt", "c.txt"}, dir_ / "src")
                          .exitCode,
                      0);
        } else {
            WriteFile(work / c.member, kGood2);
        }
        ASSERT_EQ(testsupport::Run({"gzip", c.member}, work).exitCode, 0);
        const fs::path tgz = work / "data.tgz";
        fs::rename(work / (std::string(c.member) + ".gz"), tgz);
        Open(tgz);
        const fs::path out = work / "out";
        fs::create_directories(out);
        std::string used;
        rtl::TStringList all;
        all.Add("*.*");
        form_->ExtractArchive(all, out.string() + "/", true, used, 5);
        EXPECT_TRUE(fs::exists(out / c.extracted)) << c.extracted;
        EXPECT_EQ(form_->NestedTarPending, c.pending);
        if (std::string(c.extracted) != c.member) {
            EXPECT_FALSE(fs::exists(out / c.member));
        }
        if (c.tar) {
            const auto listed = testsupport::Run({"tar", "-tf", (out / c.extracted).string()});
            EXPECT_EQ(listed.exitCode, 0) << listed.output;
            EXPECT_NE(listed.output.find("a.txt"), std::string::npos);
            EXPECT_NE(listed.output.find("c.txt"), std::string::npos);
        } else {
            EXPECT_TRUE(ReadFile(out / c.extracted) == kGood2);
        }
    }
}

// A ".TAR" already there is never replaced: the tar keeps its own name.
TEST_F(TestCommandTest, NestedTarRenameReplacesNothing) {
    REQUIRE_PEER("tar");
    REQUIRE_PEER("gzip");
    MakeSources(dir_ / "src");
    ASSERT_EQ(testsupport::Run({"tar", "-cf", (dir_ / "bundle").string(), "a.txt"}, dir_ / "src").exitCode, 0);
    ASSERT_EQ(testsupport::Run({"gzip", "bundle"}, dir_.path()).exitCode, 0);
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    WriteFile(out / "bundle.TAR", "keep me");
    Open(dir_ / "bundle.gz");
    std::string used;
    rtl::TStringList all;
    all.Add("*.*");
    form_->ExtractArchive(all, out.string() + "/", true, used, 5);
    EXPECT_EQ(ReadFile(out / "bundle.TAR"), "keep me");
    EXPECT_TRUE(fs::exists(out / "bundle"));
    EXPECT_FALSE(form_->NestedTarPending);
}

// The tester asked about a nested tar keeps it whole: a .tgz is tested as
// its one gzip member.
TEST_F(TestCommandTest, TgzIsTestedAsItsGzipMember) {
    REQUIRE_PEER("tar");
    MakeSources(dir_ / "src");
    const fs::path tgz = dir_ / "t.tgz";
    ASSERT_EQ(testsupport::Run({"tar", "-czf", tgz.string(), "a.txt", "c.txt"}, dir_ / "src").exitCode, 0);
    Open(tgz);
    ASSERT_TRUE(TestEnabled());
    RunTest();
    EXPECT_EQ(Line(0), LanguageText(748) + tgz.string());
    EXPECT_EQ(LinesEnding("   Ok"), 1);
    EXPECT_TRUE(form_->NestedTarPending);
}

}  // namespace
