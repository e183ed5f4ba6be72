#pragma once
// The extract verbs of the command line (E with its letters C, O, H, Q, P),
// run through the operation runner: they need no window, so a one-entry
// extraction from a script or the file manager does not build one.
#include <functional>
#include <string>
#include <vector>

#include "archiver/app/command_line/command_words.h"
#include "archiver/app/command_line/run_outcome.h"

class QWidget;

namespace vornix {

class TVornixSettings;

// What a verb needs of whoever runs it.
struct TVerbContext {
    TVornixSettings& Settings;
    TRunOutcome& Outcome;
    // Where the log lines go; Error marks a line that tells of a failure.
    std::function<void(const std::string&, bool)> Log;
    // Shows the log when the user asks for it after a failure.
    std::function<void()> ShowLog;
    QWidget* Parent = nullptr;
    // Extracts a zip self-extractor (archive, masks, folder, stored folder
    // names, overwrite policy), which the vendor library reads; without it
    // those archives are read like any zip.
    std::function<void(const std::string&, const std::vector<std::string>&, const std::string&, bool, int32_t)>
        ExtractSelfExtractor;
};

// Whether the verb is an E verb that runs here: not its S forms (the extract
// dialog belongs to the window), and not a zip self-extractor (the vendor
// library the window drives reads those).
bool ExtractVerbRunsAlone(const TCommandWords& Words);

// Runs the E verb; every failure is noted in the context's outcome. An error
// inside the verb is dropped after its clean-up, the outcome noting it.
void RunExtractVerb(const TCommandWords& Words, TVerbContext& Context);

}  // namespace vornix
