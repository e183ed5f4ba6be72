#pragma once
// The program's own message box and input box: an animated icon beside the
// text and button captions in the user's language.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/hooks.h"
#include "platform/ini_file.h"

namespace vornix {

// The icon and caption of a message box; passed as one byte.
enum class TMessageBoxKind : uint8_t { mbkWarning = 0, mbkError = 1, mbkInformation = 2, mbkQuestion = 3, mbkNone = 4 };

// Bit n of a button set stands for member n.
enum TMessageBoxButton : uint8_t {
    mbbYes = 0,
    mbbNo = 1,
    mbbOk = 2,
    mbbCancel = 3,
    mbbAbort = 4,
    mbbRetry = 5,
    mbbIgnore = 6,
    mbbAll = 7,
    mbbHelp = 8,
};
constexpr uint16_t ButtonBit(TMessageBoxButton b) { return uint16_t(1u << b); }
inline constexpr uint16_t kYesNoButtons = ButtonBit(mbbYes) | ButtonBit(mbbNo);
inline constexpr uint16_t kOkButton = ButtonBit(mbbOk);
static_assert(kYesNoButtons == 3 && kOkButton == 4);

// What a box's Help button does: the program opens its help; the box stays
// open. None installed: the button does nothing. Returns the previous one.
using MessageBoxHelp = std::function<void()>;
MessageBoxHelp SetMessageBoxHelp(MessageBoxHelp help);

// Caption text id, strip file and frame count of a kind (no strip for mbkNone).
struct MessageBoxKindInfo {
    int32_t CaptionId;  // 0: empty caption
    const char* StripFile;
    int Frames;
};
MessageBoxKindInfo KindInfo(TMessageBoxKind kind);
// Text id and modal result of a button; 0 results keep the box open.
struct MessageBoxButtonInfo {
    int32_t CaptionId;
    int Result;
};
MessageBoxButtonInfo ButtonInfo(TMessageBoxButton button);

// The title bar and frame the box sizes count in: a box of W x H has a
// client area of (W - 2 * kFrameWidth) x (H - kCaptionHeight - 2 * kFrameWidth),
// and its controls are placed in client coordinates.
inline constexpr int kCaptionHeight = 18;
inline constexpr int kFrameWidth = 3;

// Sizes and places what a message box holds, from the label's natural
// (unwrapped) size and the height of one of its lines.
struct MessageBoxLayout {
    int FormWidth = 375, FormHeight = 145;  // outer size
    int LabelLeft = 60, LabelTop = 0, LabelWidth = 0, LabelHeight = 0;
    bool WordWrap = false;
    int ButtonTop = 0;
    std::vector<int> ButtonLefts;  // in creation order (the last one rightmost)
};
MessageBoxLayout LayoutMessageBox(int labelWidth, int labelHeight, int lineHeight, int buttonCount);

// The icon strip of that file, from the program's resources; null when none.
QImage LoadIconStrip(const std::string& fileName);

// A new message box form (not shown). Its buttons carry their results; a
// button of result 0 does not close it. Left or Top below 0 centres it.
std::unique_ptr<QDialog> CreateMessageBoxForm(const std::string& Text, TMessageBoxKind Kind, uint16_t Buttons,
                                              int HelpContext = 0, int Left = -1, int Top = -1,
                                              const std::string& Caption = {});

// Shows Text modally and returns the result of the button pressed. Goes
// through platform::CurrentPrompter(): the program's QtPrompter shows the
// form itself; another prompter answers {Yes, No} with YesNoOfKind (6 or 7)
// and {Ok} with Message (1). Other button sets without the Qt prompter go to
// RunModal (the refusing answer: Cancel, else No, else the first button's).
int ShowMessageBox(const std::string& Text, TMessageBoxKind Kind, uint16_t Buttons, int HelpContext = 0,
                   int Left = -1, int Top = -1);

// Input kinds and button sets of AskValueDialog.
enum : uint16_t { ivNone = 0, ivEdit = 1, ivCombo = 2, ivDropDownList = 3 };
enum : uint16_t { avOk = 1, avCancel = 2, avOkCancel = 3 };

// A new input box form (not shown); its input control is named "Input".
std::unique_ptr<QDialog> CreateAskValueForm(const std::string& Caption, const std::string& Prompt,
                                            const std::string& Note, uint16_t Buttons, uint16_t InputKind,
                                            const std::string& Value, const std::string& Items);
// Asks for a value through RunModal. Returns 1 (Ok) or 2 (Cancel or closed);
// Value is the trimmed answer after Ok and "" otherwise. Items are the
// choices of the combo kinds, separated by "|".
int AskValueDialog(const std::string& Caption, const std::string& Prompt, const std::string& Note, uint16_t Buttons,
                   uint16_t InputKind, std::string& Value, const std::string& Items);

// The prompter the program installs when it has windows: every question and
// message becomes one of the boxes above.
class QtPrompter : public platform::Prompter {
public:
    void Message(platform::MessageKind kind, const std::string& caption, const std::string& text) override;
    bool YesNo(const std::string& caption, const std::string& text) override;
    bool YesNoOfKind(platform::MessageKind kind, const std::string& caption, const std::string& text) override;
    platform::PromptAnswer YesNoCancel(const std::string& caption, const std::string& text) override;
    bool RetryCancel(const std::string& caption, const std::string& text) override;
    bool InputText(const std::string& caption, const std::string& prompt, std::string& value) override;

    // The box with all its arguments (ShowMessageBox's path).
    int ShowBox(const std::string& Text, TMessageBoxKind Kind, uint16_t Buttons, int HelpContext, int Left, int Top,
                const std::string& Caption = {});
};

TMessageBoxKind KindOf(platform::MessageKind kind);

// Tells the user that FileName cannot be written (an error box with Ok).
void ShowIniFolderError(const std::string& FileName);
// Creates the INI-file object for FileName in Ini; when neither the file nor
// its folder exists, creates the folder (one level) first, and when that
// fails tells the user and returns false.
bool OpenIniFile(std::unique_ptr<platform::IniFile>& Ini, const std::string& FileName);

}  // namespace vornix
