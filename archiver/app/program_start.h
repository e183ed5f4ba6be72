#pragma once
// The archiver program's start and end: the display it runs on, the taskbar
// rule, the application object, the main window, the association check and
// the exit code the run leaves.
#include <QApplication>
#include <QObject>
#include <string>
#include <vector>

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
// the window never became active, 167 once it did or a command did all it
// was asked, 170 when a command failed in any part, 168/169 after an
// unattended script run, 1 when a window was asked for and there is no
// display.
int RunProgram(int argc, char** argv);

}  // namespace vornix
