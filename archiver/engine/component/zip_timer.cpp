#include "archiver/engine/component/zip_timer.h"

#include <ctime>

namespace vornix {

int32_t SystemTickCount() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    return int32_t(uint32_t(ms));
}

int32_t TZipTimer::Now() const {
    int32_t t = clock_ ? clock_() : SystemTickCount();
    return t == 0 ? 1 : t;
}

void TZipTimer::Start() {
    startTick_ = Now();
    pauseTick_ = 0;
    pauseDepth_ = 0;
    elapsed_ = 0.0f;
}

void TZipTimer::Stop() {
    if (startTick_ == 0) return;
    stopTick_ = Now();
    // Unsigned difference: correct across a wrap of the tick counter.
    uint32_t ms = uint32_t(stopTick_) - uint32_t(startTick_);
    elapsed_ = float(ms) / 1000.0f;
    startTick_ = 0;
    pauseTick_ = 0;
    pauseDepth_ = 0;
}

void TZipTimer::Pause() {
    if (startTick_ == 0) return;
    // A prompt inside a paused stretch (an error report raised from a
    // password dialog) must not restart the clock early: only the outermost
    // pause and resume count.
    if (pauseDepth_++ == 0) pauseTick_ = Now();
}

void TZipTimer::Resume() {
    if (pauseDepth_ > 0 && --pauseDepth_ > 0) return;
    if (startTick_ == 0 || pauseTick_ == 0) return;
    int32_t moved = int32_t(uint32_t(Now()) + uint32_t(startTick_) - uint32_t(pauseTick_));
    startTick_ = moved == 0 ? 1 : moved;
    pauseTick_ = 0;
}

}  // namespace vornix
