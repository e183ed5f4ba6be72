/*
 * Exercises the rtl helpers through their public calls and compares exact results: string lists,
 * an enum bit set, component ownership, registered texts, number and path functions, and code page
 * conversion. The cases build their own objects and share no list or component. Within a case the
 * steps often build on each other, so a changed line shifts the counts and indexes expected below
 * it.
 */
#include "rtl/strings.h"

#include <gtest/gtest.h>

#include "rtl/component.h"
#include "rtl/exceptions.h"
#include "rtl/set.h"
#include "rtl/sysutils.h"
#include "rtl/texts.h"

using namespace rtl;

TEST(StringList, IndexOfIgnoresCaseUnlessAsked) {
    TStringList l;
    l.Add("Alpha");
    l.Add("beta");
    EXPECT_EQ(l.IndexOf("ALPHA"), 0);
    EXPECT_EQ(l.IndexOf("BETA"), 1);
    EXPECT_EQ(l.IndexOf("gamma"), -1);
    // Changes how items already stored are compared; nothing is added again.
    l.SetCaseSensitive(true);
    EXPECT_EQ(l.IndexOf("ALPHA"), -1);
}

TEST(StringList, SortedInsertAndDuplicates) {
    TStringList l;
    l.SetSorted(true);
    // With the default Duplicates setting the later "apple" is dropped without an error and the
    // first spelling stays.
    for (const char* s : {"pear", "Apple", "fig", "apple"}) l.Add(s);
    EXPECT_EQ(l.ToVector(), (std::vector<std::string>{"Apple", "fig", "pear"}));
    l.Duplicates = TDuplicates::dupError;
    EXPECT_THROW(l.Add("PEAR"), EStringListError);
    // FIG now sits beside fig, giving four items; Find then reports 1, the first of the two equal
    // entries after Apple.
    l.Duplicates = TDuplicates::dupAccept;
    l.Add("FIG");
    EXPECT_EQ(l.Count(), 4);
    int idx;
    EXPECT_TRUE(l.Find("fig", idx));
    EXPECT_EQ(idx, 1);
    // A caller's position could break the sort order, so a sorted list refuses Insert.
    EXPECT_THROW(l.Insert(0, "x"), EStringListError);
}

TEST(StringList, TextCommaTextAndValues) {
    TStringList l;
    // CR LF counts as one break, so this is four lines; Text ends every line with LF, including
    // the last.
    l.SetText("one\r\ntwo\nthree\rfour");
    EXPECT_EQ(l.Count(), 4);
    EXPECT_EQ(l.Text(), "one\ntwo\nthree\nfour\n");

    // The output may differ from the input: a space also separates items, and an empty item is
    // written as a quoted pair.
    struct Case { const char* in; std::vector<std::string> items; const char* out; } cases[] = {
        {"a,b,c", {"a", "b", "c"}, "a,b,c"},
        {"\"hello world\",x", {"hello world", "x"}, "\"hello world\",x"},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {"a b", {"a", "b"}, "a,b"},
        {"a,,b", {"a", "", "b"}, "a,\"\",b"},
    };
    for (auto& c : cases) {
        l.SetCommaText(c.in);
        EXPECT_EQ(l.ToVector(), c.items) << c.in;
        EXPECT_EQ(l.CommaText(), c.out) << c.in;
    }

    l.Clear();
    l.Add("Name=Value");
    l.Add("Other=1=2");
    EXPECT_EQ(l.Values("name"), "Value");
    EXPECT_EQ(l.Values("other"), "1=2");
    // The whole line is rewritten with the name as given here, so Name=Value becomes NAME=new.
    l.SetValue("NAME", "new");
    EXPECT_EQ(l[0], "NAME=new");
    l.SetValue("Other", "");
    EXPECT_EQ(l.Count(), 1);
}

namespace {
enum class Fruit { Apple, Pear, Fig, Plum = 15 };
}

TEST(Set, ExactBitValues) {
    using Fruits = TSet<Fruit, uint16_t>;
    Fruits s{Fruit::Apple, Fruit::Plum};
    EXPECT_EQ(s.Bits(), 0x8001);
    EXPECT_TRUE(s.Contains(Fruit::Plum));
    // 0x8001 loses bit 0 and gains bit 2, which gives 0x8004.
    s.Exclude(Fruit::Apple);
    s.Include(Fruit::Fig);
    EXPECT_EQ(s.Bits(), 0x8004);
    EXPECT_TRUE((Fruits{Fruit::Fig}) <= s);
    EXPECT_FALSE((Fruits{Fruit::Pear}) <= s);
    EXPECT_EQ((s - Fruits{Fruit::Plum}).Bits(), 0x0004);
}

TEST(Component, OwnerFreesOwnedAndUnlinksFreedChild) {
    // Static because a local class cannot use the automatic variables of its enclosing function.
    static int destroyed = 0;
    struct Probe : TComponent {
        using TComponent::TComponent;
        ~Probe() override { ++destroyed; }
    };
    destroyed = 0;
    auto* root = new TComponent(nullptr);
    auto* a = new Probe(root);
    a->Name = "First";
    new Probe(root);
    new Probe(a);
    // Counts direct children; the third Probe belongs to a.
    EXPECT_EQ(root->ComponentCount(), 2);
    EXPECT_EQ(root->FindComponent("first"), a);
    delete a;  // frees its own child too and leaves the owner's list
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(root->ComponentCount(), 1);
    delete root;
    EXPECT_EQ(destroyed, 3);
}

TEST(Texts, RegisteredTableAndUnknownId) {
    // The second entry holds backslash escapes as two characters each; LoadStr returns them as a
    // tab, a line feed and one backslash.
    static const TextEntry entries[] = {{900001, "plain"}, {900002, "tab\\there\\nnext \\\\ done"}};
    static TextTableRegistration reg("test", entries, 2);
    EXPECT_EQ(LoadStr(900001), "plain");
    EXPECT_EQ(LoadStr(900002), "tab\there\nnext \\ done");
    EXPECT_EQ(LoadStr(900003), "");
}

TEST(SysUtils, NumbersPathsAndText) {
    EXPECT_EQ(StrToIntDef(" 42 ", 0), 42);
    EXPECT_EQ(StrToIntDef("$FF", 0), 255);
    EXPECT_EQ(StrToIntDef("0x10", 0), 16);
    EXPECT_EQ(StrToIntDef("-7", 0), -7);
    EXPECT_EQ(StrToIntDef("12a", -1), -1);
    EXPECT_EQ(StrToIntDef("99999999999999999999", -1), -1);
    EXPECT_THROW(StrToInt("x"), EConvertError);
    EXPECT_EQ(ExtractFileName("/a/b.txt"), "b.txt");
    EXPECT_EQ(ExtractFilePath("/a/b.txt"), "/a/");
    EXPECT_EQ(ExtractFileDir("/a/b.txt"), "/a");
    EXPECT_EQ(ExtractFileExt("/a.d/b"), "");
    EXPECT_EQ(ExtractFileExt("/a/b.tar.gz"), ".gz");
    EXPECT_EQ(ChangeFileExt("x/y.zip", ".exe"), "x/y.exe");
    EXPECT_TRUE(SameText("ReadMe.TXT", "readme.txt"));
    EXPECT_EQ(Trim("\t x \r\n"), "x");
    EXPECT_TRUE(IsValidUtf8("ação"));
    EXPECT_FALSE(IsValidUtf8("\xC3"));
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));  // overlong '/'
    EXPECT_EQ(TextToUtf8("a\xE7\xE3o \x80"), "ação €");
}

TEST(Strings, Utf8ToCp1252RoundTripsTheCodePage) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += char(b);
    EXPECT_EQ(rtl::Utf8ToCp1252(rtl::Cp1252ToUtf8(all)), all);
    // The literal is split because the d of "digo" is a hex digit and would join the escape.
    EXPECT_EQ(rtl::Utf8ToCp1252("Código €"), "C\xF3" "digo \x80");
    EXPECT_EQ(rtl::Utf8ToCp1252("a\xE2\x82\xBD" "b"), "a?b");  // the rouble sign is not in the code page
    EXPECT_EQ(rtl::Utf8ToCp1252("a\xFF" "b"), "a?b");          // not UTF-8
}
