// TUnLha: jlha archives of each header level extracted byte for byte, -lh1-
// and -lh4- streams in level-0 and level-1 archives, archives behind a
// MacBinary prefix and a self-extractor stub, refused methods, damage and
// names that try to leave the output folder.
#include "archiver/formats/lha/unlha.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "archiver/codecs/lzh_encode.h"
#include "tests/archiver/codecs/lzh_fixtures.h"
#include "tests/archiver/formats/lha/lha_fixtures.h"
#include "tests/support/reader_run.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

using Run = testsupport::ReaderRun;

// Runs TUnLha through the shared reader helper, which hands back error codes, verdicts per entry
// name and the count of entries. Only the test flag is set here; the other run options keep their
// defaults.
Run Extract(const fs::path& archive, const fs::path& out, bool test = false) {
    return testsupport::RunReader<TUnLha>(archive, out, {.test = test});
}

// An empty set of verdicts passes as well, so the callers check the entry count beside it.
bool AllPassed(const Run& r) {
    return std::all_of(r.ends.begin(), r.ends.end(), [](const auto& e) { return e.second; });
}

// The ASSERT inside the loop leaves only this helper: a missing file skips the remaining
// comparisons, while the calling test goes on. The empty folder has no bytes to compare, so its
// presence is the whole check.
void ExpectSameTree(const fs::path& src, const fs::path& out) {
    for (const char* f : {"docs/hello.txt", "docs/sub/text.txt", "empty.txt", "random.bin", "zeros.bin"}) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(fs::exists(out / f));
        EXPECT_EQ(ReadFile(out / f), ReadFile(src / f));
    }
    EXPECT_TRUE(fs::is_directory(out / "emptydir"));
}

class UnLhaLevels : public ::testing::TestWithParam<std::string> {};

// lhasa must accept the archive before TUnLha sees it, so a later failure points at the reader and
// not at the jlha output. The count of 5 equals the number of files ExpectSameTree compares.
TEST_P(UnLhaLevels, ExtractsJlhaArchivesByteForByte) {
    TempDir dir;
    const auto archive = lhatest::JlhaArchive(dir.path(), GetParam());
    REQUIRE_PEER("lhasa");
    const auto t = testsupport::Run({"lhasa", "t", archive.string()});
    ASSERT_EQ(t.exitCode, 0) << t.output;
    const auto r = Extract(archive, dir / "out");
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.count, 5);
    EXPECT_TRUE(AllPassed(r));
    ExpectSameTree(dir / "src", dir / "out");
    // The test run must reach the same count and verdicts as the extraction did.
    const auto tested = Extract(archive, dir / "unused", true);
    EXPECT_EQ(tested.count, 5);
    EXPECT_TRUE(AllPassed(tested));
    EXPECT_TRUE(tested.errors.empty());
}

// Each string goes unchanged to JlhaArchive through GetParam and becomes a test instance of its
// own.
INSTANTIATE_TEST_SUITE_P(Jlha, UnLhaLevels, ::testing::Values("a0o5q", "a1o6q", "a2o7q"));

std::string LzhStream(const std::string& data, StaticLzhCaller caller = StaticLzhCaller::Lh4) {
    return testlzh::StaticLzhStream(data, caller);
}

// -lh1- and -lh4- have no peer writer: our streams, checked by lhasa first.
TEST(UnLha, Lh1AndLh4InLevel0AndLevel1) {
    // The text repeats every 97 lines, which is 10 * 16 + 87 * 17 = 1639 bytes. That lies within
    // the 4 KiB window of both methods, so the streams can hold matches as well as literals.
    std::string data;
    for (int i = 0; i < 3000; ++i) data += "entry " + std::to_string(i % 97) + " repeats\n";
    testlzh::Lh1Encoder lh1;
    const std::string packed1 = lh1.Encode(data);
    const std::string packed4 = LzhStream(data);
    struct Case {
        const char* what;
        std::string archive;
        const char* name;
    };
    // The appended zero byte stands where the next header's size would be and ends the archive. In
    // the level-1 cases the folder is stored with 0xFF as its path separator, and the reader has
    // to turn "d\xFF" into "d/".
    const std::vector<Case> cases{
        {"lh1 level 0", lhatest::Level0Entry("-lh1-", "a1.txt", data, packed1) + '\0', "a1.txt"},
        {"lh4 level 0", lhatest::Level0Entry("-lh4-", "a4.txt", data, packed4) + '\0', "a4.txt"},
        {"lh1 level 1", lhatest::Level1Entry("-lh1-", std::string("d\xFF", 2), "b1.txt", data, packed1) + '\0',
         "d/b1.txt"},
        {"lh4 level 1", lhatest::Level1Entry("-lh4-", std::string("d\xFF", 2), "b4.txt", data, packed4) + '\0',
         "d/b4.txt"},
    };
    REQUIRE_PEER("lhasa");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // An empty answer means lhasa had no complaint; otherwise its text appears in the failure
        // message.
        EXPECT_EQ(testlzh::LhasaRejects(dir, c.archive), "");
        WriteFile(dir / "a.lzh", c.archive);
        const auto r = Extract(dir / "a.lzh", dir / "out");
        EXPECT_TRUE(r.errors.empty());
        EXPECT_EQ(r.count, 1);
        EXPECT_TRUE(AllPassed(r));
        EXPECT_EQ(ReadFile(dir / "out" / c.name), data);
    }
}

TEST(UnLha, MacBinaryAndStubPrefixes) {
    TempDir dir;
    const std::string data = "prefixed data\n";
    const std::string lha = lhatest::Level0Entry("-lh0-", "p.txt", data, data) + '\0';
    // A MacBinary header is 128 bytes: byte 0 is zero, byte 1 holds the length of the name (5) and
    // the name starts at byte 2.
    std::string mac(128, '\0');
    mac[1] = 5;
    std::memcpy(mac.data() + 2, "p.lzh", 5);
    // The self-extractor stub the detection knows puts the first header at 1945.
    const std::string stub = "MZ" + std::string(1943, 'x');
    // The two bytes of "MZ" and the 1943 filler bytes put the first byte of the LHA header at
    // offset 1945. Each prefix gets its own output folder, so the p.txt of one run can't satisfy
    // the check of the other.
    for (const auto& [what, bytes] : {std::pair{"macbinary", mac + lha}, std::pair{"stub", stub + lha}}) {
        SCOPED_TRACE(what);
        const fs::path out = dir / what;
        WriteFile(dir / (std::string(what) + ".lzh"), bytes);
        const auto r = Extract(dir / (std::string(what) + ".lzh"), out);
        EXPECT_TRUE(r.errors.empty());
        EXPECT_EQ(r.count, 1);
        EXPECT_EQ(ReadFile(out / "p.txt"), data);
    }
}

// Refused methods report 25326 and leave an existing file of the name as it was.
TEST(UnLha, RefusedMethodsLeaveExistingFiles) {
    for (const char* method : {"-lh2-", "-lh3-", "-lz5-", "-lzs-", "-xyz-"}) {
        SCOPED_TRACE(method);
        TempDir dir;
        const std::string data = "some data";
        WriteFile(dir / "a.lzh", lhatest::Level0Entry(method, "keep.txt", data, "packed?") + '\0');
        fs::create_directories(dir / "out");
        // The file is there before the run, so opening the output ahead of the method check would
        // truncate it and show in the last comparison.
        WriteFile(dir / "out" / "keep.txt", "precious");
        const auto r = Extract(dir / "a.lzh", dir / "out");
        ASSERT_EQ(r.errors.size(), 1u);
        EXPECT_EQ(r.errors[0], 25326);
        EXPECT_EQ(r.count, 0);
        EXPECT_EQ(ReadFile(dir / "out" / "keep.txt"), "precious");
    }
}

// In each case a sound a.txt comes first and the damage sits in the entry behind it. The reader
// must therefore deliver a.txt and still report what follows.
TEST(UnLha, DamageEndsInErrorsOrFailedVerdicts) {
    const std::string data = "hello";
    const std::string good = lhatest::Level0Entry("-lh0-", "a.txt", data, data);
    const std::string l2 = lhatest::Level2Entry("-lh0-", "", "b.txt", data, data);
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "text " + std::to_string(i % 31) + "\n";
    std::string lh5 = LzhStream(text, StaticLzhCaller::Lh5);
    // Every seventh byte from offset 10 on is altered, while the entry is built below from the
    // intact text. What the decoder produces can't agree with that header.
    for (size_t i = 10; i < lh5.size(); i += 7) lh5[i] = char(lh5[i] ^ 0x5A);
    struct Case {
        const char* what;
        std::string bytes;
        int error;  // expected error number; 0: a failed verdict for c.txt
    };
    std::string huge = good + good + std::string(1024, 'x');
    // The packed size is at offset 7 of a header, behind the size byte, the checksum and the
    // five-byte method id. Adding good.size() moves the patch into the second entry.
    rtl::PutLE32(reinterpret_cast<uint8_t*>(huge.data() + good.size() + 7), 0xFFFFFFFFu);
    std::string small = good + good;
    small[good.size()] = 21;
    std::string level3 = good + good;
    // Byte 20 holds the header level in all header levels.
    level3[good.size() + 20] = 3;
    std::string extPast = good + l2;
    // A level-2 header keeps the size of its first extended header in the two bytes at offset 24.
    extPast[good.size() + 24] = char(200);
    std::string l2Past = good + l2;
    // Byte 1 is the high half of the 16-bit level-2 header size, so 0x40 makes it at least 16384
    // bytes, far more than the file has.
    l2Past[good.size() + 1] = 0x40;
    const std::vector<Case> cases{
        {"truncated header", good + good.substr(0, 10), 25114},
        {"header size below 22", small, 25114},
        {"level 3", level3, 25114},
        {"extended header past its header", extPast, 25114},
        {"level-2 size past the file", l2Past, 25114},
        {"packed size of 4 GiB", huge, 25114},
        {"corrupted -lh5- stream", good + lhatest::Level0Entry("-lh5-", "c.txt", text, lh5) + '\0', 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "d.lzh", c.bytes);
        const auto r = Extract(dir / "d.lzh", dir / "out");
        EXPECT_EQ(ReadFile(dir / "out" / "a.txt"), data);
        if (c.error) {
            ASSERT_FALSE(r.errors.empty());
            EXPECT_EQ(r.errors.back(), c.error);
        } else {
            // The flag starts out false, so an entry that never gets a verdict fails the test just
            // like one that passes.
            bool failed = false;
            for (const auto& [name, pass] : r.ends)
                if (name.find("c.txt") != std::string::npos) failed = !pass;
            EXPECT_TRUE(failed);
            if (fs::exists(dir / "out" / "c.txt")) {
                // A partial file may stay behind after the failure, but it must not outgrow the
                // declared size.
                EXPECT_LE(fs::file_size(dir / "out" / "c.txt"), text.size());
            }
        }
    }
}

// A header claiming 4 GiB behind no packed data: the decoder stops once what
// it could still hold is written, and the entry fails.
TEST(UnLha, HugeUnpackedSizeOverEmptyDataFails) {
    TempDir dir;
    std::string a = lhatest::Level0Entry("-lh1-", "big.bin", "", "");
    // The unpacked size is at offset 11, right after the four bytes of the packed size. The value
    // is 256 bytes short of 4 GiB.
    rtl::PutLE32(reinterpret_cast<uint8_t*>(a.data() + 11), 0xFFFFFF00u);
    WriteFile(dir / "a.lzh", a + '\0');
    const auto r = Extract(dir / "a.lzh", dir / "out", /*test=*/true);
    ASSERT_EQ(r.ends.size(), 1u);
    EXPECT_FALSE(r.ends.begin()->second);
}

// Names that climb out: a level-0 "..\x" and a level-2 folder "../".
TEST(UnLha, TraversalNamesStayInside) {
    TempDir dir;
    const std::string data = "escape";
    const std::string a = lhatest::Level0Entry("-lh0-", "..\\x0.txt", data, data) +
                          lhatest::Level2Entry("-lh0-", "../../", "x2.txt", data, data) +
                          lhatest::Level0Entry("-lh0-", "/abs.txt", data, data) + '\0';
    // The output folder lies two levels down, so a climbing name still lands inside the temporary
    // folder, where the walk below finds it: "../../x2.txt" would end up right beside "deep".
    fs::create_directories(dir / "deep" / "out");
    WriteFile(dir / "deep" / "a.lzh", a);
    Extract(dir / "deep" / "a.lzh", dir / "deep" / "out");
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        if (!e.is_regular_file()) continue;
        const std::string p = fs::relative(e.path(), dir.path()).string();
        if (p == "deep/a.lzh") continue;
        // rfind with position 0 is a prefix test: the path has to begin with "deep/out/". The
        // archive itself is the one file allowed elsewhere.
        EXPECT_EQ(p.rfind("deep/out/", 0), 0u) << p;
    }
}

}  // namespace
