// Every format through the main window's own flows: the add flow with the
// add dialog answered inside its modal loop, OpenArchive and
// ExtractArchive. What our writers make is listed and extracted by the
// window and passed to a peer (lhasa, cabextract, gzip, tar, unzip; a BH
// archive, which no peer reads, goes through our own reader); what the peers
// and the format suites' test-side writers make is listed and extracted by
// the window, byte for byte.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archiver/app/dialogs/add_files_dialog.h"
#include "ui/check_list_box.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "archiver/app/text_ids.h"
#include "archiver/app/prompts/overwrite_prompt.h"
#include "archiver/app/dialogs/password_prompt.h"
#include "archiver/app/prompts/running_operation.h"
#include "ui/run_modal.h"
#include "archiver/engine/writer/writer_base.h"
#include "archiver/formats/lister/lister.h"
#include "platform/hooks.h"
#include "tests/archiver/formats/rar/rar_fixtures.h"
#include "tests/support/app/screenshots.h"
#include "tests/support/file_tree.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
using testsupport::TempDir;
namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;  // stored name -> content

using testsupport::Keys;
using testsupport::ReadTree;

// name -> unpacked size, as the window's listing holds them.
std::map<std::string, int64_t> Listed(const TFormPrincipal& form) {
    std::map<std::string, int64_t> out;
    if (!form.ListingTable) return out;
    for (const TListingRow& row : form.ListingTable->Rows) {
        std::string name = row.Caminho + TFormPrincipal::StripEncryptedMark(row.Arquivo);
        for (char& c : name)
            if (c == '\\') c = '/';
        out[name] = row.Size;
    }
    return out;
}

// The method names the listing shows (its method column on).
std::set<std::string> Methods(const TFormPrincipal& form) {
    std::set<std::string> out;
    if (!form.ListingTable) return out;
    for (const TListingRow& row : form.ListingTable->Rows) out.insert(form.ListingTable->Pool.Text(row.Comp));
    return out;
}

std::map<std::string, int64_t> Sizes(const Files& files) {
    std::map<std::string, int64_t> out;
    for (const auto& [name, data] : files) out[name] = int64_t(data.size());
    return out;
}

// A source tree: text, a folder with text and random bytes, and a folder
// in a folder.
void MakeSources(const fs::path& src) {
    fs::create_directories(src / "docs/deep");
    testsupport::WriteFile(src / "a.txt", testsupport::WordText(20000, 1));
    testsupport::WriteFile(src / "docs/b.txt", testsupport::WordText(3000, 2));
    testsupport::WriteFile(src / "docs/deep/c.bin", testsupport::RandomBytes(5000, 3));
}

class FormatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteLanguageBase(kEnglishBase);
        std::error_code ec;
        fs::remove(SettingsFileName(), ec);
        previous_ = platform::SetPrompter(&prompter);
        MakeSources(src);
    }
    void TearDown() override {
        SetModalScript({});
        platform::SetPrompter(previous_);
        WriteLanguageBase(kPortugueseBase);
    }

    // The add flow for a new archive named `archive` with `items` in the
    // dialog's short form; `script` answers the dialog before its OK.
    void AddNew(TFormPrincipal& form, const fs::path& archive, const std::vector<std::string>& items,
                const std::function<void(TfrmAddFiles&)>& script) {
        rtl::TStringList list;
        for (const std::string& i : items) list.Add(i);
        bool ran = false;
        SetModalScript([&](QDialog& d) {
            auto* f = dynamic_cast<TfrmAddFiles*>(&d);
            ASSERT_NE(f, nullptr);
            ran = true;
            script(*f);
            if (f->isVisible()) QTest::mouseClick(f->btnOK, Qt::LeftButton);
        });
        form.ArchiveFileName = archive.string();
        form.AddFilesToArchive(true, &list);
        SetModalScript({});
        EXPECT_TRUE(ran);
    }

    // The add flow for the open archive; `script` adds to the dialog's list.
    void AddToOpen(TFormPrincipal& form, const std::function<void(TfrmAddFiles&)>& script) {
        bool ran = false;
        SetModalScript([&](QDialog& d) {
            auto* f = dynamic_cast<TfrmAddFiles*>(&d);
            ASSERT_NE(f, nullptr);
            ran = true;
            script(*f);
            if (f->isVisible()) QTest::mouseClick(f->btnOK, Qt::LeftButton);
        });
        form.AddFilesToArchive(false, nullptr);
        SetModalScript({});
        EXPECT_TRUE(ran);
    }

    static void Open(TFormPrincipal& form, const fs::path& archive) {
        form.ArchiveFileName = archive.string();
        form.OpenArchive();
    }

    // Everything of the open archive into a new folder `out`, stored folders
    // kept; returns what it holds.
    Files ExtractAll(TFormPrincipal& form, const fs::path& out) {
        fs::create_directories(out);
        rtl::TStringList specs;
        specs.Add("*");
        std::string used;
        form.ExtractArchive(specs, out.string() + "/", true, used, 5);
        EXPECT_EQ(CurrentExtractor, nullptr);
        return ReadTree(out);
    }

    // Opens `archive` in a window of its own, checks the listing against
    // `expected` (names and sizes) and that extraction gives its bytes.
    void ExpectListsAndExtracts(const fs::path& archive, const Files& expected, TArcType type,
                                const std::string& label) {
        SCOPED_TRACE(label);
        TFormPrincipal form;
        Open(form, archive);
        EXPECT_EQ(form.CurrentArchiveType(), type);
        EXPECT_EQ(Listed(form), Sizes(expected));
        const Files got = ExtractAll(form, dir / ("out-" + label));
        EXPECT_EQ(Keys(got), Keys(expected));
        for (const auto& [name, data] : expected) {
            auto it = got.find(name);
            if (it != got.end()) {
                EXPECT_TRUE(it->second == data) << name << " differs";
            }
        }
    }

    Files Sources(const std::vector<std::string>& names) const {
        Files out;
        for (const std::string& n : names) out[n] = testsupport::ReadFile(src / n);
        return out;
    }

    // No box was shown since the last call.
    void ExpectNoNewQuestion() {
        for (size_t k = seen_; k < prompter.asked().size(); ++k) ADD_FAILURE() << prompter.asked()[k].text;
        seen_ = prompter.asked().size();
    }

    TempDir dir;
    fs::path src = dir / "src";
    size_t seen_ = 0;
    platform::ScriptedPrompter prompter;
    platform::Prompter* previous_ = nullptr;
};

// ---- Our writers, through the add flow -------------------------------------------------------------

struct WriterCase {
    const char* label;
    QRadioButton* TfrmAddFiles::*radio;
    const char* extension;  // of the archive the flow writes
    TArcType type;          // as the window detects it afterwards
    bool oneFile;           // gzip: one file makes one archive
    int methodIndex;        // the method combo's item; -1 leaves the format's default
    std::set<std::string> methods;  // the listing's method column afterwards
    std::vector<std::string> peer;  // the archive's path is appended; empty: none reads the format
    std::string peerSays;           // in the peer's output when it passed
};

// The random bytes of c.bin do not shrink: the writers that may store an
// entry store them.
const WriterCase kWriters[] = {
    {"zip", &TfrmAddFiles::rbZip, ".zip", TArcType::atZip, false, 3, {"Maximum", "Stored"}, {"unzip", "-t"},
     "No errors detected"},
    {"lha", &TfrmAddFiles::rbLha, ".lha", TArcType::atLha, false, 1, {"Frozen-5", "Stored"}, {"lhasa", "-t"},
     "Tested"},
    {"bh", &TfrmAddFiles::rbBh, ".bh", TArcType::atBh, false, 2, {"Fused3", "Stored"}, {}, ""},
    // The cabinet's default item is Lzx, which its writer does not write:
    // it writes MSZIP, its own method.
    {"cab", &TfrmAddFiles::rbCab, ".cab", TArcType::atCab, false, -1, {"MsZIP"}, {"cabextract", "-t"},
     "All done, no errors."},
    {"gz", &TfrmAddFiles::RbGnu, ".gz", TArcType::atGZip, true, 1, {"Deflate"}, {"gzip", "-t", "-v"}, "OK"},
    {"tar", &TfrmAddFiles::RbTar, ".tar", TArcType::atTar, false, 0, {"Tarred"}, {"tar", "tf"}, "docs/deep/c.bin"},
    {"jar", &TfrmAddFiles::RbJar, ".jar", TArcType::atJar, false, 0, {"Stored"}, {"unzip", "-t"},
     "No errors detected"},
};

TEST_F(FormatsTest, EachWriterMakesAnArchiveTheWindowListsAndExtractsAndItsPeerPasses) {
    const fs::path extra = dir / "extra";
    fs::create_directories(extra);
    testsupport::WriteFile(extra / "extra.txt", testsupport::WordText(4000, 9));
    for (const WriterCase& c : kWriters) {
        SCOPED_TRACE(c.label);
        if (!c.peer.empty()) {
            REQUIRE_PEER(c.peer[0].c_str());
        }
        // The new archive is named as zip: the dialog's format decides.
        const fs::path asked = dir / (std::string("new-") + c.label + ".zip");
        TFormPrincipal form;
        form.ShowMethodColumn = true;
        std::vector<std::string> items{(src / "a.txt").string()};
        if (!c.oneFile) items.push_back((src / "docs").string());
        AddNew(form, asked, items, [&](TfrmAddFiles& f) {
            // Every format is offered for a new archive.
            for (int k = 0; k < kAddFormatCount; ++k)
                EXPECT_TRUE(f.FormatRadio(TAddFormat(k))->isEnabled()) << k;
            // On its round mark: a radio's empty space right of its caption
            // takes no click.
            QRadioButton* radio = f.*c.radio;
            QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(radio->height() / 2, radio->height() / 2));
            EXPECT_TRUE(radio->isChecked());
            if (c.methodIndex >= 0) f.MetodoCb->setCurrentIndex(c.methodIndex);
        });
        // gzip names its archive after the one file; the others keep the
        // name with the format's extension.
        const fs::path archive =
            c.oneFile ? dir / "a.gz" : dir / (std::string("new-") + c.label + c.extension);
        ASSERT_TRUE(fs::exists(archive)) << archive;
        EXPECT_EQ(form.ArchiveFileName, archive.string());
        EXPECT_EQ(CurrentCompressor, nullptr);
        ExpectNoNewQuestion();

        const Files expected = c.oneFile ? Sources({"a.txt"}) : Sources({"a.txt", "docs/b.txt", "docs/deep/c.bin"});
        // The flow left the new archive open and listed.
        EXPECT_EQ(form.CurrentArchiveType(), c.type);
        EXPECT_EQ(Listed(form), Sizes(expected));
        EXPECT_EQ(Methods(form), c.methods);
        const Files got = ExtractAll(form, dir / (std::string("out-") + c.label));
        EXPECT_EQ(Keys(got), Keys(expected));
        for (const auto& [name, data] : expected)
            if (got.count(name)) {
                EXPECT_TRUE(got.at(name) == data) << name << " differs";
            }
        ExpectNoNewQuestion();

        if (!c.peer.empty()) {
            std::vector<std::string> argv = c.peer;
            argv.push_back(archive.string());
            const auto r = testsupport::Run(argv);
            EXPECT_EQ(r.exitCode, 0) << r.output;
            EXPECT_NE(r.output.find(c.peerSays), std::string::npos) << r.output;
        }
        // Another window opens the archive afresh.
        ExpectListsAndExtracts(archive, expected, c.type, std::string("reopened-") + c.label);

        // An add to the open archive keeps what it held (gzip writes a file
        // of its own for each file instead).
        if (c.oneFile) continue;
        AddToOpen(form, [&](TfrmAddFiles& f) {
            EXPECT_TRUE((f.*c.radio)->isChecked());
            EXPECT_FALSE((f.*c.radio)->isEnabled());
            f.AddListItem((extra / "extra.txt").string(), 2);
        });
        Files more = expected;
        more["extra.txt"] = testsupport::ReadFile(extra / "extra.txt");
        EXPECT_EQ(form.ArchiveFileName, archive.string());
        EXPECT_EQ(Listed(form), Sizes(more));
        ExpectNoNewQuestion();
        if (!c.peer.empty()) {
            std::vector<std::string> argv = c.peer;
            argv.push_back(archive.string());
            const auto r = testsupport::Run(argv);
            EXPECT_EQ(r.exitCode, 0) << r.output;
        }
        ExpectListsAndExtracts(archive, more, c.type, std::string("added-") + c.label);
    }
}

// Deleting the selected entry from each writer's archive, through the
// window's delete operation (its question answered Yes).
TEST_F(FormatsTest, DeletingFromEachWritersArchiveKeepsTheRest) {
    for (const WriterCase& c : kWriters) {
        if (c.oneFile) continue;
        SCOPED_TRACE(c.label);
        if (!c.peer.empty()) {
            REQUIRE_PEER(c.peer[0].c_str());
        }
        TFormPrincipal form;
        AddNew(form, dir / (std::string("del-") + c.label + ".zip"),
               {(src / "a.txt").string(), (src / "docs").string()}, [&](TfrmAddFiles& f) { (f.*c.radio)->click(); });
        const fs::path archive = form.ArchiveFileName;
        ASSERT_TRUE(fs::exists(archive));
        form.cxGrid1->selectAll();
        rtl::TStringList all, names;
        form.GetSelectedEntryNames(all);
        for (int i = 0; i < all.Count(); ++i)
            if (all[i].find("b.txt") != std::string::npos) names.Add(all[i]);
        ASSERT_EQ(names.Count(), 1);
        // The cabinet writer deletes nothing and says so: the window offers
        // its log instead of passing the deletion over as done.
        const bool refuses = c.type == TArcType::atCab;
        const std::string before = testsupport::ReadFile(archive);
        prompter.Push(platform::PromptAnswer::Yes);
        if (refuses) prompter.Push(platform::PromptAnswer::No);
        form.DeleteFromArchive(names);
        ASSERT_EQ(prompter.asked().size(), seen_ + (refuses ? 2 : 1)) << prompter.asked().back().text;
        EXPECT_EQ(prompter.asked()[seen_].text, LanguageText(40));
        if (refuses) {
            EXPECT_EQ(prompter.asked().back().text, LanguageText(751));
            EXPECT_TRUE(testsupport::ReadFile(archive) == before);
        }
        seen_ = prompter.asked().size();
        const Files left =
            refuses ? Sources({"a.txt", "docs/b.txt", "docs/deep/c.bin"}) : Sources({"a.txt", "docs/deep/c.bin"});
        EXPECT_EQ(Listed(form), Sizes(left));
        EXPECT_EQ(CurrentCompressor, nullptr);
        if (!c.peer.empty()) {
            std::vector<std::string> argv = c.peer;
            argv.push_back(archive.string());
            const auto r = testsupport::Run(argv);
            EXPECT_EQ(r.exitCode, 0) << r.output;
        }
        ExpectListsAndExtracts(archive, left, c.type, std::string("deleted-") + c.label);
        ExpectNoNewQuestion();
    }
}

// A password through the add flow: the formats that encrypt with the chosen
// cipher write encrypted entries, which the window extracts once its
// password question is answered; the others refuse before writing, rather
// than write the files in plain or with a weaker cipher than the one chosen.
TEST_F(FormatsTest, APasswordEncryptsOrIsRefusedBeforeAnythingIsWritten) {
    REQUIRE_PEER("7zz");
    struct Case {
        const char* label;
        QRadioButton* TfrmAddFiles::*radio;
        QRadioButton* TfrmAddFiles::*cipher;
        bool written;
    };
    // A refused format is changed to zip in the still open dialog.
    const Case cases[] = {
        {"zip-aes", &TfrmAddFiles::rbZip, &TfrmAddFiles::CriptoAES256Rb, true},
        {"jar-aes", &TfrmAddFiles::RbJar, &TfrmAddFiles::CriptoAES128Rb, true},
        {"bh-zip2", &TfrmAddFiles::rbBh, &TfrmAddFiles::CriptoZipRb, true},
        {"bh-aes", &TfrmAddFiles::rbBh, &TfrmAddFiles::CriptoAES256Rb, false},
        {"lha", &TfrmAddFiles::rbLha, &TfrmAddFiles::CriptoZipRb, false},
        {"cab", &TfrmAddFiles::rbCab, &TfrmAddFiles::CriptoZipRb, false},
        {"tar", &TfrmAddFiles::RbTar, &TfrmAddFiles::CriptoZipRb, false},
        {"gz", &TfrmAddFiles::RbGnu, &TfrmAddFiles::CriptoZipRb, false},
    };
    const Files tree = Sources({"a.txt", "docs/b.txt", "docs/deep/c.bin"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path folder = dir / c.label;
        fs::create_directories(folder);
        TFormPrincipal form;
        if (!c.written) prompter.Push(platform::PromptAnswer::Ok);
        AddNew(form, folder / "enc.zip", {(src / "a.txt").string(), (src / "docs").string()}, [&](TfrmAddFiles& f) {
            (f.*c.radio)->click();
            (f.*c.cipher)->click();
            f.Password = "s3cret";
            if (c.written) return;
            // Refused while the dialog stays open with its list and choices;
            // nothing was written and no writer keeps the password.
            QTest::mouseClick(f.btnOK, Qt::LeftButton);
            EXPECT_TRUE(f.isVisible());
            ASSERT_EQ(prompter.asked().size(), seen_ + 1);
            EXPECT_EQ(prompter.asked().back().text, LanguageText(kTxtCipherUnavailable));
            seen_ = prompter.asked().size();
            EXPECT_EQ(f.AdicionadosLb->Count(), 2);
            EXPECT_TRUE((f.*c.radio)->isChecked());
            EXPECT_TRUE((f.*c.cipher)->isChecked());
            EXPECT_TRUE(ReadTree(folder).empty());
            for (TZipCommon* w : form.Writers()) {
                EXPECT_EQ(w->Password, "");
                EXPECT_EQ(w->EncryptionMethod(), TEncryptionMethod::emNone);
            }
            // The user turns to a format that encrypts, and the add goes on.
            f.rbZip->click();
            f.CriptoAES256Rb->click();
        });
        const fs::path archive = form.ArchiveFileName;
        ASSERT_TRUE(fs::exists(archive));
        ExpectNoNewQuestion();
        // Every entry is marked encrypted in the listing.
        for (const TListingRow& row : form.ListingTable->Rows) EXPECT_EQ(row.Arquivo.back(), '*') << row.Arquivo;
        if (!c.written) {
            EXPECT_EQ(archive, folder / "enc.zip");
        }
        if (c.radio != &TfrmAddFiles::rbBh || !c.written) {
            EXPECT_EQ(testsupport::Run({"7zz", "t", "-ps3cret", archive.string()}).exitCode, 0);
            EXPECT_NE(testsupport::Run({"7zz", "t", "-pwrong", archive.string()}).exitCode, 0);
        }
        // The window asks for the password and extracts byte for byte.
        int asked = 0;
        SetModalScript([&](QDialog& d) {
            auto* p = dynamic_cast<TFrmSenha*>(&d);
            ASSERT_NE(p, nullptr);
            ++asked;
            p->SenhaEdit->setText("s3cret");
            QTest::mouseClick(p->OkBtn, Qt::LeftButton);
        });
        const Files got = ExtractAll(form, folder / "out");
        SetModalScript({});
        EXPECT_GE(asked, 1);
        EXPECT_TRUE(got == tree) << ::testing::PrintToString(Keys(got));
        ExpectNoNewQuestion();
    }
}

// A stored run leaves nothing behind in the writer: the next run of the same
// window writes the method it asks for, or the writer's own where the item
// names a method the writer does not write.
TEST_F(FormatsTest, AStoredRunLeavesTheNextRunWithTheWritersOwnMethod) {
    struct Case {
        const char* label;
        QRadioButton* TfrmAddFiles::*radio;
        int second;  // the next run's method item; -1 the format's default
        std::set<std::string> methods;
    };
    const Case cases[] = {
        {"cab", &TfrmAddFiles::rbCab, -1, {"MsZIP"}},
        {"bh", &TfrmAddFiles::rbBh, 1, {"Fused3"}},
        {"zip", &TfrmAddFiles::rbZip, 2, {"Normal"}},
    };
    TFormPrincipal form;
    form.ShowMethodColumn = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (int run = 0; run < 2; ++run) {
            const fs::path archive = dir / (std::string(c.label) + std::to_string(run) + ".zip");
            AddNew(form, archive, {(src / "a.txt").string()}, [&](TfrmAddFiles& f) {
                (f.*c.radio)->click();
                const int item = run == 0 ? 0 : c.second;
                if (item >= 0) f.MetodoCb->setCurrentIndex(item);
            });
            EXPECT_EQ(Methods(form), run == 0 ? std::set<std::string>{"Stored"} : c.methods) << run;
            const Files got = ExtractAll(form, dir / ("out-" + std::string(c.label) + std::to_string(run)));
            EXPECT_TRUE(got == Sources({"a.txt"}));
        }
    }
    ExpectNoNewQuestion();
}

// The KB totals of an add count the entries of that run: a second run of the
// same window starts from zero again.
struct TotalsCase {
    const char* label;
    QRadioButton* TfrmAddFiles::*radio;
    int32_t kb;  // both totals after a run of the three sources
};

// The sizes in whole KB of 20000, 3000 and 5000 bytes: 19 + 2 + 4.
constexpr int32_t kTreeKB = 25;

class FormatsTotalsTest : public FormatsTest {
protected:
    void Check(const TotalsCase& c) {
        SCOPED_TRACE(c.label);
        TFormPrincipal form;
        for (int run = 0; run < 2; ++run) {
            const fs::path archive = dir / (std::string(c.label) + std::to_string(run) + ".zip");
            AddNew(form, archive, {(src / "a.txt").string(), (src / "docs").string()},
                   [&](TfrmAddFiles& f) { (f.*c.radio)->click(); });
            EXPECT_EQ(form.AddUnpackedKB, c.kb) << run;
            // Nothing the writers store here shrinks below its KB but the text.
            EXPECT_LE(form.AddPackedKB, c.kb) << run;
            if (c.kb) {
                EXPECT_GT(form.AddPackedKB, 0) << run;
            }
        }
        ExpectNoNewQuestion();
    }
};

TEST_F(FormatsTotalsTest, TheAddTotalsCountTheRunsOwnEntries) {
    const TotalsCase cases[] = {
        {"zip", &TfrmAddFiles::rbZip, kTreeKB},
        {"jar", &TfrmAddFiles::RbJar, kTreeKB},
        // A cabinet's and gzip's writers give no sizes per entry.
        {"cab", &TfrmAddFiles::rbCab, 0},
    };
    for (const TotalsCase& c : cases) Check(c);
}

// The totals of LHA, BH and tar come from the writers' own headers.
TEST_F(FormatsTotalsTest, TheAddTotalsOfLhaBhAndTarGrowByTheirHeaders) {
    const TotalsCase cases[] = {
        {"lha", &TfrmAddFiles::rbLha, kTreeKB},
        {"bh", &TfrmAddFiles::rbBh, kTreeKB},
        {"tar", &TfrmAddFiles::RbTar, kTreeKB},
    };
    for (const TotalsCase& c : cases) Check(c);
}

// ---- What others make, opened and extracted by the window --------------------------------------------

struct ReaderCase {
    const char* label;
    TArcType type;
    // Builds the archive in `dir` from the sources in `src` and gives its
    // path and the files it holds.
    std::function<fs::path(const fs::path& dir, const fs::path& src, Files& expected)> make;
};

testsupport::RunResult RunIn(const std::vector<std::string>& argv, const fs::path& cwd) {
    auto r = testsupport::Run(argv, cwd);
    EXPECT_EQ(r.exitCode, 0) << argv[0] << ": " << r.output;
    return r;
}

Files Of(const fs::path& src, const std::vector<std::string>& names) {
    Files out;
    for (const std::string& n : names) out[n] = testsupport::ReadFile(src / n);
    return out;
}

const std::vector<std::string> kTree{"a.txt", "docs/b.txt", "docs/deep/c.bin"};
const fs::path kFormats = fs::path(VORNIX_SOURCE_DIR) / "tests/archiver/formats";

// A flat copy of two sources for the tools that store no folders.
fs::path Flat(const fs::path& dir, const fs::path& src) {
    const fs::path flat = dir / "flat";
    fs::create_directories(flat);
    fs::copy_file(src / "a.txt", flat / "a.txt", fs::copy_options::overwrite_existing);
    fs::copy_file(src / "docs/deep/c.bin", flat / "c.bin", fs::copy_options::overwrite_existing);
    return flat;
}

const std::vector<ReaderCase>& Readers() {
    static const std::vector<ReaderCase> cases = {
        {"arj", TArcType::atArj,
         [](const fs::path& d, const fs::path& s, Files& e) {
             RunIn({"arj", "a", "-r", "-y", (d / "t.arj").string(), "*"}, s);
             e = Of(s, kTree);
             return d / "t.arj";
         }},
        {"arc", TArcType::atArc,
         [](const fs::path& d, const fs::path& s, Files& e) {
             const fs::path flat = Flat(d, s);
             RunIn({"arc", "a", (d / "t.arc").string(), "a.txt", "c.bin"}, flat);
             e = Of(flat, {"a.txt", "c.bin"});
             return d / "t.arc";
         }},
        {"arc-crunched", TArcType::atArc,
         [](const fs::path& d, const fs::path& s, Files& e) {
             const fs::path flat = Flat(d, s);
             RunIn({"python3", (kFormats / "arc/make_arc.py").string(), (d / "c.arc").string(), "6:a.txt=a.txt",
                    "7:c.bin=c.bin"},
                   flat);
             e = Of(flat, {"a.txt", "c.bin"});
             return d / "c.arc";
         }},
        {"jlha", TArcType::atLha,
         [](const fs::path& d, const fs::path& s, Files& e) {
             RunIn({"jlha", "a1o6q", (d / "t.lzh").string(), "a.txt", "docs"}, s);
             e = Of(s, kTree);
             return d / "t.lzh";
         }},
        {"gzip", TArcType::atGZip,
         [](const fs::path& d, const fs::path& s, Files& e) {
             const fs::path one = d / "gz";
             fs::create_directories(one);
             fs::copy_file(s / "a.txt", one / "a.txt", fs::copy_options::overwrite_existing);
             RunIn({"gzip", "-9", "a.txt"}, one);
             e = {{"a.txt", testsupport::ReadFile(s / "a.txt")}};
             return one / "a.txt.gz";
         }},
        {"tar.gz", TArcType::atGZip,
         [](const fs::path& d, const fs::path& s, Files& e) {
             // The window keeps the tar inside as a file of its own.
             RunIn({"tar", "cf", (d / "t.tar").string(), "a.txt", "docs"}, s);
             RunIn({"gzip", "-k", "t.tar"}, d);
             e = {{"t.tar", testsupport::ReadFile(d / "t.tar")}};
             return d / "t.tar.gz";
         }},
        {"tar", TArcType::atTar,
         [](const fs::path& d, const fs::path& s, Files& e) {
             RunIn({"tar", "cf", (d / "u.tar").string(), "a.txt", "docs"}, s);
             e = Of(s, kTree);
             return d / "u.tar";
         }},
        {"gcab", TArcType::atCab,
         [](const fs::path& d, const fs::path& s, Files& e) {
             RunIn({"gcab", "-cz", (d / "t.cab").string(), "a.txt", "docs/b.txt", "docs/deep/c.bin"}, s);
             e = Of(s, kTree);
             return d / "t.cab";
         }},
        {"zoo", TArcType::atZoo,
         [](const fs::path& d, const fs::path& s, Files& e) {
             RunIn({"python3", (kFormats / "zoo/make_zoo.py").string(), (d / "t.zoo").string(), "1:a.txt=a.txt",
                    "1:docs/b.txt=docs/b.txt", "0:docs/deep/c.bin=docs/deep/c.bin"},
                   s);
             e = Of(s, kTree);
             return d / "t.zoo";
         }},
        {"rar4", TArcType::atRar,
         [](const fs::path& d, const fs::path&, Files& e) {
             EXPECT_TRUE(rartest::MakeFixtures(d / "rar"));
             e = {{"docs/alpha.txt", rartest::Alpha()},
                  {"docs/beta.bin", rartest::Beta()},
                  {"empty.txt", ""},
                  {"caf\xC3\xA9.txt", "cafe\n"},
                  {"na\xC3\xAFve-\xE6\x97\xA5\xE6\x9C\xAC.txt", "unicode\n"}};
             return d / "rar/basic4.rar";
         }},
        {"rar5", TArcType::atRar,
         [](const fs::path& d, const fs::path&, Files& e) {
             EXPECT_TRUE(rartest::MakeFixtures(d / "rar5"));
             e = {{"docs/alpha.txt", rartest::Alpha()},
                  {"docs/beta.bin", rartest::Beta()},
                  {"empty.txt", ""},
                  {"caf\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC.txt", "unicode\n"}};
             return d / "rar5/basic5.rar";
         }},
        {"ace", TArcType::atAce,
         [](const fs::path& d, const fs::path& s, Files& e) {
             RunIn({"python3", (kFormats / "ace/make_ace.py").string(), (d / "t.ace").string(), "docs/",
                    "docs/deep/", "a.txt=a.txt", "docs/b.txt=docs/b.txt", "docs/deep/c.bin=docs/deep/c.bin"},
                   s);
             e = Of(s, kTree);
             return d / "t.ace";
         }},
        {"ace-lz77", TArcType::atAce,
         [](const fs::path& d, const fs::path& s, Files& e) {
             RunIn({"python3", (kFormats / "ace/make_ace.py").string(), (d / "z.ace").string(), "--lz77",
                    "docs/b.txt=docs/b.txt", "docs/deep/c.bin=docs/deep/c.bin"},
                   s);
             e = Of(s, {"docs/b.txt", "docs/deep/c.bin"});
             return d / "z.ace";
         }},
    };
    return cases;
}

TEST_F(FormatsTest, ArchivesOfOtherToolsOpenListAndExtractByteForByte) {
    for (const char* peer : {"arj", "arc", "jlha", "gzip", "tar", "gcab", "python3", "lsar"}) REQUIRE_PEER(peer);
    for (const ReaderCase& c : Readers()) {
        SCOPED_TRACE(c.label);
        const fs::path here = dir / c.label;
        fs::create_directories(here);
        Files expected;
        const fs::path archive = c.make(here, src, expected);
        ASSERT_TRUE(fs::exists(archive));
        ExpectListsAndExtracts(archive, expected, c.type, c.label);
        // A gzip file holding a tar asks the window whether to unpack the
        // tar; until the Test command's handler answers that event, the
        // reader logs the missing answer (see the disabled test below).
        if (std::string(c.label) == "tar.gz")
            seen_ = prompter.asked().size();
        else
            ExpectNoNewQuestion();
    }
}

// A .tar.gz extracted through the window keeps the tar inside as a file,
// and nothing is logged.
TEST_F(FormatsTest, TarGzKeepsItsTarWithoutALoggedError) {
    REQUIRE_PEER("tar");
    REQUIRE_PEER("gzip");
    for (const ReaderCase& c : Readers()) {
        if (std::string(c.label) != "tar.gz") continue;
        Files expected;
        const fs::path archive = c.make(dir.path(), src, expected);
        ExpectListsAndExtracts(archive, expected, c.type, c.label);
        ExpectNoNewQuestion();
    }
}

// An ARJ archive garbled by arj: listed with its entries marked, extracted
// once the window's password question is answered.
TEST_F(FormatsTest, AGarbledArjArchiveExtractsWithThePasswordAsked) {
    REQUIRE_PEER("arj");
    RunIn({"arj", "a", "-r", "-y", "-gsecret", (dir / "g.arj").string(), "*"}, src);
    TFormPrincipal form;
    Open(form, dir / "g.arj");
    EXPECT_EQ(Listed(form), Sizes(Of(src, kTree)));
    for (const TListingRow& row : form.ListingTable->Rows) EXPECT_EQ(row.Arquivo.back(), '*') << row.Arquivo;
    int asked = 0;
    SetModalScript([&](QDialog& d) {
        auto* p = dynamic_cast<TFrmSenha*>(&d);
        ASSERT_NE(p, nullptr);
        ++asked;
        // ARJ has no seed keys.
        EXPECT_FALSE(p->SeedKey1Edit->isEnabled());
        p->SenhaEdit->setText("secret");
        QTest::mouseClick(p->OkBtn, Qt::LeftButton);
    });
    const Files got = ExtractAll(form, dir / "out");
    SetModalScript({});
    EXPECT_GE(asked, 1);
    EXPECT_TRUE(got == Of(src, kTree)) << ::testing::PrintToString(Keys(got));
    ExpectNoNewQuestion();
}

// Adding to an open archive of a type no writer writes (ARJ, RAR, ACE,
// ZOO) offers zip, whose writer does not take the archive for a zip of its
// own: the archive stays as it was and the window offers the log.
TEST_F(FormatsTest, AddingToAnArchiveWithoutAWriterLeavesItUntouched) {
    for (const char* peer : {"arj", "python3", "lsar"}) REQUIRE_PEER(peer);
    for (const char* label : {"arj", "rar4", "ace", "zoo"}) {
        SCOPED_TRACE(label);
        const fs::path here = dir / label;
        fs::create_directories(here);
        Files expected;
        fs::path archive;
        for (const ReaderCase& c : Readers())
            if (std::string(c.label) == label) archive = c.make(here, src, expected);
        const std::string before = testsupport::ReadFile(archive);
        TFormPrincipal form;
        Open(form, archive);
        prompter.Push(platform::PromptAnswer::No);
        AddToOpen(form, [&](TfrmAddFiles& f) {
            EXPECT_TRUE(f.rbZip->isChecked());
            f.AddListItem((src / "a.txt").string(), 2);
        });
        ASSERT_EQ(prompter.asked().size(), seen_ + 1);
        EXPECT_EQ(prompter.asked().back().text, LanguageText(751));
        seen_ = prompter.asked().size();
        EXPECT_TRUE(testsupport::ReadFile(archive) == before);
        EXPECT_EQ(form.ArchiveFileName, archive.string());
        EXPECT_EQ(Listed(form), Sizes(expected));
    }
}

// ---- The overwrite question -----------------------------------------------------------------------------

// Extracting over files already there asks first; the question shows the
// entry as the archive's header holds it (gzip, which has no size of its own
// in the header, the existing file's size). Yes to all answers the rest.
class FormatsOverwriteTest : public FormatsTest {
protected:
    void Check(const char* label) {
        SCOPED_TRACE(label);
        const fs::path here = dir / label;
        fs::create_directories(here);
        Files expected;
        fs::path archive;
        if (std::string(label) == "zip") {
            RunIn({"zip", "-q", "-r", (here / "t.zip").string(), "a.txt", "docs"}, src);
            archive = here / "t.zip";
            expected = Of(src, kTree);
        } else {
            for (const ReaderCase& c : Readers())
                if (std::string(c.label) == label) archive = c.make(here, src, expected);
        }
        ASSERT_FALSE(expected.empty());
        TFormPrincipal form;
        Open(form, archive);
        const fs::path out = here / "out";
        EXPECT_TRUE(ExtractAll(form, out) == expected);
        // Every file there now holds one byte.
        for (const auto& [name, data] : expected) testsupport::WriteFile(out / name, "x");
        std::vector<std::string> asked;
        std::vector<std::string> shown;
        SetModalScript([&](QDialog& d) {
            auto* o = dynamic_cast<TfrmOverwrite*>(&d);
            ASSERT_NE(o, nullptr);
            const std::string title = o->TituloLbl->text().toStdString();
            const size_t open = title.find('"'), close = title.rfind('"');
            asked.push_back(open < close ? title.substr(open + 1, close - open - 1) : title);
            shown.push_back(o->TamanhoDestinoLbl->text().toStdString());
            EXPECT_EQ(o->TamanhoOriginalLbl->text().toStdString(), "1 bytes.");
            QTest::mouseClick(o->SimTodosBtn, Qt::LeftButton);
        });
        rtl::TStringList specs;
        specs.Add("*");
        std::string used;
        form.ExtractArchive(specs, out.string() + "/", true, used, 0);
        SetModalScript({});
        ASSERT_EQ(asked.size(), 1u);
        int64_t size = -1;
        for (const auto& [name, data] : expected)
            if (fs::path(name).filename().string() == asked[0]) size = int64_t(data.size());
        ASSERT_GE(size, 0) << asked[0];
        const int64_t expectedSize = std::string(label) == "gzip" ? 1 : size;
        std::string grouped = std::to_string(expectedSize);
        for (int at = int(grouped.size()) - 3; at > 0; at -= 3) grouped.insert(size_t(at), ",");
        EXPECT_EQ(shown[0], grouped + " bytes.");
        EXPECT_TRUE(ReadTree(out) == expected);
        ExpectNoNewQuestion();
    }
};

TEST_F(FormatsOverwriteTest, TheQuestionShowsTheEntryOfZipAndTheFileOfGzip) {
    REQUIRE_PEER("zip");
    REQUIRE_PEER("gzip");
    for (const char* label : {"zip", "gzip"}) Check(label);
}

// The overwrite question shows the size of each format's entry.
TEST_F(FormatsOverwriteTest, TheQuestionShowsTheEntryOfEveryOtherFormat) {
    for (const char* peer : {"arj", "arc", "jlha", "tar", "gcab", "python3", "lsar"}) REQUIRE_PEER(peer);
    for (const char* label : {"jlha", "tar", "arj", "arc", "gcab", "zoo", "rar4", "ace"}) Check(label);
}

// ---- gzip through the add flow ------------------------------------------------------------------------

TEST_F(FormatsTest, GzipOfOneFileIsOpenedAndOfSeveralFilesIsOneGzEachAndAMessage) {
    REQUIRE_PEER("gzip");
    TFormPrincipal form;
    // The archive lies in a folder of its own, apart from the sources.
    const fs::path out = dir / "out";
    fs::create_directories(out);
    AddNew(form, out / "x.gz", {(src / "docs/b.txt").string()}, [](TfrmAddFiles& f) {
        EXPECT_TRUE(f.RbGnu->isChecked());
    });
    EXPECT_EQ(form.ArchiveFileName, (out / "b.gz").string());
    EXPECT_EQ(form.CurrentArchiveType(), TArcType::atGZip);
    EXPECT_EQ(Listed(form), (std::map<std::string, int64_t>{{"b.txt", int64_t(fs::file_size(src / "docs/b.txt"))}}));
    EXPECT_EQ(testsupport::Run({"gzip", "-t", (out / "b.gz").string()}).exitCode, 0);
    EXPECT_TRUE(prompter.asked().empty());

    // Several files: one .gz each, the message, and no listing of them.
    TFormPrincipal other;
    prompter.Push(platform::PromptAnswer::Ok);
    AddNew(other, out / "y.gz", {(src / "a.txt").string(), (src / "docs/deep/c.bin").string()},
           [](TfrmAddFiles&) {});
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].text,
              LanguageText(698) + "\n\n" + (out / "a.gz").string() + "\n" + (out / "c.gz").string());
    for (const char* n : {"a.gz", "c.gz"}) {
        ASSERT_TRUE(fs::exists(out / n)) << n;
        EXPECT_EQ(testsupport::Run({"gzip", "-t", (out / n).string()}).exitCode, 0) << n;
    }
    auto r = testsupport::Run({"gzip", "-dc", (out / "a.gz").string()});
    EXPECT_TRUE(r.output == testsupport::ReadFile(src / "a.txt"));
    EXPECT_EQ(other.ListingModel->rowCount(), 0);
}

// ---- Listings to look at -------------------------------------------------------------------------------

TEST_F(FormatsTest, ListingScreenshots) {
    for (const char* peer : {"zip", "jlha", "tar", "gzip", "gcab", "python3", "lsar"}) REQUIRE_PEER(peer);
    struct Shot {
        const char* name;
        std::function<fs::path(const fs::path& d, const fs::path& s)> make;
    };
    auto reader = [](const char* label) {
        return [label](const fs::path& d, const fs::path& s) {
            for (const ReaderCase& c : Readers())
                if (std::string(c.label) == label) {
                    Files unused;
                    return c.make(d, s, unused);
                }
            return fs::path();
        };
    };
    const Shot shots[] = {
        {"Zip",
         [](const fs::path& d, const fs::path& s) {
             RunIn({"zip", "-q", "-r", (d / "t.zip").string(), "a.txt", "docs"}, s);
             return d / "t.zip";
         }},
        {"Lha", reader("jlha")},
        {"TarGz",
         [](const fs::path& d, const fs::path& s) {
             RunIn({"tar", "czf", (d / "t.tar.gz").string(), "a.txt", "docs"}, s);
             return d / "t.tar.gz";
         }},
        {"Cab", reader("gcab")},
        {"Rar", reader("rar4")},
        {"Ace", reader("ace")},
        {"Arj", reader("arj")},
        {"Zoo", reader("zoo")},
        {"Tar", reader("tar")},
    };
    std::map<std::string, fs::path> archives;
    for (const Shot& s : shots) {
        const fs::path here = dir / (std::string("shot-") + s.name);
        fs::create_directories(here);
        archives[s.name] = s.make(here, src);
        ASSERT_TRUE(fs::exists(archives[s.name])) << s.name;
    }
    for (int base : {kPortugueseBase, kEnglishBase}) {
        WriteLanguageBase(base);
        std::error_code ec;
        fs::remove(SettingsFileName(), ec);
        for (const Shot& s : shots) {
            TFormPrincipal form;
            form.ShowMethodColumn = form.ShowCrcColumn = true;
            form.ApplySettingsToWindow();
            form.show();
            form.resize(1100, 480);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
            Open(form, archives[s.name]);
            EXPECT_GT(form.ListingModel->rowCount(), 0) << s.name;
            QApplication::processEvents();
            EXPECT_FALSE(apptest::SaveScreenshot(form, std::string("TFormPrincipal-Listing-") + s.name).empty());
        }
    }
}

}  // namespace
