#pragma once
// The elapsed-time timer of an archive operation. Prompts (error reports,
// password and disk dialogs) pause it, so the time reported at the end is the
// time spent working. Ticks are milliseconds from a clock that tests replace.
#include <cstdint>
#include <functional>

namespace vornix {

// Millisecond tick count; wraps like the system's 32-bit counter.
using TTickSource = std::function<int32_t()>;
// The monotonic clock in milliseconds.
int32_t SystemTickCount();

class TZipTimer {
public:
    explicit TZipTimer(TTickSource clock = SystemTickCount) : clock_(std::move(clock)) {}

    void SetClock(TTickSource clock) { clock_ = std::move(clock); }

    // Starts timing and clears the elapsed time.
    void Start();
    // With a start set: elapsed := (stop - start) / 1000 seconds, start cleared.
    void Stop();
    // While running: remembers when the pause began.
    void Pause();
    // While running and paused: moves the start forward by the paused time.
    void Resume();

    bool Running() const { return startTick_ != 0; }
    float ElapsedTime() const { return elapsed_; }
    int32_t StartTick() const { return startTick_; }
    int32_t StopTick() const { return stopTick_; }
    int32_t PauseTick() const { return pauseTick_; }

private:
    // A tick of 0 means "not set", so a clock reading of 0 is taken as 1.
    int32_t Now() const;

    TTickSource clock_;
    int32_t startTick_ = 0;
    int32_t stopTick_ = 0;
    int32_t pauseTick_ = 0;
    int pauseDepth_ = 0;
    float elapsed_ = 0.0f;
};

// Pauses a timer for the lifetime of the guard (resumed also when the scope
// is left by an exception).
class TZipTimerPause {
public:
    explicit TZipTimerPause(TZipTimer* t) : t_(t) {
        if (t_) t_->Pause();
    }
    ~TZipTimerPause() {
        if (t_) t_->Resume();
    }
    TZipTimerPause(const TZipTimerPause&) = delete;
    TZipTimerPause& operator=(const TZipTimerPause&) = delete;

private:
    TZipTimer* t_;
};

}  // namespace vornix
