#pragma once
// What one command-line run came to, and the exit codes that say it.
//
// The run owns its outcome; the window only points at the outcome of the run
// in progress (TRunOutcomeScope), so whatever notices a failure while the run
// is inside the engine (an error event, an entry that failed its check, a
// write that did not reach the disk, a cancel) marks that run and no other,
// also when a second run starts inside one of the first one's events.
#include <cstdint>

namespace vornix {

// Exit codes of a run.
inline constexpr int kExitHandled = 167;        // the verb did all it was asked
inline constexpr int kExitScriptOk = 168;       // unattended script run: copy ok, test ok or not run
inline constexpr int kExitScriptFailed = 169;   // unattended script run failed
inline constexpr int kExitRunFailed = 170;      // an error, a failed entry, nothing to do, or no archive

class TRunOutcome {
public:
    // Something the run was asked for did not happen.
    void Fail() { ++failures_; }
    // The engine took up one entry (extracting, adding or testing it).
    void EntryFound() { ++entries_; }
    // Adds what a part of the run (one operation of a verb) came to.
    void Merge(const TRunOutcome& part) {
        failures_ += part.failures_;
        entries_ += part.entries_;
    }

    bool Failed() const { return failures_ != 0; }
    int64_t Failures() const { return failures_; }
    int64_t Entries() const { return entries_; }
    // The exit code of a verb that ran to its end.
    int ExitCode() const { return Failed() ? kExitRunFailed : kExitHandled; }

private:
    int64_t failures_ = 0;
    int64_t entries_ = 0;
};

// Points `slot` at `outcome` while it lives and puts the previous one back.
class TRunOutcomeScope {
public:
    TRunOutcomeScope(TRunOutcome*& slot, TRunOutcome& outcome) : slot_(slot), previous_(slot) { slot_ = &outcome; }
    ~TRunOutcomeScope() { slot_ = previous_; }
    TRunOutcomeScope(const TRunOutcomeScope&) = delete;
    TRunOutcomeScope& operator=(const TRunOutcomeScope&) = delete;

private:
    TRunOutcome*& slot_;
    TRunOutcome* previous_;
};

}  // namespace vornix
