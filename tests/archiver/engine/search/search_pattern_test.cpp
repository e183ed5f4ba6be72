// The pattern layer: tables, the 60-byte cut, and every match of random
// buffers against python3's bytes.find (case folding on and off).
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "archiver/engine/search/search_pattern.h"
#include "tests/support/test_support.h"

namespace {

using namespace vornix;
using testsupport::TempDir;

std::vector<Int64> AllHits(TSearchObj& s, const std::string& buffer) {
    std::vector<Int64> out;
    const auto* b = reinterpret_cast<const uint8_t*>(buffer.data());
    for (Int64 h = s.FindFirst(b, buffer.size()); h >= 0; h = s.NextHit()) out.push_back(h);
    return out;
}

TEST(SearchPattern, ShiftAndAcceptTables) {
    TSPatternData d;
    CompilePattern(d, ExactForm("abcab"), true);
    EXPECT_EQ(d.Length, 5);
    EXPECT_EQ(d.Half, 2);
    EXPECT_EQ(d.Shift['a'], 2);  // last 'a' at 3
    EXPECT_EQ(d.Shift['b'], 1);  // last 'b' at 4
    EXPECT_EQ(d.Shift['c'], 3);
    EXPECT_EQ(d.Shift['z'], 5);
    EXPECT_EQ(d.Shift['A'], 5);  // case counts
    EXPECT_FALSE(d.Accept[0].test('A'));

    const auto forms = TextForms("AbC\xC3\x89", false, 850);  // "AbCÉ"
    ASSERT_EQ(forms.size(), 3u);
    CompilePattern(d, forms[1], false);  // Windows-1252
    EXPECT_TRUE(d.Accept[0].test('a'));
    EXPECT_TRUE(d.Accept[0].test('A'));
    EXPECT_FALSE(d.Accept[0].test('b'));
    EXPECT_TRUE(d.Accept[3].test(0xC9));
    EXPECT_TRUE(d.Accept[3].test(0xE9));
    EXPECT_EQ(d.Shift['a'], 4);
    EXPECT_EQ(d.Shift['A'], 4);
    EXPECT_EQ(d.Shift['c'], 2);
    EXPECT_EQ(d.Shift[0xE9], 1);
}

// A text phrase in each form a file may hold it, its accented letters
// folded with their other case only when case does not count; the
// multiplication sign and the sharp s have no other case.
TEST(SearchPattern, TextFormsOfAnAccentedPhrase) {
    struct Case {
        std::string phrase;
        bool caseSensitive;
        std::vector<std::string> forms;  // UTF-8, 1252, OEM, alike ones once
    };
    const Case cases[] = {
        {"cora\xC3\xA7\xC3\xA3o", true, {"cora\xC3\xA7\xC3\xA3o", "cora\xE7\xE3o", "cora\x87\xC6o"}},
        {"Ol\xC3\xA1", false, {"Ol\xC3\xA1", "Ol\xE1", "Ol\xA0"}},
        {"plain", false, {"plain"}},
        // The euro sign is in Windows-1252 but not in code page 850.
        {"\xE2\x82\xAC 5", true, {"\xE2\x82\xAC 5", "\x80 5"}},
        // Not UTF-8: read as Windows-1252.
        {"caf\xE9", true, {"caf\xC3\xA9", "caf\xE9", "caf\x82"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phrase);
        const auto forms = TextForms(c.phrase, c.caseSensitive, 850);
        std::vector<std::string> bytes;
        for (const auto& f : forms) bytes.push_back(f.Bytes);
        EXPECT_EQ(bytes, c.forms);
    }
    struct Fold {
        std::string phrase, text;
        bool caseSensitive, found;
    };
    const Fold folds[] = {
        {"CORA\xC3\x87\xC3\x83O", "um cora\xC3\xA7\xC3\xA3o", false, true},  // UTF-8
        {"CORA\xC3\x87\xC3\x83O", "um cora\xE7\xE3o", false, true},            // 1252
        {"CORA\xC3\x87\xC3\x83O", "um cora\x87\xC6o", false, true},            // 850
        {"CORA\xC3\x87\xC3\x83O", "um cora\xC3\xA7\xC3\xA3o", true, false},
        {"\xC3\x97", "\xC3\xB7", false, false},  // multiplication and division signs
        {"stra\xC3\x9F" "e", "STRA\xC3\x9F" "E", false, true},
        {"\xC5\xA0koda", "\xC5\xA1KODA", false, true},  // S caron, Latin Extended-A
        {"\xC5\xA0koda", "\x9AKODA", false, true},         // the same in 1252
        {"\xD0\x9C\xD0\xB8\xD1\x80", "\xD0\xBC\xD0\x98\xD0\xA0", false, true},  // Cyrillic
    };
    for (const Fold& f : folds) {
        SCOPED_TRACE(f.phrase + " in " + f.text);
        TSingleFindSearchObj one;
        one.Init(f.phrase, true, f.caseSensitive);
        const auto* b = reinterpret_cast<const uint8_t*>(f.text.data());
        EXPECT_EQ(one.FindInBuffer(b, f.text.size()) >= 0, f.found);
    }
}

// Numbers name bytes: matched exactly, whatever the case setting says.
TEST(SearchPattern, BytePatternsStayExact) {
    TTurboSearchObj s;
    s.Init("Ab\xE7", false, false);
    EXPECT_EQ(AllHits(s, "ab\xE7 AB\xC7 Ab\xE7 Ab\xC3\xA7"), std::vector<Int64>{8});
}

// Hits of several forms come in ascending order, one per offset.
TEST(SearchPattern, HitsOfEveryFormInOrder) {
    TTurboSearchObj s;
    s.Init("\xC3\xA9t\xC3\xA9", true, false);  // "été"
    const std::string text = "\x82t\x82 - \xC3\x89T\xC3\x89 - \xE9t\xE9";
    EXPECT_EQ(AllHits(s, text), (std::vector<Int64>{0, 6, 14}));
    TSingleFindSearchObj one;
    one.Init("\xC3\xA9t\xC3\xA9", true, false);
    EXPECT_EQ(one.FindInBuffer(reinterpret_cast<const uint8_t*>(text.data()) + 1, text.size() - 1), 5);
}

TEST(SearchPattern, CaseFolding) {
    struct Case {
        std::string pattern, text;
        bool caseSensitive;
        std::vector<Int64> hits;
    };
    const Case cases[] = {
        {"Abc", "xx aBC yy abc", false, {3, 10}},
        {"Abc", "xx aBC yy abc", true, {}},
        {"Abc", "Abc", true, {0}},
        {"aa", "aAaA", false, {0, 1, 2}},  // overlapping hits
        {"a", "bab", false, {1}},
        {"xyz", "xy", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " in " + c.text);
        TTurboSearchObj s;
        s.Init(c.pattern, true, c.caseSensitive);
        EXPECT_EQ(AllHits(s, c.text), c.hits);
        TSingleFindSearchObj one;
        one.Init(c.pattern, true, c.caseSensitive);
        const auto* b = reinterpret_cast<const uint8_t*>(c.text.data());
        EXPECT_EQ(one.FindInBuffer(b, c.text.size()), c.hits.empty() ? -1 : c.hits.front());
    }
}

TEST(SearchPattern, SixtyByteCut) {
    std::string pattern;
    for (int i = 0; i < 70; ++i) pattern.push_back(char('a' + i % 26));
    TSPatternData d;
    CompilePattern(d, ExactForm(pattern), true);
    EXPECT_EQ(d.Length, 60);
    EXPECT_EQ(d.Typed, pattern.substr(0, 60));
    // The first 60 bytes followed by something else still match.
    TTurboSearchObj s;
    s.Init(pattern, true, true);
    const std::string text = "--" + pattern.substr(0, 60) + "!!!";
    EXPECT_EQ(AllHits(s, text), std::vector<Int64>{2});
}

TEST(SearchPattern, MatchAtBothEndsOfTheBuffer) {
    TTurboSearchObj s;
    s.Init("end", true, false);
    EXPECT_EQ(AllHits(s, "endxxxxend"), (std::vector<Int64>{0, 7}));
    EXPECT_EQ(AllHits(s, "end"), std::vector<Int64>{0});
    EXPECT_EQ(AllHits(s, ""), std::vector<Int64>{});
}

// Random buffers and patterns over a small alphabet (so hits are frequent),
// every hit compared with python3's bytes.find, case folding on and off. The
// alphabet keeps to ASCII, whose one form and case python folds as we do.
TEST(SearchPattern, DifferentialAgainstPython) {
    REQUIRE_PEER("python3");
    TempDir dir;
    std::mt19937 rng(1234);
    const std::string alphabet("aAbBc\x00~\x7f", 8);
    struct Case {
        std::string buffer, pattern;
        bool caseSensitive;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 300; ++i) {
        Case c;
        const size_t n = 1 + rng() % 60;
        const size_t len = rng() % 4000;
        for (size_t k = 0; k < len; ++k) c.buffer.push_back(alphabet[rng() % (n > 6 ? 2 : alphabet.size())]);
        for (size_t k = 0; k < n; ++k) c.pattern.push_back(alphabet[rng() % (n > 6 ? 2 : alphabet.size())]);
        // Plant the pattern at both ends now and then.
        if (i % 3 == 0 && len >= n) c.buffer.replace(0, n, c.pattern);
        if (i % 4 == 0 && len >= n) c.buffer.replace(len - n, n, c.pattern);
        c.caseSensitive = i % 2 == 0;
        cases.push_back(c);
    }
    std::ostringstream script;
    script << "import sys\n"
              "d=sys.argv[1]\n"
              "for i in range(" << cases.size() << "):\n"
              "    b=open(f'{d}/b{i}','rb').read(); p=open(f'{d}/p{i}','rb').read()\n"
              "    if i%2: b=b.lower(); p=p.lower()\n"
              "    r=[]; k=b.find(p)\n"
              "    while k>=0: r.append(k); k=b.find(p,k+1)\n"
              "    print(' '.join(map(str,r)))\n";
    for (size_t i = 0; i < cases.size(); ++i) {
        testsupport::WriteFile(dir / ("b" + std::to_string(i)), cases[i].buffer);
        testsupport::WriteFile(dir / ("p" + std::to_string(i)), cases[i].pattern);
    }
    testsupport::WriteFile(dir / "find.py", script.str());
    const auto r = testsupport::Run({"python3", (dir / "find.py").string(), dir.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(r.output);
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::ostringstream ours;
        TTurboSearchObj s;
        s.Init(cases[i].pattern, true, cases[i].caseSensitive);
        const auto hits = AllHits(s, cases[i].buffer);
        for (size_t k = 0; k < hits.size(); ++k) ours << (k ? " " : "") << hits[k];
        EXPECT_EQ(ours.str(), line) << "case " << i;
    }
}

}  // namespace
