/*
 * Builds the message box and the input box as Qt dialogs and chooses how a question reaches the
 * user. ShowMessageBox looks at the current prompter: a QtPrompter gets the full request through
 * ShowBox, another one gets the plain Yes/No and Ok cases, and the other button sets fall back to
 * a form. CreateMessageBoxForm and CreateAskValueForm build the forms, both taking button
 * positions from LayoutMessageBox; RunModal then runs them, and a pressed button hands its result
 * to QDialog::done. The help handler is the state shared between boxes. OpenIniFile reports a
 * folder it cannot create through the same box.
 */
#include "ui/message_box.h"

#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <filesystem>

#include "ui/ci_animated.h"
#include "ui/escaped_text.h"
#include "ui/run_modal.h"
#include "ui/ui_texts.h"

namespace vornix {

namespace {

// The bytes are read as UTF-8, and Trimmed gives UTF-8 back, so text survives the round trip
// through a widget.
QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string Trimmed(const QString& s) { return s.trimmed().toStdString(); }

QFont BoxFont() {
    QFont font = QApplication::font();
    font.setPointSize(8);
    return font;
}

// A null primary screen means none is attached; the fixed rectangle then keeps the centring
// arithmetic in PlaceForm working.
QRect ScreenRect() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

// Turns an outer size into the area Qt sizes a widget by: 375 x 145 becomes 369 x 121 (145 - 18 -
// 6).
QSize ClientSize(int formWidth, int formHeight) {
    return QSize(formWidth - 2 * kFrameWidth, formHeight - kCaptionHeight - 2 * kFrameWidth);
}

// One negative coordinate is enough to centre the form both ways; the other one is then ignored.
// On a 1024 x 768 screen at the origin, a 375 x 145 box lands at 324, 311.
void PlaceForm(QDialog& form, int formWidth, int formHeight, int left, int top) {
    form.setFixedSize(ClientSize(formWidth, formHeight));
    if (left < 0 || top < 0) {
        QRect screen = ScreenRect();
        left = screen.x() + (screen.width() - formWidth) / 2;
        top = screen.y() + (screen.height() - formHeight) / 2;
    }
    form.move(left, top);
    // The widget itself is sized to the client area, so the outer size is kept in these
    // properties.
    form.setProperty("FormWidth", formWidth);
    form.setProperty("FormHeight", formHeight);
}

// A null strip still gets the bevel but no icon, as for mbkNone. The controls beside it start at x
// = 60 either way, so the text does not shift.
void AddBevelAndIcon(QDialog& form, int clientHeight, const char* strip, int frames) {
    // The line along the right side of a bevel on the left edge, between the
    // two 5-pixel margins at top and bottom.
    auto* bevel = new QFrame(&form);
    bevel->setObjectName("Bevel1");
    bevel->setFrameShape(QFrame::VLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(48, 5, 2, clientHeight - 10);
    if (!strip) return;
    auto* icon = new TciAnimated(&form);
    icon->setObjectName("Icon");
    icon->SetFrameCount(frames);
    icon->SetBitMap(LoadIconStrip(strip));
    icon->setGeometry(10, 8, 32, 32);
    icon->SetInterval(200);
    icon->SetTransparentColor(0x00FF00);
    icon->SetPlay(true);
}

// The form owns the button. Nothing is connected here: ModalResult is only a record, and the
// caller must connect the click that closes the form.
QPushButton* MakeButton(QDialog& form, const QString& caption, int result, const char* name) {
    auto* button = new QPushButton(caption, &form);
    button->setObjectName(name);
    button->setFont(BoxFont());
    button->setCursor(Qt::PointingHandCursor);
    // The button with the focus answers Enter, as in every other dialog.
    button->setAutoDefault(true);
    button->setProperty("ModalResult", result);
    button->resize(75, 25);
    return button;
}

// The function-local static is created on first use, so a handler can be installed at any point of
// start-up. It begins empty, which the click code tests for.
MessageBoxHelp& HelpHandler() {
    static MessageBoxHelp help;
    return help;
}

// Indexed by the value of TMessageBoxButton, so the order must follow that enum.
const char* const kButtonNames[] = {"mbbYes",    "mbbNo",     "mbbOk",  "mbbCancel", "mbbAbort",
                                    "mbbRetry",  "mbbIgnore", "mbbAll", "mbbHelp"};

}  // namespace

MessageBoxHelp SetMessageBoxHelp(MessageBoxHelp help) {
    // The old handler is moved out and the slot refilled at once; the caller can pass the returned
    // one back later to restore it.
    MessageBoxHelp old = std::move(HelpHandler());
    HelpHandler() = std::move(help);
    return old;
}

MessageBoxKindInfo KindInfo(TMessageBoxKind kind) {
    switch (kind) {
        case TMessageBoxKind::mbkWarning: return {uiWarningCaption, "excldlg.dat", 4};
        case TMessageBoxKind::mbkError: return {uiErrorCaption, "errodlg.dat", 6};
        case TMessageBoxKind::mbkInformation: return {uiInformationCaption, "infdlg.dat", 6};
        case TMessageBoxKind::mbkQuestion: return {uiConfirmationCaption, "intdlg.dat", 7};
        case TMessageBoxKind::mbkNone: break;
    }
    return {0, nullptr, 0};
}

// The results have to agree with the mr constants, since the QtPrompter methods compare what
// ShowBox returns with mrYes, mrNo and mrRetry.
MessageBoxButtonInfo ButtonInfo(TMessageBoxButton button) {
    switch (button) {
        case mbbYes: return {uiYesButton, 6};
        case mbbNo: return {uiNoButton, 7};
        case mbbOk: return {uiOkButton, 1};
        case mbbCancel: return {uiCancelButton, 2};
        case mbbAbort: return {uiAbortButton, 3};
        case mbbRetry: return {uiRetryButton, 4};
        case mbbIgnore: return {uiIgnoreButton, 5};
        case mbbAll: return {uiAllButton, 0};
        // Help opens the program's help (the channel window) and leaves the
        // box open, as the help buttons of the other forms do.
        case mbbHelp: return {uiHelpButton, 0};
    }
    return {0, 0};
}

// Pure arithmetic on outer form sizes, starting from the 375 x 145 defaults. The 75 pixels added
// to the label's width hold the icon column at the left and the right margin.
MessageBoxLayout LayoutMessageBox(int labelWidth, int labelHeight, int lineHeight, int buttonCount) {
    MessageBoxLayout l;
    l.LabelWidth = labelWidth;
    l.LabelHeight = labelHeight;
    int w = labelWidth + 75;
    // Labels up to 300 wide keep the default width. One of 303 gives w = 378, a form of 393 and a
    // label of 318. One of 500 gives w = 575, so the form stops at 390 and the label wraps within
    // 315 pixels and four lines' height.
    if (w > l.FormWidth) {
        l.WordWrap = true;
        if (w > 380) {
            l.FormWidth = 390;
            l.LabelHeight = 4 * lineHeight;
        } else {
            l.FormWidth = w + 15;
        }
        l.LabelWidth = l.FormWidth - 75;
    }
    // The form grows only for tall text: a label 120 high gives a form of 195.
    if (l.LabelHeight > 90) l.FormHeight = l.LabelHeight + 75;
    // Centres the label in the space above the buttons. With the default height and a label 52
    // high this is (145 - 37 - 18 - 52) / 2 = 19; once the form grows with the text it stays at
    // 10.
    l.LabelTop = (l.FormHeight - 37 - kCaptionHeight - l.LabelHeight) / 2;
    if (buttonCount > 0 && l.FormWidth - 2 * 10 < 75) l.FormWidth = 95;
    l.ButtonTop = l.FormHeight - kCaptionHeight - 37;
    l.ButtonLefts.assign(size_t(std::max(buttonCount, 0)), 0);
    // Filled from the right, so the last button keeps its place however many there are. At width
    // 375 the lefts run 288, 206, 124: each button is 75 wide with a gap of 7.
    int left = l.FormWidth - 87;
    for (int i = buttonCount - 1; i >= 0; --i) {
        l.ButtonLefts[size_t(i)] = left;
        left -= 75 + 7;
    }
    return l;
}

QImage LoadIconStrip(const std::string& fileName) {
    QImage strip;
    // The format is named because the .dat ending says nothing about it. A failed load leaves the
    // image null.
    strip.load(":/icons/" + Q(fileName), "BMP");
    return strip;
}

// Measures the text first, lets LayoutMessageBox decide the sizes, then creates the buttons. The
// caller owns the form and the form owns its controls.
std::unique_ptr<QDialog> CreateMessageBoxForm(const std::string& Text, TMessageBoxKind Kind, uint16_t Buttons,
                                              int HelpContext, int Left, int Top, const std::string& Caption) {
    auto form = std::make_unique<QDialog>(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    form->setObjectName("TMessageBox");
    form->setProperty("HelpContext", HelpContext);
    MessageBoxKindInfo kind = KindInfo(Kind);
    // The caller's caption wins, then the kind's own text; a caption id of 0 is never looked up
    // and gives an empty title.
    form->setWindowTitle(Q(!Caption.empty() ? Caption : kind.CaptionId ? UiText(kind.CaptionId) : ""));

    auto* label = new QLabel(Q(Text), form.get());
    label->setObjectName("Label");
    label->setFont(BoxFont());
    // Without this QLabel would guess the format, and a text that looks like markup would be
    // rendered instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    QFontMetrics fm(label->font());
    // The huge rectangle and the absence of a wrap flag give the size of the text as it stands:
    // only its own line breaks split it. That is the unwrapped size the layout expects.
    QRect natural = fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, Q(Text));

    std::vector<TMessageBoxButton> members;
    // Walks the bits in enum order, which fixes the order from left to right: a set of 3 gives
    // Yes, then No. Bits above mbbHelp are ignored.
    for (int b = mbbYes; b <= mbbHelp; ++b)
        if (Buttons & (1u << b)) members.push_back(TMessageBoxButton(b));
    // The height is at least one line, so an empty text still gets a label of normal height.
    MessageBoxLayout l = LayoutMessageBox(natural.width(), std::max(natural.height(), fm.height()), fm.height(),
                                          int(members.size()));
    PlaceForm(*form, l.FormWidth, l.FormHeight, Left, Top);
    QSize client = ClientSize(l.FormWidth, l.FormHeight);
    AddBevelAndIcon(*form, client.height(), kind.StripFile, kind.Frames);
    label->setWordWrap(l.WordWrap);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(l.LabelLeft, l.LabelTop, l.LabelWidth, l.LabelHeight);

    QDialog* raw = form.get();
    QWidget* previous = nullptr;
    for (size_t i = 0; i < members.size(); ++i) {
        MessageBoxButtonInfo info = ButtonInfo(members[i]);
        QPushButton* button = MakeButton(*raw, Q(UiText(info.CaptionId)), info.Result, kButtonNames[members[i]]);
        button->move(l.ButtonLefts[i], l.ButtonTop);
        bool help = members[i] == mbbHelp;
        // The result is captured by value because info ends with each pass. The handler is looked
        // up at the click, so one installed after the form was built is still used. With the form
        // as context, the connection ends when the form does.
        QObject::connect(button, &QPushButton::clicked, raw, [raw, result = info.Result, help] {
            if (help)
                if (const MessageBoxHelp& show = HelpHandler()) show();
            if (result != 0) raw->done(result);
        });
        if (previous) QWidget::setTabOrder(previous, button);
        previous = button;
        if (i == 0) {
            // The first button is the box's answer to Enter.
            button->setDefault(true);
            button->setFocus();
        }
    }
    // The answer that stands for declining. Yes and No give 7, Ok alone gives 1, and Abort with
    // Retry gives Abort's 3; the test for an empty set must come before front() is called.
    int refusing = (Buttons & ButtonBit(mbbCancel))   ? 2
                   : (Buttons & ButtonBit(mbbNo))     ? 7
                   : members.empty()                  ? 2
                                                      : ButtonInfo(members.front()).Result;
    form->setProperty("RefusingResult", refusing);
    return form;
}

int QtPrompter::ShowBox(const std::string& Text, TMessageBoxKind Kind, uint16_t Buttons, int HelpContext, int Left,
                        int Top, const std::string& Caption) {
    std::unique_ptr<QDialog> form = CreateMessageBoxForm(Text, Kind, Buttons, HelpContext, Left, Top, Caption);
    int result = RunModal(*form);
    // Delivers events still pending, such as repaints of the windows the box covered, before the
    // caller goes on. Other handlers can therefore run before this returns.
    QCoreApplication::processEvents();
    return result;
}

TMessageBoxKind KindOf(platform::MessageKind kind) {
    switch (kind) {
        case platform::MessageKind::Info: return TMessageBoxKind::mbkInformation;
        case platform::MessageKind::Warning: return TMessageBoxKind::mbkWarning;
        case platform::MessageKind::Error: return TMessageBoxKind::mbkError;
        case platform::MessageKind::Question: return TMessageBoxKind::mbkQuestion;
        case platform::MessageKind::Plain: break;
    }
    return TMessageBoxKind::mbkNone;
}

namespace {

// The inverse of KindOf; a kind added to one switch needs its partner in the other, or it turns
// into Plain or mbkNone.
platform::MessageKind MessageKindOf(TMessageBoxKind kind) {
    switch (kind) {
        case TMessageBoxKind::mbkWarning: return platform::MessageKind::Warning;
        case TMessageBoxKind::mbkError: return platform::MessageKind::Error;
        case TMessageBoxKind::mbkInformation: return platform::MessageKind::Info;
        case TMessageBoxKind::mbkQuestion: return platform::MessageKind::Question;
        case TMessageBoxKind::mbkNone: break;
    }
    return platform::MessageKind::Plain;
}

}  // namespace

void QtPrompter::Message(platform::MessageKind kind, const std::string& caption, const std::string& text) {
    ShowBox(text, KindOf(kind), kOkButton, 0, -1, -1, caption);
}

bool QtPrompter::YesNo(const std::string& caption, const std::string& text) {
    return YesNoOfKind(platform::MessageKind::Question, caption, text);
}

bool QtPrompter::YesNoOfKind(platform::MessageKind kind, const std::string& caption, const std::string& text) {
    // Any result other than Yes counts as no, including a refused box.
    return ShowBox(text, KindOf(kind), kYesNoButtons, 0, -1, -1, caption) == mrYes;
}

platform::PromptAnswer QtPrompter::YesNoCancel(const std::string& caption, const std::string& text) {
    int r = ShowBox(text, TMessageBoxKind::mbkQuestion, kYesNoButtons | ButtonBit(mbbCancel), 0, -1, -1, caption);
    // Whatever is neither Yes nor No becomes Cancel, so an unexpected result cannot pass for a
    // choice.
    return r == mrYes ? platform::PromptAnswer::Yes : r == mrNo ? platform::PromptAnswer::No : platform::PromptAnswer::Cancel;
}

bool QtPrompter::RetryCancel(const std::string& caption, const std::string& text) {
    return ShowBox(text, TMessageBoxKind::mbkWarning, ButtonBit(mbbRetry) | ButtonBit(mbbCancel), 0, -1, -1,
                   caption) == mrRetry;
}

// The incoming value is the initial text of the edit field. After anything but Ok it comes back
// empty, not unchanged, so a caller that needs the old text must keep a copy.
bool QtPrompter::InputText(const std::string& caption, const std::string& prompt, std::string& value) {
    return AskValueDialog(caption, prompt, "", avOkCancel, ivEdit, value, "") == mrOk;
}

int ShowMessageBox(const std::string& Text, TMessageBoxKind Kind, uint16_t Buttons, int HelpContext, int Left,
                   int Top) {
    platform::Prompter& prompter = platform::CurrentPrompter();
    // This path alone passes on the help context and position with every button set; the Message
    // and YesNoOfKind calls below have no place for them.
    if (auto* qt = dynamic_cast<QtPrompter*>(&prompter)) return qt->ShowBox(Text, Kind, Buttons, HelpContext, Left, Top);
    MessageBoxKindInfo kind = KindInfo(Kind);
    std::string caption = kind.CaptionId ? UiText(kind.CaptionId) : std::string();
    // Written to standard error: the box's line breaks as the terminal's,
    // and nothing else a name brought in that a terminal would act on.
    std::string text = Text;
    if (dynamic_cast<platform::HeadlessPrompter*>(&prompter)) {
        text.clear();
        size_t start = 0;
        for (;;) {
            // Cuts the text at each break and escapes only the pieces between, so the breaks
            // themselves survive. "a\r\nb" comes out as "a\nb", because the pair is stepped over
            // as one break; a text ending in a break just adds an empty last piece.
            size_t brk = Text.find_first_of("\r\n", start);
            text += EscapeControlChars(Text.substr(start, brk == std::string::npos ? std::string::npos : brk - start));
            if (brk == std::string::npos) break;
            text += '\n';
            if (Text[brk] == '\r' && brk + 1 < Text.size() && Text[brk + 1] == '\n') ++brk;
            start = brk + 1;
        }
    }
    // Compares the whole set, not single bits: Yes, No and Cancel together do not match and go on
    // to the form below.
    if (Buttons == kYesNoButtons) return prompter.YesNoOfKind(MessageKindOf(Kind), caption, text) ? mrYes : mrNo;
    if (Buttons == kOkButton) {
        prompter.Message(MessageKindOf(Kind), caption, text);
        return mrOk;
    }
    std::unique_ptr<QDialog> form = CreateMessageBoxForm(Text, Kind, Buttons, HelpContext, Left, Top);
    return RunModal(*form);
}

// Unlike the message box, this form has a close button in its title bar. Its size is fixed, and
// the labels are not wrapped.
std::unique_ptr<QDialog> CreateAskValueForm(const std::string& Caption, const std::string& Prompt,
                                            const std::string& Note, uint16_t Buttons, uint16_t InputKind,
                                            const std::string& Value, const std::string& Items) {
    auto form = std::make_unique<QDialog>(
        nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                     Qt::WindowCloseButtonHint);
    form->setObjectName("TAskValue");
    form->setWindowTitle(Q(Caption));
    const int formWidth = 375, formHeight = 145;
    PlaceForm(*form, formWidth, formHeight, -1, -1);
    AddBevelAndIcon(*form, ClientSize(formWidth, formHeight).height(), "intdlg.dat", 7);
    auto addLabel = [&](const std::string& text, int top, const char* name) {
        auto* label = new QLabel(Q(text), form.get());
        label->setObjectName(name);
        label->setFont(BoxFont());
        label->setTextFormat(Qt::PlainText);
        label->move(60, top);
        label->adjustSize();
    };
    addLabel(Prompt, 10, "PromptLabel");
    addLabel(Note, 60, "NoteLabel");

    // Stays null for ivNone, leaving a form with labels and buttons only.
    QWidget* input = nullptr;
    if (InputKind == ivEdit) {
        auto* edit = new QLineEdit(Q(Value).trimmed(), form.get());
        input = edit;
    } else if (InputKind == ivCombo || InputKind == ivDropDownList) {
        auto* combo = new QComboBox(form.get());
        combo->setEditable(InputKind == ivCombo);
        std::string rest = Items;
        // "a||b" gives three entries, the middle one empty, while a bar at the very end adds none,
        // since the loop stops once nothing is left.
        while (!rest.empty()) {
            size_t bar = rest.find('|');
            combo->addItem(Q(rest.substr(0, bar)));
            rest = bar == std::string::npos ? std::string() : rest.substr(bar + 1);
        }
        QString text = Q(Value).trimmed();
        // Has to follow the filling, because the first item added to an empty combo becomes
        // current and would replace the text. An editable combo takes any value; for a plain list,
        // one that matches no item gives index -1, so nothing is selected.
        if (InputKind == ivCombo)
            combo->setEditText(text);
        else
            combo->setCurrentIndex(combo->findText(text));
        input = combo;
    }
    if (input) {
        // AskValueDialog finds the control again by this name.
        input->setObjectName("Input");
        input->setFont(BoxFont());
        input->setGeometry(60, 30, 290, input->sizeHint().height());
        input->setFocus();
    }

    std::vector<std::pair<int32_t, int>> buttons;
    if (Buttons & avOk) buttons.push_back({uiOkButton, mrOk});
    if (Buttons & avCancel) buttons.push_back({uiCancelButton, mrCancel});
    // Only the button positions are used. They rest on the default 375 x 145 form, so formWidth
    // and formHeight must keep matching those defaults. Ok and Cancel land at 206 and 288, with a
    // top of 90.
    MessageBoxLayout l = LayoutMessageBox(0, 0, 0, int(buttons.size()));
    QDialog* raw = form.get();
    const std::string okCaption = UiText(uiOkButton);
    for (size_t i = 0; i < buttons.size(); ++i) {
        std::string caption = UiText(buttons[i].first);
        QPushButton* button =
            MakeButton(*raw, Q(caption), buttons[i].second, buttons[i].second == mrOk ? "OkButton" : "CancelButton");
        button->move(l.ButtonLefts[i], l.ButtonTop);
        if (caption == okCaption) button->setDefault(true);
        // The result is copied into the handler because the list of buttons is gone once this
        // function returns.
        QObject::connect(button, &QPushButton::clicked, raw, [raw, result = buttons[i].second] { raw->done(result); });
    }
    form->setProperty("RefusingResult", int(mrCancel));
    return form;
}

// The form must be built before Value is cleared, as Value also supplies the initial text.
int AskValueDialog(const std::string& Caption, const std::string& Prompt, const std::string& Note, uint16_t Buttons,
                   uint16_t InputKind, std::string& Value, const std::string& Items) {
    std::unique_ptr<QDialog> form = CreateAskValueForm(Caption, Prompt, Note, Buttons, InputKind, Value, Items);
    int result = RunModal(*form);
    QCoreApplication::processEvents();
    Value.clear();
    // Only Ok gives a value; closing the box counts as Cancel.
    if (result == mrOk) {
        QWidget* input = form->findChild<QWidget*>("Input");
        // At most one of the two casts succeeds. With ivNone no control is found, both give null,
        // and Value stays empty even after Ok.
        if (auto* edit = qobject_cast<QLineEdit*>(input)) Value = Trimmed(edit->text());
        if (auto* combo = qobject_cast<QComboBox*>(input)) Value = Trimmed(combo->currentText());
    } else {
        // Folds every other way of ending the dialog into Cancel, so callers see just two results.
        result = mrCancel;
    }
    return result;
}

void ShowIniFolderError(const std::string& FileName) {
    ShowMessageBox(UiText(uiCannotAccessFile) + "\n" + FileName + "\n\n" + UiText(uiCheckWriteAccess),
                   TMessageBoxKind::mbkError, kOkButton, 0, -1, -1);
}

bool OpenIniFile(std::unique_ptr<platform::IniFile>& Ini, const std::string& FileName) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path folder = fs::path(FileName).parent_path();
    // The error code keeps exists from throwing; a failed check counts as not there. A bare file
    // name has no folder part and skips the creation.
    if (!fs::exists(FileName, ec) && !folder.empty() && !fs::exists(folder, ec)) {
        // Makes just the last folder: for "a/b/x.ini" with "a" missing it fails, the user is told,
        // and Ini is left as it was. The process's umask narrows the mode.
        if (::mkdir(folder.c_str(), 0777) != 0) {
            ShowIniFolderError(FileName);
            return false;
        }
    }
    Ini = std::make_unique<platform::IniFile>(FileName);
    return true;
}

}  // namespace vornix
