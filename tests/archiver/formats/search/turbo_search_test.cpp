// TTurboSearch: the expression's syntax, its items, and members and plain
// files judged by the whole expression.
#include <algorithm>

#include "archiver/formats/search/turbo_search.h"
#include "search_fixtures.h"

namespace {

using namespace searchtest;
using testsupport::TempDir;

// Plain copy of one parsed item, so a whole parse result can be compared with a single EXPECT_EQ.
// The defaulted equality looks at the four members, so an operator's spelling and the nesting
// level count as well as its code.
struct ItemView {
    std::string text;
    int level;
    bool phrase;
    // 0 for a phrase. For an operator the cases below expect 1 for AND, 2 for OR and 3 for NOT.
    int code;
    bool operator==(const ItemView&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. A phrase prints as
// {alpha L0 P0} and an operator as {NOT L0 O3}.
std::ostream& operator<<(std::ostream& os, const ItemView& i) {
    return os << "{" << i.text << " L" << i.level << (i.phrase ? " P" : " O") << i.code << "}";
}

// Joins two parallel views of the parser: the text at index i and the item at the same index. A
// phrase gets code 0 here whatever its OperatorCode holds, so that field cannot decide a
// comparison.
std::vector<ItemView> Items(TTurboSearch& t) {
    std::vector<ItemView> out;
    for (int i = 0; i < t.Items().Count(); ++i)
        out.push_back({t.Items()[i], t.Item(i)->Level, t.Item(i)->IsPhrase != 0, t.Item(i)->IsPhrase ? 0 : t.Item(i)->OperatorCode});
    return out;
}

// An operator needs a phrase before it: the leading AND of "AND alpha" stays text, and so does the
// NOT straight after AND in "alpha AND NOT beta". Neighbouring words without an operator stay one
// phrase.
TEST(TurboSearch, ParseExpression) {
    struct Case {
        std::string text;
        std::vector<ItemView> items;
    };
    // Parentheses make no item of their own; they only raise the level. In "(alpha OR beta) AND
    // gamma" the first three items get level 1 and the last two level 0. Quotes keep AND from
    // being an operator, yet the parentheses inside them still drop out of the phrase.
    const Case cases[] = {
        {"alpha NOT beta", {{"alpha", 0, true, 0}, {"NOT", 0, false, 3}, {"beta", 0, true, 0}}},
        {"alpha beta", {{"alpha beta", 0, true, 0}}},
        {"alpha AND NOT beta", {{"alpha", 0, true, 0}, {"AND", 0, false, 1}, {"NOT beta", 0, true, 0}}},
        {"alpha or beta", {{"alpha", 0, true, 0}, {"or", 0, false, 2}, {"beta", 0, true, 0}}},
        {"(alpha OR beta) AND gamma",
         {{"alpha", 1, true, 0}, {"OR", 1, false, 2}, {"beta", 1, true, 0}, {"AND", 0, false, 1}, {"gamma", 0, true, 0}}},
        {"\"a AND (b)\"", {{"a AND b", 0, true, 0}}},
        {"AND alpha", {{"AND alpha", 0, true, 0}}},
        {"((x))", {{"x", 2, true, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TTurboSearch t;
        ASSERT_TRUE(t.ParseExpression(c.text));
        EXPECT_EQ(Items(t), c.items);
    }
    TTurboSearch t;
    // Blanks and empty parentheses leave no phrase, and an expression without one is refused.
    EXPECT_FALSE(t.ParseExpression("  ()  "));
}

// Parentheses must balance in order and not just in number: "())(" has two of each, but its third
// character closes one that was never opened. Such text gives 25281 and an open quote gives 25280,
// one error for each refused text.
TEST(TurboSearch, CheckSyntax) {
    struct Case {
        std::string text;
        bool ok;
        std::vector<Integer> errors;
    };
    const Case cases[] = {
        {"(a OR b) AND c", true, {}},
        {"())(", false, {25281}},
        {"(a", false, {25281}},
        {"a)", false, {25281}},
        {"\"a", false, {25280}},
        {"\"(\" a", true, {}},  // parentheses inside quotes do not count
        {"((a) OR (b))", true, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TTurboSearch t;
        std::vector<Integer> errors;
        t.OnError = [&errors](rtl::TObject*, const String&, const String&, const String&, Integer code) {
            errors.push_back(code);
        };
        // The result and the errors are checked apart because empty text is refused without
        // raising an error.
        EXPECT_EQ(t.CheckSyntax(c.text), c.ok);
        EXPECT_EQ(errors, c.errors);
    }
}

// Each content written to a plain file and judged by the expression.
TEST(TurboSearch, PlainFilesJudgedByTheExpression) {
    // Forty words and the target make 41 phrases and 396 characters: ten words of 9 characters
    // with their " OR ", thirty of 10, and the 6 of "target".
    std::string longExpr;
    for (int i = 0; i < 40; ++i) longExpr += "word" + std::to_string(i) + " OR ";
    longExpr += "target";
    ASSERT_GT(longExpr.size(), 300u);
    struct Case {
        std::string expression, content;
        bool match;
    };
    // NOT means the left side without the right, so "beta" alone fails "alpha NOT beta". Groups
    // that touch, as in "(alpha OR beta)(gamma)", must both hold: "alpha" alone is no match.
    const Case cases[] = {
        {"alpha NOT beta", "xx alpha yy", true},
        {"alpha NOT beta", "alpha and beta", false},
        {"alpha NOT beta", "beta", false},
        {"alpha OR beta", "only beta", true},
        {"alpha OR beta", "gamma", false},
        {"alpha AND beta", "alpha only", false},
        {"alpha AND beta", "beta then alpha", true},
        {"alpha beta", "alpha beta", true},
        {"alpha beta", "alpha x beta", false},
        {"(alpha OR beta) AND gamma", "beta gamma", true},
        {"(alpha OR beta) AND gamma", "gamma", false},
        {"(alpha OR beta) AND gamma", "alpha", false},
        {"((alpha OR beta) AND (gamma OR delta)) NOT omega", "beta delta", true},
        {"((alpha OR beta) AND (gamma OR delta)) NOT omega", "beta delta omega", false},
        {"((alpha OR beta) AND (gamma OR delta)) NOT omega", "delta", false},
        {"(alpha)(beta)", "alpha beta", true},
        {"(alpha OR beta)(gamma)", "alpha", false},
        {"\"x AND y\"", "x AND y", true},
        {longExpr, "the target", true},
        {longExpr, "word39", true},
        {longExpr, "nothing", false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression + " / " + c.content);
        testsupport::WriteFile(dir / "m.txt", c.content);
        TTurboSearch t;
        Recorded r;
        Record(t, r);
        t.SetArchiveFile((dir / "m.txt").string());
        // With this type alone the file is searched as plain bytes and not opened as an archive.
        t.SearchType = TkqvSearchType{TkqvSearchTypes::stNonArchive};
        t.SearchText = c.expression;
        t.Search();
        EXPECT_EQ(r.matchInFile.size(), c.match ? 1u : 0u);
        EXPECT_TRUE(r.matches.empty()) << "a plain file only gets OnMatchInFile";
        EXPECT_EQ(r.total, c.match ? 1 : 0);
        EXPECT_TRUE(r.errors.empty());
        // The test never sets SearchFind, so this pins the value that a finished search has in the
        // object.
        EXPECT_EQ(t.SearchFind, TkqvSearchFind::sfFirst);
    }
}

// One object searching again, as the dialog's second search and a folder walk
// (one call a file) do: each run is judged by its own expression, case and
// mode, never by phrases compiled for an earlier run.
TEST(TurboSearch, OneObjectFollowsEachRunsExpressionCaseAndMode) {
    TempDir dir;
    // The digits at the end tell the modes apart: "414243" is found as text, while the same digits
    // read as hex would mean "ABC", which the file lacks.
    testsupport::WriteFile(dir / "m.txt", "Alpha beta 414243");
    struct Case {
        std::string expression;
        bool caseSensitive;
        TkqvSearchMode mode;
        bool match;
        size_t errors;
    };
    // The order matters, since each row could pass wrongly on what the row before left behind.
    // "(beta" is refused and the next row must search again. "62 65 74 61" is "beta" in hex mode
    // but plain digits in text mode. "61 6C" ("al") misses "Al" although case is off, so hex bytes
    // are compared exactly.
    const Case cases[] = {
        {"alpha", false, TkqvSearchMode::smAsc, true, 0},
        {"alpha", true, TkqvSearchMode::smAsc, false, 0},
        {"Alpha", true, TkqvSearchMode::smAsc, true, 0},
        {"beta NOT Alpha", false, TkqvSearchMode::smAsc, false, 0},
        {"(beta", false, TkqvSearchMode::smAsc, false, 1},
        {"beta NOT gamma", false, TkqvSearchMode::smAsc, true, 0},
        {"62 65 74 61", false, TkqvSearchMode::smHex, true, 0},
        {"62 65 74 61", false, TkqvSearchMode::smAsc, false, 0},
        {"414243", false, TkqvSearchMode::smAsc, true, 0},
        {"61 6C", false, TkqvSearchMode::smHex, false, 0},
        {"41 6C", false, TkqvSearchMode::smHex, true, 0},
    };
    // Declared outside the loop on purpose: a new object for each row would hide state kept
    // between runs.
    TTurboSearch t;
    Recorded r;
    Record(t, r);
    t.SearchType = TkqvSearchType{TkqvSearchTypes::stNonArchive};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression + (c.caseSensitive ? " (case)" : "") + " mode " + std::to_string(int(c.mode)));
        // The hooks hold a reference to r, so assigning an empty record clears it without hooking
        // the events again.
        r = Recorded{};
        t.SetArchiveFile((dir / "m.txt").string());
        t.SearchText = c.expression;
        t.CaseSensitive = c.caseSensitive;
        t.SearchMode = c.mode;
        t.Search();
        EXPECT_EQ(r.matchInFile.size(), c.match ? 1u : 0u);
        EXPECT_EQ(r.errors.size(), c.errors);
    }
}

// Phrases in later blocks, and one across the plain-file block boundary.
TEST(TurboSearch, PhrasesInLaterBlocks) {
    TempDir dir;
    std::string big = testsupport::WordText(2500000, 3);
    big.replace(10, 5, "alpha");
    // Lies in the second block, which starts at 1,000,001, while "alpha" at 10 is in the first.
    big.replace(1500000, 4, "beta");
    // Starts at 999,998, so "gam" ends one block and "mas" begins the next.
    big.replace(1000001 - 3, 6, "gammas");  // straddles the first block's end
    testsupport::WriteFile(dir / "big.txt", big);
    struct Case {
        std::string expression;
        bool match;
    };
    // "alpha NOT beta" holds for the first block alone and fails only once "beta" turns up at
    // 1,500,000, so the verdict has to wait for later blocks.
    for (const Case& c : {Case{"alpha NOT beta", false}, Case{"alpha AND beta", true}, Case{"gammas", true},
                          Case{"alpha AND gammas NOT zzz", true}, Case{"zzz OR beta", true}}) {
        SCOPED_TRACE(c.expression);
        TTurboSearch t;
        Recorded r;
        Record(t, r);
        t.SetArchiveFile((dir / "big.txt").string());
        t.SearchType = TkqvSearchType{TkqvSearchTypes::stNonArchive};
        t.SearchText = c.expression;
        t.Search();
        EXPECT_EQ(r.matchInFile.size(), c.match ? 1u : 0u);
    }
}

// Each member is judged by itself: both.txt fails on its "beta" without spoiling one.txt. OnMatch
// names the member, with offset 5 after "0123 ", while OnMatchInFile names the archive. The file
// count takes in the members that did not match.
TEST(TurboSearch, MembersOfAnArchive) {
    REQUIRE_PEER("zip");
    TempDir dir;
    fs::create_directories(dir / "src");
    testsupport::WriteFile(dir / "src" / "both.txt", "alpha and beta");
    testsupport::WriteFile(dir / "src" / "one.txt", "0123 alpha");
    testsupport::WriteFile(dir / "src" / "none.txt", "gamma");
    const auto z = testsupport::Run({"zip", "-q", (dir / "t.zip").string(), "both.txt", "one.txt", "none.txt"},
                                    dir / "src");
    ASSERT_EQ(z.exitCode, 0) << z.output;
    TTurboSearch t;
    Recorded r;
    Record(t, r);
    t.SetArchiveFile((dir / "t.zip").string());
    t.SearchText = "alpha NOT beta";
    t.Search();
    const std::map<std::string, std::vector<Int64>> want{{"one.txt", {5}}};
    EXPECT_EQ(r.matches, want);
    EXPECT_EQ(r.matchInFile, std::vector<std::string>{"t.zip"});
    EXPECT_EQ(r.total, 1);
    EXPECT_EQ(r.files, 3);
    EXPECT_TRUE(r.errors.empty());

    // A refused expression searches nothing.
    Recorded bad;
    // Hooking again replaces the callbacks that point at r, so the refused run is recorded on its
    // own.
    Record(t, bad);
    t.SearchText = "(alpha";
    t.Search();
    EXPECT_EQ(bad.errors, std::vector<Integer>{25281});
    // Still the initial value, which shows that OnFinish did not fire.
    EXPECT_EQ(bad.files, -1);
}

}  // namespace
