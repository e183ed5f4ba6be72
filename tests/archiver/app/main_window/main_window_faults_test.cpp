// Faults of the main window's extraction, each through the window's own
// flows: extracting over existing files asks for every format whose
// file-exists handler is bound (a BH archive written by the window's add
// flow, a gzip file written by gzip), and the selected entries select
// exactly themselves, not their namesakes in other folders (a zip written
// by zip; unzip, which names entries by their whole path, is the oracle).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archiver/app/dialogs/add_files_dialog.h"
#include "archiver/app/dialogs/extract_dialog.h"
#include "archiver/app/dialogs/form_dialog.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "archiver/app/main_window/main_window_drag.h"
#include "archiver/app/prompts/overwrite_prompt.h"
#include "ui/run_modal.h"
#include "archiver/engine/reader/reader_base.h"
#include "archiver/formats/gzip/ungzip.h"
#include "archiver/formats/lha/unlha.h"
#include "archiver/formats/zip/unzip.h"
#include "platform/hooks.h"
#include "tests/support/file_tree.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;  // path below the folder -> content

using testsupport::Keys;
using testsupport::ReadTree;

class WindowFaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteLanguageBase(kEnglishBase);
        std::error_code ec;
        fs::remove(SettingsFileName(), ec);
        previous_ = platform::SetPrompter(&prompter_);
        // A root a.txt and a docs/a.txt of other content, and a file deeper.
        fs::create_directories(src / "docs/deep");
        testsupport::WriteFile(src / "a.txt", testsupport::WordText(9000, 1));
        testsupport::WriteFile(src / "docs/a.txt", testsupport::WordText(7000, 2));
        testsupport::WriteFile(src / "docs/deep/b.txt", testsupport::WordText(5000, 3));
        form = std::make_unique<TFormPrincipal>();
        form->LanguageBase = kEnglishBase;
        form->TempFolder = (dir / "temp").string() + "/";
        fs::create_directories(dir / "temp");
    }
    void TearDown() override {
        form.reset();
        SetModalScript({});
        platform::SetPrompter(previous_);
        WriteLanguageBase(kPortugueseBase);
    }

    void Open(const fs::path& archive) {
        form->ArchiveFileName = archive.string();
        form->ListingMask = "*";
        form->OpenArchive();
        form->UpdateCommandsAndTitle();
    }

    // Selects the rows of these stored names.
    void SelectEntries(const std::set<std::string>& names) {
        QItemSelectionModel* sel = form->cxGrid1->selectionModel();
        sel->clearSelection();
        int found = 0;
        for (int r = 0; r < form->ListingModel->rowCount(); ++r) {
            std::string name = form->EntryNameOfRecord(form->ListingModel->RecordOfRow(r));
            for (char& c : name)
                if (c == '\\') c = '/';
            if (names.count(name)) {
                sel->select(form->ListingModel->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
                ++found;
            }
        }
        ASSERT_EQ(found, int(names.size()));
    }

    // The files of src named in `names`.
    Files Sources(const std::set<std::string>& names) const {
        Files out;
        for (const std::string& n : names) out[n] = testsupport::ReadFile(src / n);
        return out;
    }

    testsupport::TempDir dir;
    fs::path src = dir / "src";
    std::unique_ptr<TFormPrincipal> form;
    platform::ScriptedPrompter prompter_;
    platform::Prompter* previous_ = nullptr;
};

// ---- Extracting over existing files ---------------------------------------------------------------

// Every extractor whose file-exists handler is bound asks it: without the
// flag the handler would never run and existing files would be replaced
// without a word.
TEST_F(WindowFaultsTest, EveryExtractorWithAFileExistsHandlerConfirmsOverwrites) {
    int checked = 0;
    for (TZipCommon* c : {static_cast<TZipCommon*>(form->UnZip1), static_cast<TZipCommon*>(form->UnJar1),
                          form->UnARJ1, form->UnRAR1, form->UnARC1, form->UnCAB1, form->UnBH1, form->UnZOO1,
                          form->UnTAR1, static_cast<TZipCommon*>(form->UnGZIP1),
                          static_cast<TZipCommon*>(form->UnLHA1), form->UnACE1}) {
        auto* r = dynamic_cast<TCustomDClass*>(c);
        if (!r) continue;
        SCOPED_TRACE(r->Name);
        ASSERT_TRUE(bool(r->OnFileExists));
        EXPECT_TRUE(r->ConfirmOverwrites);
        ++checked;
    }
    EXPECT_GE(checked, 10);
}

struct AnswerCase {
    const char* button;
    bool replaced;
};

TEST_F(WindowFaultsTest, ExtractingBhAndGzipOverAnExistingFileAsksAndTheAnswerHolds) {
    REQUIRE_PEER("gzip");
    // BH, which no peer writes, through the window's add flow.
    {
        rtl::TStringList list;
        list.Add((src / "a.txt").string());
        bool ran = false;
        SetModalScript([&](QDialog& d) {
            auto* f = dynamic_cast<TfrmAddFiles*>(&d);
            ASSERT_NE(f, nullptr);
            ran = true;
            f->rbBh->click();
            if (f->isVisible()) QTest::mouseClick(f->btnOK, Qt::LeftButton);
        });
        form->ArchiveFileName = (dir / "t.zip").string();
        form->AddFilesToArchive(true, &list);
        SetModalScript({});
        ASSERT_TRUE(ran);
    }
    const fs::path bh = dir / "t.bh";
    ASSERT_TRUE(fs::exists(bh));
    // gzip keeps the file's name in its header.
    fs::create_directories(dir / "gz");
    fs::copy_file(src / "a.txt", dir / "gz" / "a.txt");
    ASSERT_EQ(testsupport::Run({"gzip", "-9", (dir / "gz" / "a.txt").string()}).exitCode, 0);
    const fs::path gz = dir / "gz" / "a.txt.gz";
    ASSERT_TRUE(fs::exists(gz));

    const std::string fresh = testsupport::ReadFile(src / "a.txt");
    const AnswerCase answers[] = {{"NoBtn", false}, {"NaoTodosBtn", false}, {"YesBtn", true}, {"SimTodosBtn", true}};
    for (const fs::path& archive : {bh, gz}) {
        Open(archive);
        ASSERT_EQ(form->ListingModel->rowCount(), 1) << archive;
        for (const AnswerCase& c : answers) {
            SCOPED_TRACE(archive.filename().string() + " " + c.button);
            const fs::path out = dir / "out" / archive.extension().string().substr(1) / c.button;
            fs::create_directories(out);
            testsupport::WriteFile(out / "a.txt", "old");
            int questions = 0;
            std::string title;
            SetModalScript([&](QDialog& d) {
                auto* o = dynamic_cast<TfrmOverwrite*>(&d);
                ASSERT_NE(o, nullptr);
                ++questions;
                title = o->TituloLbl->text().toStdString();
                QTest::mouseClick(o->findChild<QPushButton*>(c.button), Qt::LeftButton);
            });
            rtl::TStringList specs;
            specs.Add("*");
            std::string used;
            form->ExtractArchive(specs, out.string() + "/", true, used, 0);
            SetModalScript({});
            EXPECT_EQ(questions, 1);
            EXPECT_EQ(title, LanguageText(88) + "\"a.txt\"");
            EXPECT_TRUE(testsupport::ReadFile(out / "a.txt") == (c.replaced ? fresh : std::string("old")));
            EXPECT_EQ(Keys(ReadTree(out)), std::set<std::string>{"a.txt"});
        }
    }
}

// ---- Selected entries select themselves ------------------------------------------------------------

class SelectionFaultsTest : public WindowFaultsTest {
protected:
    void SetUp() override {
        WindowFaultsTest::SetUp();
        REQUIRE_PEER("zip");
        REQUIRE_PEER("unzip");
        zip = dir / "t.zip";
        const auto r = testsupport::Run({"zip", "-q", "-r", zip.string(), "a.txt", "docs"}, src);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        Open(zip);
        ASSERT_EQ(form->ListingModel->rowCount(), 3);
    }
    // What unzip extracts of these whole names.
    Files Unzipped(const std::set<std::string>& names, const std::string& label) {
        const fs::path ref = dir / "ref" / label;
        fs::create_directories(ref);
        std::vector<std::string> argv = {"unzip", "-q", zip.string()};
        argv.insert(argv.end(), names.begin(), names.end());
        argv.insert(argv.end(), {"-d", ref.string()});
        const auto r = testsupport::Run(argv);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return ReadTree(ref);
    }
    fs::path zip;
};

struct SelectionCase {
    const char* label;
    std::set<std::string> rows;
};

// The root's a.txt alone; docs/a.txt alone; the rows of the docs folder (the
// listing shows files only) give everything below it.
const SelectionCase kSelections[] = {
    {"root", {"a.txt"}},
    {"docs", {"docs/a.txt"}},
    {"folder", {"docs/a.txt", "docs/deep/b.txt"}},
    {"mixed", {"a.txt", "docs/deep/b.txt"}},
};

TEST_F(SelectionFaultsTest, TheExtractCommandExtractsExactlyTheSelectedEntries) {
    for (const SelectionCase& c : kSelections) {
        SCOPED_TRACE(c.label);
        const fs::path out = dir / "out" / c.label;
        fs::create_directories(out);
        SelectEntries(c.rows);
        bool selectedOffered = false;
        SetModalScript([&](QDialog& d) {
            auto& x = dynamic_cast<TfrmExtract&>(d);
            selectedOffered = x.SelecionadosRb->isChecked();
            x.DestinoCb->setEditText(QString::fromStdString(out.string()));
            x.AbrirExplorerChk->setChecked(false);
            x.ExtrairBtn->click();
        });
        form->mnuExtrair1Click();
        SetModalScript({});
        EXPECT_TRUE(selectedOffered);
        const Files got = ReadTree(out);
        EXPECT_EQ(Keys(got), c.rows);
        EXPECT_TRUE(got == Sources(c.rows));
        EXPECT_TRUE(got == Unzipped(c.rows, c.label));
    }
    // No question came: nothing was extracted twice onto one name.
    EXPECT_TRUE(prompter_.asked().empty());
}

TEST_F(SelectionFaultsTest, DraggingOutGivesExactlyTheSelectedEntries) {
    for (const SelectionCase& c : kSelections) {
        SCOPED_TRACE(c.label);
        SelectEntries(c.rows);
        // A second file of one name would ask before replacing the first.
        int questions = 0;
        SetModalScript([&](QDialog& d) {
            ++questions;
            d.reject();
        });
        std::unique_ptr<TDragMimeData> data = TDragMimeData::ForSelection(*form);
        ASSERT_NE(data, nullptr);
        std::set<std::string> names;
        for (int i = 0; i < data->Names().Count(); ++i) names.insert(data->Names()[i]);
        EXPECT_EQ(names, c.rows);  // the drag still carries the stored names
        const QList<QUrl> urls = data->urls();
        SetModalScript({});
        EXPECT_EQ(questions, 0);
        // Flat, without the stored folders.
        Files expected;
        for (const auto& [name, content] : Sources(c.rows)) expected[fs::path(name).filename().string()] = content;
        EXPECT_EQ(urls.size(), qsizetype(expected.size()));
        EXPECT_TRUE(ReadTree(form->DragFolder) == expected);
    }
}

TEST_F(SelectionFaultsTest, OpeningAnEntryExtractsThatEntryAlone) {
    for (const std::string name : {"a.txt", "docs/a.txt"}) {
        SCOPED_TRACE(name);
        SelectEntries({name});
        std::string file;
        ASSERT_TRUE(form->ExtractSelectedEntry(false, false, file));
        EXPECT_TRUE(ReadTree(form->OpenedEntryFolder) == Sources({name}));
        EXPECT_EQ(testsupport::ReadFile(file), testsupport::ReadFile(src / name));
    }
}

}  // namespace
