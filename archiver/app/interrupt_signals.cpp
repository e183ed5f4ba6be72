/*
 * Carries SIGINT, SIGTERM and SIGHUP from the signal handler to the Qt event loop through a
 * non-blocking pipe. The handler writes one byte, the notifier wakes Readable, and that passes
 * each byte to the callback. The write end is a global shared by handler and watch, so it is set
 * before the handlers are installed and cleared after the defaults are back.
 */
#include "archiver/app/interrupt_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace vornix {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The write end of the watch's pipe. A signal handler can reach nothing but
// process-wide state; one watch exists per process.
volatile sig_atomic_t gWriteFd = -1;

void OnSignal(int signal) {
    // The write may change errno, which the interrupted code may be about to test.
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(signal);
    const int fd = gWriteFd;
    if (fd >= 0) {
        // A full pipe already holds a signal waiting to be read.
        [[maybe_unused]] const ssize_t n = ::write(fd, &b, 1);
    }
    errno = saved;
}

}  // namespace

TInterruptWatch::TInterruptWatch(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
    int fds[2];
    // Without a pipe no handler is installed, so the signals keep the action they had.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    readFd_ = fds[0];
    gWriteFd = fds[1];
    notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Readable(); });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : kSignals) ::sigaction(s, &sa, nullptr);
}

TInterruptWatch::~TInterruptWatch() {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) ::sigaction(s, &sa, nullptr);
    const int writeFd = gWriteFd;
    gWriteFd = -1;
    if (writeFd >= 0) ::close(writeFd);
    if (readFd_ >= 0) ::close(readFd_);
}

void TInterruptWatch::Readable() {
    unsigned char buffer[16];
    // Reads until the pipe is empty, so signals that arrived together are all answered in one
    // wake-up.
    for (;;) {
        const ssize_t n = ::read(readFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t k = 0; k < n; ++k) {
            if (signal_ == 0) signal_ = buffer[k];
            if (onSignal_) onSignal_(buffer[k]);
        }
    }
}

}  // namespace vornix
