/*
 * Checks wildcard matching of file names, the question whether one mask covers another, and the
 * merging of a new mask into a list. Most cases sit in tables of input and expected result, and a
 * loop feeds each row to the code under test. The matching table goes through both the MatchesMask
 * function and a compiled TInternalMask, so the two have to agree. Covering and merging belong
 * together: a merge drops a new mask that an existing one covers, and replaces those that the new
 * one covers.
 */
#include "archiver/engine/scan/file_masks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vornix;

namespace {

struct MatchCase {
    const char* mask;
    const char* name;
    bool matches;
};

const MatchCase kMatchCases[] = {
    // A "?" right after a "*" is dropped.
    {"*?.txt", ".txt", true},
    {"*?.txt", "a.txt", true},
    {"*??x", "x", false},  // only the first "?" goes
    {"*??x", "ax", true},
    {"a?", "a", false},
    {"a?", "ab", true},
    {"a?", "abc", false},
    // A trailing "." matches names without any "."
    {"*.", "README", true},
    {"*.", "a.txt", false},
    {"*.", "a.", true},
    {"read?e.", "readme", true},
    {"*.*", "README", false},
    {"*.*", "a.b", true},
    // Case and stars.
    {"*.TXT", "notes.txt", true},
    {"NoTeS.*", "notes.TXT", true},
    {"*", "anything at all", true},
    {"", "a", false},
    {"a*b*c", "aXbYc", true},
    {"a*b*c", "aXbY", false},
    {"a*b", "abab", true},
    {"a*ab", "aab", true},
    {"*ab*cd", "abxabcd", true},
    {"*ab*cd", "abxabdc", false},
    {"**a", "ba", true},
    {"*a*", "bbb", false},
    {"[a].txt", "[a].txt", true},
    {"a.txt", "a.txt.bak", false},
    // Characters, not bytes; letters beyond ASCII fold too.
    {"?", "\xC3\xA9", true},                 // é
    {"??", "\xC3\xA9", false},
    {"\xC3\x89T\xC3\x89.*", "\xC3\xA9t\xC3\xA9.doc", true},  // ÉTÉ.* / été.doc
    {"\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2.*", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.TXT",
     true},  // ПРИВЕТ.* / привет.TXT
    // A mask without wildcards names one name exactly, case included.
    {"\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2.txt", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt",
     false},
    {"A.txt", "a.txt", false},
    {"a.txt", "a.txt", true},
    {"README.", "README", true},
    {"readme.", "README", false},
    {"\xC5\x81*", "\xC5\x82\xC3\xB3" "d\xC5\xBA", true},  // Ł* / łódź
    // Bytes that are not UTF-8 are characters of their own.
    {"?", "\xFF", true},
    {"\xFF", "\xFE", false},
    {"a?c", "a\xFF" "c", true},
};

}  // namespace

TEST(InternalMask, MatchTable) {
    for (const auto& c : kMatchCases) {
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << "mask '" << c.mask << "' name '" << c.name << "'";
        // MatchesMask takes the name first and the mask second, while TInternalMask is built from
        // the mask and then asked about names.
        EXPECT_EQ(TInternalMask(c.mask).Matches(c.name), c.matches) << c.mask;
    }
}

TEST(InternalMask, CompiledItems) {
    using K = TInternalMask::TItemKind;
    // Five characters become three items. The first "?" falls to the star before it, so item 0 is
    // a star plus the letter, item 1 is the second "?", and the last star has no character after
    // it to attach to.
    const TInternalMask m("*?a?*");
    const auto& items = m.Items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[0].Star);
    EXPECT_EQ(items[0].Kind, K::ikLiteral);
    // Letters are stored in upper case as whole code points, which is how a mask with wildcards
    // ignores case.
    EXPECT_EQ(items[0].Char, U'A');
    EXPECT_FALSE(items[1].Star);
    EXPECT_EQ(items[1].Kind, K::ikAnyChar);
    EXPECT_TRUE(items[2].Star);  // the end item takes the pending star
    EXPECT_EQ(items[2].Kind, K::ikEnd);
    EXPECT_FALSE(m.EndsWithDot());
    EXPECT_TRUE(TInternalMask("x.").EndsWithDot());
}

TEST(InternalMask, ManyStarsStayCheap) {
    // Each of these would take astronomically long with naive backtracking.
    const std::string stars(5000, '*');
    const std::string bs(20000, 'b');
    EXPECT_FALSE(MatchesMask(bs, stars + "a"));
    EXPECT_TRUE(MatchesMask(bs + "a", stars + "a"));
    std::string alternating;
    for (int i = 0; i < 400; ++i) alternating += "*a";
    // The name is 19999 letters "a" and a final "c". The 400 "*a" pairs can be placed in a huge
    // number of ways, yet no "b" follows, so a matcher that retries each placement would not
    // finish.
    EXPECT_FALSE(MatchesMask(std::string(20000, 'a').replace(19999, 1, "c"), alternating + "*b"));
    EXPECT_TRUE(MatchesMask(std::string(20000, 'a') + "b", alternating + "*b"));
}

TEST(MultiMask, SeveralMasks) {
    TMultiMasks masks{TMultiMask("*.txt"), TMultiMask("readme"), TMultiMask("*.")};
    EXPECT_TRUE(MatchesAnyMask(masks, "a.TXT"));
    EXPECT_TRUE(MatchesAnyMask(masks, "README"));
    EXPECT_TRUE(MatchesAnyMask(masks, "Makefile"));
    EXPECT_FALSE(MatchesAnyMask(masks, "a.doc"));
    EXPECT_FALSE(MatchesAnyMask({}, "a.doc"));
    // The same element refused "a.doc" before, so SetMask has to renew what matching uses and not
    // only the text that Mask returns.
    masks[1].SetMask("*.doc");
    EXPECT_EQ(masks[1].Mask(), "*.doc");
    EXPECT_TRUE(MatchesAnyMask(masks, "a.doc"));
}

TEST(MaskCovers, Table) {
    struct Case {
        const char* wide;
        const char* narrow;
        bool covers;
    };
    // "a?" does not cover "a*" because "a*" also takes "a" and "abc". In the other direction, each
    // two-character name that "a?" takes fits "a*".
    const Case cases[] = {
        {"*.txt", "a.txt", true},   {"a.txt", "*.txt", false}, {"*", "*.txt", true},
        {"*.txt", "A.TXT", true},   {"*.txt", "a*.txt", true}, {"a*", "a?", true},
        {"a?", "a*", false},        {"a?c", "a?c", true},      {"*", "abc.", true},
        {"*.", "abc.", true},       {"abc", "abc.", false},    {"*.", "*.", true},
        {"*", "*", true},           {"a*.txt", "*.txt", false},
        // Wildcards of the narrow mask are not read as plain characters.
        {"?", "*", false},          {"??", "*x", false},       {"*x", "??", false},
        {"???", "a*", false},       {"*.txt", "*?txt", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskCovers(c.wide, c.narrow), c.covers) << "'" << c.wide << "' covers '" << c.narrow << "'";
}

TEST(MergeMask, Table) {
    struct Case {
        std::vector<String> before;
        const char* mask;
        std::vector<String> after;
    };
    // Order counts in the result. In the fourth row "*.txt" takes the place of "a.txt", the first
    // mask it covers, "b.doc" stays, and the later "c.txt" is removed.
    const Case cases[] = {
        {{"*.txt"}, "*.doc", {"*.txt", "*.doc"}},
        {{"*.txt", "*.doc"}, "one.txt", {"*.txt", "*.doc"}},  // covered: dropped
        {{"one.txt"}, "*.txt", {"*.txt"}},                    // covers: replaces
        {{"a.txt", "b.doc", "c.txt"}, "*.txt", {"*.txt", "b.doc"}},
        {{"?"}, "*", {"*"}},
        {{"*"}, "x", {"*"}},
        {{"A.TXT"}, "a.txt", {"A.TXT", "a.txt"}},  // two names, both kept
        {{"*.TXT"}, "a.txt", {"*.TXT"}},
        {{"a?"}, "a*", {"a*"}},
        {{"a*"}, "a?", {"a*"}},
    };
    for (const auto& c : cases) {
        std::vector<String> masks = c.before;
        MergeMask(masks, c.mask);
        EXPECT_EQ(masks, c.after) << c.mask;
    }
}
