#include "ui/run_modal.h"

#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>

#include "ui/escaped_text.h"
#include "platform/hooks.h"

namespace vornix {

namespace {

ModalScript& Script() {
    static ModalScript script;
    return script;
}

int RefusingResult(const QDialog& form) {
    QVariant v = form.property("RefusingResult");
    bool ok = false;
    int r = v.isValid() ? v.toInt(&ok) : 0;
    return ok ? r : int(mrCancel);
}

int Normalise(int result) { return result == QDialog::Rejected ? int(mrCancel) : result; }

}  // namespace

ModalScript SetModalScript(ModalScript script) {
    ModalScript old = std::move(Script());
    Script() = std::move(script);
    return old;
}

bool HeadlessSession() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return true;
    QString platform = QGuiApplication::platformName();
    return platform == "offscreen" || platform == "minimal";
}

int RunModal(QDialog& form) {
    if (ModalScript script = Script()) {
        QPointer<QDialog> live(&form);
        auto refused = std::make_shared<bool>(false);
        QTimer::singleShot(0, &form, [live, script, refused] {
            if (!live) return;
            script(*live);
            // A script that leaves the form open ends it as a user who gives up.
            if (live && live->isVisible()) {
                *refused = true;
                live->done(RefusingResult(*live));
            }
        });
        int result = form.exec();
        return *refused ? result : Normalise(result);
    }
    if (HeadlessSession()) {
        // The title may name a file: shown escaped, as every name on a terminal.
        std::fprintf(stderr, "vornix: no one to answer \"%s\"; refused\n",
                     EscapeControlChars(form.windowTitle().toStdString()).c_str());
        return RefusingResult(form);
    }
    return Normalise(form.exec());
}

void InstallQtProcessMessages() {
    using Clock = std::chrono::steady_clock;
    // The hook is copied for every call, so the time of the last pump is
    // shared rather than held in the copy.
    auto last = std::make_shared<Clock::time_point>();
    platform::SetProcessMessagesHook([last] {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread()) return;
        Clock::time_point now = Clock::now();
        if (now - *last < std::chrono::milliseconds(25)) return;
        *last = now;
        QCoreApplication::processEvents();
    });
}

}  // namespace vornix
