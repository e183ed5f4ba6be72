// The search dialog driven as a user would, on archives the peer tools make
// at test time: each holds a member with a known word, beside one without it.
#include "archiver/app/dialogs/form_procura.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <map>
#include <set>

#include "archiver/app/language_texts.h"
#include "archiver/app/dialogs/password_prompt.h"
#include "ui/run_modal.h"
#include "archiver/app/shell/shell_widgets.h"
#include "ui/sounds.h"
#include "archiver/app/vornix_settings.h"
#include "archiver/formats/search/turbo_search.h"
#include "platform/hooks.h"
#include "tests/support/app/screenshots.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
namespace fs = std::filesystem;

const std::string kWord = "Quokka";

// Archive (path relative to the root) -> the members the tree shows under it.
using Tree = std::map<std::string, std::set<std::string>>;

// A failed ASSERT returns from this function only. The test is marked as failed, but the caller
// goes on to its next statement.
void MustRun(const std::vector<std::string>& argv, const fs::path& cwd) {
    const auto r = testsupport::Run(argv, cwd);
    ASSERT_EQ(r.exitCode, 0) << argv[0] << ": " << r.output;
}

// Most tests call MakeArchives and then Search, which runs a new dialog from opening to close and
// leaves its results in the fields below. Tests that need to act in the middle of a run, or to
// search twice in one window, install their own modal script instead.
class FormProcuraTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = platform::SetPrompter(&prompter);
        FormPrincipal->LanguageBase = kPortugueseBase;
    }
    // The script is dropped first, since scripts capture locals of the test by reference. The
    // language goes back to Portuguese because FormPrincipal outlives the fixture and some tests
    // change it.
    void TearDown() override {
        SetModalScript({});
        platform::SetPrompter(previous_);
        FormPrincipal->LanguageBase = kPortugueseBase;
    }

    // src/ holds the two members; root/ the archives each peer makes of
    // them, a loose text holding the word and sub/deeper.zip.
    void MakeArchives() {
        for (const char* peer : {"zip", "gzip", "tar", "jlha", "arj"}) REQUIRE_PEER(peer);
        const fs::path src = dir / "src";
        fs::create_directories(src);
        fs::create_directories(root / "sub");
        std::string text = testsupport::WordText(30000, 7);
        // The word overwrites six bytes well inside the 30000, so the size stays the same. The
        // sizes 30000 and 20000 matter to the summary test, which expects their sum.
        text.replace(17000, kWord.size(), kWord);
        testsupport::WriteFile(src / "notes.txt", text);
        testsupport::WriteFile(src / "other.txt", testsupport::WordText(20000, 8));
        MustRun({"zip", "-q", (root / "t.zip").string(), "notes.txt", "other.txt"}, src);
        MustRun({"tar", "cf", (root / "t.tar").string(), "notes.txt", "other.txt"}, src);
        MustRun({"jlha", "a", (root / "t.lzh").string(), "notes.txt", "other.txt"}, src);
        MustRun({"arj", "a", "-y", (root / "t.arj").string(), "notes.txt", "other.txt"}, src);
        fs::copy_file(src / "notes.txt", root / "notes.txt");
        // gzip replaces its input with notes.txt.gz, so no loose notes.txt is left in root. That
        // leaves five archives and two texts at the top level.
        MustRun({"gzip", "-9", "notes.txt"}, root);
        MustRun({"zip", "-q", (root / "sub" / "deeper.zip").string(), "notes.txt"}, src);
        testsupport::WriteFile(root / "loose.txt", "a loose " + kWord + " text");
        testsupport::WriteFile(root / "plain.txt", "nothing to see");
    }

    // Runs the dialog on `folder` with `text`; `setup` sets the controls
    // first. Answers the password prompts with `passwordAnswers` in turn
    // (the password "secret" for OK). Returns the tree with the paths
    // relative to the root.
    Tree Search(const fs::path& folder, const std::string& text, const std::function<void(TFormProcura&)>& setup = {},
                std::vector<int> passwordAnswers = {}) {
        Tree tree;
        prompts = 0;
        summaries.clear();
        // The prompter keeps every prompt of the test. Remembering the count here lets the end of
        // this function pick out just the prompts of this run.
        size_t asked = prompter.asked().size();
        TFormProcura form;
        form.ArquivosLv->SetFolder(folder.string());
        // The script runs for each modal dialog that opens, so it is entered again for a password
        // prompt while the search click below is still in progress.
        SetModalScript([&](QDialog& d) {
            if (auto* senha = dynamic_cast<TFrmSenha*>(&d)) {
                ++prompts;
                promptSeedKeysEnabled = senha->SeedKey1Edit->isEnabled();
                // Answers are used up from the front. When none are left the prompt is ignored, so
                // an unexpected prompt cannot leave the dialog waiting; prompts still counts it.
                const int answer = passwordAnswers.empty() ? mrIgnore : passwordAnswers.front();
                if (!passwordAnswers.empty()) passwordAnswers.erase(passwordAnswers.begin());
                if (answer == mrOk) {
                    senha->SenhaEdit->setText("secret");
                    senha->OkBtn->click();
                } else if (answer == mrIgnore) {
                    senha->DescartarBtn->click();
                } else {
                    senha->CancelarBtn->click();
                }
                // Only the search form may reach the cast below, so a password prompt has to leave
                // here.
                return;
            }
            auto& f = static_cast<TFormProcura&>(d);
            f.Edit1->setText(QString::fromStdString(text));
            if (setup) setup(f);
            // The click returns once the whole search is over, including its prompts. That is why
            // the button states and the tree can be checked straight after it.
            QTest::mouseClick(f.ProcuraBtn, Qt::LeftButton);
            EXPECT_FALSE(f.Searching());
            EXPECT_TRUE(f.ProcuraBtn->isEnabled());
            EXPECT_FALSE(f.CancelarBtn->isEnabled());
            for (int i = 0; i < f.TreeView1->topLevelItemCount(); ++i) {
                QTreeWidgetItem* node = f.TreeView1->topLevelItem(i);
                // An archive outside root gets a path that climbs out of it: dir/one/t.zip becomes
                // "../one/t.zip".
                const std::string path = fs::relative(node->text(0).toStdString(), root).string();
                // The lookup creates the entry even when the node has no children, so a plain file
                // appears in the tree with an empty set.
                auto& members = tree[path];
                for (int k = 0; k < node->childCount(); ++k) members.insert(node->child(k)->text(0).toStdString());
            }
            files = f.FilesCount();
            // Closing the window is what makes RunModal return mrCancel. It comes last because the
            // results are read from the open form.
            f.cxButton3->click();
        });
        EXPECT_EQ(RunModal(form), mrCancel);
        SetModalScript({});
        for (size_t i = asked; i < prompter.asked().size(); ++i) summaries.push_back(prompter.asked()[i].text);
        return tree;
    }

    // The parameter hides the field of the same name, so the expected count is the one passed in
    // and not the one the last search left.
    std::string Summary(int files) const { return LanguageText(177) + std::to_string(files); }

    // Must stay ahead of root, whose initialiser uses it.
    testsupport::TempDir dir;
    fs::path root = dir / "root";
    platform::ScriptedPrompter prompter;
    platform::Prompter* previous_ = nullptr;
    int prompts = 0;
    // Holds the state seen at the latest prompt. Unlike prompts, Search does not reset it.
    bool promptSeedKeysEnabled = false;
    int files = 0;
    std::vector<std::string> summaries;
};

const std::set<std::string> kNotes{"notes.txt"};

TEST_F(FormProcuraTest, ResultsTreeHoldsEachArchiveThenItsMatchingMembers) {
    MakeArchives();
    // other.txt was packed beside notes.txt in four of these archives but lacks the word, so it
    // must not show up under any of them.
    const Tree all{{"t.zip", kNotes},   {"t.tar", kNotes},   {"t.lzh", kNotes},
                   {"t.arj", kNotes},   {"notes.txt.gz", kNotes}, {"sub/deeper.zip", kNotes}};
    EXPECT_EQ(Search(root, kWord), all);
    // One summary, counting the six archives searched (the texts are not:
    // only compressed archives are searched).
    ASSERT_EQ(summaries.size(), 1u);
    // rfind from position 0 tests for a prefix. The line break after the number keeps a count such
    // as 60 from passing as 6.
    EXPECT_EQ(summaries[0].rfind(Summary(6) + "\n", 0), 0u) << summaries[0];
    EXPECT_EQ(files, 6);

    // Without subfolders the deeper archive is left out.
    Tree top = all;
    top.erase("sub/deeper.zip");
    // The box is changed by the setup step, after the form is made and before the search button is
    // pressed.
    EXPECT_EQ(Search(root, kWord, [](TFormProcura& f) { f.SubPastasChk->setChecked(false); }), top);
    EXPECT_EQ(files, 5);
    EXPECT_EQ(prompts, 0);
}

TEST_F(FormProcuraTest, CaseSensitivityAndTheFourModes) {
    MakeArchives();
    // A folder beside root with a single archive, so each case searches one file and a hit can
    // only be this tree.
    const fs::path one = dir / "one";
    fs::create_directories(one);
    fs::copy_file(root / "t.zip", one / "t.zip");
    const Tree hit{{"../one/t.zip", kNotes}};
    struct Case {
        std::string label, text;
        // A pointer to member, because every Search makes a new form: the table names the radio
        // button and the setup step picks it on that form.
        QRadioButton* TFormProcura::*mode;
        bool caseSensitive;
        bool found;
    } cases[] = {
        {"ascii", kWord, &TFormProcura::AsciiRb, false, true},
        {"ascii, other case", "qUOKKA", &TFormProcura::AsciiRb, false, true},
        {"ascii, other case, case sensitive", "qUOKKA", &TFormProcura::AsciiRb, true, false},
        {"ascii, same case, case sensitive", kWord, &TFormProcura::AsciiRb, true, true},
        {"binary", "1010001 1110101 1101111 1101011 1101011 1100001", &TFormProcura::BinarioRb, true, true},
        {"decimal", "81 117 111 107 107 97", &TFormProcura::DecimalRb, true, true},
        {"decimal, other bytes", "81 117 111 107 107 98", &TFormProcura::DecimalRb, true, false},
        {"hexadecimal", "51 75 6F 6B 6B 61", &TFormProcura::HexadecimalRb, true, true},
    };
    // The number cases spell the same word: Q is 81 in decimal, 51 in hexadecimal and 1010001 in
    // binary. The "other bytes" case ends in 98 (b) where the word has 97 (a), so it must find
    // nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Tree got = Search(one, c.text, [&](TFormProcura& f) {
            (f.*c.mode)->setChecked(true);
            f.cbDiferencia->setChecked(c.caseSensitive);
        });
        EXPECT_EQ(got, c.found ? hit : Tree{});
        // The count is of files searched, not of files that matched, so it is 1 for the misses as
        // well.
        EXPECT_EQ(files, 1);
    }
}

// An accented phrase held by three members, one per encoding a file may
// use (UTF-8 from Linux, Windows-1252, the DOS code page 850), in a zip the
// peer makes: a text phrase finds each, folding the accented letters' case
// when case is ignored; numbers stay the bytes they name.
TEST_F(FormProcuraTest, AccentedPhraseInEveryEncodingAndCaseMode) {
    REQUIRE_PEER("zip");
    const fs::path src = dir / "src";
    const fs::path one = dir / "one";
    fs::create_directories(src);
    fs::create_directories(one);
    // The letters differ by encoding: the c with cedilla is C3 A7 in UTF-8, E7 in Windows-1252 and
    // 87 in code page 850; the a with tilde is C3 A3, E3 and C6.
    const std::map<std::string, std::string> words = {
        {"utf8.txt", "Cora\xC3\xA7\xC3\xA3o"}, {"cp1252.txt", "Cora\xE7\xE3o"}, {"cp850.txt", "Cora\x87\xC6o"}};
    for (const auto& [name, word] : words) {
        std::string text = testsupport::WordText(6000, uint32_t(name.size()));
        // The length is taken in bytes, nine for the UTF-8 word and seven for the other two, so
        // each file stays at 6000 bytes.
        text.replace(3000, word.size(), word);
        testsupport::WriteFile(src / name, text);
    }
    // The same word without accents. It is in no expected set, so a search that dropped the
    // accents to compare would fail here.
    testsupport::WriteFile(src / "other.txt", testsupport::WordText(6000, 3) + " Coracao");
    MustRun({"zip", "-q", (one / "t.zip").string(), "utf8.txt", "cp1252.txt", "cp850.txt", "other.txt"}, src);
    const std::set<std::string> all{"utf8.txt", "cp1252.txt", "cp850.txt"};
    struct Case {
        std::string label, text;
        QRadioButton* TFormProcura::*mode;
        bool caseSensitive;
        std::set<std::string> members;
    } cases[] = {
        {"as written, case counts", "Cora\xC3\xA7\xC3\xA3o", &TFormProcura::AsciiRb, true, all},
        {"as written, case ignored", "Cora\xC3\xA7\xC3\xA3o", &TFormProcura::AsciiRb, false, all},
        {"capitals, case ignored", "CORA\xC3\x87\xC3\x83O", &TFormProcura::AsciiRb, false, all},
        {"capitals, case counts", "CORA\xC3\x87\xC3\x83O", &TFormProcura::AsciiRb, true, {}},
        {"accents only, case ignored", "\xC3\x87\xC3\x83O", &TFormProcura::AsciiRb, false, all},
        {"hexadecimal UTF-8 bytes", "C3 A7 C3 A3", &TFormProcura::HexadecimalRb, false, {"utf8.txt"}},
        {"hexadecimal capitals' bytes", "C3 87 C3 83", &TFormProcura::HexadecimalRb, false, {}},
        {"decimal Windows-1252 bytes", "231 227 111", &TFormProcura::DecimalRb, false, {"cp1252.txt"}},
        {"binary code page 850 bytes", "10000111 11000110", &TFormProcura::BinarioRb, false, {"cp850.txt"}},
    };
    // Number modes run with case ignored and still must match exact bytes: C3 87 C3 83 are the
    // capitals, which no member holds, so nothing is found. 231 227 111 is E7 E3 6F and fits the
    // Windows-1252 file alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Tree got = Search(one, c.text, [&](TFormProcura& f) {
            (f.*c.mode)->setChecked(true);
            f.cbDiferencia->setChecked(c.caseSensitive);
        });
        Tree want;
        // An archive without a match gets no node, so the expected tree then stays empty instead
        // of holding the archive with an empty set.
        if (!c.members.empty()) want["../one/t.zip"] = c.members;
        EXPECT_EQ(got, want);
    }
}

// Plain files: small ones add up to their kilobytes (never a blank total),
// and the total reads as the window's language writes numbers.
TEST_F(FormProcuraTest, PlainFileTotalInTheLanguagesNumberFormat) {
    const fs::path small = dir / "small";
    fs::create_directories(small);
    // Each file is 706 bytes, less than one kilobyte. Together they are 2118, which gives 2;
    // rounding each file down before adding would give 0.
    for (int k = 0; k < 3; ++k)
        testsupport::WriteFile(small / ("s" + std::to_string(k) + ".txt"), std::string(700, 'a') + kWord);
    const fs::path large = dir / "large";
    fs::create_directories(large);
    // The six bytes of the word bring the size to exactly 12424 x 1024, so the expected total
    // needs no rounding.
    testsupport::WriteFile(large / "big.txt", std::string(12424 * 1024 - 6, 'b') + kWord);
    const auto plain = [](TFormProcura& f) { f.SoCompactadosChk->setChecked(false); };
    struct Case {
        fs::path folder;
        int base;
        std::string total;
    } cases[] = {
        {small, kPortugueseBase, "2"},  // 3 x 706 bytes
        {large, kPortugueseBase, "12.424"},
        {large, kEnglishBase, "12,424"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        // Set before Search builds its form and left in place until the label is looked up below,
        // so the window and the expected text use the same language.
        FormPrincipal->LanguageBase = c.base;
        Search(c.folder, kWord, plain);
        ASSERT_EQ(summaries.size(), 1u);
        // The label in front and the line break behind pin the whole number: "2" cannot match
        // inside a longer total.
        const std::string want = LanguageText(178) + c.total + "\n";
        EXPECT_NE(summaries[0].find(want), std::string::npos) << summaries[0];
    }
}

TEST_F(FormProcuraTest, TextFilesAreSearchedOnlyWithTheCompressedOnlyBoxOff) {
    MakeArchives();
    const auto off = [](TFormProcura& f) {
        f.SoCompactadosChk->setChecked(false);
        f.SubPastasChk->setChecked(false);
    };
    const Tree got = Search(root, kWord, off);
    // A plain file that holds the word is a node without members.
    EXPECT_EQ(got.count("loose.txt"), 1u);
    // The tree is const, so at is used; operator[] could add a missing entry.
    EXPECT_TRUE(got.at("loose.txt").empty());
    EXPECT_EQ(got.count("plain.txt"), 0u);
    EXPECT_EQ(got.count("t.zip"), 1u);
    // Five archives and the two texts.
    EXPECT_EQ(files, 7);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].rfind(Summary(7) + "\n", 0), 0u) << summaries[0];

    // This is a new form, so the box that was turned off above is back at its default, which
    // searches archives only.
    const Tree on = Search(root, kWord, [](TFormProcura& f) { f.SubPastasChk->setChecked(false); });
    EXPECT_EQ(on.count("loose.txt"), 0u);
    EXPECT_EQ(files, 5);
}

TEST_F(FormProcuraTest, PasswordPromptOkIgnoreAndCancel) {
    MakeArchives();
    const fs::path enc = dir / "enc";
    fs::create_directories(enc);
    // The password is the one Search types when its answer is mrOk.
    for (const char* name : {"e1.zip", "e2.zip"})
        MustRun({"zip", "-q", "-P", "secret", (enc / name).string(), "notes.txt", "other.txt"}, dir / "src");
    fs::copy_file(root / "t.zip", enc / "plain.zip");
    const Tree plain{{"../enc/plain.zip", kNotes}};

    // Ignore: each encrypted archive asks once (not once per member) and is
    // left out; the plain one is still searched.
    EXPECT_EQ(Search(enc, kWord, {}, {mrIgnore, mrIgnore}), plain);
    EXPECT_EQ(prompts, 2);
    EXPECT_TRUE(promptSeedKeysEnabled);
    ASSERT_EQ(summaries.size(), 1u);

    // Cancel ends the search at the first prompt; the summary still comes.
    const Tree cancelled = Search(enc, kWord, {}, {mrCancel, mrCancel});
    EXPECT_EQ(prompts, 1);
    // plain.zip is left out of the check, since it may or may not have been searched before the
    // first prompt came up.
    EXPECT_EQ(cancelled.count("../enc/e1.zip") + cancelled.count("../enc/e2.zip"), 0u);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].rfind(LanguageText(177), 0), 0u);

    // OK tries the typed password; it serves the next archive too.
    const Tree opened = Search(enc, kWord, {}, {mrOk, mrOk});
    EXPECT_EQ(prompts, 1);
    const Tree all{{"../enc/e1.zip", kNotes}, {"../enc/e2.zip", kNotes}, {"../enc/plain.zip", kNotes}};
    EXPECT_EQ(opened, all);
    EXPECT_EQ(files, 3);
}

TEST_F(FormProcuraTest, SummaryCountsTheLargerOfTheBytesSearchedAndTheArchiveSize) {
    MakeArchives();
    // A tar is larger than its members (its blocks); a zip smaller.
    struct Case {
        const char* archive;
        int64_t kib;
    } cases[] = {{"t.tar", int64_t(fs::file_size(root / "t.tar")) / 1024}, {"t.zip", 50000 / 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        // The folder is named after the archive, so each case has a folder with just that one file
        // in it.
        const fs::path one = dir / "kib" / c.archive;
        fs::create_directories(one);
        fs::copy_file(root / c.archive, one / c.archive);
        Search(one, kWord);
        ASSERT_EQ(summaries.size(), 1u);
        // Built as the exact opening of the summary: the count, the kilobytes, a blank line and
        // the next label. What follows is not compared, apart from its last letter.
        const std::string want = Summary(1) + "\n" + LanguageText(178) + std::to_string(c.kib) + "\n\n" +
                                 LanguageText(179);
        EXPECT_EQ(summaries[0].rfind(want, 0), 0u) << summaries[0];
        EXPECT_EQ(summaries[0].back(), 's');
    }
}

TEST_F(FormProcuraTest, AbortStopsTheRunAndStillShowsTheSummary) {
    MakeArchives();
    // Events are pumped while the search reads, as in the program.
    auto previousPump = platform::SetProcessMessagesHook([] { QCoreApplication::processEvents(); });
    TFormProcura form;
    form.ArquivosLv->SetFolder(root.string());
    size_t asked = prompter.asked().size();
    bool abortEnabledWhileSearching = false;
    SetModalScript([&](QDialog& d) {
        auto& f = static_cast<TFormProcura&>(d);
        f.Edit1->setText(QString::fromStdString(kWord));
        // Pressed as soon as the search lets events through.
        QTimer::singleShot(0, &f, [&f, &abortEnabledWhileSearching] {
            // The states are only recorded here and checked after the dialog. If the timer never
            // fired the flag would stay false, and the test would fail instead of passing
            // unnoticed.
            abortEnabledWhileSearching = f.CancelarBtn->isEnabled() && !f.ProcuraBtn->isEnabled();
            f.CancelarBtn->click();
        });
        f.ProcuraBtnClick();
        // The abort may land before the first archive is counted or while it is being read, so
        // both 0 and 1 are allowed.
        EXPECT_LE(f.FilesCount(), 1);
        EXPECT_LE(f.TreeView1->topLevelItemCount(), 1);
        EXPECT_TRUE(f.ProcuraBtn->isEnabled());
        EXPECT_FALSE(f.CancelarBtn->isEnabled());
        EXPECT_TRUE(f.StatusBar1->currentMessage().isEmpty());
    });
    RunModal(form);
    SetModalScript({});
    // Put back after the dialog has returned, so that later tests do not pump events through this
    // hook.
    platform::SetProcessMessagesHook(previousPump);
    EXPECT_TRUE(abortEnabledWhileSearching);
    // Exactly one new prompt: the summary is shown once, and the abort itself asks nothing.
    ASSERT_EQ(prompter.asked().size(), asked + 1);
    EXPECT_EQ(prompter.asked().back().text.rfind(LanguageText(177), 0), 0u);
}

TEST_F(FormProcuraTest, SelectedItemsNarrowTheSearch) {
    MakeArchives();
    TFormProcura form;
    Tree tree;
    SetModalScript([&](QDialog& d) {
        auto& f = static_cast<TFormProcura&>(d);
        f.ArquivosLv->SetFolder(root.string());
        // Waits up to five seconds for the list to load, since SelectName needs the entries to be
        // there.
        for (int i = 0; i < 200 && !f.ArquivosLv->Loaded(); ++i) QTest::qWait(25);
        ASSERT_TRUE(f.ArquivosLv->SelectName("t.arj"));
        f.Edit1->setText(QString::fromStdString(kWord));
        f.ProcuraBtnClick();
        // Only the node paths are noted, as full paths with empty sets. Both searches add to the
        // same tree, so it ends up holding the results of each.
        for (int i = 0; i < f.TreeView1->topLevelItemCount(); ++i)
            tree[f.TreeView1->topLevelItem(i)->text(0).toStdString()];
        // Saved now because the second search counts again from zero.
        files = f.FilesCount();
        // A selected folder is searched itself.
        ASSERT_TRUE(f.ArquivosLv->SelectName("sub"));
        // A result of one file shows that selecting "sub" replaced the earlier selection: with
        // t.arj still selected there would be two.
        f.ProcuraBtnClick();
        for (int i = 0; i < f.TreeView1->topLevelItemCount(); ++i)
            tree[f.TreeView1->topLevelItem(i)->text(0).toStdString()];
        EXPECT_EQ(f.FilesCount(), 1);
    });
    RunModal(form);
    SetModalScript({});
    EXPECT_EQ(files, 1);
    const Tree want{{(root / "t.arj").string(), {}}, {(root / "sub" / "deeper.zip").string(), {}}};
    EXPECT_EQ(tree, want);
}

TEST_F(FormProcuraTest, BackButtonReturnsThroughTheVisitedFolders) {
    fs::create_directories(root / "a" / "b");
    TFormProcura form;
    // Starts the trail at the computer, which the history stores as an empty string.
    form.ArquivosLv->GoToComputer();
    std::vector<std::string> seen;
    bool backAtStart = true, backAtEnd = true;
    SetModalScript([&](QDialog& d) {
        auto& f = static_cast<TFormProcura&>(d);
        backAtStart = f.BackBtn->isEnabled();
        // A failed ASSERT inside the script leaves the script only; the checks after RunModal
        // still run.
        for (const fs::path& p : {root, root / "a", root / "a" / "b"}) ASSERT_TRUE(f.ArquivosLv->SetFolder(p.string()));
        EXPECT_TRUE(f.BackBtn->isEnabled());
        // The computer and the three folders. The current place is part of the history, not just
        // the ones before it.
        EXPECT_EQ(f.FolderHistory().size(), 4u);
        // From root/a/b the three steps give root/a, root and the computer. Each step also takes
        // an entry off the history, leaving only the empty string.
        for (int i = 0; i < 3; ++i) {
            f.BackBtn->trigger();
            seen.push_back(f.ArquivosLv->IsComputer() ? "<computer>" : f.ArquivosLv->Folder());
        }
        backAtEnd = f.BackBtn->isEnabled();
        EXPECT_EQ(f.FolderHistory(), std::vector<std::string>{""});
        // Going on from there starts a new trail.
        f.ParentButton->trigger();  // at the computer: nothing changes
        ASSERT_TRUE(f.ArquivosLv->SetFolder((root / "a").string()));
        // Going up counts as a visit too: from root/a it leads to root, and the back button then
        // returns to root/a.
        f.ParentButton->trigger();
        EXPECT_EQ(f.ArquivosLv->Folder(), root.string());
        EXPECT_TRUE(f.BackBtn->isEnabled());
        f.BackBtn->trigger();
        EXPECT_EQ(f.ArquivosLv->Folder(), (root / "a").string());
    });
    RunModal(form);
    SetModalScript({});
    EXPECT_FALSE(backAtStart);
    EXPECT_EQ(seen, (std::vector<std::string>{(root / "a").string(), root.string(), "<computer>"}));
    EXPECT_FALSE(backAtEnd);
}

TEST_F(FormProcuraTest, ViewButtonCyclesTheListsStyles) {
    TFormProcura form;
    std::vector<int> styles;
    // Five presses for four styles, so the last one shows the wrap from 3 to 0.
    for (int i = 0; i < 5; ++i) {
        form.VisualBtn->trigger();
        styles.push_back(int(form.ArquivosLv->ViewStyle()));
    }
    EXPECT_EQ(styles, (std::vector<int>{0, 1, 2, 3, 0}));
}

TEST_F(FormProcuraTest, EachControlPlaysItsSound) {
    fs::create_directories(root / "a");
    std::vector<std::string> sounds;
    // The hook writes to a local vector, so the old one must be back before the test returns.
    SoundHook old = SetSoundHook([&](const std::string& name, bool) { sounds.push_back(name); });
    TFormProcura form;
    // A folder with a parent inside the test's own directory, so the "up" case has somewhere to
    // go.
    form.ArquivosLv->SetFolder((root / "a").string());
    struct Case {
        const char* label;
        std::function<void(TFormProcura&)> act;
        std::vector<std::string> want;
    };
    // The cases run in this order on one form. Abort calls its handler directly, because a
    // disabled button ignores click(). Close has to be last, as it ends the dialog.
    const std::vector<Case> cases = {
        {"search (blank text)", [](TFormProcura& f) { f.ProcuraBtn->click(); }, {"BEEP"}},
        {"abort", [](TFormProcura& f) { f.CancelarBtnClick(); }, {"BEEP"}},
        {"subfolders", [](TFormProcura& f) { f.SubPastasChk->click(); }, {"CLEK"}},
        {"case", [](TFormProcura& f) { f.cbDiferencia->click(); }, {"CLEK"}},
        {"compressed only", [](TFormProcura& f) { f.SoCompactadosChk->click(); }, {"CLEK"}},
        {"mode", [](TFormProcura& f) { f.HexadecimalRb->click(); }, {"CLEK"}},
        {"view", [](TFormProcura& f) { f.VisualBtn->trigger(); }, {"CLEK"}},
        {"up", [](TFormProcura& f) { f.ParentButton->trigger(); }, {"CLEK"}},
        {"close", [](TFormProcura& f) { f.cxButton3->click(); }, {"CLICK"}},
    };
    SetModalScript([&](QDialog& d) {
        auto& f = static_cast<TFormProcura&>(d);
        for (const Case& c : cases) {
            // Cleared before every action, so each comparison also fails on an extra sound or one
            // left from the action before.
            sounds.clear();
            c.act(f);
            EXPECT_EQ(sounds, c.want) << c.label;
        }
    });
    RunModal(form);
    SetModalScript({});
    SetSoundHook(old);
}

TEST_F(FormProcuraTest, ABlankTextSearchesNothingAndTheComputerHasNoFolderToSearch) {
    MakeArchives();
    // The folder does hold archives, so the count of 0 comes from the text: three spaces are
    // treated as blank. The summary is shown all the same.
    EXPECT_EQ(Search(root, "   "), Tree{});
    EXPECT_EQ(files, 0);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].rfind(Summary(0) + "\n", 0), 0u);

    TFormProcura form;
    // Here the text is valid and the place is what is missing, so the search has nothing to walk.
    form.ArquivosLv->GoToComputer();
    SetModalScript([&](QDialog& d) {
        auto& f = static_cast<TFormProcura&>(d);
        f.Edit1->setText(QString::fromStdString(kWord));
        f.ProcuraBtnClick();
        EXPECT_EQ(f.TreeView1->topLevelItemCount(), 0);
        EXPECT_EQ(f.FilesCount(), 0);
    });
    RunModal(form);
    SetModalScript({});
}

TEST_F(FormProcuraTest, ClosingDuringASearchStopsItFirst) {
    MakeArchives();
    // The only archive in this folder is encrypted, so the search is certain to stop at a password
    // prompt, the moment at which the test closes the window.
    const fs::path enc = dir / "enc";
    fs::create_directories(enc);
    MustRun({"zip", "-q", "-P", "secret", (enc / "e1.zip").string(), "notes.txt"}, dir / "src");
    TFormProcura form;
    form.ArquivosLv->SetFolder(enc.string());
    bool visibleAfterClose = true;
    size_t asked = prompter.asked().size();
    int result = 0;
    // Entered twice: first for the search form, whose click starts the search, and then for the
    // password prompt that opens inside that click.
    SetModalScript([&](QDialog& d) {
        if (auto* senha = dynamic_cast<TFrmSenha*>(&d)) {
            // The user closes the search window while it waits for a password.
            auto* f = static_cast<TFormProcura*>(senha->parentWidget());
            // The close comes while the search is still running below the prompt. The window must
            // stay visible at this point and go away only when the search has ended.
            f->cxButton3->click();
            visibleAfterClose = f->isVisible();
            // The right password is given on purpose. The archive could now be read, so an empty
            // tree shows that the close stopped the search and not a lack of password.
            senha->SenhaEdit->setText("secret");
            senha->OkBtn->click();
            return;
        }
        auto& f = static_cast<TFormProcura&>(d);
        f.Edit1->setText(QString::fromStdString(kWord));
        // The script does not close the form after this. RunModal returns mrCancel only because
        // the close asked for during the prompt takes effect once the search is over.
        f.ProcuraBtn->click();
    });
    result = RunModal(form);
    SetModalScript({});
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_EQ(result, mrCancel);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Searching());
    // The form is a local of the test, so its state can still be read after the dialog has closed.
    EXPECT_EQ(form.TreeView1->topLevelItemCount(), 0);
    // No summary for a window the user closed.
    EXPECT_EQ(prompter.asked().size(), asked);
}

TEST_F(FormProcuraTest, Screenshots) {
    MakeArchives();
    for (int base : {kPortugueseBase, kEnglishBase}) {
        FormPrincipal->LanguageBase = base;
        TFormProcura form;
        form.ArquivosLv->SetFolder(root.string());
        SetModalScript([&](QDialog& d) {
            auto& f = static_cast<TFormProcura&>(d);
            // Lets the file list fill before the picture is taken, for at most five seconds.
            for (int i = 0; i < 200 && !f.ArquivosLv->Loaded(); ++i) QTest::qWait(25);
            f.Edit1->setText(QString::fromStdString(kWord));
            f.ProcuraBtnClick();
            // The same six archives as in the results test, so the picture shows a full tree.
            EXPECT_EQ(f.TreeView1->topLevelItemCount(), 6);
            // An empty result from the helper counts as a failure to save the picture.
            EXPECT_FALSE(apptest::SaveScreenshot(f, "TFormProcura").empty());
        });
        RunModal(form);
        SetModalScript({});
    }
}

}  // namespace
