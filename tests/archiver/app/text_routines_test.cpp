/*
 * Table-driven checks of the pure text helpers: padding, numbers and sizes, line splitting,
 * scrambling, paths of both separator styles, and escaping for display. Separators are passed in
 * where the output depends on them, so those results do not change with the machine's locale.
 */
#include "archiver/app/text_routines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archiver/app/language_texts.h"

namespace {

using namespace vornix;

// The decimal separator comes first and the thousands separator second, so Comma writes "1.234,5"
// and Point writes "1,234.5".
NumberSeparators Comma() { return {",", "."}; }
NumberSeparators Point() { return {".", ","}; }

// The text is trimmed before it is measured, so " 7 " becomes "007". If the trimmed text is longer
// than the width, the original comes back with its blanks, as " 1234 " does.
TEST(PadWithZeros, PadsTheTrimmedTextOrLeavesItAlone) {
    struct Case {
        const char* text;
        int width;
        const char* expected;
    } cases[] = {
        {" 7 ", 3, "007"}, {" 1234 ", 3, " 1234 "}, {"12", 2, "12"}, {"", 2, "00"}, {"5", 0, "5"}, {"abc", 5, "00abc"},
    };
    for (const auto& c : cases) EXPECT_EQ(PadWithZeros(c.text, c.width), c.expected) << c.text;
}

TEST(TextRoutines, RepeatAndDeleteAllOccurrences) {
    EXPECT_EQ(RepeatText("ab", 3), "ababab");
    EXPECT_EQ(RepeatText("ab", 0), "");
    // A negative count behaves like zero.
    EXPECT_EQ(RepeatText("ab", -2), "");
    // A removal that forms a new occurrence is removed too.
    EXPECT_EQ(DeleteAllOccurrences("ab", "aabbx"), "x");
    // An empty search text occurs everywhere, so it has to be turned away or the removal would
    // never end.
    EXPECT_EQ(DeleteAllOccurrences("", "text"), "text");
    EXPECT_EQ(DeleteAllOccurrences("--", "a--b----c"), "abc");
}

TEST(TextToFloatOrZero, DropsPointsAndReadsTheDecimalSeparator) {
    // The points are dropped first, giving "1234,5", and the comma is then read as the decimal
    // separator.
    EXPECT_DOUBLE_EQ(TextToFloatOrZero("1.234,5", Comma()), 1234.5);
    EXPECT_DOUBLE_EQ(TextToFloatOrZero(" 2,25 ", Comma()), 2.25);
    EXPECT_DOUBLE_EQ(TextToFloatOrZero("abc", Comma()), 0.0);
    EXPECT_DOUBLE_EQ(TextToFloatOrZero("", Comma()), 0.0);
    // Number parsers of the C library accept "inf"; here it counts as no number.
    EXPECT_DOUBLE_EQ(TextToFloatOrZero("inf", Comma()), 0.0);
    // With a point as the decimal separator the points go first, as stated.
    EXPECT_DOUBLE_EQ(TextToFloatOrZero("1.5", Point()), 15.0);
}

TEST(FormatByteSize, UnitsAndSeparators) {
    // The unit is chosen from the byte count before rounding: 1048575 is one byte short of a
    // megabyte, so it stays in Kb and rounds up to 1024. At most two decimals are shown and
    // trailing zeros go, so 1365 bytes, or 1.333 Kb, give "1.33". Above Gb there is no larger
    // unit, hence 1500 Gb.
    struct Case {
        int64_t size;
        const char* comma;
        const char* point;
    } cases[] = {
        {0, "0 bytes", "0 bytes"},
        {-5, "-5 bytes", "-5 bytes"},
        {1023, "1023 bytes", "1023 bytes"},
        {1024, "1 Kb", "1 Kb"},
        {1536, "1,5 Kb", "1.5 Kb"},
        {1048575, "1024 Kb", "1024 Kb"},
        {1048576, "1 Mb", "1 Mb"},
        {1048576 + 1048576 / 4, "1,25 Mb", "1.25 Mb"},
        {1073741824, "1 Gb", "1 Gb"},
        {5368709120LL, "5 Gb", "5 Gb"},
        {int64_t(1073741824) * 1500, "1500 Gb", "1500 Gb"},
        {1024 + 1024 / 3, "1,33 Kb", "1.33 Kb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatByteSize(c.size, Comma()), c.comma) << c.size;
        EXPECT_EQ(FormatByteSize(c.size, Point()), c.point) << c.size;
    }
}

TEST(FormatByteCount, GroupsThousands) {
    EXPECT_EQ(FormatByteCount(0, Comma()), "0");
    EXPECT_EQ(FormatByteCount(999, Comma()), "999");
    EXPECT_EQ(FormatByteCount(1000, Comma()), "1.000");
    EXPECT_EQ(FormatByteCount(1234567, Point()), "1,234,567");
    EXPECT_EQ(FormatByteCount(-1234567, Comma()), "-1.234.567");
    EXPECT_EQ(FormatByteCount(INT64_MAX, Comma()), "9.223.372.036.854.775.807");
    // The smallest value has no positive counterpart in 64 bits, so the digits cannot be had by
    // simply negating it.
    EXPECT_EQ(FormatByteCount(INT64_MIN, Comma()), "-9.223.372.036.854.775.808");
}

TEST(FormatVariantFloat, FormatsOrFallsBack) {
    // In the pattern the comma always means grouping and the point always means decimals; the
    // separators passed in decide only what is written.
    EXPECT_EQ(FormatFloatPattern("#,##0.00", 1234.5, Comma()), "1.234,50");
    EXPECT_EQ(FormatFloatPattern("0.0", 0.04, Point()), "0.0");
    EXPECT_EQ(FormatFloatPattern("000", 7, Point()), "007");
    EXPECT_EQ(FormatVariantFloat("0", std::string_view("abc"), "n/a"), "n/a");
    EXPECT_EQ(FormatVariantFloat("0", std::string_view(""), "n/a"), "n/a");
    // Dividing by zero yields infinity, which falls back just like text that is no number.
    EXPECT_EQ(FormatVariantFloat("0", 1.0 / 0.0, "n/a"), "n/a");
    EXPECT_EQ(FormatVariantFloat("0", std::string_view("42"), "n/a"), "42");
}

// Only three letters are compared, so "zipx" and "arjx" pass as zip and arj, while shorter
// extensions such as "z" and "ha" must match whole. Blanks around the path and case are ignored,
// and a dot in a folder name does not count.
TEST(IsArchiveExtension, FirstThreeLettersOfTheExtension) {
    struct Case {
        const char* path;
        bool expected;
    } cases[] = {
        {"C:\\a\\b.tar.gz", true}, {"x.lzh", true},   {"x.zipx", true},      {"x.tgz", false},
        {"noextension", false},    {" y.ZIP ", true}, {"/a.b/file", false},  {"x.z", true},
        {"x.", false},             {"x.ha", true},    {"dir.zip/file", false}, {"x.arjx", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsArchiveExtension(c.path), c.expected) << c.path;
}

TEST(StreamToLines, LineBreaks) {
    // A carriage return followed by a line feed is one break, but the reverse order is two. A
    // break at the very end adds no empty line, and an unfinished last line still counts. The last
    // case passes its length explicitly, because the text holds a zero byte that must survive.
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"x\ry", {"x", "y"}},
        {"abc", {"abc"}},
        {"", {}},
        {"a\n", {"a"}},
        {"\n\r", {"", ""}},
        {"a\n\rb", {"a", "", "b"}},
        {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
    };
    for (const auto& c : cases) {
        rtl::TStringList lines;
        // The old entry must vanish, since the stream replaces the contents of the list.
        lines.Add("old");
        StreamToLines(lines, c.bytes);
        ASSERT_EQ(lines.Count(), int(c.lines.size())) << c.bytes;
        for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(lines[int(i)], c.lines[i]);
    }
}

TEST(ScrambleText, ScrambledLinesRoundTrip) {
    // What the script files do: each value scrambled on a line of its own.
    std::vector<std::string> values = {"secret", "", "with blank", "ç"};
    std::string file;
    // One line per value works only if scrambled text never contains a line break itself. The
    // empty value still takes up a line, which keeps the later ones in step.
    for (const auto& v : values) file += ScrambleText(v, true) + "\r\n";
    rtl::TStringList lines;
    StreamToLines(lines, file);
    ASSERT_EQ(lines.Count(), int(values.size()));
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(ScrambleText(lines[int(i)], false), values[i]);
    // Text that is not in scrambled form gives an empty result.
    EXPECT_EQ(ScrambleText("12 x3 ", false), "");
}

// The result is always relative and written with forward slashes. A server path loses both server
// and share, and anything before a colon goes, even when it is longer than a drive letter, as in
// "odd:name".
TEST(PathWithoutDrive, DrivesServersAndSeparators) {
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"C:\\Data\\x.txt", "Data/x.txt"},
        {"\\\\server\\share\\d\\f.txt", "d/f.txt"},
        {"D:/a/b", "a/b"},
        {"/Data/x.txt", "Data/x.txt"},
        {"Data/x.txt", "Data/x.txt"},
        {"C:rel\\x", "rel/x"},
        {"odd:name", "name"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PathWithoutDrive(c.path), c.expected) << c.path;
}

TEST(AnySeparator, NameAndFolder) {
    EXPECT_EQ(ExtractFileNameAnySep("a/b/c.txt"), "c.txt");
    EXPECT_EQ(ExtractFileNameAnySep("a\\b\\c.txt"), "c.txt");
    EXPECT_EQ(ExtractFileNameAnySep("c.txt"), "c.txt");
    // In a path with mixed separators the result ends in a forward slash although a backslash
    // stood there; a path with backslashes alone keeps them.
    EXPECT_EQ(ExtractFilePathAnySep("a/b\\c.txt"), "a/b/");
    EXPECT_EQ(ExtractFilePathAnySep("a\\b\\c.txt"), "a\\b\\");
    EXPECT_EQ(ExtractFilePathAnySep("c.txt"), "");
}

TEST(ShortenPathToWidth, PassesThroughEachStage) {
    // Counts one unit per byte in place of a real font, so the length of a stage is exactly the
    // width that it needs.
    auto width = [](const std::string& s) { return int(s.size()); };
    for (std::string start : {"C:/first/second/third/file.txt", "/first/second/third/file.txt"}) {
        std::string prefix = start[0] == 'C' ? "C:" : "";
        std::vector<std::string> stages = {start, prefix + "/.../second/third/file.txt", prefix + "/.../third/file.txt",
                                           prefix + "/.../file.txt", ".../file.txt", "file.txt"};
        // Given just enough room for one stage, the function has to pass over all longer ones and
        // stop there. Folders go from the left, then the drive or root, then the dots.
        for (size_t i = 1; i < stages.size(); ++i) {
            int max = int(stages[i].size());
            EXPECT_EQ(ShortenPathToWidth(start, width, max), stages[i]) << start << " " << max;
        }
        EXPECT_EQ(ShortenPathToWidth(start, width, 1000), start);
        // The bare file name is the last resort and is returned even when it does not fit.
        EXPECT_EQ(ShortenPathToWidth(start, width, 0), "file.txt");
    }
}

TEST(FileTimeToLocalDateTime, ConvertsUtcToLocal) {
    struct timespec ts{};
    ts.tv_sec = 86400;  // 1970-01-02 00:00 UTC
    ts.tv_nsec = 500000000;
    rtl::TDateTime dt = FileTimeToLocalDateTime(ts);
    rtl::TDateTime whole = rtl::UnixToLocalDateTime(86400);
    // Both values are shifted by the same time zone, so their difference is only the half second,
    // expressed as a fraction of a day.
    EXPECT_NEAR(dt.Value - whole.Value, 0.5 / 86400.0, 1e-9);
}

TEST(EscapeControlChars, ControlCharactersBecomeVisibleEscapes) {
    // A control character written in two UTF-8 bytes is shown by its code point, whereas bytes
    // that are not valid UTF-8 are shown one by one. The literal before "31m" is split because a
    // hex escape would otherwise swallow the digits that follow.
    const std::pair<std::string, std::string> cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {"x\x1b]2;owned\x07y", "x\\x1b]2;owned\\x07y"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7f"},
        {"c1 \xc2\x9b" "31m", "c1 \\u009b31m"},           // CSI as a C1 control
        {"a\xc3\xa7\xc3\xa3o \xe2\x82\xac", "a\xc3\xa7\xc3\xa3o \xe2\x82\xac"},  // text stays text
        {"bad \xff\xc3", "bad \\xff\\xc3"},               // not UTF-8
        {"back\\slash", "back\\slash"},                   // unchanged: escaping twice changes nothing
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(EscapeControlChars(in), out);
        EXPECT_EQ(EscapeControlChars(EscapeControlChars(in)), out);
    }
}

}  // namespace
