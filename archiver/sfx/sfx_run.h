#pragma once
// The run of a self-extractor: read the container from the program's own
// file, talk through the console with every text from the block, extract
// through the engine's safe join, then the text to show, the menu entries
// and file types, and the program to run.
//
// Exit codes: 0 done, 1 failed, 2 refused or aborted.
#include <string>
#include <vector>

#include "archiver/sfx/sfx_console.h"
#include "archiver/sfx/sfx_variables.h"

namespace vornix::sfx {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitRefused = 2;

struct TSfxRunOptions {
    std::string SelfPath;  // the program's own file
    TSfxConsole* Console = nullptr;
};

int RunSelfExtractor(const TSfxRunOptions& options);

// The program's main routine: its own file from /proc/self/exe and the
// terminal console.
int SfxMain(int argc, char** argv);

// The program to run as stored: a quoted program, optionally "|" and its
// parameters, CR LF. Gives the argument vector (parameters split as a
// typed command line) after the folder variables; empty when none.
std::vector<std::string> ProgramToRun(const std::string& executeAfter, const TSfxFolderContext& context);

}  // namespace vornix::sfx
