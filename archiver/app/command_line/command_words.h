#pragma once
// The words of a command-line run and what they ask for, worked out from the
// process arguments alone (no window, no file system), so every rule here is
// a table in the tests and a fuzz target.
#include <array>
#include <string>
#include <vector>

namespace vornix {

// At most this many arguments run a verb; more change nothing but a message.
inline constexpr size_t kMaxCommandArguments = 50;

// The verb families, in the order the words are tested.
enum class TCommandVerb {
    cvNone,       // fewer than two arguments, or more than kMaxCommandArguments
    cvUninstall,  // "/DEINST"
    cvScripts,    // "/S": the scripts window for a script, attended
    cvScriptRun,  // "/W": the script runs unattended
    cvScriptRunHidden,  // "/WH": as "/W", the scripts window keeps its designed place
    cvExtract,    // E...
    cvNewArchive,  // "AS", "ASQ": a new archive through the add dialog
    cvAdd,        // A... (any other)
    cvSfxWizard,  // "SFX"
    cvSfxBuild,   // "SFA"
    cvEmail,      // "I"
    cvUnknown,    // anything else
};

// The option letters. The E and A families read theirs anywhere in the
// upper-cased verb, in any order; letters without a meaning are ignored.
struct TCommandOptions {
    bool S = false;  // E: choose the options in the extract dialog
    bool Q = false;  // E, A: argument 1 (E) or 2 (A) is a list file
    bool C = false;  // E: keep the stored folder names
    bool O = false;  // E, A: ask before overwriting
    bool H = false;  // E, A: no progress window (ignored with MCXT)
    bool P = false;  // E with Q and without S: one subfolder per archive
    bool R = false;  // A: every item recursive
    bool X = false;  // A: then build a self-extractor silently
    bool Z = false;  // A: then open the self-extractor wizard
    bool I = false;  // A: then send the archive by e-mail
};

struct TCommandWords {
    // The context-menu form: the first argument was "MCXT" and the words are
    // shifted by one.
    bool Mcxt = false;
    // Words[0] is the verb, Words[1..9] its arguments; missing ones are "".
    std::array<std::string, 10> Words;
    std::string Verb;  // Words[0] upper-cased
    TCommandVerb Kind = TCommandVerb::cvNone;
    TCommandOptions Options;
    // "ASQ" (AS with a list file).
    bool ListOfItems = false;
    // How many arguments followed the verb (all of them, not only the nine
    // Words holds).
    size_t ArgumentCount = 0;
};

// Why a verb cannot use one of its arguments.
enum class TArgumentFault {
    afNone,
    afTooMany,     // the verb takes fewer arguments
    afNotANumber,  // argument 3 of an A verb (not X) is the part size
};
struct TArgumentProblem {
    size_t Index = 0;  // the argument's number after the verb (1 is Words[1]); 0: none
    TArgumentFault Fault = TArgumentFault::afNone;
};

// How many arguments the verb of Words takes at most; SIZE_MAX for the
// words that are not a verb (they are refused as a whole).
size_t MaxArguments(const TCommandWords& Words);

// The first argument the verb cannot use, so that a run never drops one
// silently: one past what the verb takes, or an A verb's part size that is
// not a whole number of bytes (with X argument 3 is the project file).
TArgumentProblem UnusableArgument(const TCommandWords& Words);

// A whole number of bytes as argument 3 of an A verb gives it: digits,
// optionally grouped with "." and led by "+", blanks around them ignored.
bool IsPartSizeText(const std::string& Text);

// ASCII upper case, as verbs compare.
std::string UpperVerb(const std::string& word);

// The words of 2 to kMaxCommandArguments arguments (without the program
// name); any other count gives Kind cvNone.
TCommandWords ParseCommandWords(const std::vector<std::string>& Arguments);

// True when a run with these arguments shows no taskbar button: two or more
// arguments whose first, upper-cased, is "/DEINST"; or begins with "E" and is
// neither "ES" nor "EV"; or begins with "A" and is neither "AS" nor "ASQ"; or
// is "SFA", "/INST" or "/WH". Runs that open a window the user works in
// (MCXT, "/S", "/W", "SFX", "I", "ES", "EV", "AS", "ASQ") keep it.
bool HidesTaskbarButton(const std::vector<std::string>& Arguments);

}  // namespace vornix
