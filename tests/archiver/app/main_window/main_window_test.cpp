// The main window's listing, status bar, recent archives, language and close,
// driven as a user would, with python3's zipfile as the oracle of what an
// archive holds.
#include "archiver/app/main_window/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <map>
#include <sstream>

#include "archiver/app/language_texts.h"
#include "archiver/app/shell/shell_widgets.h"
#include "archiver/app/text_routines.h"
#include "archiver/codecs/percent.h"
#include "archiver/formats/lister/lister.h"
#include "platform/hooks.h"
#include "platform/ini_file.h"
#include "platform/places.h"
#include "platform/registry.h"
#include "tests/support/app/automation_fakes.h"
#include "tests/support/app/screenshots.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
using testsupport::TempDir;
namespace fs = std::filesystem;

// What python3's zipfile says of one entry.
struct PyEntry {
    std::string name;
    int flags = 0;
    int64_t size = 0, packed = 0;
    uint32_t crc = 0;
    int method = 0;
    std::string date, time;  // "dd/mm/yyyy", "hh:nn"
    bool folder = false;
};

std::vector<PyEntry> PythonListing(const fs::path& zip) {
    const char* script =
        "import zipfile,sys\n"
        "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
        "  y,m,d,h,n,s=i.date_time\n"
        "  print('%s\\t%d\\t%d\\t%d\\t%d\\t%d\\t%02d/%02d/%04d\\t%02d:%02d\\t%d' % (i.filename,i.flag_bits,i.file_size,"
        "i.compress_size,i.CRC,i.compress_type,d,m,y,h,n,int(i.is_dir())))\n";
    auto r = testsupport::Run({"python3", "-c", script, zip.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<PyEntry> out;
    std::stringstream ss(r.output);
    for (std::string line; std::getline(ss, line);) {
        std::vector<std::string> f;
        std::stringstream ls(line);
        for (std::string x; std::getline(ls, x, '\t');) f.push_back(x);
        if (f.size() != 9) continue;
        out.push_back({f[0], std::stoi(f[1]), std::stoll(f[2]), std::stoll(f[3]), uint32_t(std::stoul(f[4])),
                       std::stoi(f[5]), f[6], f[7], f[8] == "1"});
    }
    return out;
}

// One grid row's texts by column.
using GridRow = std::array<std::string, lcColumnCount>;

std::map<std::string, GridRow> GridByStoredName(TFormPrincipal& form) {
    std::map<std::string, GridRow> out;
    auto* m = form.ListingModel;
    for (int r = 0; r < m->rowCount(); ++r) {
        GridRow row;
        for (int c = 0; c < lcColumnCount; ++c) row[size_t(c)] = m->data(m->index(r, c), Qt::DisplayRole).toString().toStdString();
        const std::string name = TFormPrincipal::StripEncryptedMark(row[lcArquivo]);
        out[row[lcCaminho] + name] = row;
    }
    return out;
}

void Open(TFormPrincipal& form, const fs::path& archive) {
    form.ArchiveFileName = archive.string();
    form.ListingMask = "*";
    form.OpenArchive();
    form.UpdateCommandsAndTitle();
}

std::string Panel(TFormPrincipal& form, int k) { return form.StatusPanels[size_t(k)]->text().toStdString(); }

void WriteTree(const fs::path& root) {
    fs::create_directories(root / "docs/deep");
    fs::create_directories(root / "empty folder");
    testsupport::WriteFile(root / "readme.txt", testsupport::WordText(5000, 1));
    testsupport::WriteFile(root / "docs/a.txt", testsupport::WordText(20000, 2));
    testsupport::WriteFile(root / "docs/deep/b.bin", testsupport::RandomBytes(3000, 3));
    testsupport::WriteFile(root / "docs/deep/empty.dat", "");
    testsupport::WriteFile(root / "noext", testsupport::WordText(100, 4));
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Registry reg;
        reg.DeleteKey("\\Software\\Vornix\\UltimosArquivos");
        WriteLanguageBase(kPortugueseBase);
        std::error_code ec;
        fs::remove(SettingsFileName(), ec);
        previous_ = platform::SetPrompter(&prompter_);
    }
    void TearDown() override { platform::SetPrompter(previous_); }

    // Every grid row against zipfile's entry: names with "*" for encrypted
    // entries, folders left out, sizes, date, time and the ratio.
    void ExpectListingMatches(TFormPrincipal& form, const fs::path& zip, bool cabinet = false) {
        const auto py = PythonListing(zip);
        auto grid = GridByStoredName(form);
        size_t files = 0;
        for (const PyEntry& e : py) {
            if (e.folder) {
                EXPECT_EQ(grid.count(e.name), 0u) << e.name;
                continue;
            }
            ++files;
            ASSERT_EQ(grid.count(e.name), 1u) << e.name;
            const GridRow& row = grid[e.name];
            const std::string base = e.name.substr(e.name.find_last_of('/') == std::string::npos ? 0 : e.name.find_last_of('/') + 1);
            EXPECT_EQ(row[lcArquivo], base + ((e.flags & 1) ? "*" : "")) << e.name;
            EXPECT_EQ(row[lcSize], FormatGroupedNumber(e.size, ".")) << e.name;
            EXPECT_EQ(row[lcData], e.date) << e.name;
            EXPECT_EQ(row[lcHora], e.time) << e.name;
            if (cabinet) {
                EXPECT_EQ(row[lcPacked], "");
                EXPECT_EQ(row[lcRatio], "");
            } else {
                // The traditional cipher's 12-byte header is not counted
                // as packed data; zipfile counts it.
                const int64_t packed = (e.flags & 1) && e.method != 99 && e.packed >= 12 ? e.packed - 12 : e.packed;
                EXPECT_EQ(row[lcPacked], FormatGroupedNumber(packed, ".")) << e.name;
                // The ratio is the lister's, taken over the stored bytes.
                EXPECT_EQ(row[lcRatio], "   " + std::to_string(CompressRatio64(e.size, e.packed)) + "%") << e.name;
            }
        }
        EXPECT_EQ(size_t(form.ListingModel->rowCount()), files);
    }

    platform::ScriptedPrompter prompter_;
    platform::Prompter* previous_ = nullptr;
};

TEST_F(MainWindowTest, ListsZipsOfEveryMakerLikeZipfile) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("7zz");
    REQUIRE_PEER("python3");
    TempDir dir;
    WriteTree(dir / "src");
    struct Case {
        const char* label;
        std::vector<std::string> argv;  // run in src, writing ../out.zip
    };
    const std::vector<Case> cases = {
        {"zip", {"zip", "-r", "-q", "../zip.zip", "."}},
        {"zip traditional cipher", {"zip", "-r", "-q", "-P", "secret", "../zipenc.zip", "."}},
        {"7zz", {"7zz", "a", "-tzip", "-bd", "../7z.zip", "."}},
        {"7zz AES-256", {"7zz", "a", "-tzip", "-bd", "-psecret", "-mem=AES256", "../7zaes.zip", "."}},
    };
    TFormPrincipal form;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto r = testsupport::Run(c.argv, dir / "src");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const fs::path zip = dir.path() / c.argv[c.argv.size() - 2].substr(3);
        Open(form, zip);
        ExpectListingMatches(form, zip);
        EXPECT_EQ(Panel(form, 0), "ZIP       ");
        EXPECT_EQ(Panel(form, 1), "Arquivos: 5");
    }
    // python3's own writer, with a stored and a deflated entry.
    const fs::path py = dir / "py.zip";
    auto r = testsupport::Run({"python3", "-c",
                               "import zipfile,sys\n"
                               "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                               "  z.writestr('a/one.txt', b'hello '*500, zipfile.ZIP_DEFLATED)\n"
                               "  z.writestr('two.bin', b'x'*10, zipfile.ZIP_STORED)\n"
                               "  z.writestr('dir/', b'')\n",
                               py.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    Open(form, py);
    ExpectListingMatches(form, py);
    EXPECT_TRUE(prompter_.asked().empty());
}

TEST_F(MainWindowTest, FoldersOnlyArchiveListsNothingAndEmptiesTheStatusBar) {
    REQUIRE_PEER("zip");
    TempDir dir;
    fs::create_directories(dir / "src/a/b");
    fs::create_directories(dir / "src/c");
    ASSERT_EQ(testsupport::Run({"zip", "-r", "-q", "../dirs.zip", "."}, dir / "src").exitCode, 0);
    TFormPrincipal form;
    Open(form, dir / "dirs.zip");
    EXPECT_EQ(form.ListingModel->rowCount(), 0);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(Panel(form, k), "") << k;
    EXPECT_EQ(form.windowTitle().toStdString(), "Vornix 9.0 - " + (dir / "dirs.zip").string() + " (*)");
}

TEST_F(MainWindowTest, OptionalColumnsAreFilledOnlyWhenSet) {
    REQUIRE_PEER("zip");
    TempDir dir;
    WriteTree(dir / "src");
    ASSERT_EQ(testsupport::Run({"zip", "-r", "-q", "-P", "pw", "../a.zip", "."}, dir / "src").exitCode, 0);
    const auto py = PythonListing(dir / "a.zip");
    TFormPrincipal form;
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        form.ShowCrcColumn = form.ShowMethodColumn = form.ShowAttributesColumn = on;
        form.ShowPositionColumn = form.ShowEncryptionColumn = form.ShowVolumeColumn = on;
        form.ApplySettingsToWindow();
        for (int c : {lcCompressao, lcCRC, lcAtributos, lcCriptografia, lcVolumeID, lcPosicao})
            EXPECT_EQ(form.cxGrid1->isColumnHidden(c), !on) << c;
        Open(form, dir / "a.zip");
        auto grid = GridByStoredName(form);
        for (const PyEntry& e : py) {
            if (e.folder) continue;
            const GridRow& row = grid[e.name];
            if (!on) {
                for (int c : {lcCompressao, lcCRC, lcAtributos, lcCriptografia, lcVolumeID, lcPosicao})
                    EXPECT_EQ(row[size_t(c)], "") << e.name << " column " << c;
                continue;
            }
            char crc[12];
            std::snprintf(crc, sizeof crc, "%08X", e.crc);
            // The CRC of an empty file is 0: shown empty.
            EXPECT_EQ(row[lcCRC], e.crc == 0 ? "" : crc) << e.name;
            EXPECT_FALSE(row[lcCompressao].empty()) << e.name;
            EXPECT_FALSE(row[lcAtributos].empty()) << e.name;
            EXPECT_EQ(row[lcCriptografia], "ZipV2") << e.name;
            EXPECT_EQ(row[lcVolumeID], "a.zip") << e.name;
            EXPECT_FALSE(row[lcPosicao].empty()) << e.name;
        }
        EXPECT_EQ(grid["docs/deep/empty.dat"][lcCRC], "");
    }
}

TEST_F(MainWindowTest, MethodColumnFollowsTheDeflateFlagBits) {
    REQUIRE_PEER("zip");
    TempDir dir;
    testsupport::WriteFile(dir / "text.txt", testsupport::WordText(40000, 9));
    TFormPrincipal form;
    form.ShowMethodColumn = true;
    form.ApplySettingsToWindow();
    TQuarvo names;
    for (int level = 0; level <= 9; ++level) {
        SCOPED_TRACE(level);
        const std::string zip = "l" + std::to_string(level) + ".zip";
        ASSERT_EQ(testsupport::Run({"zip", "-q", "-" + std::to_string(level), zip, "text.txt"}, dir.path()).exitCode, 0);
        const auto py = PythonListing(dir / zip);
        ASSERT_EQ(py.size(), 1u);
        Open(form, dir / zip);
        const std::string shown = GridByStoredName(form)["text.txt"][lcCompressao];
        std::string expected;
        if (py[0].method == 0) expected = LanguageText(917);
        else switch ((py[0].flags >> 1) & 3) {
            case 0: expected = LanguageText(637); break;
            case 1: expected = LanguageText(636); break;
            case 2: expected = LanguageText(635); break;
            default: expected = names.GetMethodName(rtl::Cardinal(py[0].method), rtl::Word(py[0].flags)); break;
        }
        EXPECT_EQ(shown, expected);
        EXPECT_FALSE(shown.empty());
    }
}

TEST_F(MainWindowTest, CabinetLeavesPackedAndRatioEmptyAndTotalsTheFileSize) {
    REQUIRE_PEER("gcab");
    TempDir dir;
    WriteTree(dir / "src");
    ASSERT_EQ(testsupport::Run({"gcab", "-c", "-z", "../a.cab", "readme.txt", "docs/a.txt", "noext"}, dir / "src").exitCode,
              0);
    TFormPrincipal form;
    Open(form, dir / "a.cab");
    ASSERT_EQ(form.ListingModel->rowCount(), 3);
    auto grid = GridByStoredName(form);
    for (auto& [name, row] : grid) {
        EXPECT_EQ(row[lcPacked], "") << name;
        EXPECT_EQ(row[lcRatio], "") << name;
    }
    EXPECT_EQ(grid["readme.txt"][lcSize], "5.000");
    EXPECT_EQ(Panel(form, 0), "CAB       ");
    EXPECT_EQ(Panel(form, 3), LanguageText(34) + ": " + FormatByteSize(int64_t(fs::file_size(dir / "a.cab"))));
    EXPECT_EQ(Panel(form, 2), LanguageText(33) + ": " + FormatByteSize(5000 + 20000 + 100));
}

TEST_F(MainWindowTest, SplitSetSumsItsRows) {
    REQUIRE_PEER("zip");
    TempDir dir;
    fs::create_directories(dir / "src");
    for (int i = 0; i < 4; ++i)
        testsupport::WriteFile(dir / "src" / ("r" + std::to_string(i) + ".bin"), testsupport::RandomBytes(60000, 20 + i));
    ASSERT_EQ(testsupport::Run({"zip", "-q", "-r", "-s", "64k", "../split.zip", "."}, dir / "src").exitCode, 0);
    ASSERT_TRUE(fs::exists(dir / "split.z02"));
    TFormPrincipal form;
    Open(form, dir / "split.zip");
    EXPECT_EQ(form.CurrentArchiveType(), TArcType::atZipMV);
    ASSERT_EQ(form.ListingModel->rowCount(), 4);
    int64_t size = 0, packed = 0;
    for (const TListingRow& r : form.ListingTable->Rows) {
        size += r.Size;
        packed += r.Packed;
    }
    EXPECT_EQ(size, 4 * 60000);
    EXPECT_EQ(Panel(form, 0), "ZIP MVol  ");
    EXPECT_EQ(Panel(form, 2), LanguageText(33) + ": " + FormatByteSize(size));
    EXPECT_EQ(Panel(form, 3), LanguageText(34) + ": " + FormatByteSize(packed));
}

TEST_F(MainWindowTest, StubPrefixedZipListsLikeZipfile) {
    REQUIRE_PEER("zip");
    TempDir dir;
    WriteTree(dir / "src");
    ASSERT_EQ(testsupport::Run({"zip", "-r", "-q", "../plain.zip", "."}, dir / "src").exitCode, 0);
    testsupport::WriteFile(dir / "stub.zip",
                           testsupport::RandomBytes(7777, 5) + testsupport::ReadFile(dir / "plain.zip"));
    ASSERT_EQ(testsupport::Run({"zip", "-A", "-q", "stub.zip"}, dir.path()).exitCode, 0);
    TFormPrincipal form;
    Open(form, dir / "stub.zip");
    ExpectListingMatches(form, dir / "stub.zip");
    EXPECT_EQ(form.ListingModel->rowCount(), 5);
}

TEST_F(MainWindowTest, UnsupportedAndMissingFilesAreTold) {
    TempDir dir;
    // A package of a kind the type detection knows but no component reads.
    testsupport::WriteFile(dir / "nothing.txt", "just some text, no archive at all\n");
    testsupport::WriteFile(dir / "plain.txt", "PKG5" + testsupport::RandomBytes(600, 8));
    TFormPrincipal form;
    struct Case {
        fs::path file;
        int text;
    };
    for (const Case& c : {Case{dir / "plain.txt", 44}, Case{dir / "nothing.txt", 754}, Case{dir / "missing.zip", 754}}) {
        SCOPED_TRACE(c.text);
        const size_t before = prompter_.asked().size();
        Open(form, c.file);
        ASSERT_EQ(prompter_.asked().size(), before + 1);
        const auto& asked = prompter_.asked().back();
        EXPECT_EQ(asked.kind, platform::MessageKind::Error);
        EXPECT_EQ(asked.text, LanguageText(c.text) + "\r" + c.file.string());
        EXPECT_EQ(form.ListingModel->rowCount(), 0);
        EXPECT_TRUE(form.RecentArchives().empty());
        EXPECT_EQ(form.windowTitle().toStdString(), "Vornix 9.0 - ");
    }
}

TEST_F(MainWindowTest, ReadEventsGoToTheOperationsOwner) {
    TempDir dir;
    const fs::path zip = dir / "route.zip";
    ASSERT_EQ(testsupport::Run({"python3", "-c",
                                "import zipfile,sys\n"
                                "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                                "  z.writestr('a/one.txt', b'1' * 100, zipfile.ZIP_STORED)\n"
                                "  z.writestr('two.txt', b'2' * 50, zipfile.ZIP_STORED)\n",
                                zip.string()})
                  .exitCode,
              0);
    TFormPrincipal form;
    form.Quarvo1->SetArchiveFile(zip.string());
    form.Quarvo1->FileSpec.Add("*.*");
    // A script run counts the entries into its totals.
    apptest::FakeFrmExecuta run;
    FrmExecuta = &run;
    form.Quarvo1->Tag = ocScriptRun;
    EXPECT_TRUE(form.Quarvo1->ReadArchive());
    FrmExecuta = nullptr;
    EXPECT_EQ(run.FileCount, 2);
    EXPECT_EQ(run.TotalSize, 150);
    EXPECT_EQ(run.PackedSize, 150);
    // The self-extractor wizard gets both of its lists filled.
    apptest::FakeFormSFX wizard;
    FormSFX = &wizard;
    form.Quarvo1->Tag = ocSfxBuild;
    // Each owner points the lister at the archive before its read.
    form.Quarvo1->SetArchiveFile(zip.string());
    EXPECT_TRUE(form.Quarvo1->ReadArchive());
    FormSFX = nullptr;
    ASSERT_EQ(wizard.ArquivosLb->count(), 2);
    ASSERT_EQ(wizard.ArquivosInternosLb->count(), 2);
    EXPECT_EQ(wizard.ArquivosLb->item(0)->text().toStdString(), LanguageText(500) + "\\a/one.txt");
    // Neither touched the window's listing.
    form.Quarvo1->Tag = ocInteractive;
    EXPECT_EQ(form.ListingModel->rowCount(), 0);
    EXPECT_EQ(Panel(form, 1), "");
}

// ---- Selection and status bar ----------------------------------------------------------------

QPoint RowPoint(TFormPrincipal& form, int row) {
    return form.cxGrid1->visualRect(form.ListingModel->index(row, lcArquivo)).center();
}

TEST_F(MainWindowTest, SelectionDrivesTheStatusBar) {
    TempDir dir;
    const fs::path zip = dir / "sel.zip";
    auto r = testsupport::Run({"python3", "-c",
                               "import zipfile,sys\n"
                               "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                               "  for i in range(8): z.writestr('f%d.txt' % i, b'a' * (1000 * (i + 1)), zipfile.ZIP_STORED)\n",
                               zip.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    TFormPrincipal form;
    form.show();
    Open(form, zip);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* vp = form.cxGrid1->viewport();
    auto sizeOf = [&](std::initializer_list<int> rows) {
        int64_t s = 0;
        for (int row : rows) s += 1000 * (row + 1);  // sorted by name: f0..f7
        return LanguageText(33) + ": " + FormatByteSize(s);
    };
    QTest::mouseClick(vp, Qt::LeftButton, {}, RowPoint(form, 2));
    EXPECT_EQ(Panel(form, 1), LanguageText(46) + "1");
    EXPECT_EQ(Panel(form, 2), sizeOf({2}));
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, RowPoint(form, 4));
    EXPECT_EQ(Panel(form, 1), LanguageText(46) + "3");
    EXPECT_EQ(Panel(form, 2), sizeOf({2, 3, 4}));
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, RowPoint(form, 7));
    EXPECT_EQ(Panel(form, 1), LanguageText(46) + "4");
    EXPECT_EQ(Panel(form, 2), sizeOf({2, 3, 4, 7}));
    rtl::TStringList names;
    form.GetSelectedEntryNames(names);
    ASSERT_EQ(names.Count(), 4);
    EXPECT_EQ(names[0], "f2.txt");
    EXPECT_EQ(names[3], "f7.txt");
    QTest::keyClick(form.cxGrid1, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Panel(form, 1), LanguageText(46) + "8");
    // A click on the status bar clears the selection and shows the totals.
    QTest::mouseClick(form.StatusPanels[2], Qt::LeftButton);
    EXPECT_TRUE(form.CollectSelectedRecords().empty());
    EXPECT_EQ(Panel(form, 1), LanguageText(47) + ": 8");
    EXPECT_EQ(Panel(form, 2), sizeOf({0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(Panel(form, 4), LanguageText(35) + ": 0%");
}

TEST(MainWindowSelection, EntryNamesDropTheEncryptedMark) {
    EXPECT_EQ(TFormPrincipal::StripEncryptedMark("a.txt"), "a.txt");
    EXPECT_EQ(TFormPrincipal::StripEncryptedMark(" a.txt* "), "a.txt");
    EXPECT_EQ(TFormPrincipal::StripEncryptedMark("a*b.txt"), "a*b.txt");
}

// ---- Recent archives ---------------------------------------------------------------------------

TEST_F(MainWindowTest, RecentArchivesKeepTenAndDoNotMove) {
    TempDir dir;
    std::vector<std::string> zips;
    ASSERT_EQ(testsupport::Run({"python3", "-c",
                                "import zipfile,sys\n"
                                "for i in range(12):\n"
                                "  zipfile.ZipFile('%s/r%d.zip' % (sys.argv[1], i),'w').writestr('x.txt', b'x')\n",
                                dir.path().string()})
                  .exitCode,
              0);
    for (int i = 0; i < 12; ++i) zips.push_back((dir / ("r" + std::to_string(i) + ".zip")).string());
    {
        TFormPrincipal form;
        for (const std::string& z : zips) Open(form, z);
        auto recent = form.RecentArchives();
        ASSERT_EQ(recent.size(), 10u);
        EXPECT_EQ(recent[0], zips[11]);
        EXPECT_EQ(recent[9], zips[2]);
        // Reopening one already listed leaves it where it is.
        form.Reabrir1Click(zips[5]);
        EXPECT_EQ(form.RecentArchives(), recent);
        EXPECT_EQ(form.ListingModel->rowCount(), 1);
    }
    // The next window reads them back; a vanished one is told and stays.
    TFormPrincipal form;
    auto recent = form.RecentArchives();
    ASSERT_EQ(recent.size(), 10u);
    EXPECT_EQ(recent[0], zips[11]);
    ASSERT_EQ(form.Reabrir1->actions().size(), 10);
    fs::remove(zips[7]);
    const size_t before = prompter_.asked().size();
    form.Reabrir1->actions()[4]->trigger();
    ASSERT_EQ(prompter_.asked().size(), before + 1);
    EXPECT_EQ(prompter_.asked().back().text, LanguageText(754) + "\r" + zips[7]);
    EXPECT_EQ(form.RecentArchives(), recent);
    form.LimparHistoricoMainMenuClick();
    EXPECT_TRUE(form.RecentArchives().empty());
    TFormPrincipal again;
    EXPECT_TRUE(again.RecentArchives().empty());
}

// ---- Language ------------------------------------------------------------------------------------

TEST_F(MainWindowTest, LanguageComboRetranslatesAndIsKept) {
    {
        TFormPrincipal form;
        EXPECT_EQ(form.mnuIdiomaCb->currentIndex(), 1);
        EXPECT_EQ(form.ListingModel->headerData(lcArquivo, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
                  "Nome do Arquivo");
        EXPECT_EQ(form.Action("BtnNovo")->text().toStdString(), LanguageText(26));
        form.mnuIdiomaCb->setCurrentIndex(0);
        form.mnuIdiomaCbChange();
        EXPECT_EQ(form.LanguageBase, kEnglishBase);
        EXPECT_EQ(form.ListingModel->headerData(lcArquivo, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
                  "File Name");
        EXPECT_EQ(form.Action("BtnNovo")->text().toStdString(), "&New");
        EXPECT_EQ(form.Action("BtnNovo")->toolTip().toStdString(), LanguageText(109));
        EXPECT_EQ(form.Action("mnuExcluir1")->text().toStdString(), "Delete");
        platform::Registry reg;
        ASSERT_TRUE(reg.OpenKey("\\Software\\Vornix\\Idioma", false));
        EXPECT_EQ(reg.ReadString("Language").value_or(""), "20000");
    }
    TFormPrincipal next;
    EXPECT_EQ(next.LanguageBase, kEnglishBase);
    EXPECT_EQ(next.mnuIdiomaCb->currentIndex(), 0);
    EXPECT_EQ(next.Action("dxBarButton2")->text().toStdString(), "&Open");
    EXPECT_EQ(next.ListingModel->headerData(lcData, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), "Date");
}

// ---- Close --------------------------------------------------------------------------------------

TEST_F(MainWindowTest, CloseWritesExplorerAndSettingsAndDeletesTempItems) {
    TempDir dir;
    fs::create_directories(dir / "queued/inner");
    testsupport::WriteFile(dir / "queued/inner/x.txt", "x");
    testsupport::WriteFile(dir / "queued.tmp", "y");
    {
        TFormPrincipal form;
        form.ShowCrcColumn = true;
        form.ShowExplorerPanel(true);
        form.TempItems.Add((dir / "queued").string() + "/");
        form.TempItems.Add((dir / "queued.tmp").string());
        form.close();
        EXPECT_FALSE(fs::exists(dir / "queued"));
        EXPECT_FALSE(fs::exists(dir / "queued.tmp"));
        EXPECT_EQ(form.TempItems.Count(), 0);
    }
    platform::IniFile ini(SettingsFileName());
    EXPECT_EQ(ini.ReadString("Explorer", "Ativo", ""), "SIM");
    EXPECT_EQ(ini.ReadString("Explorer", "Arvore", ""), "SIM");
    EXPECT_EQ(ini.ReadString("Explorer", "Estilo", ""), "3");
    EXPECT_FALSE(ini.ReadString("Explorer", "Largura Arvore", "").empty());
    EXPECT_FALSE(ini.ReadString("Explorer", "AView", "").empty());
    EXPECT_EQ(ini.ReadString("Grid", "CRC", ""), "SIM");
    EXPECT_EQ(ini.ReadString("Configuracoes", "GridLines", ""), "SIM");
    // The next window starts with the panel shown and the column on.
    TFormPrincipal next;
    EXPECT_TRUE(next.ExplorerPanelVisible());
    EXPECT_FALSE(next.cxGrid1->isColumnHidden(lcCRC));
}

// The Explorer button opens the panel at a usable height (a third of the
// window the first time, then the height it had) with the tree's folders in
// it; the large toolbars keep Install and the language list wherever they
// fit; after a restart the panel, its height and the bars come back.
TEST_F(MainWindowTest, ExplorerPanelOpensUsableAndKeepsTheToolbarsThatFit) {
    const auto largeBarsShown = [](TFormPrincipal& f) {
        QWidget* install = f.ToolBarAvancada->widgetForAction(f.Action("BtnInstalar"));
        return f.ToolBar->isVisible() && f.ToolBarAvancada->isVisible() && install && install->isVisibleTo(&f) &&
               f.mnuIdiomaCb->isVisibleTo(&f) && !f.ToolBarMini->isVisible();
    };
    int opened = 0;
    {
        TFormPrincipal form;
        form.resize(1360, 740);
        form.show();
        QTest::qWait(20);
        form.ExplorerBtnClick();
        QTest::qWait(20);
        ASSERT_TRUE(form.ExplorerPanelVisible());
        opened = form.PanelExplorer->height();
        EXPECT_GE(opened, 150);
        EXPECT_LE(opened, form.height() / 2);
        EXPECT_GT(form.ArvoreTv->height(), 3 * form.ArvoreTv->fontMetrics().height());
        EXPECT_GT(form.ArvoreTv->model()->rowCount(form.ArvoreTv->rootIndex()), 0);
        EXPECT_TRUE(largeBarsShown(form));
        // Off and on again: the same height.
        form.ExplorerBtnClick();
        EXPECT_FALSE(form.ExplorerPanelVisible());
        EXPECT_TRUE(largeBarsShown(form));
        form.ExplorerBtnClick();
        QTest::qWait(20);
        EXPECT_EQ(form.PanelExplorer->height(), opened);
        // Too narrow for the large bars: the small ones, and back.
        form.resize(500, 740);
        QTest::qWait(20);
        EXPECT_TRUE(form.ToolBarMini->isVisible());
        EXPECT_FALSE(form.ToolBar->isVisible());
        form.resize(1360, 740);
        QTest::qWait(20);
        EXPECT_TRUE(largeBarsShown(form));
        form.close();
    }
    TFormPrincipal next;
    next.resize(1360, 740);
    next.show();
    QTest::qWait(20);
    EXPECT_TRUE(next.ExplorerPanelVisible());
    EXPECT_NEAR(next.PanelExplorer->height(), opened, 8);
    EXPECT_TRUE(largeBarsShown(next));
}

// Columns switched on in the settings are filled at once, the archive
// listed again without being reopened by the user; the widths and the order
// the user gave the columns come back after a restart.
TEST_F(MainWindowTest, ColumnsFillWhenSwitchedOnAndKeepWidthsAndOrderAfterARestart) {
    REQUIRE_PEER("zip");
    TempDir dir;
    WriteTree(dir / "src");
    ASSERT_EQ(testsupport::Run({"zip", "-r", "-q", "../a.zip", "."}, dir / "src").exitCode, 0);
    const auto py = PythonListing(dir / "a.zip");
    int movedTo = 0;
    {
        TFormPrincipal form;
        Open(form, dir / "a.zip");
        EXPECT_EQ(GridByStoredName(form)["docs/a.txt"][lcCRC], "");
        form.ShowCrcColumn = form.ShowMethodColumn = true;
        form.ApplySettingsToWindow();
        auto grid = GridByStoredName(form);
        for (const PyEntry& e : py) {
            if (e.folder || e.crc == 0) continue;
            char crc[12];
            std::snprintf(crc, sizeof crc, "%08X", e.crc);
            EXPECT_EQ(grid[e.name][lcCRC], crc) << e.name;
            EXPECT_FALSE(grid[e.name][lcCompressao].empty()) << e.name;
        }
        QHeaderView* header = form.cxGrid1->horizontalHeader();
        header->resizeSection(lcArquivo, 321);
        header->resizeSection(lcCRC, 77);
        header->moveSection(header->visualIndex(lcSize), 2);
        movedTo = header->visualIndex(lcSize);
        form.close();
    }
    TFormPrincipal next;
    QHeaderView* header = next.cxGrid1->horizontalHeader();
    EXPECT_EQ(header->sectionSize(lcArquivo), 321);
    EXPECT_EQ(header->sectionSize(lcCRC), 77);
    EXPECT_EQ(header->visualIndex(lcSize), movedTo);
    EXPECT_EQ(movedTo, 2);
    EXPECT_FALSE(next.cxGrid1->isColumnHidden(lcCRC));
    EXPECT_TRUE(next.cxGrid1->isColumnHidden(lcAtributos));
}

TEST_F(MainWindowTest, ScriptsFolderThatCannotBeMadeEndsTheRun) {
    const std::string data = platform::DataDir();
    ASSERT_FALSE(data.empty());
    std::error_code ec;
    fs::remove_all(data + "/Scripts", ec);
    testsupport::WriteFile(data + "/Scripts", "a file where the folder should be");
    {
        TFormPrincipal form;
        EXPECT_TRUE(form.RunEnded);
        EXPECT_EQ(form.ExitCode, 167);
        ASSERT_FALSE(prompter_.asked().empty());
        EXPECT_EQ(prompter_.asked().back().kind, platform::MessageKind::Error);
        EXPECT_EQ(prompter_.asked().back().text.rfind(LanguageText(5157) + "\r", 0), 0u);
    }
    fs::remove(data + "/Scripts", ec);
    TFormPrincipal form;
    EXPECT_FALSE(form.RunEnded);
    EXPECT_TRUE(fs::is_directory(data + "/Scripts"));
}

// ---- Commands and sorting ------------------------------------------------------------------------

TEST_F(MainWindowTest, CommandsFollowTheOpenType) {
    REQUIRE_PEER("zip");
    TempDir dir;
    WriteTree(dir / "src");
    ASSERT_EQ(testsupport::Run({"zip", "-r", "-q", "../c.zip", "."}, dir / "src").exitCode, 0);
    TFormPrincipal form;
    for (const char* n : {"mnuExcluir1", "mnuVisualizar1", "mnuTestarArquivo1", "mnuReparaZip", "mnuFecharArquivo1"})
        EXPECT_FALSE(form.Action(n)->isEnabled()) << n;
    Open(form, dir / "c.zip");
    for (const char* n : {"mnuExcluir1", "mnuVisualizar1", "mnuTestarArquivo1", "mnuReparaZip", "mnuFecharArquivo1"})
        EXPECT_TRUE(form.Action(n)->isEnabled()) << n;
    EXPECT_TRUE(form.TypeAllowsChanges(TArcType::atZip));
    EXPECT_FALSE(form.TypeAllowsChanges(TArcType::atCab));
    EXPECT_FALSE(form.TypeAllowsChanges(TArcType::atZipExe));
    EXPECT_TRUE(form.TypeAllowsExtract(TArcType::atZipMV));
    EXPECT_TRUE(form.TypeAllowsExtract(TArcType::atLha));
    // Every reader and writer of the build is on the window.
    for (TArcType t : {TArcType::atRar, TArcType::atArj, TArcType::atArc, TArcType::atZoo, TArcType::atTar,
                       TArcType::atCab, TArcType::atBh})
        EXPECT_TRUE(form.TypeAllowsExtract(t)) << int(t);
    for (TArcType t : {TArcType::atTar, TArcType::atBh}) EXPECT_TRUE(form.TypeAllowsChanges(t)) << int(t);
    form.CloseListing();
    EXPECT_EQ(form.windowTitle().toStdString(), "Vornix 9.0 - ");
    EXPECT_FALSE(form.Action("mnuExcluir1")->isEnabled());
}

TEST_F(MainWindowTest, HeaderClickSortsAndKeepsTheSelection) {
    TempDir dir;
    const fs::path zip = dir / "sort.zip";
    ASSERT_EQ(testsupport::Run({"python3", "-c",
                                "import zipfile,sys\n"
                                "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                                "  z.writestr('b.txt', b'b' * 30)\n  z.writestr('C.txt', b'c' * 10)\n"
                                "  z.writestr('a.txt', b'a' * 20)\n",
                                zip.string()})
                  .exitCode,
              0);
    TFormPrincipal form;
    form.show();
    Open(form, zip);
    auto names = [&] {
        std::vector<std::string> out;
        for (int r = 0; r < 3; ++r)
            out.push_back(form.ListingModel->data(form.ListingModel->index(r, lcArquivo), Qt::DisplayRole).toString().toStdString());
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"a.txt", "b.txt", "C.txt"}));
    form.cxGrid1->selectRow(0);
    QHeaderView* header = form.cxGrid1->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(lcSize) + 5, header->height() / 2));
    EXPECT_EQ(names(), (std::vector<std::string>{"C.txt", "a.txt", "b.txt"}));
    rtl::TStringList selected;
    form.GetSelectedEntryNames(selected);
    ASSERT_EQ(selected.Count(), 1);
    EXPECT_EQ(selected[0], "a.txt");
    // Typing a name's start finds it.
    QTest::keyClicks(form.cxGrid1, "b");
    form.GetSelectedEntryNames(selected);
    ASSERT_EQ(selected.Count(), 1);
    EXPECT_EQ(selected[0], "b.txt");
}

// ---- Screenshots ----------------------------------------------------------------------------------

TEST_F(MainWindowTest, Screenshots) {
    REQUIRE_PEER("zip");
    TempDir dir;
    WriteTree(dir / "src");
    ASSERT_EQ(testsupport::Run({"zip", "-r", "-q", "-P", "pw", "../shot.zip", "."}, dir / "src").exitCode, 0);
    for (int base : {kPortugueseBase, kEnglishBase}) {
        WriteLanguageBase(base);
        std::error_code ec;
        fs::remove(SettingsFileName(), ec);
        TFormPrincipal form;
        form.show();
        form.resize(1100, 560);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_FALSE(apptest::SaveScreenshot(form, "TFormPrincipal-Empty").empty());
        form.ShowCrcColumn = form.ShowMethodColumn = form.ShowAttributesColumn = true;
        form.ShowPositionColumn = form.ShowEncryptionColumn = form.ShowVolumeColumn = true;
        form.ApplySettingsToWindow();
        Open(form, dir / "shot.zip");
        QApplication::processEvents();
        EXPECT_FALSE(apptest::SaveScreenshot(form, "TFormPrincipal-Listing").empty());
        form.ShowExplorerPanel(true);
        QApplication::processEvents();
        EXPECT_FALSE(apptest::SaveScreenshot(form, "TFormPrincipal-Explorer").empty());
    }
}

}  // namespace
