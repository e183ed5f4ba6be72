/*
 * Classifies a command line from its words and checks that the verb can use its arguments.
 * ParseCommandWords comes first: it settles the verb family, the options and the argument count
 * that MaxArguments and UnusableArgument work from. HidesTaskbarButton reads the raw arguments
 * instead, so in a context-menu run it judges the word MCXT and not the verb behind it.
 */
#include "archiver/app/command_line/command_words.h"

#include <cstdint>

namespace vornix {

std::string UpperVerb(const std::string& word) {
    std::string out = word;
    // Changes just the bytes a to z, independent of the locale, so the bytes of multi-byte UTF-8
    // characters pass through unchanged.
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

namespace {

bool Has(const std::string& verb, char letter) { return verb.find(letter) != std::string::npos; }

}  // namespace

TCommandWords ParseCommandWords(const std::vector<std::string>& Arguments) {
    TCommandWords out;
    if (Arguments.size() < 2 || Arguments.size() > kMaxCommandArguments) return out;
    out.Mcxt = UpperVerb(Arguments[0]) == "MCXT";
    const size_t first = out.Mcxt ? 1 : 0;
    // Cannot wrap below zero, since there are at least two arguments and first is at most 1. "MCXT
    // A x.zip" gives 3 - 1 - 1 = 1.
    out.ArgumentCount = Arguments.size() - first - 1;
    for (size_t k = 0; k < out.Words.size() && first + k < Arguments.size(); ++k) out.Words[k] = Arguments[first + k];
    out.Verb = UpperVerb(out.Words[0]);
    const std::string& v = out.Verb;

    // The order of the tests matters for the A words: "AS" and "ASQ" are compared whole before the
    // test for a leading A, or they would end up as cvAdd. "ASR" matches neither and does become
    // cvAdd.
    if (v == "/DEINST") {
        out.Kind = TCommandVerb::cvUninstall;
    } else if (v == "/S") {
        out.Kind = TCommandVerb::cvScripts;
    } else if (v == "/W") {
        out.Kind = TCommandVerb::cvScriptRun;
    } else if (v == "/WH") {
        out.Kind = TCommandVerb::cvScriptRunHidden;
    } else if (!v.empty() && v[0] == 'E') {
        out.Kind = TCommandVerb::cvExtract;
        TCommandOptions& o = out.Options;
        // "EQPC" sets Q, P and C, while "ESQPC" sets just S and Q, because S switches off C, O and
        // P.
        o.S = Has(v, 'S');
        o.Q = Has(v, 'Q');
        // The extract dialog decides the folder names and the overwriting.
        o.C = !o.S && Has(v, 'C');
        o.O = !o.S && Has(v, 'O');
        o.H = Has(v, 'H');
        o.P = o.Q && !o.S && Has(v, 'P');
    } else if (v == "AS" || v == "ASQ") {
        out.Kind = TCommandVerb::cvNewArchive;
        out.ListOfItems = v == "ASQ";
    } else if (!v.empty() && v[0] == 'A') {
        out.Kind = TCommandVerb::cvAdd;
        TCommandOptions& o = out.Options;
        o.Q = Has(v, 'Q');
        o.R = Has(v, 'R');
        o.H = Has(v, 'H');
        o.O = Has(v, 'O');
        o.X = Has(v, 'X');
        o.Z = Has(v, 'Z');
        o.I = Has(v, 'I');
    } else if (v == "SFX") {
        out.Kind = TCommandVerb::cvSfxWizard;
    } else if (v == "SFA") {
        out.Kind = TCommandVerb::cvSfxBuild;
    } else if (v == "I") {
        out.Kind = TCommandVerb::cvEmail;
    } else {
        out.Kind = TCommandVerb::cvUnknown;
    }
    return out;
}

size_t MaxArguments(const TCommandWords& Words) {
    const TCommandOptions& o = Words.Options;
    switch (Words.Kind) {
    case TCommandVerb::cvUninstall:  // ["MUTE", "MUTE2" or the entry's "Vornix"]
    case TCommandVerb::cvScripts:
    case TCommandVerb::cvScriptRun:
    case TCommandVerb::cvScriptRunHidden:
    case TCommandVerb::cvSfxWizard:
    case TCommandVerb::cvEmail: return 1;
    // Q is tested before S, so "ESQ" may take 2 arguments although "ES" takes 1.
    case TCommandVerb::cvExtract:
        // List and folder (the folder is what the context menu passes with
        // S, where the dialog chooses); archive alone with S; archive,
        // folder and masks otherwise.
        if (o.Q) return 2;
        return o.S ? 1 : 3;
    case TCommandVerb::cvNewArchive: return Words.ListOfItems ? 2 : 1;
    // With MCXT the self-extractor's project comes from the settings, so
    // argument 3 has nothing left to say.
    case TCommandVerb::cvAdd: return Words.Mcxt && o.X ? 2 : 3;
    case TCommandVerb::cvSfxBuild: return Words.Mcxt ? 2 : 3;
    case TCommandVerb::cvNone:
    case TCommandVerb::cvUnknown: break;
    }
    return SIZE_MAX;
}

// Judges the form and converts nothing. " +1.440 " passes, "-5" fails on the minus sign, and "."
// fails because at least one digit is needed.
bool IsPartSizeText(const std::string& Text) {
    size_t b = 0, e = Text.size();
    while (b < e && (Text[b] == ' ' || Text[b] == '\t')) ++b;
    while (e > b && (Text[e - 1] == ' ' || Text[e - 1] == '\t')) --e;
    if (b < e && Text[b] == '+') ++b;
    bool digit = false;
    for (size_t i = b; i < e; ++i) {
        if (Text[i] >= '0' && Text[i] <= '9') digit = true;
        else if (Text[i] != '.') return false;
    }
    return digit;
}

TArgumentProblem UnusableArgument(const TCommandWords& Words) {
    TArgumentProblem out;
    const size_t most = MaxArguments(Words);
    if (most == SIZE_MAX) return out;
    if (Words.ArgumentCount > most) {
        // Points at the first surplus argument: where 3 are allowed and 5 were given, Index is 4.
        // This is decided before the part size is looked at, so a run with both problems reports
        // the surplus.
        out.Index = most + 1;
        out.Fault = TArgumentFault::afTooMany;
        return out;
    }
    if (Words.Kind == TCommandVerb::cvAdd && !Words.Options.X) {
        // A missing argument is an empty string here, so an empty or blank part size means none
        // was given and is no fault.
        const std::string& size = Words.Words[3];
        bool blank = true;
        for (char c : size)
            if (c != ' ' && c != '\t') blank = false;
        if (!blank && !IsPartSizeText(size)) {
            out.Index = 3;
            out.Fault = TArgumentFault::afNotANumber;
        }
    }
    return out;
}

bool HidesTaskbarButton(const std::vector<std::string>& Arguments) {
    if (Arguments.size() < 2) return false;
    const std::string first = UpperVerb(Arguments[0]);
    if (first == "/DEINST" || first == "SFA" || first == "/INST" || first == "/WH") return true;
    // Returns for the whole E family at once; the comparison is with the exact words, so "ES"
    // keeps its button and "EC" does not.
    if (!first.empty() && first[0] == 'E') return first != "ES" && first != "EV";
    if (!first.empty() && first[0] == 'A') return first != "AS" && first != "ASQ";
    return false;
}

}  // namespace vornix
