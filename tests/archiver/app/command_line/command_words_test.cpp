// The verb parser, the taskbar rule and the list-file reader: pure functions
// of their input, checked as tables.
#include "archiver/app/command_line/command_words.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "archiver/app/command_line/list_file.h"
#include "platform/places.h"
#include "rtl/exceptions.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
using Args = std::vector<std::string>;

// Walks the options in a fixed order, not the order typed, so ECO and EOC both give "CO" and one
// expected string serves every spelling of a verb. An option missing from this list would never
// show in a comparison.
std::string Letters(const TCommandOptions& o) {
    std::string s;
    // The braced list only compiles if each element deduces to the same pair type, so an option
    // added here has to have the same type as the others.
    for (auto [on, c] : {std::pair{o.S, 'S'}, std::pair{o.Q, 'Q'}, std::pair{o.C, 'C'}, std::pair{o.O, 'O'},
                         std::pair{o.H, 'H'}, std::pair{o.P, 'P'}, std::pair{o.R, 'R'}, std::pair{o.X, 'X'},
                         std::pair{o.Z, 'Z'}, std::pair{o.I, 'I'}})
        if (on) s += c;
    return s;
}

// Parses each row and asks for the first argument the verb has no use for. The expected index
// counts the words after a leading MCXT has been dropped: in MCXT AHX x.exe a project.smp the verb
// is 0, so project.smp is 3, although it stands at 4 in the row.
TEST(CommandWords, ArgumentsAVerbCannotUse) {
    struct Case {
        Args args;
        size_t index;  // 0: every argument usable
        TArgumentFault fault;
    };
    using F = TArgumentFault;
    // The rows fix how the checks rank and how far they reach. Too many arguments wins over a bad
    // number: "b" alone is faulted at 3, but "b" followed by "c" is faulted at 4. The number after
    // A may carry spaces and dots or be empty, while a minus sign is refused. SFA takes a project
    // as its third argument, but not behind MCXT.
    const Case cases[] = {
        {{"EC", "a.zip", "out"}, 0, F::afNone},
        {{"EC", "a.zip", "out", "*.txt"}, 0, F::afNone},
        {{"EC", "a.zip", "out", "*.txt", "more"}, 4, F::afTooMany},
        {{"ES", "a.zip"}, 0, F::afNone},
        {{"ES", "a.zip", "out"}, 2, F::afTooMany},
        {{"MCXT", "ESQO", "list", "folder"}, 0, F::afNone},
        {{"EQCHPO", "list", "folder", "x"}, 3, F::afTooMany},
        {{"A", "x.zip", "a"}, 0, F::afNone},
        {{"A", "x.zip", "a", "100000"}, 0, F::afNone},
        {{"A", "x.zip", "a", " 1.440.000 "}, 0, F::afNone},
        {{"A", "x.zip", "a", ""}, 0, F::afNone},
        {{"A", "x.zip", "a", "b"}, 3, F::afNotANumber},
        {{"A", "x.zip", "a", "-5"}, 3, F::afNotANumber},
        {{"A", "x.zip", "a", "b", "c"}, 4, F::afTooMany},
        {{"AX", "x.exe", "a", "project.smp"}, 0, F::afNone},
        {{"MCXT", "AHX", "x.exe", "a", "project.smp"}, 3, F::afTooMany},
        {{"MCXT", "AH", "x.zip", "a"}, 0, F::afNone},
        {{"AS", "item"}, 0, F::afNone},
        {{"AS", "item", "x"}, 2, F::afTooMany},
        {{"ASQ", "list", "folder"}, 0, F::afNone},
        {{"SFA", "a.zip", "a.exe", "p.smp"}, 0, F::afNone},
        {{"MCXT", "SFA", "a.zip", "a.exe", "p.smp"}, 3, F::afTooMany},
        {{"/DEINST", "MUTE"}, 0, F::afNone},
        {{"/DEINST", "MUTE", "x"}, 2, F::afTooMany},
        {{"/W", "script", "x"}, 2, F::afTooMany},
        {{"I", "a.zip", "x"}, 2, F::afTooMany},
        // Not a verb: refused as a whole elsewhere.
        {{"ZAP", "a", "b", "c", "d", "e"}, 0, F::afNone},
    };
    for (const Case& c : cases) {
        const TArgumentProblem p = UnusableArgument(ParseCommandWords(c.args));
        // The row is printed with each check because all rows fail on the same two source lines.
        EXPECT_EQ(p.Index, c.index) << testing::PrintToString(c.args);
        EXPECT_EQ(p.Fault, c.fault) << testing::PrintToString(c.args);
    }
    // Past the nine arguments Words holds.
    Args many{"E"};
    // This makes thirteen words. E can use an archive, a folder and a mask, words 1 to 3, so the
    // first surplus one is 4 however many were cut off behind it.
    for (int k = 0; k < 12; ++k) many.push_back("x");
    EXPECT_EQ(UnusableArgument(ParseCommandWords(many)).Index, 4u);
}

TEST(CommandWords, VerbsAndTheirLetters) {
    struct Case {
        Args args;
        TCommandVerb kind;
        std::string letters;  // the options set, in the order S Q C O H P R X Z I
        // Defaults to false so that only the rows starting with MCXT have to state it.
        bool mcxt = false;
    };
    // ASQ expects no letters: its Q is part of the verb's name and shows up in ListOfItems
    // instead. Only one MCXT is taken off, so a second one is read as the verb and comes out
    // unknown.
    const Case cases[] = {
        {{"E", "a.zip", "out"}, TCommandVerb::cvExtract, ""},
        {{"e", "a.zip", "out"}, TCommandVerb::cvExtract, ""},
        // EV is an E verb without options: it extracts like E.
        {{"EV", "a.zip", "out"}, TCommandVerb::cvExtract, ""},
        {{"EC", "a.zip", "out"}, TCommandVerb::cvExtract, "C"},
        {{"ECO", "a.zip", "out"}, TCommandVerb::cvExtract, "CO"},
        {{"EOC", "a.zip", "out"}, TCommandVerb::cvExtract, "CO"},
        {{"eqchpo", "list", "out"}, TCommandVerb::cvExtract, "QCOHP"},
        {{"EPOHCQ", "list", "out"}, TCommandVerb::cvExtract, "QCOHP"},
        // With S the dialog decides folder names and overwriting; P needs Q without S.
        {{"ESQO", "list"}, TCommandVerb::cvExtract, "SQ"},
        {{"ESCOP", "a.zip"}, TCommandVerb::cvExtract, "S"},
        {{"EP", "a.zip", "out"}, TCommandVerb::cvExtract, ""},
        {{"EXYZ", "a.zip", "out"}, TCommandVerb::cvExtract, ""},
        {{"A", "a.zip", "x"}, TCommandVerb::cvAdd, ""},
        {{"AR", "a.zip", "x"}, TCommandVerb::cvAdd, "R"},
        {{"AQHI", "a.zip", "list"}, TCommandVerb::cvAdd, "QHI"},
        {{"aihq", "a.zip", "list"}, TCommandVerb::cvAdd, "QHI"},
        {{"AHX", "a.exe", "x"}, TCommandVerb::cvAdd, "HX"},
        {{"AHZ", "a.zip", "x"}, TCommandVerb::cvAdd, "HZ"},
        {{"AOR", "a.zip", "x"}, TCommandVerb::cvAdd, "OR"},
        // Only AS and ASQ exactly are the new-archive verbs.
        {{"ASR", "a.zip", "x"}, TCommandVerb::cvAdd, "R"},
        {{"AS", "item"}, TCommandVerb::cvNewArchive, ""},
        {{"asq", "list", "folder"}, TCommandVerb::cvNewArchive, ""},
        {{"/deinst", "MUTE"}, TCommandVerb::cvUninstall, ""},
        {{"/S", "backup"}, TCommandVerb::cvScripts, ""},
        {{"/w", "backup"}, TCommandVerb::cvScriptRun, ""},
        {{"/WH", "backup"}, TCommandVerb::cvScriptRunHidden, ""},
        {{"SFX", "a.zip"}, TCommandVerb::cvSfxWizard, ""},
        {{"sfa", "a.zip", "a.exe"}, TCommandVerb::cvSfxBuild, ""},
        {{"I", "a.zip"}, TCommandVerb::cvEmail, ""},
        {{"IX", "a.zip"}, TCommandVerb::cvUnknown, ""},
        {{"/INST", "Vornix"}, TCommandVerb::cvUnknown, ""},
        {{"", "a.zip"}, TCommandVerb::cvUnknown, ""},
        {{"ZZ", "a.zip"}, TCommandVerb::cvUnknown, ""},
        // MCXT shifts the words by one.
        {{"MCXT", "ECO", "a.zip", "out"}, TCommandVerb::cvExtract, "CO", true},
        {{"mcxt", "ASQ", "list", "folder"}, TCommandVerb::cvNewArchive, "", true},
        {{"MCXT", "AQHI", "a.zip", "list"}, TCommandVerb::cvAdd, "QHI", true},
        {{"MCXT", "SFA", "a.zip", "a.exe"}, TCommandVerb::cvSfxBuild, "", true},
        {{"MCXT", "I"}, TCommandVerb::cvEmail, "", true},
        {{"MCXT", "MCXT", "a"}, TCommandVerb::cvUnknown, "", true},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const TCommandWords w = ParseCommandWords(c.args);
        EXPECT_EQ(w.Kind, c.kind);
        EXPECT_EQ(Letters(w.Options), c.letters);
        EXPECT_EQ(w.Mcxt, c.mcxt);
        // The verb is kept in upper case and without the prefix. Index 1 exists in every MCXT row,
        // the shortest being MCXT I.
        EXPECT_EQ(w.Verb, UpperVerb(c.args[c.mcxt ? 1 : 0]));
        // Derived from the parsed verb, not from a table column, so this also proves the flag
        // stays off for AS and ASR.
        EXPECT_EQ(w.ListOfItems, w.Verb == "ASQ");
    }
}

// Two separate limits: how many words are stored, and how many arguments may be given before no
// verb is run at all.
TEST(CommandWords, AtMostNineArgumentsAndFiftyWords) {
    Args args{"A"};
    for (int k = 1; k <= 12; ++k) args.push_back("w" + std::to_string(k));
    TCommandWords w = ParseCommandWords(args);
    EXPECT_EQ(w.Words[0], "A");
    EXPECT_EQ(w.Words[1], "w1");
    EXPECT_EQ(w.Words[9], "w9");  // the ninth argument is the last one kept

    Args mcxt{"MCXT", "E", "a.zip"};
    w = ParseCommandWords(mcxt);
    EXPECT_EQ(w.Words[0], "E");
    EXPECT_EQ(w.Words[1], "a.zip");
    // Two words remain after the shift, so slots 2 and up must read as empty. A shift that left
    // the old last word behind would show "a.zip" again in slot 2.
    for (size_t k = 2; k < w.Words.size(); ++k) EXPECT_EQ(w.Words[k], "") << k;

    // 50 arguments run a verb; 51 do not, nor do one or none.
    Args fifty{"E"};
    while (fifty.size() < 50) fifty.push_back("x");
    // The count includes the verb itself, and it is taken from the full list, not from the ten
    // words kept.
    EXPECT_EQ(ParseCommandWords(fifty).Kind, TCommandVerb::cvExtract);
    fifty.push_back("x");
    EXPECT_EQ(ParseCommandWords(fifty).Kind, TCommandVerb::cvNone);
    EXPECT_EQ(ParseCommandWords({"a.zip"}).Kind, TCommandVerb::cvNone);
    EXPECT_EQ(ParseCommandWords({}).Kind, TCommandVerb::cvNone);
}

// The rule takes the raw arguments and does not follow the parsed kind: /INST hides the button
// though it parses as unknown, and EV does not though it extracts like E. A leading MCXT keeps the
// button even for verbs that hide it on their own.
TEST(CommandWords, TaskbarRule) {
    const std::pair<Args, bool> cases[] = {
        {{"ESQO", "list"}, true},   {{"EQCHPO", "l", "o"}, true}, {{"E", "a", "b"}, true},
        {{"ES", "a.zip"}, false},   {{"es", "a.zip"}, false},     {{"EV", "a", "b"}, false},
        {{"AQH", "a", "l"}, true},  {{"A", "a", "x"}, true},      {{"ar", "a", "x"}, true},
        {{"AS", "item"}, false},    {{"ASQ", "l", "f"}, false},   {{"/DEINST", "MUTE"}, true},
        {{"/deinst", "x"}, true},   {{"SFA", "a", "b"}, true},    {{"/INST", "Vornix"}, true},
        {{"/WH", "s"}, true},       {{"/W", "s"}, false},         {{"/S", "s"}, false},
        {{"SFX", "a"}, false},      {{"I", "a"}, false},          {{"MCXT", "ECO", "a", "b"}, false},
        {{"MCXT", "AQH", "a", "l"}, false},
        // A single argument (an archive to open) never hides it, whatever it is.
        {{"ECO"}, false},           {{"/DEINST"}, false},         {{}, false},
    };
    for (const auto& [args, hides] : cases) {
        // The empty row has no args[0] to read, hence the test first. The count is in the trace
        // because it decides the result: ECO alone does not hide the button.
        SCOPED_TRACE(args.empty() ? "(none)" : args[0] + " x" + std::to_string(args.size()));
        EXPECT_EQ(HidesTaskbarButton(args), hides);
    }
}

TEST(ListFile, LinesInUtf8OrWindows1252) {
    using Lines = std::vector<std::string>;
    // CR LF, a lone LF and a lone CR each end one line. A final line end starts no extra empty
    // line, but an empty line in the middle is kept, as are spaces around a name. In the last row
    // E9 is followed by a backslash, which cannot continue a UTF-8 sequence, so the bytes are
    // converted: E9 becomes C3 A9 and 80 becomes E2 82 AC.
    const std::pair<std::string, Lines> cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"  spaced name  \n", {"  spaced name  "}},
        {"\xEF\xBB\xBF/tmp/caf\xC3\xA9.zip\n", {"/tmp/caf\xC3\xA9.zip"}},
        // Not UTF-8: Windows-1252 (e acute, the euro sign).
        {"C:\\caf\xE9\\\x80.zip\r\n", {"C:\\caf\xC3\xA9\\\xE2\x82\xAC.zip"}},
    };
    for (const auto& [bytes, lines] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(ListFileLines(bytes), lines);
    }
}

TEST(ListFile, ReadingAndTheRuntimeFolder) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "list.txt", "/x/a.zip\r\n/x/b.zip\r\n");
    EXPECT_EQ(ReadListFile((dir / "list.txt").string()), (std::vector<std::string>{"/x/a.zip", "/x/b.zip"}));
    // Failure to read must be an exception, so that it can't be mistaken for an empty list.
    EXPECT_THROW(ReadListFile((dir / "missing.txt").string()), rtl::Exception);
    // On Linux a folder can be opened for reading and only the read itself fails, so checking the
    // open alone would not be enough.
    EXPECT_THROW(ReadListFile(dir.path().string()), rtl::Exception);

    const std::string runtime = platform::RuntimeDir();
    // With an empty folder name the paths below would lie in the root folder and the checks would
    // mean nothing, so the test stops here.
    ASSERT_FALSE(runtime.empty());
    EXPECT_TRUE(IsRuntimeListFile(runtime + "/list-1.tmp"));
    // The path is judged after its dot parts are resolved, and the test creates no such file, so
    // the answer comes from the name.
    EXPECT_TRUE(IsRuntimeListFile(runtime + "/./list-1.tmp"));
    // Only files directly in the runtime folder count. Comparing the start of the path would
    // wrongly accept this one and the ".." one below.
    EXPECT_FALSE(IsRuntimeListFile(runtime + "/sub/list-1.tmp"));
    EXPECT_FALSE(IsRuntimeListFile(runtime + "/../list-1.tmp"));
    EXPECT_FALSE(IsRuntimeListFile((dir / "list.txt").string()));
    EXPECT_FALSE(IsRuntimeListFile(""));
}

}  // namespace
