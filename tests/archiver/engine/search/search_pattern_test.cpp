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

TEST(SearchPattern, ShiftAndFoldTables) {
    TSPatternData d;
    CompilePattern(d, "abcab", false, true, 850);
    EXPECT_EQ(d.Length, 5);
    EXPECT_EQ(d.Half, 2);
    EXPECT_EQ(d.Shift['a'], 2);  // last 'a' at 3
    EXPECT_EQ(d.Shift['b'], 1);  // last 'b' at 4
    EXPECT_EQ(d.Shift['c'], 3);
    EXPECT_EQ(d.Shift['z'], 5);
    EXPECT_EQ(d.Shift['A'], 5);  // case counts
    EXPECT_EQ(d.Fold['A'], 'A');

    CompilePattern(d, "AbC", false, false, 850);
    EXPECT_EQ(d.Fold['A'], 'a');
    EXPECT_EQ(d.Fold['z'], 'z');
    EXPECT_EQ(d.Fold[0xC9], 0xE9);  // E acute
    EXPECT_EQ(d.Fold[0xD7], 0xD7);  // the multiplication sign has no case
    EXPECT_EQ(d.Fold[0x8A], 0x9A);
    EXPECT_EQ(d.Shift['a'], 3);
    EXPECT_EQ(d.Shift['c'], 1);
    EXPECT_EQ(d.Shift[uint8_t('A')], 3);  // looked up through Fold only: the default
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
        s.Init(c.pattern, false, c.caseSensitive);
        EXPECT_EQ(AllHits(s, c.text), c.hits);
        TSingleFindSearchObj one;
        one.Init(c.pattern, false, c.caseSensitive);
        const auto* b = reinterpret_cast<const uint8_t*>(c.text.data());
        EXPECT_EQ(one.FindInBuffer(b, c.text.size()), c.hits.empty() ? -1 : c.hits.front());
    }
}

TEST(SearchPattern, SixtyByteCut) {
    std::string pattern;
    for (int i = 0; i < 70; ++i) pattern.push_back(char('a' + i % 26));
    TSPatternData d;
    CompilePattern(d, pattern, false, true, 850);
    EXPECT_EQ(d.Length, 60);
    EXPECT_EQ(d.Typed, pattern.substr(0, 60));
    // The first 60 bytes followed by something else still match.
    TTurboSearchObj s;
    s.Init(pattern, false, true);
    const std::string text = "--" + pattern.substr(0, 60) + "!!!";
    EXPECT_EQ(AllHits(s, text), std::vector<Int64>{2});
}

TEST(SearchPattern, OemFlagConvertsTheText) {
    TSPatternData d;
    CompilePattern(d, "\xC3\xA9t\xC3\xA9", true, true, 850);  // "été"
    ASSERT_EQ(d.Length, 3);
    EXPECT_EQ(d.Pattern[0], 0x82);  // e acute in code page 850
    EXPECT_EQ(d.Pattern[1], 't');
    CompilePattern(d, "\xC3\xA9t\xC3\xA9", false, true, 850);
    EXPECT_EQ(d.Length, 5);
}

TEST(SearchPattern, MatchAtBothEndsOfTheBuffer) {
    TTurboSearchObj s;
    s.Init("end", false, false);
    EXPECT_EQ(AllHits(s, "endxxxxend"), (std::vector<Int64>{0, 7}));
    EXPECT_EQ(AllHits(s, "end"), std::vector<Int64>{0});
    EXPECT_EQ(AllHits(s, ""), std::vector<Int64>{});
}

// Random buffers and patterns over a small alphabet (so hits are frequent),
// every hit compared with python3's bytes.find, case folding on and off. The
// alphabet keeps to bytes whose case python folds as we do.
TEST(SearchPattern, DifferentialAgainstPython) {
    REQUIRE_PEER("python3");
    TempDir dir;
    std::mt19937 rng(1234);
    const std::string alphabet("aAbBc\x00\xff\x80", 8);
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
        s.Init(cases[i].pattern, false, cases[i].caseSensitive);
        const auto hits = AllHits(s, cases[i].buffer);
        for (size_t k = 0; k < hits.size(); ++k) ours << (k ? " " : "") << hits[k];
        EXPECT_EQ(ours.str(), line) << "case " << i;
    }
}

}  // namespace
