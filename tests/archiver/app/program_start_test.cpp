// The association check of a program start, in process: the settings file's
// Associacao value, the arguments and the exit code the main window's
// creation left decide whether the associations are checked; the question
// is answered by a modal script.
#include "archiver/app/program_start.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archiver/app/install/frm_associacao.h"
#include "archiver/app/install/install.h"
#include "ui/run_modal.h"
#include "archiver/app/vornix_settings.h"
#include "platform/ini_file.h"
#include "tests/platform/scoped_env.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
namespace fs = std::filesystem;

// A main window stand-in: the association question is shown only when a
// main window exists.
class FakeMainWindow : public QWidget, public TVornixSettings {};

// Points the home folders and the global FormPrincipal at objects of the fixture, so the check
// reads and writes settings only in a temporary folder. Both are put back in TearDown, before the
// members they refer to are destroyed.
class StartupAssociationCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home_.path() / ".config");
        fs::create_directories(home_.path() / ".local/share");
        // HOME and both XDG folders are redirected, so code that reads either kind of variable
        // ends up under the temporary home and leaves the associations of the person running the
        // tests alone.
        env_.push_back(std::make_unique<platformtest::ScopedEnv>("HOME", home_.path().string()));
        env_.push_back(
            std::make_unique<platformtest::ScopedEnv>("XDG_CONFIG_HOME", (home_.path() / ".config").string()));
        env_.push_back(
            std::make_unique<platformtest::ScopedEnv>("XDG_DATA_HOME", (home_.path() / ".local/share").string()));
        // Kept so that TearDown can restore it: main_ dies with the fixture, and FormPrincipal
        // would otherwise dangle in the tests that follow.
        previousMain_ = FormPrincipal;
        FormPrincipal = &main_;
        // Starts as true, so a test can tell an answer that clears the flag from one that leaves
        // it.
        main_.VerifyAssociations = true;
    }
    void TearDown() override {
        // The scripts capture this, so none may stay installed after the fixture is gone.
        SetModalScript({});
        FormPrincipal = previousMain_;
        env_.clear();
    }

    // Writes Associacao, or removes the settings file when `value` is null.
    void SetAssociacao(const char* value) {
        std::error_code ec;
        // Removing the file first means each case starts with nothing but its own value. Any error
        // goes into ec instead of being thrown.
        fs::remove(SettingsFileName(), ec);
        if (value) {
            ASSERT_TRUE(platform::IniFile(SettingsFileName()).WriteString("Configuracoes", "Associacao", value));
        }
    }
    std::string Associacao() {
        // The default tells a missing file or key from a stored empty value, which reads back as
        // "".
        return platform::IniFile(SettingsFileName()).ReadString("Configuracoes", "Associacao", "<none>");
    }
    // Answers the question No, with "never display this message" as given,
    // and counts the questions.
    void AnswerNo(bool neverAgain) {
        // neverAgain is captured by value because AnswerNo has returned long before a dialog runs
        // the script.
        SetModalScript([this, neverAgain](QDialog& form) {
            ++asked_;
            EXPECT_NE(dynamic_cast<TFrmAssociacao*>(&form), nullptr);
            // Set before the click, since the button's handler is what reads the choice.
            form.findChild<QCheckBox*>("NaoAvisarChk")->setChecked(neverAgain);
            QTest::mouseClick(form.findChild<QPushButton*>("Button2"), Qt::LeftButton);
        });
    }

    testsupport::TempDir home_;
    std::vector<std::unique_ptr<platformtest::ScopedEnv>> env_;
    FakeMainWindow main_;
    TVornixSettings* previousMain_ = nullptr;
    // Counts across starts within a test. Tests with several cases set it back to 0 for each.
    int asked_ = 0;
};

// Only NAO, in whatever case it is written, suppresses the check; an empty, unknown or missing
// value lets it go ahead. The return value tells whether the check was made, asked_ whether the
// question appeared.
TEST_F(StartupAssociationCheckTest, AssociacaoDecidesAtAStartWithoutArguments) {
    struct Case {
        const char* associacao;  // null: no settings file
        bool checks;
    } cases[] = {{"NAO", false}, {"nao", false}, {"Nao", false}, {nullptr, true},
                 {"", true},     {"SIM", true},  {"S", true},    {"yes", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.associacao ? c.associacao : "<no file>");
        SetAssociacao(c.associacao);
        // A precondition: with the associations already in place no question would come, and the
        // count below would be wrong for a reason unrelated to the value tested.
        ASSERT_FALSE(AssociationsInPlace());
        asked_ = 0;
        AnswerNo(false);
        EXPECT_EQ(StartupAssociationCheck({}, 0), c.checks);
        EXPECT_EQ(asked_, c.checks ? 1 : 0);
        // No without "never display" changes nothing.
        EXPECT_EQ(Associacao(), c.associacao ? std::string(c.associacao) : "<none>");
        EXPECT_TRUE(main_.VerifyAssociations);
        EXPECT_FALSE(AssociationsInPlace());
    }
}

// Follows one refusal over two starts. The file goes from SIM to NAO and the flag in memory is
// cleared with it, so the second call returns false before it asks.
TEST_F(StartupAssociationCheckTest, NoWithNeverDisplayStoresNaoAndTheNextStartSkipsTheCheck) {
    SetAssociacao("SIM");
    AnswerNo(true);
    EXPECT_TRUE(StartupAssociationCheck({}, 0));
    EXPECT_EQ(asked_, 1);
    EXPECT_EQ(Associacao(), "NAO");
    EXPECT_FALSE(main_.VerifyAssociations);
    EXPECT_FALSE(AssociationsInPlace());

    EXPECT_FALSE(StartupAssociationCheck({}, 0));
    // The script is still installed, so a second question would have raised the count to 2.
    EXPECT_EQ(asked_, 1);
}

TEST_F(StartupAssociationCheckTest, YesAssociatesAndTheNextStartAsksNothing) {
    SetAssociacao(nullptr);
    SetModalScript([this](QDialog& form) {
        ++asked_;
        QTest::mouseClick(form.findChild<QPushButton*>("Button1"), Qt::LeftButton);
    });
    EXPECT_TRUE(StartupAssociationCheck({}, 0));
    EXPECT_EQ(asked_, 1);
    EXPECT_TRUE(AssociationsInPlace());
    // Checked again, in place: no question.
    EXPECT_TRUE(StartupAssociationCheck({}, 0));
    EXPECT_EQ(asked_, 1);
}

TEST_F(StartupAssociationCheckTest, ArgumentsOrAnEndedRunNeverCheck) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {"one argument", {(home_.path() / "a.zip").string()}, 0},
        {"two arguments", {"E", (home_.path() / "a.zip").string()}, 0},
        {"a verb", {"/INST", "Vornix"}, 0},
        {"creation ended the run", {}, 167},
    };
    // Neither value stops a plain start, so a false result here comes from the arguments or the
    // exit code. The cast is needed because the elements of a braced list in a range-for must have
    // one type, and nullptr and "SIM" do not.
    for (const char* associacao : {static_cast<const char*>(nullptr), "SIM"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " / " + (associacao ? associacao : "<no file>"));
            SetAssociacao(associacao);
            asked_ = 0;
            // Answers with "never display" on purpose: if a question did appear, the stored value
            // and the flag would change too and the checks below would catch it.
            AnswerNo(true);
            EXPECT_FALSE(StartupAssociationCheck(c.args, c.exitCode));
            EXPECT_EQ(asked_, 0);
            EXPECT_EQ(Associacao(), associacao ? std::string(associacao) : "<none>");
            EXPECT_TRUE(main_.VerifyAssociations);
            EXPECT_FALSE(AssociationsInPlace());
        }
    }
    // Any other exit code the creation left still checks.
    SetAssociacao(nullptr);
    AnswerNo(false);
    // Exit code 1 with no arguments still checks, whereas 167 in the table above does not.
    EXPECT_TRUE(StartupAssociationCheck({}, 1));
    EXPECT_EQ(asked_, 1);
}

}  // namespace
