// Volume names of multi-volume sets and the numbered part names.
#include "archiver/engine/detect/volume_names.h"

#include <gtest/gtest.h>

#include "archiver/engine/component/zip_common.h"
#include "tests/support/test_support.h"

using namespace vornix;
using rtl::Integer;

// The counter goes in by reference and each call moves it on by one, so these three calls must run
// in this order. With three volumes the first two become .z01 and .z02; the third is the last
// part, which keeps the archive's own name.
TEST(VolumeNames, SplitZipSet) {
    Integer counter = 0;
    EXPECT_EQ(NextVolumeName("/d/a.zip", counter, true, 3), "/d/a.z01");
    EXPECT_EQ(NextVolumeName("/d/a.zip", counter, true, 3), "/d/a.z02");
    EXPECT_EQ(NextVolumeName("/d/a.zip", counter, true, 3), "/d/a.zip");
    EXPECT_EQ(counter, 3);
    Integer c2 = 0;
    // The counter reaches the volume count of 1 here, yet the name is still numbered: with the
    // flag false the last part gets no special treatment.
    EXPECT_EQ(NextVolumeName("a.zip", c2, false, 1), "a.z01");
    // The number is padded to two digits and then simply grows, so 99 gives z99 and 100 gives
    // z100. A dot in a folder name is left alone, and a name without an extension gets one added.
    EXPECT_EQ(ZipVolumeName(99, "x.y/b.zip"), "x.y/b.z99");
    EXPECT_EQ(ZipVolumeName(100, "b.zip"), "b.z100");
    EXPECT_EQ(ZipVolumeName(1234, "b"), "b.z1234");
}

// Each row runs in two steps: VolumeStartFor takes the letter from the archive's name, then
// GetVolumeNameFor builds the volume name from that letter and the row's number.
TEST(VolumeNames, Table) {
    struct Case {
        TArcType type;
        const char* archive;  // the set's name, its volume numbering taken from it
        // Passed on directly as the volume number; the start's own Counter plays no part in this
        // table.
        Integer number;
        const char* expected;
    };
    using enum TArcType;
    // For RAR the hundreds move the letter on and the remainder fills two digits: 205 is two
    // letters past r, so t05. A name already inside the set keeps its letter, which is why set.s12
    // with 13 gives s13. ARJ drops the letter at 100 and uses the three digits alone.
    const Case cases[] = {
        {atRar, "/v/set.rar", 0, "/v/set.r00"},
        {atRar, "/v/set.rar", 1, "/v/set.r01"},
        {atRar, "/v/set.rar", 99, "/v/set.r99"},
        {atRar, "/v/set.rar", 100, "/v/set.s00"},
        {atRar, "/v/set.rar", 205, "/v/set.t05"},
        {atRarExe, "/v/set.r05", 6, "/v/set.r06"},
        {atRar, "/v/set.s12", 13, "/v/set.s13"},
        {atArj, "/v/a.arj", 1, "/v/a.a01"},
        {atArj, "/v/a.arj", 12, "/v/a.a12"},
        {atArj, "/v/a.arj", 100, "/v/a.100"},
        {atAce, "/v/b.ace", 0, "/v/b.C00"},
        {atJar, "/v/c.jar", 3, "/v/c.j03"},
        // Only the last extension goes; dots in folders stay.
        {atRar, "/v.1/my.backup.rar", 2, "/v.1/my.backup.r02"},
        {atArj, "/v.1/noext", 1, "/v.1/noext.a01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const TVolumeStart start = VolumeStartFor(c.type, c.archive);
        // Letter is only used once the start is known to apply; a failure here ends the whole
        // test, not just this row.
        ASSERT_TRUE(start.Applies);
        EXPECT_EQ(GetVolumeNameFor(c.type, start.Letter, c.archive, c.number), c.expected);
    }
    EXPECT_EQ(GetVolumeNameFor(atRar, 'q', "", 1), "");
    // The newer naming counts its parts in the name itself, keeping the width.
    EXPECT_EQ(GetVolumeNameFor(atRar, 'q', "/d/set.part1.rar", 0), "/d/set.part2.rar");
    // The number passed in is ignored for such names: 3 is given, but part09 leads to part10. The
    // case of the extension is kept.
    EXPECT_EQ(GetVolumeNameFor(atRar, 'q', "/d/set.part09.RAR", 3), "/d/set.part10.RAR");
    // The width is a minimum, so 99 grows to 100.
    EXPECT_EQ(GetVolumeNameFor(atRar, 'q', "/d/set.part99.rar", 0), "/d/set.part100.rar");
    // Without a dot before "part" the name is not of the newer kind, and the old r00 numbering is
    // used.
    EXPECT_EQ(GetVolumeNameFor(atRar, 'q', "/d/part1.rar", 0), "/d/part1.r00");
    // A negative number gives an empty name.
    EXPECT_EQ(GetVolumeNameFor(atRar, 'q', "a.rar", -1), "");
}

TEST(VolumeNames, RarLetterIsAPureFunctionOfTheNumber) {
    EXPECT_EQ(RarVolumeLetter('q', 0), 'r');
    EXPECT_EQ(RarVolumeLetter('q', 0), 'r');  // asking twice changes nothing
    EXPECT_EQ(RarVolumeLetter('q', 100), 's');
    // Going back from 100 to 99 returns to r, so no earlier call is remembered.
    EXPECT_EQ(RarVolumeLetter('q', 99), 'r');
    // The type as detection leaves it for a RAR set.
    struct RarComponent : TZipCommon {
        RarComponent() { arcType_ = TArcType::atRar; }
    } c;
    // The letter before r: number 0 already moves it on to r, and 100 moves it on to s.
    c.VolumeLetter = 'q';
    EXPECT_EQ(c.GetVolumeName("/x/a.rar", 100), "/x/a.s00");
    EXPECT_EQ(c.GetVolumeName("/x/a.rar", 100), "/x/a.s00");
    EXPECT_EQ(c.GetVolumeName("/x/a.rar", 3), "/x/a.r03");
    // GetVolumeName works out the letter for its result without storing it. If it did store it,
    // the repeated call for 100 would move on to another letter.
    EXPECT_EQ(c.VolumeLetter, 'q');
}

TEST(VolumeNames, StartCounters) {
    using enum TArcType;
    struct Case {
        TArcType type;
        const char* name;
        char letter;
        Integer counter;
    };
    const Case cases[] = {
        {atArj, "/a/x.arj", 'a', 1},  {atArj, "/a/x.a03", 'a', 4}, {atRar, "/a/x.rar", 'q', 0},
        {atRar, "/a/x.r05", 'r', 6},  {atAce, "/a/x.ace", 'C', 0}, {atAce, "/a/x.c07", 'c', 8},
        {atJarExe, "/a/x.jar", 'j', 0}, {atArj, "", 'a', 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TVolumeStart s = VolumeStartFor(c.type, c.name);
        EXPECT_TRUE(s.Applies);
        EXPECT_EQ(s.Letter, c.letter);
        EXPECT_EQ(s.Counter, c.counter);
    }
    // Split ZIP sets do not use the letter scheme; NextVolumeName numbers them.
    EXPECT_FALSE(VolumeStartFor(atZip, "/a/x.zip").Applies);
}

// Style 0 writes the number over the end of the base name, style 1 over the end of the extension,
// so the length stays the same: 12 turns part.uue into pa12.uue or part.u12. With shortName the
// base is cut to eight characters, number included: longfilename becomes longfil7.
TEST(VolumeNames, NumberedPartNames) {
    struct Case {
        const char* name;
        Integer number, style;
        bool shortName;
        const char* expected;
    };
    const Case cases[] = {
        {"part.uue", 7, 0, false, "par7.uue"},
        {"part.uue", 12, 0, false, "pa12.uue"},
        {"part.uue", 7, 1, false, "part.uu7"},
        {"part.uue", 12, 1, false, "part.u12"},
        {"part.uue", 123, 1, false, "part.123"},
        {"part", 7, 1, false, "part7"},
        {"longfilename.uue", 7, 0, true, "longfil7.uue"},
        {"longfilename.uue", 7, 1, true, "longfile.uu7"},
        {"part.uue", 7, 0, true, "part7.uue"},  // already short enough: kept whole
        {"/in.dir/part.tar.uue", 3, 0, false, "/in.dir/par3.tar.uue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(MakeNumberedFileName(c.name, c.number, c.style, c.shortName), c.expected);
    }
}

TEST(VolumeNames, OpeningTheNextPartOfASplitSet) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "a.zip", "last");
    testsupport::WriteFile(dir / "a.z01", "first");
    // Sets the name and type directly, so no detection runs and the parts can hold plain words
    // instead of real ZIP data.
    struct ZipComponent : TZipCommon {
        explicit ZipComponent(const String& name) {
            archiveFile_ = name;
            arcType_ = TArcType::atZipMV;
        }
    } c((dir / "a.zip").string());
    std::vector<int> codes;
    c.OnError = [&](rtl::TObject*, const String&, const String&, const String&, Integer code) {
        codes.push_back(code);
    };
    std::unique_ptr<TStream32> stream;
    // Without a handler: 25270, and the operation is cancelled.
    EXPECT_FALSE(c.OpenNextExtractVolume(stream, 0, 2));
    EXPECT_EQ(codes, std::vector<int>{25270});
    EXPECT_TRUE(c.CancelFlag);
    // The failed call left the flag set, so it is cleared by hand before the next attempt.
    c.CancelFlag = false;
    std::vector<std::pair<std::string, int>> asked;
    // The cancel argument starts out false here: this handler never touches it and the volume is
    // still opened.
    c.OnNextVolume = [&](rtl::TObject*, String& name, Integer id, bool exists, bool&) {
        asked.emplace_back(name, id);
        EXPECT_TRUE(exists);
    };
    // The index counts from zero and the last argument is the number of parts: index 0 of 2 is
    // part 1, a.z01, and index 1 of 2 is the archive itself.
    ASSERT_TRUE(c.OpenNextExtractVolume(stream, 0, 2));
    EXPECT_EQ(c.VolumeNumber, 1);
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, int>>{{(dir / "a.z01").string(), 1}}));
    char b[5];
    EXPECT_EQ(stream->Read(b, 5), 5);
    EXPECT_EQ(std::string(b, 5), "first");
    // The archive itself is the last part.
    ASSERT_TRUE(c.OpenNextExtractVolume(stream, 1, 2));
    EXPECT_EQ(c.VolumeName, (dir / "a.zip").string());
    // A handler that cancels: the archive is opened again, 25443 reported.
    c.OnNextVolume = [](rtl::TObject*, String& name, Integer, bool, bool& cancel) {
        name = "/nonexistent/a.z09";
        cancel = true;
    };
    codes.clear();
    EXPECT_FALSE(c.OpenNextExtractVolume(stream, 8, 20));
    EXPECT_EQ(codes, std::vector<int>{25443});
    ASSERT_TRUE(stream);
    // Four bytes is the length of "last", which shows that a.zip was reopened and not the
    // five-byte a.z01.
    EXPECT_EQ(stream->Size(), 4);
    // More than 999 volumes are refused outright.
    c.CancelFlag = false;
    // This part exists on disk, so the refusal comes from the number 1000 alone.
    String name = (dir / "a.z01").string();
    EXPECT_FALSE(c.AskNextVolume(name, 1000));
    EXPECT_EQ(codes.back(), 25251);
}
