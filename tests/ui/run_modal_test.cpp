/*
 * Runs a small dialog through RunModal with nobody at the screen and checks which modal result
 * comes back. A script installed with SetModalScript receives the visible dialog and acts on its
 * widgets. The click then decides the result, while a script that leaves the dialog open, or a
 * headless session without one, yields a refusing answer. The script stays installed between
 * calls, so the fixture clears it after each test. The last test covers platform::ProcessMessages
 * and removes the hook it relies on.
 */
#include "ui/run_modal.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "tests/support/ui/test_texts.h"
#include "platform/hooks.h"
#include "tests/support/ui/screenshots.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;

// A small real dialog: a name edit with Ok and Cancel.
class TFrmNome : public QDialog {
public:
    TFrmNome() {
        setWindowTitle("Nome");
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel("Name:", this));
        NomeEdit = new QLineEdit(this);
        NomeEdit->setObjectName("NomeEdit");
        layout->addWidget(NomeEdit);
        OkBtn = new QPushButton("&Ok", this);
        OkBtn->setObjectName("OkBtn");
        CancelBtn = new QPushButton("&Cancel", this);
        layout->addWidget(OkBtn);
        layout->addWidget(CancelBtn);
        connect(OkBtn, &QPushButton::clicked, this, [this] { done(mrOk); });
        // Cancel takes Qt's own reject path, whose code is 0, yet the tests expect RunModal to
        // report mrCancel for it.
        connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    }
    QLineEdit* NomeEdit;
    QPushButton *OkBtn, *CancelBtn;
};

class RunModalTest : public ::testing::Test {
protected:
    // A failed ASSERT can leave a test early, with a script still installed that refers to a local
    // of that test.
    void TearDown() override { SetModalScript({}); }
};

TEST_F(RunModalTest, AScriptDrivesTheLiveDialog) {
    std::string shot;
    SetModalScript([&](QDialog& form) {
        ASSERT_TRUE(form.isVisible());
        auto* f = static_cast<TFrmNome*>(&form);
        QTest::keyClicks(f->NomeEdit, "Backup diario");
        shot = uitest::SaveScreenshot(form, "TFrmNome");
        QTest::mouseClick(f->OkBtn, Qt::LeftButton);
    });
    TFrmNome form;
    EXPECT_EQ(RunModal(form), mrOk);
    EXPECT_EQ(form.NomeEdit->text(), "Backup diario");
    EXPECT_FALSE(form.isVisible());
    ASSERT_NE(shot, "");
    EXPECT_GT(testsupport::ReadBytes(shot).size(), 100u);

    SetModalScript([](QDialog& form) { QTest::mouseClick(static_cast<TFrmNome&>(form).CancelBtn, Qt::LeftButton); });
    TFrmNome other;
    EXPECT_EQ(RunModal(other), mrCancel);
}

TEST_F(RunModalTest, AScriptThatLeavesTheFormOpenGetsTheRefusingAnswer) {
    SetModalScript([](QDialog&) {});
    TFrmNome form;
    EXPECT_EQ(RunModal(form), mrCancel);
    // The dynamic property replaces mrCancel as the answer for a dialog that gets no decision.
    form.setProperty("RefusingResult", int(mrIgnore));
    EXPECT_EQ(RunModal(form), mrIgnore);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(RunModalTest, HeadlessWithoutAScriptRefusesAtOnce) {
    ASSERT_TRUE(HeadlessSession());
    TFrmNome form;
    EXPECT_EQ(RunModal(form), mrCancel);
    EXPECT_FALSE(form.isVisible());
    form.setProperty("RefusingResult", int(mrAbort));
    EXPECT_EQ(RunModal(form), mrAbort);
}

TEST(ProcessMessages, PumpsQtEventsAtMostEvery25Ms) {
    InstallQtProcessMessages();
    int delivered = 0;
    QTimer::singleShot(0, [&] { ++delivered; });
    // The first call pumps; a call within 25 ms of it does not (checked only
    // when this machine was quick enough to make one that soon).
    auto start = std::chrono::steady_clock::now();
    platform::ProcessMessages();
    EXPECT_EQ(delivered, 1);
    QTimer::singleShot(0, [&] { ++delivered; });
    platform::ProcessMessages();
    // The clock started before the first pump, so the measured time is no shorter than the gap
    // between the calls.
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(24)) {
        EXPECT_EQ(delivered, 1);
    }
    // Once the interval has passed, events flow again.
    QTest::qWait(30);
    EXPECT_EQ(delivered, 2);
    QTimer::singleShot(0, [&] { ++delivered; });
    // msleep handles no events, which leaves the third timer for ProcessMessages to deliver.
    QThread::msleep(30);
    platform::ProcessMessages();
    EXPECT_EQ(delivered, 3);
    platform::SetProcessMessagesHook({});
}

}  // namespace
