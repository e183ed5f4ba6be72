/*
 * Checks the message box and the value dialog: computed layout, results of clicks and keys, texts
 * in two languages, and which prompter receives a question. A modal dialog blocks its caller, so a
 * test first installs a script with SetModalScript; the script receives the open form, inspects it
 * and presses something that ends the call. With the QtPrompter installed a real box opens, while
 * a scripted or headless prompter answers without one. Script, prompter and text language are
 * shared by the whole program, so they must be set before the call and put back after it.
 */
#include "ui/message_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "ui/ci_animated.h"
#include "tests/support/ui/test_texts.h"
#include "ui/run_modal.h"
#include "platform/hooks.h"
#include "tests/support/ui/screenshots.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;

// The prompter is global while qt_ lives only as long as the fixture, so the previous one must be
// put back. TearDown runs even after a failed assertion, and also clears the modal script and the
// language for the next test.
class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = platform::SetPrompter(&qt_); }
    void TearDown() override {
        SetModalScript({});
        platform::SetPrompter(previous_);
        uitest::Texts().Base = kPortugueseBase;
    }
    QtPrompter qt_;
    platform::Prompter* previous_ = nullptr;
};

TEST(MessageBoxLayout, WidthsWrappingAndButtons) {
    // A label up to 300 wide leaves the form at 375. From 301 to 305 the label gets 15 more and
    // the form is label + 75: 301 gives 316 and 391. From 306 the label is fixed at 315 and four
    // lines, 4 * 13 = 52. In height, eight lines give 104 + 75 = 179, while 52 + 75 = 127 stays
    // below the minimum of 145.
    struct Case {
        int labelWidth, labelHeight;
        int formWidth, formHeight;
        bool wrap;
        int labelWidthAfter, labelHeightAfter;
    } cases[] = {
        {100, 13, 375, 145, false, 100, 13},
        {300, 13, 375, 145, false, 300, 13},
        {301, 13, 391, 145, true, 316, 13},
        {305, 13, 395, 145, true, 320, 13},
        {306, 13, 390, 145, true, 315, 52},
        {2000, 13, 390, 145, true, 315, 52},
        {100, 104, 375, 179, false, 100, 104},  // eight explicit lines make the box taller
    };
    for (const auto& c : cases) {
        // The last two arguments are the height of a text line, 13, and the number of buttons.
        MessageBoxLayout l = LayoutMessageBox(c.labelWidth, c.labelHeight, 13, 2);
        EXPECT_EQ(l.FormWidth, c.formWidth) << c.labelWidth;
        EXPECT_EQ(l.FormHeight, c.formHeight) << c.labelWidth;
        EXPECT_EQ(l.WordWrap, c.wrap) << c.labelWidth;
        EXPECT_EQ(l.LabelWidth, c.labelWidthAfter) << c.labelWidth;
        EXPECT_EQ(l.LabelHeight, c.labelHeightAfter) << c.labelWidth;
        EXPECT_EQ(l.LabelLeft, 60);
        // The label is centred vertically in what is left above the button row once the caption is
        // taken off.
        EXPECT_EQ(l.LabelTop, (l.FormHeight - 37 - kCaptionHeight - l.LabelHeight) / 2);
        // Right to left from the last button, 7 pixels apart.
        ASSERT_EQ(l.ButtonLefts.size(), 2u);
        // In a form 375 wide the lefts are 288 and 206: the step of 82 is a button of 75 plus the
        // gap of 7.
        EXPECT_EQ(l.ButtonLefts[1], l.FormWidth - 87);
        EXPECT_EQ(l.ButtonLefts[0], l.FormWidth - 87 - 82);
        EXPECT_EQ(l.ButtonTop, l.FormHeight - kCaptionHeight - 37);
    }
}

TEST_F(MessageBoxTest, YesIsLeftOfNoAndFocusedAndClicksGiveSixAndSeven) {
    // The box is opened twice, once for each answer.
    for (const char* which : {"mbbYes", "mbbNo"}) {
        // A failed ASSERT inside the script leaves only the lambda, and a box that never opened
        // would not run it at all. In both cases the flag stays false and the check after the call
        // fails.
        bool checked = false;
        SetModalScript([&](QDialog& form) {
            auto* yes = form.findChild<QPushButton*>("mbbYes");
            auto* no = form.findChild<QPushButton*>("mbbNo");
            ASSERT_TRUE(yes && no);
            EXPECT_LT(yes->x(), no->x());
            EXPECT_EQ(no->x(), 375 - 87);
            EXPECT_EQ(yes->text().toStdString(), "&Sim");
            EXPECT_EQ(form.focusWidget(), yes);
            EXPECT_TRUE(yes->isDefault());
            EXPECT_EQ(form.windowTitle().toStdString(), "Confirmação.");
            // The layout counts the whole window, whereas Qt's size() leaves out the frame, so
            // caption and borders are subtracted.
            EXPECT_EQ(form.size(), QSize(375 - 2 * kFrameWidth, 145 - kCaptionHeight - 2 * kFrameWidth));
            checked = true;
            QTest::mouseClick(form.findChild<QPushButton*>(which), Qt::LeftButton);
        });
        int r = ShowMessageBox("Continuar ?", TMessageBoxKind::mbkQuestion, kYesNoButtons, 0, -1, -1);
        EXPECT_TRUE(checked);
        EXPECT_EQ(r, std::string(which) == "mbbYes" ? 6 : 7);
    }
}

// Help calls what the program installed and leaves the box open; the box's
// texts follow the language the program's source gives at that moment.
TEST_F(MessageBoxTest, HelpCallsTheProgramsHelpAndTextsFollowItsLanguage) {
    int helped = 0;
    MessageBoxHelp old = SetMessageBoxHelp([&] { ++helped; });
    for (int32_t base : {kEnglishBase, kPortugueseBase}) {
        // Set before the box is built, since that is when its button and title texts are fetched.
        uitest::Texts().Base = base;
        bool ran = false;
        SetModalScript([&](QDialog& form) {
            ran = true;
            auto* help = form.findChild<QPushButton*>("mbbHelp");
            ASSERT_TRUE(help);
            EXPECT_EQ(help->text(), base == kEnglishBase ? "&Help" : "A&juda");
            EXPECT_EQ(form.windowTitle(), base == kEnglishBase ? "Information." : "Informação.");
            QTest::mouseClick(help, Qt::LeftButton);
            // Help must not end the modal call; the click on OK below does that.
            EXPECT_TRUE(form.isVisible());
            QTest::mouseClick(form.findChild<QPushButton*>("mbbOk"), Qt::LeftButton);
        });
        EXPECT_EQ(ShowMessageBox("x", TMessageBoxKind::mbkInformation, uint16_t(kOkButton | ButtonBit(mbbHelp))), mrOk);
        EXPECT_TRUE(ran);
    }
    EXPECT_EQ(helped, 2);
    // The installed callback refers to the local counter, so the earlier one goes back before the
    // counter is gone.
    SetMessageBoxHelp(old);
}

// Enter answers every kind of box with its default button (the first, which
// has the focus): information, error, the delete confirmation (text 40),
// the overwrite-style Yes/No/All/Cancel and Abort/Retry/Ignore; Tab moves the
// answer to the next button. The keypad's Enter does the same.
TEST_F(MessageBoxTest, EnterAnswersEachKindWithItsDefaultButton) {
    // The field tabs says how often Tab is pressed before the answering key. With Yes, No and
    // Cancel, two tabs move from Yes past No to Cancel, and the result is 2.
    struct Case {
        const char* label;
        std::string text;
        TMessageBoxKind kind;
        uint16_t buttons;
        int tabs;
        Qt::Key key;
        int result;
    };
    const Case cases[] = {
        {"information", "Pronto.", TMessageBoxKind::mbkInformation, kOkButton, 0, Qt::Key_Return, 1},
        {"error", "Falhou.", TMessageBoxKind::mbkError, kOkButton, 0, Qt::Key_Enter, 1},
        {"warning", "Cuidado.", TMessageBoxKind::mbkWarning, kOkButton, 0, Qt::Key_Return, 1},
        {"delete confirmation", UiText(uitest::kDeleteQuestion), TMessageBoxKind::mbkQuestion, kYesNoButtons, 0, Qt::Key_Return, 6},
        {"question, tab to No", "Continuar ?", TMessageBoxKind::mbkQuestion, kYesNoButtons, 1, Qt::Key_Return, 7},
        {"yes, no, cancel", "Substituir ?", TMessageBoxKind::mbkQuestion,
         uint16_t(kYesNoButtons | ButtonBit(mbbCancel)), 0, Qt::Key_Return, 6},
        {"cancel by tabs", "Substituir ?", TMessageBoxKind::mbkQuestion,
         uint16_t(kYesNoButtons | ButtonBit(mbbCancel)), 2, Qt::Key_Enter, 2},
        {"abort, retry, ignore", "Erro de leitura.", TMessageBoxKind::mbkError,
         uint16_t(ButtonBit(mbbAbort) | ButtonBit(mbbRetry) | ButtonBit(mbbIgnore)), 0, Qt::Key_Return, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        bool ran = false;
        SetModalScript([&](QDialog& form) {
            ran = true;
            // The form is made the active window, so that the buttons can hold the keyboard focus.
            form.activateWindow();
            // The focused widget is looked up again for each key, because the previous Tab moved
            // it.
            for (int k = 0; k < c.tabs; ++k) QTest::keyClick(form.focusWidget(), Qt::Key_Tab);
            ASSERT_NE(form.focusWidget(), nullptr);
            QTest::keyClick(form.focusWidget(), c.key);
        });
        EXPECT_EQ(ShowMessageBox(c.text, c.kind, c.buttons), c.result);
        EXPECT_TRUE(ran);
    }
}

TEST_F(MessageBoxTest, CentredWhenEitherCoordinateIsNegative) {
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    SetModalScript([&](QDialog& form) {
        // The position uses the full window size. On a screen of 1024 by 768 it would be (1024 -
        // 375) / 2 = 324 and (768 - 145) / 2 = 311, both rounded down.
        EXPECT_EQ(form.pos(), QPoint((screen.width() - 375) / 2, (screen.height() - 145) / 2));
        QTest::mouseClick(form.findChild<QPushButton*>("mbbOk"), Qt::LeftButton);
    });
    // One negative coordinate is enough: the 100 is dropped and both directions are centred.
    EXPECT_EQ(qt_.ShowBox("x", TMessageBoxKind::mbkInformation, kOkButton, 0, -1, 100), 1);
    // The form is only built, not run, so no script is needed. Two coordinates of zero or more are
    // used as given.
    auto form = CreateMessageBoxForm("x", TMessageBoxKind::mbkInformation, kOkButton, 0, 20, 30);
    EXPECT_EQ(form->pos(), QPoint(20, 30));
}

TEST_F(MessageBoxTest, TheFormFollowsTheLayoutOfItsLabel) {
    // One unbroken word, far wider than the box, to reach the fixed layout of 390 with a label of
    // 315.
    std::string longText(400, 'w');
    auto form = CreateMessageBoxForm(longText, TMessageBoxKind::mbkError, kOkButton);
    auto* label = form->findChild<QLabel*>("Label");
    ASSERT_TRUE(label);
    EXPECT_EQ(form->property("FormWidth").toInt(), 390);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->width(), 315);
    // The label's own font gives the line height here, where the layout table used 13.
    EXPECT_EQ(label->height(), 4 * QFontMetrics(label->font()).height());
    auto* icon = form->findChild<TciAnimated*>("Icon");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->FrameCount(), 6);
    // Six frames of 32 pixels each, side by side in one image.
    EXPECT_EQ(icon->BitMap().width(), 6 * 32);
    EXPECT_TRUE(icon->Play());
    // This kind has neither an icon nor a caption.
    auto none = CreateMessageBoxForm("x", TMessageBoxKind::mbkNone, kOkButton);
    EXPECT_EQ(none->findChild<TciAnimated*>("Icon"), nullptr);
    EXPECT_EQ(none->windowTitle(), "");
}

TEST_F(MessageBoxTest, WithoutTheQtPrompterTheQuestionGoesToThePrompterWithItsKind) {
    platform::ScriptedPrompter script;
    // Only the first question has an answer waiting; the second finds the script empty.
    script.Push(platform::PromptAnswer::Yes);
    platform::SetPrompter(&script);
    EXPECT_EQ(ShowMessageBox("Excluir ?", TMessageBoxKind::mbkWarning, kYesNoButtons), 6);
    EXPECT_EQ(ShowMessageBox("Erro", TMessageBoxKind::mbkError, kYesNoButtons), 7);  // unscripted: No
    EXPECT_EQ(ShowMessageBox("Feito", TMessageBoxKind::mbkInformation, kOkButton), 1);
    // Every call is logged, with or without a prepared answer, so captions and kinds can be
    // checked afterwards.
    ASSERT_EQ(script.asked().size(), 3u);
    EXPECT_EQ(script.asked()[0].kind, platform::MessageKind::Warning);
    EXPECT_EQ(script.asked()[0].caption, "Atenção !");
    EXPECT_EQ(script.asked()[1].kind, platform::MessageKind::Error);
    // A box with nothing but OK is passed on as a message, not as a question.
    EXPECT_EQ(script.asked()[2].prompt, platform::PromptKind::Message);
    EXPECT_EQ(script.asked()[2].kind, platform::MessageKind::Info);
    // A headless run without a script answers No at once.
    platform::HeadlessPrompter headless(false);
    platform::SetPrompter(&headless);
    EXPECT_EQ(ShowMessageBox("?", TMessageBoxKind::mbkQuestion, kYesNoButtons), 7);
}

TEST_F(MessageBoxTest, AllDoesNotCloseTheBox) {
    SetModalScript([&](QDialog& form) {
        // "All" has no closing action here, so the box must still be open for Retry, which ends it
        // with 4.
        QTest::mouseClick(form.findChild<QPushButton*>("mbbAll"), Qt::LeftButton);
        EXPECT_TRUE(form.isVisible());
        QTest::mouseClick(form.findChild<QPushButton*>("mbbRetry"), Qt::LeftButton);
    });
    EXPECT_EQ(ShowMessageBox("?", TMessageBoxKind::mbkWarning, ButtonBit(mbbAll) | ButtonBit(mbbRetry)), 4);
}

TEST_F(MessageBoxTest, AskValueCancelAndCloseGiveTwoAndAnEmptyValue) {
    // Cancel and the window's close button must have the same outcome.
    for (bool close : {false, true}) {
        SetModalScript([&](QDialog& form) {
            auto* edit = form.findChild<QLineEdit*>("Input");
            ASSERT_TRUE(edit);
            QTest::keyClicks(edit, "more");
            if (close)
                form.close();
            else
                QTest::mouseClick(form.findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
        });
        // The value is both input and output. On cancel it is emptied, so neither the initial text
        // nor what was typed comes back.
        std::string value = "held text";
        EXPECT_EQ(AskValueDialog("c", "p", "", avOkCancel, ivEdit, value, ""), 2);
        EXPECT_EQ(value, "");
    }
}

TEST_F(MessageBoxTest, AskValueOkGivesTheTrimmedName) {
    SetModalScript([&](QDialog& form) {
        auto* edit = form.findChild<QLineEdit*>("Input");
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->text(), "old");
        // Only left, top and width are fixed; the height is taken from the edit itself.
        EXPECT_EQ(edit->geometry(), QRect(60, 30, 290, edit->height()));
        auto* ok = form.findChild<QPushButton*>("OkButton");
        EXPECT_TRUE(ok->isDefault());
        // Without clearing, the typed text would be added to "old".
        edit->clear();
        QTest::keyClicks(edit, "   Backup diario   ");
        QTest::keyClick(edit, Qt::Key_Return);  // Enter presses the default button
    });
    // The blanks are trimmed on the way in, so the edit shows "old", and on the way out, where
    // only the inner blank of the typed name stays.
    std::string value = "  old ";
    EXPECT_EQ(AskValueDialog(UiText(uitest::kNewScript), UiText(uitest::kNewScriptPrompt), "", avOkCancel, ivEdit,
                             value, ""),
              1);
    EXPECT_EQ(value, "Backup diario");
}

TEST_F(MessageBoxTest, AskValueDropDownListOffersTheItemsInOrder) {
    SetModalScript([&](QDialog& form) {
        auto* combo = form.findChild<QComboBox*>("Input");
        ASSERT_TRUE(combo);
        EXPECT_FALSE(combo->isEditable());
        ASSERT_EQ(combo->count(), 3);
        EXPECT_EQ(combo->itemText(0), "a");
        EXPECT_EQ(combo->itemText(1), "b");
        EXPECT_EQ(combo->itemText(2), "c");
        EXPECT_EQ(combo->currentText(), "b");  // the initial value selects its item
        combo->setCurrentIndex(2);
        QTest::mouseClick(form.findChild<QPushButton*>("OkButton"), Qt::LeftButton);
    });
    // Items are separated by bars and keep their order; the starting value picks the second one,
    // and the script then changes to the third.
    std::string value = "b";
    EXPECT_EQ(AskValueDialog("c", "p", "", avOkCancel, ivDropDownList, value, "a|b|c"), 1);
    EXPECT_EQ(value, "c");
}

// No modal script is installed, and the call must come back by itself as cancelled, with 2 and an
// empty value.
TEST_F(MessageBoxTest, HeadlessInputIsCancelled) {
    std::string value = "x";
    // Captures what the call prints to standard error, to keep the test output quiet. The capture
    // has to be ended by the matching Get call.
    testing::internal::CaptureStderr();
    EXPECT_EQ(AskValueDialog("c", "p", "", avOkCancel, ivCombo, value, "a|b"), 2);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(value, "");
}

TEST_F(MessageBoxTest, ScreenshotsOfEachKindInBothLanguages) {
    for (int32_t base : {kPortugueseBase, kEnglishBase}) {
        // The texts are fetched while a form is being built, so the language comes before every
        // form of this pass.
        uitest::Texts().Base = base;
        struct Box {
            TMessageBoxKind kind;
            uint16_t buttons;
            const char* name;
        } boxes[] = {
            {TMessageBoxKind::mbkWarning, kYesNoButtons, "TMessageBox-Warning"},
            {TMessageBoxKind::mbkError, kOkButton, "TMessageBox-Error"},
            {TMessageBoxKind::mbkInformation, kOkButton, "TMessageBox-Information"},
            {TMessageBoxKind::mbkQuestion, kYesNoButtons, "TMessageBox-Question"},
            {TMessageBoxKind::mbkNone, kOkButton, "TMessageBox-None"},
        };
        for (const auto& b : boxes) {
            auto form = CreateMessageBoxForm(UiText(uiCannotAccessFile) + "/home/user/Vornix.INI",
                                             b.kind, b.buttons);
            // SaveScreenshot is expected to return a non-empty string; an empty one fails the test
            // for that form.
            EXPECT_NE(uitest::SaveScreenshot(*form, b.name), "") << b.name;
        }
        struct Ask {
            uint16_t input;
            const char* name;
        } asks[] = {{ivNone, "TAskValue-None"}, {ivEdit, "TAskValue-Edit"}, {ivCombo, "TAskValue-Combo"},
                    {ivDropDownList, "TAskValue-DropDownList"}};
        for (const auto& a : asks) {
            // The four input styles get the same value and items, so the pictures differ only in
            // the input control.
            auto form = CreateAskValueForm(UiText(uitest::kSchedulingScripts), UiText(uitest::kSelectScriptPrompt),
                                           "", avOkCancel, a.input, "Diario", "Diario|Semanal|Mensal");
            EXPECT_NE(uitest::SaveScreenshot(*form, a.name), "") << a.name;
        }
    }
}

TEST_F(MessageBoxTest, IniFolderErrorAndOpenIniFile) {
    // Records the error box instead of opening it, so the failing call below cannot block.
    platform::ScriptedPrompter script;
    platform::SetPrompter(&script);
    testsupport::TempDir dir;
    std::unique_ptr<platform::IniFile> ini;
    // A missing folder one level down is created.
    EXPECT_TRUE(OpenIniFile(ini, (dir / "new/settings.ini").string()));
    EXPECT_TRUE(testsupport::fs::is_directory(dir / "new"));
    ASSERT_TRUE(ini);
    // Two missing levels cannot be made: the user is told.
    ini.reset();
    // The call fails with one message and leaves ini empty, so a caller must test the result
    // before using it.
    EXPECT_FALSE(OpenIniFile(ini, (dir / "a/b/settings.ini").string()));
    EXPECT_FALSE(ini);
    // Exactly one entry also shows that the successful call before it asked nothing.
    ASSERT_EQ(script.asked().size(), 1u);
    EXPECT_EQ(script.asked()[0].kind, platform::MessageKind::Error);
    // The message has the reason, the full path on its own line, an empty line and then the
    // advice.
    EXPECT_EQ(script.asked()[0].text, UiText(uiCannotAccessFile) + "\n" + (dir / "a/b/settings.ini").string() +
                                          "\n\n" + UiText(uiCheckWriteAccess));
}

}  // namespace
