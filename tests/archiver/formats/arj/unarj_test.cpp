// TUnARJ: archives made by arj 3.10 with every method, garbled and split over
// volumes, extracted byte for byte and tested; wrong passwords, refused
// versions and methods, and damaged headers and data.
#include "archiver/formats/arj/unarj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>

#include "rtl/datetime.h"
#include "tests/archiver/formats/arj/arj_fixtures.h"
#include "tests/archiver/formats/lister/lister_fixtures.h"
#include "tests/support/reader_run.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

using Run = testsupport::ReaderRun;
using Options = testsupport::ReaderOptions;

Run Extract(const fs::path& archive, const fs::path& out, const Options& o = {}) {
    return testsupport::RunReader<TUnARJ>(archive, out, o);
}

bool AllPassed(const Run& r) { return r.AllPassed(); }

void ExpectSameTree(const fs::path& src, const fs::path& out) {
    for (const auto& f : arjtest::TreeFiles()) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(fs::exists(out / f));
        // Compared with == inside EXPECT_TRUE so that a mismatch does not print both files, up to
        // 120000 bytes each for the standard tree.
        EXPECT_TRUE(ReadFile(out / f) == ReadFile(src / f));
    }
    // The loop covers files only; a folder that holds none has to be looked for by itself.
    EXPECT_TRUE(fs::is_directory(out / "emptydir"));
}

void ArjTests(const fs::path& archive, const std::string& password = {}) {
    REQUIRE_PEER("arj");
    std::vector<std::string> argv{"arj", "t", "-y"};
    if (!password.empty()) argv.push_back("-g" + password);
    argv.push_back(archive.string());
    const auto t = testsupport::Run(argv);
    ASSERT_EQ(t.exitCode, 0) << t.output;
}

class UnArjMethods : public ::testing::TestWithParam<std::string> {};

TEST_P(UnArjMethods, ExtractsArjArchivesByteForByte) {
    TempDir dir;
    const auto archive = arjtest::ArjArchive(dir.path(), {GetParam()});
    ArjTests(archive);
    const auto r = Extract(archive, dir / "out");
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.count, 5);
    EXPECT_TRUE(AllPassed(r));
    ExpectSameTree(dir / "src", dir / "out");
    Options test;
    test.test = true;
    const auto tested = Extract(archive, dir / "unused", test);
    EXPECT_EQ(tested.count, 5);
    EXPECT_TRUE(AllPassed(tested));
    EXPECT_TRUE(tested.errors.empty());
    EXPECT_FALSE(fs::exists(dir / "unused"));
}

INSTANTIATE_TEST_SUITE_P(Arj, UnArjMethods, ::testing::Values("-m0", "-m1", "-m2", "-m3", "-m4"));

class UnArjGarbled : public ::testing::TestWithParam<std::string> {};

TEST_P(UnArjGarbled, ExtractsWithThePassword) {
    TempDir dir;
    const auto archive = arjtest::ArjArchive(dir.path(), {GetParam(), "-gSecret pw"});
    ArjTests(archive, "Secret pw");
    // Set beforehand, and typed when asked.
    Options set;
    set.password = "Secret pw";
    auto r = Extract(archive, dir / "out", set);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.count, 5);
    EXPECT_TRUE(AllPassed(r));
    ExpectSameTree(dir / "src", dir / "out");
    Options asked;
    // The first answer fails and the second is taken, after which the password holds for the
    // remaining garbled entries: two questions in all for the archive.
    asked.answers = {"wrong", "Secret pw"};
    r = Extract(archive, dir / "out2", asked);
    EXPECT_EQ(r.asked, 2);
    EXPECT_EQ(r.count, 5);
    EXPECT_TRUE(AllPassed(r));
    ExpectSameTree(dir / "src", dir / "out2");
}

INSTANTIATE_TEST_SUITE_P(Arj, UnArjGarbled, ::testing::Values("-m0", "-m1", "-m4"));

TEST(UnArj, WrongPasswordLeavesExistingFilesAndAsksNoMore) {
    TempDir dir;
    const auto archive = arjtest::ArjArchive(dir.path(), {"-m1", "-gright"});
    // Two of the entries find a file of their name in the way and zeros.bin does not, so the test
    // sees both that a refused entry replaces nothing and that it creates nothing.
    fs::create_directories(dir / "out" / "docs" / "sub");
    WriteFile(dir / "out" / "docs" / "sub" / "text.txt", "old text");
    WriteFile(dir / "out" / "random.bin", "old random");
    Options o;
    o.answers = {"wrong"};
    const auto r = Extract(archive, dir / "out", o);
    EXPECT_EQ(r.asked, 3);  // PasswordAttempts, for the first garbled entry only
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(ReadFile(dir / "out" / "docs" / "sub" / "text.txt"), "old text");
    EXPECT_EQ(ReadFile(dir / "out" / "random.bin"), "old random");
    EXPECT_FALSE(fs::exists(dir / "out" / "zeros.bin"));
    for (const auto& [name, pass] : r.ends) {
        // Picks out the files by their extensions, since the folders have no garbled data and may
        // pass.
        if (name.find(".txt") != std::string::npos || name.find(".bin") != std::string::npos) {
            EXPECT_FALSE(pass) << name;
        }
    }
}

TEST(UnArj, VolumesWithAnEntryCrossingThem) {
    TempDir dir;
    arjtest::MakeTree(dir / "src");
    // Written before ArjArchive runs, which leaves an existing src as it is. At 150000
    // incompressible bytes the entry outgrows three 40k volumes.
    WriteFile(dir / "src" / "random.bin", testsupport::RandomBytes(150000, 9));
    const auto archive = arjtest::ArjArchive(dir.path(), {"-m1", "-v40k"});
    ASSERT_TRUE(fs::exists(dir / "t.a01"));
    ASSERT_TRUE(fs::exists(dir / "t.a02"));
    ArjTests(archive);
    const auto r = Extract(archive, dir / "out");
    EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.errors);
    EXPECT_TRUE(AllPassed(r));
    ExpectSameTree(dir / "src", dir / "out");
    EXPECT_GE(r.volumes.size(), 2u);
    // Testing walks the same volumes.
    Options test;
    test.test = true;
    const auto t = Extract(archive, dir / "unused", test);
    EXPECT_TRUE(AllPassed(t));
    EXPECT_TRUE(t.errors.empty());
    // A later volume on its own: the part continued from the one before is
    // not written over a file of its name.
    fs::create_directories(dir / "out5");
    WriteFile(dir / "out5" / "random.bin", "the whole file");
    const auto later = Extract(dir / "t.a01", dir / "out5");
    EXPECT_EQ(ReadFile(dir / "out5" / "random.bin"), "the whole file");
    EXPECT_FALSE(later.ends.empty());
    // A missing volume ends the run with a number; nothing crashes.
    fs::remove(dir / "t.a02");
    const auto missing = Extract(archive, dir / "out3");
    EXPECT_FALSE(missing.errors.empty());
    Options none;
    // With no handler to supply the next volume, the run has to report 25270 itself.
    none.volumes = false;
    const auto unasked = Extract(archive, dir / "out4", none);
    EXPECT_NE(std::find(unasked.errors.begin(), unasked.errors.end(), 25270), unasked.errors.end());
}

// Headers patched by hand (and re-sealed with their CRC): a version to
// extract of 4 and method 4 from archiver version 1 are refused before any
// output is made.
TEST(UnArj, RefusedVersionsAndMethodsCreateNothing) {
    TempDir dir;
    const auto archive = arjtest::ArjArchive(dir.path(), {"-m4"});
    const std::string a = ReadFile(archive);
    const auto offsets = arjtest::HeaderOffsets(a);
    ASSERT_GE(offsets.size(), 2u);
    struct Case {
        int code;
        // Offsets count from the header mark: 5 is the archiver version, 6 the version needed to
        // extract, 9 the method. The third case writes method 5, beyond the 0 to 4 that the tests
        // above have arj use.
        std::function<void(std::string&, size_t)> patch;
    } cases[] = {
        {25402, [](std::string& s, size_t at) { s[at + 6] = 4; }},
        {25326, [](std::string& s, size_t at) { s[at + 5] = 1; }},
        {25326, [](std::string& s, size_t at) { s[at + 9] = 5; }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        std::string p = a;
        for (size_t i = 1; i < offsets.size(); ++i) {
            c.patch(p, offsets[i]);
            // The header CRC covers the changed byte. Left stale, it could get the header refused
            // for its checksum and not for the version or method.
            arjtest::Reseal(p, offsets[i]);
        }
        const fs::path f = dir / ("p" + std::to_string(n) + ".arj");
        const fs::path out = dir / ("out" + std::to_string(n++));
        WriteFile(f, p);
        const auto r = Extract(f, out);
        EXPECT_NE(std::find(r.errors.begin(), r.errors.end(), c.code), r.errors.end());
        // The entries the patch refuses (every method-4 one) leave nothing.
        EXPECT_FALSE(fs::exists(out / "zeros.bin"));
        EXPECT_FALSE(fs::exists(out / "docs" / "sub" / "text.txt"));
    }
}

// Damage: every case ends with a numbered error or failed verdicts, never a
// crash, and never a file past what the data holds.
TEST(UnArj, DamagedArchivesFailCleanly) {
    TempDir dir;
    const auto archive = arjtest::ArjArchive(dir.path(), {"-m4"});
    const std::string a = ReadFile(archive);
    const auto offsets = arjtest::HeaderOffsets(a);
    ASSERT_GE(offsets.size(), 3u);
    const size_t first = offsets[1];
    auto u16 = [](std::string& s, size_t at, uint16_t v) { rtl::PutLE16(reinterpret_cast<uint8_t*>(&s[at]), v); };
    auto u32 = [](std::string& s, size_t at, uint32_t v) { rtl::PutLE32(reinterpret_cast<uint8_t*>(&s[at]), v); };
    // Read from the undamaged copy. The header CRC lies at first + 4 + basic and the size of the
    // extended header right behind it, at first + 8 + basic.
    const size_t basic = rtl::GetLE16(reinterpret_cast<const uint8_t*>(a.data()) + first + 2);
    struct Case {
        const char* what;
        std::function<void(std::string&)> patch;
    } cases[] = {
        {"truncated header", [&](std::string& s) { s.resize(first + 20); }},
        {"truncated data", [&](std::string& s) { s.resize(s.size() / 2); }},
        {"basic size 0 in the main header", [&](std::string& s) { u16(s, 2, 0); }},
        {"basic size above 2600", [&](std::string& s) { u16(s, first + 2, 2601); }},
        {"bad header CRC", [&](std::string& s) { s[first + 4 + basic] ^= 1; }},
        {"broken extended-header chain", [&](std::string& s) { u16(s, first + 8 + basic, 0xFFF0); }},
        {"name past the basic header",
         [&](std::string& s) {
             // The byte at first + 4 is the length of the fixed part, and the name starts right
             // after it. Filling from there to the end of the basic header removes the zero bytes
             // that end the name and the comment, so a search for a terminator would run on into
             // the CRC.
             std::fill(s.begin() + long(first + 4 + s[first + 4]), s.begin() + long(first + 4 + basic), 'x');
             arjtest::Reseal(s, first);
         }},
        {"packed size past the file",
         [&](std::string& s) {
             u32(s, first + 16, 0x7FFFFFF0);
             arjtest::Reseal(s, first);
         }},
        {"lying unpacked size",
         [&](std::string& s) {
             for (size_t i = 1; i < offsets.size(); ++i) {
                 // Offset 20 is the unpacked size, set to almost 4 GiB in every entry. The data
                 // ends long before that, and the shortfall has to show as a failure.
                 u32(s, offsets[i] + 20, 0xFFFFFFF0u);
                 arjtest::Reseal(s, offsets[i]);
             }
         }},
        {"corrupt method-4 data",
         [&](std::string& s) {
             for (size_t i = 1; i < offsets.size(); ++i) {
                 // The data begins after the mark and size (4), the basic header, its CRC (4) and
                 // the zero size that ends the extended headers (2), hence the 4 and the 6. This
                 // holds where no extended header is present.
                 const size_t data = offsets[i] + 4 + rtl::GetLE16(reinterpret_cast<const uint8_t*>(s.data()) + offsets[i] + 2) + 6;
                 const uint32_t packed = rtl::GetLE32(reinterpret_cast<const uint8_t*>(s.data()) + offsets[i] + 16);
                 // Changes every seventh byte; XOR with a nonzero value can't leave a byte as it
                 // was. An entry with packed size 0 is skipped. The headers are untouched, so
                 // nothing needs resealing.
                 for (size_t k = data; k < data + packed; k += 7) s[k] = char(s[k] ^ 0x5A);
             }
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string p = a;
        c.patch(p);
        const fs::path f = dir / ("d" + std::to_string(n) + ".arj");
        WriteFile(f, p);
        const auto r = Extract(f, dir / ("out" + std::to_string(n++)));
        const bool failed = std::any_of(r.ends.begin(), r.ends.end(), [](const auto& e) { return !e.second; });
        EXPECT_TRUE(!r.errors.empty() || failed);
        Options test;
        test.test = true;
        const auto t = Extract(f, dir / "unused", test);
        // Passing verdicts alone prove little when the walk stopped early, as entries before the
        // damage are intact. Only all three together, five files included, would mean that the
        // damage went unnoticed.
        EXPECT_FALSE(AllPassed(t) && t.errors.empty() && t.count == 5);
    }
}

}  // namespace

// arj on Linux stores its stamps as Unix seconds (host 2): the listing shows
// the file's own time and extraction gives it back, in any zone.
TEST(UnArj, StampsOfUnixHostsAreUnixSeconds) {
    REQUIRE_PEER("arj");
    const char* savedTz = getenv("TZ");
    // Copied because setenv below may invalidate the pointer that getenv returned.
    const std::string keep = savedTz ? savedTz : "";
    // A zone away from UTC gives the test its force: in UTC, local and universal time coincide and
    // a mix-up of the two would not show. Here 12:34:56 UTC is 09:34:56 local.
    setenv("TZ", "America/Sao_Paulo", 1);
    tzset();
    TempDir dir;
    fs::create_directories(dir / "src");
    WriteFile(dir / "src" / "f.txt", "stamped\n");
    const auto when = std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{1623760496}});
    fs::last_write_time(dir / "src" / "f.txt", when);  // 2021-06-15 12:34:56 UTC
    ASSERT_EQ(testsupport::Run({"arj", "a", "-y", (dir / "t.arj").string(), "f.txt"}, dir / "src").exitCode, 0);
    const std::string bytes = ReadFile(dir / "t.arj");
    // The bytes 70 9e c8 60 are 0x60C89E70 in little-endian order, which is 1623760496. Should arj
    // store something else, the test stops here instead of blaming the reader.
    ASSERT_NE(bytes.find(std::string("\x70\x9e\xc8\x60", 4)), std::string::npos) << "arj no longer stores Unix seconds";

    const auto l = listertest::List(dir / "t.arj");
    ASSERT_EQ(l.entries.size(), 1u);
    // The lister gives DOS stamps in local time, so the Unix seconds pass through the current zone
    // first.
    EXPECT_EQ(l.entries[0].dos, rtl::DateTimeToDos(rtl::UnixToLocalDateTime(1623760496)));
    const auto r = Extract(dir / "t.arj", dir / "out");
    EXPECT_TRUE(AllPassed(r));
    const auto got = std::chrono::duration_cast<std::chrono::seconds>(
        fs::last_write_time(dir / "out" / "f.txt") - when);
    // DOS times count in steps of two seconds, which this tolerance allows for; a zone mix-up
    // would be off by hours.
    EXPECT_LE(std::abs(got.count()), 2);

    // An unset TZ and an empty one can mean different zones, so the variable is removed if it was
    // not there before.
    if (savedTz) setenv("TZ", keep.c_str(), 1); else unsetenv("TZ");
    tzset();
}

namespace {

// Data beyond the declared size: arj's archive of 1 MiB of text whose header
// is made to declare its first 1000 bytes (with their CRC). arj tests the
// true archive clean and the patched one as failed; ours fails the entry
// with 25116, where the CRC alone would pass it.
TEST(UnArj, DataBeyondTheDeclaredSizeFails) {
    REQUIRE_PEER("arj");
    const std::string data = testsupport::WordText(1 << 20, 5);
    // The running CRC-32 starts at all ones and is inverted only when stored, by the ~ further
    // down.
    uint32_t prefixCrc = 0xFFFFFFFFu;
    UpdateCrc32(data.data(), 1000, prefixCrc);
    // One compressed and one stored entry, as the surplus differs: with -m0 the packed data is the
    // file itself, and 1047576 of its 1048576 bytes are left over.
    for (const char* method : {"-m1", "-m0"}) {
        SCOPED_TRACE(method);
        TempDir dir;
        fs::create_directories(dir / "src");
        WriteFile(dir / "src" / "big.txt", data);
        const auto made = testsupport::Run({"arj", "a", "-y", method, (dir / "a.arj").string(), "big.txt"}, dir / "src");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        EXPECT_EQ(testsupport::Run({"arj", "t", "-y", (dir / "a.arj").string()}).exitCode, 0);
        std::string a = ReadFile(dir / "a.arj");
        const auto offsets = arjtest::HeaderOffsets(a);
        ASSERT_GE(offsets.size(), 2u);
        auto* b = reinterpret_cast<uint8_t*>(a.data() + offsets[1]);
        // Counted from the header mark, the unpacked size is at 20 and the file's CRC at 24. The
        // packed size at 16 is left alone, so the header still claims all the data.
        rtl::PutLE32(b + 4 + 16, 1000);
        rtl::PutLE32(b + 4 + 20, ~prefixCrc);
        // Comes last, since it has to cover both changed fields; a stale header CRC could fail the
        // archive before its data was read.
        arjtest::Reseal(a, offsets[1]);
        WriteFile(dir / "cut.arj", a);
        EXPECT_NE(testsupport::Run({"arj", "t", "-y", (dir / "cut.arj").string()}).exitCode, 0);
        for (bool test : {false, true}) {
            Options o;
            o.test = test;
            const auto r = Extract(dir / "cut.arj", dir / "out", o);
            EXPECT_EQ(r.errors, std::vector<int>{25116});
            ASSERT_EQ(r.ends.size(), 1u);
            EXPECT_FALSE(r.ends.begin()->second);
        }
    }
}

}  // namespace
