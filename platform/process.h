#pragma once
// Starting other programs. A program is always started with an argument
// vector through posix_spawn, never through a shell, so blanks, quotes, "$"
// and ";" in an argument reach the program as they are.
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Starts argv[0] (looked up on PATH when it holds no '/') with `argv`, in
// `directory` when not empty. Returns 0 and sets `pid`, or the errno of the
// failure (a program that cannot be found or executed, a folder that cannot
// be entered). The child inherits our environment.
int SpawnProcess(const std::vector<std::string>& argv, const std::string& directory, pid_t& pid);

enum class ProcessState { Running, Exited, Failed };

// One look at a child without blocking. On Exited `exitCode` is the program's
// exit status, or 128 + the signal number when a signal ended it (as a shell
// reports it). Failed: the pid is not a child of ours (errno in `exitCode`).
ProcessState PollProcess(pid_t pid, int& exitCode);

// Waits for a child by polling every `stepMs` milliseconds; `betweenSteps`
// (may be empty) runs between the polls and does the waiting itself when it
// is given (a window front end pumps its events there). True with the exit
// code (as PollProcess gives it); false when the pid could not be waited for.
bool WaitProcess(pid_t pid, int& exitCode, int stepMs = 100,
                 const std::function<void(int stepMs)>& betweenSteps = {});

// For a child nobody waits for: a detached thread reaps it when it ends, so
// it never stays behind as a zombie.
void ReapInBackground(pid_t pid);

// Splits a command line that a user typed into arguments by the quoting
// rules of the platform the settings come from (the C runtime's rules):
// - blanks and tabs outside quotes separate arguments;
// - a double quote starts or ends a quoted part, which may hold blanks; two
//   double quotes inside a quoted part stand for one literal double quote;
// - 2n backslashes before a double quote give n backslashes and the quote
//   acts as above; 2n+1 give n backslashes and a literal double quote;
//   backslashes anywhere else are literal;
// - "" on its own is an empty argument.
std::vector<std::string> SplitCommandLine(std::string_view line);

// True when `name` is an executable regular file: taken as a path when it
// holds a '/', else looked up on PATH. `resolved` receives the path found.
bool FindExecutable(const std::string& name, std::string* resolved = nullptr);

}  // namespace platform
