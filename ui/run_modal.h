#pragma once
// Showing modal forms, and pumping Qt events from engine code.
#include <functional>

class QDialog;

namespace vornix {

// The results a modal form gives back, numbered as the callers compare them.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
};

// Drives a shown modal form the way a user would (with Qt Test), in tests.
using ModalScript = std::function<void(QDialog& form)>;
// Installs the script that the next modal forms get; returns the previous
// one (an empty function removes it).
ModalScript SetModalScript(ModalScript script);

// Shows `form` modally and returns its modal result; a form closed by its
// close button (or reject()) gives mrCancel, accept() gives mrOk, done(n) n.
// - With a script installed, the form is shown and the script gets the live
//   form inside the modal loop; a form the script leaves open is closed with
//   the refusing answer when the script returns.
// - Interactive (a real display): QDialog::exec().
// - Headless (the offscreen or minimal platform, or no application) without
//   a script: nothing is shown; the form's refusing answer comes back at
//   once and its caption goes to stderr. The refusing answer is the form's
//   dynamic property "RefusingResult" (an int) when set, else mrCancel.
int RunModal(QDialog& form);

// True when nobody can see a window: no application, or the offscreen or
// minimal platform.
bool HeadlessSession();

// Makes platform::ProcessMessages pump Qt events, at most every 25 ms (the
// engine calls it once per entry; pumping each time would dominate a long
// listing). Returns nothing; calling it again is harmless.
void InstallQtProcessMessages();

}  // namespace vornix
