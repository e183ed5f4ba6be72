#pragma once
// The archiver program's start and end: the display it runs on, the taskbar
// rule, the application object, the main window, the association check and
// the exit code the run leaves.
#include <QApplication>
#include <QObject>
#include <functional>
#include <string>
#include <vector>

class QPlainTextEdit;

namespace vornix {

// The application of the program: an error that reaches event dispatch is
// written to stderr and dropped, never shown in a box and never ending the
// process.
class TVornixApplication : public QApplication {
public:
    TVornixApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

// Gives every window shown while it is installed on the application the
// skip-taskbar hint (the tool window kind), so a run that hides its taskbar
// button shows none for its dialogs either.
class TSkipTaskbarFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Passes on every line added to a log memo (the last-actions log), once,
// as it is added; a memo emptied starts again from its first line. A run
// nobody sees puts its log on standard output this way.
class TLogEcho : public QObject {
public:
    TLogEcho(QPlainTextEdit* Memo, std::function<void(const std::string& Line)> Sink);

private:
    void Changed();
    QPlainTextEdit* memo_;
    std::function<void(const std::string&)> sink_;
    int passed_ = 0;  // blocks already passed on
};

// The last-actions log's memo of a window (among its children, else among
// the application's windows); null when there is none.
QPlainTextEdit* FindLogMemo(QWidget* MainWindow);

// Whether a window can be shown: DISPLAY or WAYLAND_DISPLAY is set, or the
// caller chose a Qt platform himself (QT_QPA_PLATFORM).
bool DisplayAvailable();

// The association check of a start: only when no argument was given and the
// main window's creation left the run going (exit code not 167), and then
// unless [Configuracoes] Associacao of the settings file reads "NAO" in any
// case. Args are the arguments after the program name. Returns whether the
// associations were checked.
bool StartupAssociationCheck(const std::vector<std::string>& Args, int ExitCode);

// The program: argv as main has it. Returns the process exit code: 0 when
// the window never became active, 167 once it did or a command was handled,
// 168/169 after an unattended script run, 1 when a window was asked for and
// there is no display.
int RunProgram(int argc, char** argv);

}  // namespace vornix
