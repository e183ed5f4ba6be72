// A mask that starts with a separator is anchored at the archive's root: it
// is matched against the whole stored name even when the reader recurses
// into folders, so one entry can be named without its namesakes in other
// folders coming along.
#include <gtest/gtest.h>

#include <initializer_list>

#include "archiver/engine/scan/name_selection.h"
#include "tests/archiver/engine/reader/test_format_reader.h"

namespace {

using namespace vornix;
using testreader::TTestFormatReader;

rtl::TStrings List(std::initializer_list<const char*> items) {
    rtl::TStrings l;
    for (const char* s : items) l.Add(s);
    return l;
}

TEST(AnchoredSelection, ALeadingSeparatorMatchesTheWholeName) {
    struct Case {
        const char* name;
        const char* mask;
        bool recurse;
        bool selected;
    };
    const Case cases[] = {
        // Unanchored, a name without folder is found in every folder...
        {"docs/a.txt", "a.txt", true, true},
        // ...anchored, only at the root.
        {"a.txt", "/a.txt", true, true},
        {"docs/a.txt", "/a.txt", true, false},
        {"docs\\a.txt", "\\a.txt", true, false},
        {"a.txt", "\\a.txt", true, true},
        {"A.TXT", "/a.txt", true, false},  // a plain name is one name, case included
        {"A.TXT", "/a.*", true, true},    // masks ignore case
        {"docs/a.txt", "/docs/a.txt", true, true},
        {"docs\\a.txt", "/docs/a.txt", true, true},
        {"x/docs/a.txt", "/docs/a.txt", true, false},
        {"docs/deep/b.txt", "/docs/*", true, true},
        {"other/docs/b.txt", "/docs/*", true, false},
        {"a.txt", "/*.txt", true, true},
        {"docs/a.txt", "/*.txt", true, true},  // "*" spans folders in a whole name
        // Without recursion the anchored mask is read as the mask without it.
        {"a.txt", "/a.txt", false, true},
        {"docs/a.txt", "/a.txt", false, false},
        {"docs/a.txt", "/docs/*.txt", false, true},
        {"docs/deep/a.txt", "/docs/*.txt", false, false},
        // A stored name that itself starts with a separator is still named
        // by exactly that text.
        {"/etc/a.txt", "/etc/a.txt", true, true},
        // The window anchors such a name by one more separator.
        {"/etc/a.txt", "//etc/a.txt", true, true},
        {"/etc/a.txt", "//etc/a.txt", false, true},
        {"/a.txt", "//a.txt", true, true},
        {"/docs/a.txt", "//a.txt", true, false},
        // Separators alone name nothing.
        {"a.txt", "/", true, false},
        {"a.txt", "//", false, false},
    };
    for (const Case& c : cases) {
        TTestFormatReader r;
        const bool got = r.IsEntrySelected(c.name, List({c.mask}), c.recurse, {});
        EXPECT_EQ(got, c.selected) << c.name << " by " << c.mask << " recurse=" << c.recurse;
    }
}

TEST(AnchoredSelection, ExclusionsStillApplyAndTheMaskIsKept) {
    TTestFormatReader r;
    rtl::TStrings spec = List({"/a"});
    EXPECT_TRUE(r.IsEntrySelected("a", spec, true, {}));
    EXPECT_FALSE(r.IsEntrySelected("a", spec, true, List({"a"})));
    EXPECT_FALSE(r.IsEntrySelected("sub/a", spec, true, {}));
    EXPECT_EQ(spec[0], "/a");
}

}  // namespace
