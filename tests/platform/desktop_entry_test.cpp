/*
 * Checks desktop entry files from text to arguments and back: parsing into groups and keys,
 * writing them out, and turning an Exec value into an argument list. Two layers of escaping meet
 * in Exec, the quoting of arguments and the string escaping of the file, so the round trip passes
 * through both in order. Malformed text and bad field codes have to fail as a whole, with a false
 * result.
 */
#include "platform/desktop_entry.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(DesktopEntry, ParsesGroupsKeysAndEscapes) {
    DesktopEntry e;
    // The blanks round "Name = Vornix " are there to be trimmed. In Comment the newline and the
    // backslash are written as escapes, while the tab is a real one that passes through unchanged.
    ASSERT_TRUE(e.Parse("# comment\n[Desktop Entry]\nType=Application\nName = Vornix \nName[pt_BR]=Vórnix\n"
                        "Comment=two\\nlines\\tand\\\\back\nIcon=\\sspace\n\n[Desktop Action New]\nExec=x\n"));
    EXPECT_EQ(e.Get(kDesktopEntryGroup, "Name"), "Vornix");
    EXPECT_EQ(e.Get(kDesktopEntryGroup, "Name[pt_BR]"), "Vórnix");
    EXPECT_EQ(e.Get(kDesktopEntryGroup, "Comment"), "two\nlines\tand\\back");
    // The \s escape is what saves a leading blank; a plain one would be trimmed away like those
    // round Name.
    EXPECT_EQ(e.Get(kDesktopEntryGroup, "Icon"), " space");
    EXPECT_EQ(e.Get("Desktop Action New", "Exec"), "x");
    EXPECT_FALSE(e.Has(kDesktopEntryGroup, "Exec"));
    // Blanks at the ends survive a write and a read.
    e.Set(kDesktopEntryGroup, "Comment", " both ends ");
    EXPECT_NE(e.Format().find("Comment=\\sboth ends\\s\n"), std::string::npos) << e.Format();
    // What it writes reads back the same.
    DesktopEntry again;
    ASSERT_TRUE(again.Parse(e.Format()));
    // Comparing the two texts also covers the order of groups and keys, which single lookups would
    // miss.
    EXPECT_EQ(again.Format(), e.Format());
    EXPECT_EQ(again.Get(kDesktopEntryGroup, "Comment"), " both ends ");
}

TEST(DesktopEntry, RefusesMalformedFiles) {
    // In turn: a key before any group, a line without "=", an unclosed group header, a repeated
    // group, a repeated key, an empty key, a key with a blank in it, and an unclosed locale
    // bracket.
    for (const char* text : {"Name=x\n", "[Desktop Entry]\nno equals\n", "[Desktop Entry\n", "[A]\n[A]\n",
                             "[A]\nk=1\nk=2\n", "[A]\n=v\n", "[A]\nbad key=v\n", "[A]\nName[=x\n"}) {
        DesktopEntry e;
        EXPECT_FALSE(e.Parse(text)) << text;
    }
}

TEST(DesktopEntry, ExecQuotingRoundTrips) {
    // Each item tests one hazard: blanks, quotes, characters special to a shell, the percent sign
    // of field codes, and the semicolon. The empty string must come back as an argument of its own
    // instead of vanishing.
    std::vector<std::string> argv = {"/opt/my app/vornix",
                                     "plain",
                                     "two words",
                                     R"(a "quoted" one)",
                                     "$HOME",
                                     "back\\slash",
                                     "100%",
                                     "`id`",
                                     "",
                                     "semi;colon"};
    std::string exec = BuildExec(argv);
    EXPECT_EQ(QuoteExecArgument("plain"), "plain");
    EXPECT_EQ(QuoteExecArgument("two words"), "\"two words\"");
    // A percent sign is doubled, since a single one would start a field code; it needs no quotes
    // for that.
    EXPECT_EQ(QuoteExecArgument("100%"), "100%%");
    EXPECT_EQ(QuoteExecArgument("$x"), "\"\\$x\"");
    // Through the file's string escaping and back.
    DesktopEntry e;
    e.Set(kDesktopEntryGroup, "Exec", exec);
    DesktopEntry read;
    ASSERT_TRUE(read.Parse(e.Format()));
    std::vector<std::string> out;
    ASSERT_TRUE(ExpandExec(read.Get(kDesktopEntryGroup, "Exec"), {}, out));
    EXPECT_EQ(out, argv);
}

TEST(DesktopEntry, FieldCodesExpandIntoArguments) {
    ExecContext c;
    // Two files tell %F, which gives one argument per file, from %f, which takes the first. The
    // blank in the first path shows that expanded text is not split again.
    c.files = {"/a b/1.zip", "/c/2.zip"};
    c.urls = {"file:///x"};
    c.icon = "vornix";
    c.name = "Vornix";
    c.location = "/usr/share/applications/vornix.desktop";
    struct Case {
        const char* exec;
        std::vector<std::string> argv;
    } cases[] = {
        {"vornix %F", {"vornix", "/a b/1.zip", "/c/2.zip"}},
        {"vornix %f", {"vornix", "/a b/1.zip"}},
        {"vornix %U", {"vornix", "file:///x"}},
        {"vornix %i --x", {"vornix", "--icon", "vornix", "--x"}},
        {"vornix --name=%c %k", {"vornix", "--name=Vornix", "/usr/share/applications/vornix.desktop"}},
        {"vornix 100%% %d %n", {"vornix", "100%"}},
        {"vornix --file=%f", {"vornix", "--file=/a b/1.zip"}},
    };
    // A code inside a word is replaced in place, as in --name=%c, while %i grows into two
    // arguments. The codes %d and %n leave nothing behind, not even an empty argument.
    for (const auto& k : cases) {
        std::vector<std::string> argv;
        ASSERT_TRUE(ExpandExec(k.exec, c, argv)) << k.exec;
        EXPECT_EQ(argv, k.argv) << k.exec;
    }
    std::vector<std::string> argv;
    // Three refusals: an unknown code, a quote left open, and a percent sign with nothing after
    // it.
    EXPECT_FALSE(ExpandExec("vornix %z", c, argv));
    EXPECT_FALSE(ExpandExec("vornix \"open", c, argv));
    EXPECT_FALSE(ExpandExec("vornix %", c, argv));
    // With no files the argument disappears, so the program is started with its name alone.
    ASSERT_TRUE(ExpandExec("vornix %F", {}, argv));
    EXPECT_EQ(argv, std::vector<std::string>{"vornix"});
}

}  // namespace
}  // namespace platform
