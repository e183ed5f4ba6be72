// The search dialog over a folder holding both a.zip and A.ZIP (two files on
// Linux): the walk of the folder searches each once, and a selected file is
// that file alone. zip makes the archives.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "archiver/app/dialogs/form_procura.h"
#include "archiver/app/language_texts.h"
#include "ui/run_modal.h"
#include "archiver/app/shell/shell_widgets.h"
#include "archiver/app/vornix_settings.h"
#include "platform/hooks.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
namespace fs = std::filesystem;

// Six bytes long. The replace in SetUp overwrites exactly that many, so a text keeps its 9000
// bytes.
const std::string kWord = "Quokka";

// SetUp builds the two archives, and Search opens the dialog on them through a modal script. A
// search leaves its count in files, which a test reads right after the call because the next
// search overwrites it.
class FormProcuraCaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = platform::SetPrompter(&prompter);
        FormPrincipal->LanguageBase = kPortugueseBase;
        REQUIRE_PEER("zip");
        const fs::path src = dir / "src";
        fs::create_directories(src);
        fs::create_directories(root);
        // Each archive holds the word once.
        for (const char* name : {"lower", "UPPER"}) {
            // The first letter goes in as a number, 108 for "lower" and 85 for "UPPER", so the two
            // texts are made from different values.
            std::string text = testsupport::WordText(9000, uint32_t(name[0]));
            text.replace(4000, kWord.size(), kWord);
            testsupport::WriteFile(src / (std::string(name) + ".txt"), text);
        }
        for (const auto& [archive, member] : {std::pair{"a.zip", "lower.txt"}, std::pair{"A.ZIP", "UPPER.txt"}}) {
            // zip runs inside src so that the member is stored under its bare name, which the
            // tests compare with the tree.
            const auto r = testsupport::Run({"zip", "-q", (root / archive).string(), member}, src);
            ASSERT_EQ(r.exitCode, 0) << r.output;
        }
    }
    // The prompter is a member of the fixture, so the previous one goes back before this one is
    // destroyed.
    void TearDown() override {
        SetModalScript({});
        platform::SetPrompter(previous_);
    }

    // Searches the folder, or the one file `select` when given; returns the
    // archives of the results tree, in their order, with their members.
    std::vector<std::string> Search(const std::string& select) {
        std::vector<std::string> found;
        TFormProcura form;
        SetModalScript([&](QDialog& d) {
            auto& f = static_cast<TFormProcura&>(d);
            f.ArquivosLv->SetFolder(root.string());
            // The list may still be loading after SetFolder. The loop gives it up to 200 x 25 ms,
            // five seconds, before a name is selected in it.
            for (int i = 0; i < 200 && !f.ArquivosLv->Loaded(); ++i) QTest::qWait(25);
            if (!select.empty()) {
                ASSERT_TRUE(f.ArquivosLv->SelectName(select));
            }
            f.Edit1->setText(QString::fromStdString(kWord));
            f.ProcuraBtnClick();
            for (int i = 0; i < f.TreeView1->topLevelItemCount(); ++i) {
                QTreeWidgetItem* node = f.TreeView1->topLevelItem(i);
                // A node's text is a path. Only its file name is kept, giving lines such as "a.zip
                // lower.txt".
                std::string line = fs::path(node->text(0).toStdString()).filename().string();
                for (int k = 0; k < node->childCount(); ++k) line += " " + node->child(k)->text(0).toStdString();
                found.push_back(line);
            }
            files = f.FilesCount();
        });
        RunModal(form);
        SetModalScript({});
        // Sorting goes by byte value, so "A.ZIP" (A is 65) comes before "a.zip" (a is 97) whatever
        // order the folder was walked in.
        std::sort(found.begin(), found.end());
        return found;
    }

    // Declared before root, which is built from it; members are initialised in this order.
    testsupport::TempDir dir;
    fs::path root = dir / "root";
    platform::ScriptedPrompter prompter;
    platform::Prompter* previous_ = nullptr;
    int files = 0;
};

TEST_F(FormProcuraCaseTest, EachFileOfTheFolderIsSearchedOnce) {
    EXPECT_EQ(Search(""), (std::vector<std::string>{"A.ZIP UPPER.txt", "a.zip lower.txt"}));
    EXPECT_EQ(files, 2);
}

TEST_F(FormProcuraCaseTest, ASelectedFileIsThatFileAlone) {
    // The member name shows which archive was opened: lower.txt is only in a.zip and UPPER.txt
    // only in A.ZIP.
    EXPECT_EQ(Search("a.zip"), std::vector<std::string>{"a.zip lower.txt"});
    EXPECT_EQ(files, 1);
    EXPECT_EQ(Search("A.ZIP"), std::vector<std::string>{"A.ZIP UPPER.txt"});
    EXPECT_EQ(files, 1);
}

}  // namespace
