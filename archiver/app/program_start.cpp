#include "archiver/app/program_start.h"

#include <stdlib.h>

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <exception>

#include "archiver/app/command_line/command_words.h"
#include "archiver/app/command_line/extract_verb.h"
#include "archiver/app/prompts/last_actions.h"
#include <QPlainTextEdit>
#include "archiver/app/dropped_errors.h"
#include "archiver/app/install/install.h"
#include "archiver/app/interrupt_signals.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/main_window.h"
#include "ui/message_box.h"
#include "archiver/app/prompts/running_operation.h"
#include "archiver/app/ui_connection.h"
#include "ui/run_modal.h"
#include "archiver/app/vornix_settings.h"
#include "platform/hooks.h"
#include "platform/ini_file.h"
#include "platform/temp_files.h"
#include "rtl/sysutils.h"

namespace vornix {

bool TVornixApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        DropError(e.what());
    } catch (...) {
        DropError("unknown error");
    }
    return false;
}

bool TSkipTaskbarFilter::eventFilter(QObject* watched, QEvent* event) {
    // The show event comes before the window is mapped, when the hint still
    // counts; the widget's own flags stay as they are, so nothing is
    // created again.
    if (event->type() == QEvent::Show) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->isWindow())
            if (QWindow* window = widget->windowHandle()) {
                const Qt::WindowFlags flags = window->flags();
                const Qt::WindowFlags type = flags & Qt::WindowType_Mask;
                // Plain windows and dialogs; popups, tooltips and the like
                // have no taskbar button anyway.
                if (type == Qt::Window || type == Qt::Dialog)
                    window->setFlags((flags & ~Qt::WindowType_Mask) | Qt::Tool);
            }
    }
    return QObject::eventFilter(watched, event);
}

bool DisplayAvailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* v = getenv(name); v && *v) return true;
    return false;
}

bool StartupAssociationCheck(const std::vector<std::string>& Args, int ExitCode) {
    if (ExitCode == 167 || !Args.empty()) return false;
    platform::IniFile ini(SettingsFileName());
    if (rtl::UpperCase(ini.ReadString("Configuracoes", "Associacao", "")) == "NAO") return false;
    CheckAssociations();
    return true;
}

namespace {

// A verb run without the main window: the settings it reads, its outcome,
// and its log (on the terminal when nobody can see a window, kept for the
// log window otherwise).
int RunVerbWithoutWindow(const TCommandWords& words) {
    TVornixSettings settings;
    settings.LoadSettings();
    settings.LanguageBase = ReadLanguageBase();
    TVornixSettings* previous = FormPrincipal;
    FormPrincipal = &settings;
    std::vector<std::string> lines;
    const bool headless = HeadlessSession();
    TRunOutcome outcome;
    TVerbContext context{settings, outcome,
                         [&](const std::string& line, bool error) {
                             lines.push_back(line);
                             if (!headless) return;
                             std::FILE* to = error ? stderr : stdout;
                             std::fprintf(to, "%s\n", line.c_str());
                             std::fflush(to);
                         },
                         [&] {
                             TFrmUltimasAcoes log;
                             for (const std::string& line : lines)
                                 log.UltimasAcoesMemo->appendPlainText(QString::fromStdString(line));
                             log.Execute();
                         },
                         nullptr};
    try {
        RunExtractVerb(words, context);
    } catch (...) {
        FormPrincipal = previous;
        throw;
    }
    FormPrincipal = previous;
    return outcome.ExitCode();
}

}  // namespace

int RunProgram(int argc, char** argv) {
    std::vector<std::string> args;
    for (int k = 1; k < argc; ++k) args.emplace_back(argv[k]);
    // Before any text is read: the first start takes the locale's language.
    StoreFirstStartLanguage();

    if (!DisplayAvailable()) {
        if (args.size() < 2) {
            // The window is all a run without a command does.
            std::fprintf(stderr, "%s\n", LanguageText(txtNoDisplay, ReadLanguageBase()).c_str());
            return 1;
        }
        // Backups and scheduled runs work headless: prompts get the headless
        // answers and modal forms their refusing answer.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    // 1. The taskbar rule looks at the arguments before anything is shown.
    const bool hideTaskbar = HidesTaskbarButton(args);
    // 2. The application and its title.
    TVornixApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vornix"));
    ConnectUiToSettings();
    QtPrompter qtPrompter;
    if (!HeadlessSession()) platform::SetPrompter(&qtPrompter);
    InstallQtProcessMessages();
    TSkipTaskbarFilter skipTaskbar;
    if (hideTaskbar) app.installEventFilter(&skipTaskbar);
    const bool commandLine = args.size() >= 2;
    // A command-line run ends when its verb is done, never because a dialog
    // or the progress window was the last window to close.
    if (commandLine) QApplication::setQuitOnLastWindowClosed(false);

    // Ctrl-C, SIGTERM and SIGHUP: the running operation is cancelled as its
    // Abort button would, it cleans up on its way out, and the event loop
    // ends once control is back there.
    TInterruptWatch interrupts([](int Signal) {
        CancelRunningOperation();
        QCoreApplication::exit(TInterruptWatch::ExitCodeFor(Signal));
    });
    // What an earlier process of ours could not remove (it was killed) goes
    // once nobody has touched it for a day.
    constexpr long kStaleTempAge = 24L * 60 * 60;
    platform::RemoveStaleTempItems(platform::DefaultTempFolder(), kStaleTempAge);

    int exitCode = 0;
    if (commandLine && ExtractVerbRunsAlone(ParseCommandWords(args))) {
        // An extraction needs no window: the verb runs on the settings alone.
        exitCode = RunVerbWithoutWindow(ParseCommandWords(args));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::SetPrompter(nullptr);
        if (interrupts.Signal() != 0) return TInterruptWatch::ExitCodeFor(interrupts.Signal());
        return exitCode;
    }
    {
        // 3. The main window (its creation may already have ended the run).
        TFormPrincipal form(args);
        if (const std::string own = rtl::Trim(form.TempFolder); !own.empty())
            platform::RemoveStaleTempItems(own, kStaleTempAge);
        // The lines the log window would show go to the terminal when
        // nobody can see a window: what was done to standard output, what
        // failed to standard error (with the questions and messages).
        if (commandLine && HeadlessSession())
            form.LogEcho = [](const std::string& line, bool error) {
                std::FILE* to = error ? stderr : stdout;
                std::fprintf(to, "%s\n", line.c_str());
                std::fflush(to);
            };
        if (!form.RunEnded) {
            // 4. The association check, at a start without arguments only.
            StartupAssociationCheck(args, form.ExitCode);
            // 5. The event loop. A command-line run's window is never shown:
            // its show and first activation run once the loop runs, and the
            // verb then ends the loop.
            if (commandLine) {
                QTimer::singleShot(0, &form, [&form] {
                    form.FormShow();
                    form.FormActivate();
                });
            } else {
                form.show();
            }
            QApplication::exec();
        }
        // Windows closed late (the progress window) go before the main one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // 6. The exit code the run left.
        exitCode = form.ExitCode;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    platform::SetPrompter(nullptr);
    if (interrupts.Signal() != 0) return TInterruptWatch::ExitCodeFor(interrupts.Signal());
    return exitCode;
}

}  // namespace vornix
