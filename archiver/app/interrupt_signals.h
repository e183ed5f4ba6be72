#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP stop the program the way its Abort
// button does. The handler only writes the signal's number into a pipe; the
// GUI thread reads it (also from inside an engine loop, which pumps window
// events) and runs the answer there, where cancelling, cleaning up and
// leaving the event loop are safe.
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace vornix {

class TInterruptWatch : public QObject {
public:
    // Installs the handlers; `onSignal` runs on the GUI thread with the
    // first signal's number, once per signal received.
    explicit TInterruptWatch(std::function<void(int Signal)> onSignal);
    // Puts the default handlers back.
    ~TInterruptWatch() override;
    TInterruptWatch(const TInterruptWatch&) = delete;
    TInterruptWatch& operator=(const TInterruptWatch&) = delete;

    // The first signal received (0: none).
    int Signal() const { return signal_; }
    // The exit code a run ended by `signal` leaves, as shells expect it:
    // 128 + the signal's number (130 SIGINT, 143 SIGTERM, 129 SIGHUP).
    static int ExitCodeFor(int signal) { return 128 + signal; }

private:
    void Readable();
    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
    int readFd_ = -1;
    int signal_ = 0;
};

}  // namespace vornix
