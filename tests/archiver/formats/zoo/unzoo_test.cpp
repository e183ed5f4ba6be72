// TUnZoo: archives from make_zoo.py with stored, LZW and method-2 entries,
// deleted entries, long names in folders and comments, each confirmed by
// lsar and unar first, extracted byte for byte; and damage.
#include "archiver/formats/zoo/unzoo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "archiver/engine/component/engine_errors.h"
#include "rtl/le.h"
#include "tests/archiver/formats/zoo/zoo_fixtures.h"
#include "tests/support/reader_run.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

using Run = testsupport::ReaderRun;

Run Extract(const fs::path& archive, const fs::path& out, bool test = false) {
    return testsupport::RunReader<TUnZoo>(archive, out,
                                          {.test = test, .createStoredDirs = false, .archiveStart = 0});
}

bool AllPassed(const Run& r) { return r.AllPassed(); }

// Where each entry of the standard archive comes from.
const std::map<std::string, std::string>& StandardFiles() {
    static const std::map<std::string, std::string> files{
        {"small.txt", "small.txt"},
        {"text.txt", "text.txt"},
        {"docs/random.bin", "random.bin"},
        {"docs/deep/text.txt", "text.txt"},
        {"zeros.bin", "zeros.bin"},
        {"random.bin", "random.bin"},
        {"a-rather-long-file-name.txt", "small.txt"},
        {"empty.txt", "empty.txt"},
        {"docs/small.txt", "small.txt"},
    };
    return files;
}

fs::path StandardArchive(const TempDir& dir) {
    zootest::MakeInputs(dir / "src");
    const fs::path archive = dir / "t.zoo";
    const auto made = zootest::Generate(archive, zootest::StandardSpecs(), dir / "src");
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return archive;
}

TEST(UnZoo, ExtractsEveryMethodByteForByte) {
    REQUIRE_PEER("python3");
    REQUIRE_PEER("lsar");
    REQUIRE_PEER("unar");
    TempDir dir;
    const fs::path archive = StandardArchive(dir);
    const auto tested = testsupport::Run({"lsar", "-t", archive.string()});
    ASSERT_EQ(tested.exitCode, 0) << tested.output;
    // unar now and then dies of a signal on its way out here, more often on a
    // loaded machine (it is the peer, not the archive: lsar -t passed); such
    // a run is tried again. When every try died so, the files it wrote are
    // still the oracle: each one is compared below.
    testsupport::RunResult peer;
    for (int attempt = 0; attempt < 5; ++attempt) {
        fs::remove_all(dir / "peer");
        peer = testsupport::Run({"unar", "-q", "-D", "-o", (dir / "peer").string(), archive.string()});
        if (peer.exitCode < 128) break;
    }
    ASSERT_TRUE(peer.exitCode == 0 || peer.exitCode >= 128) << peer.output;
    for (const auto& [name, src] : StandardFiles())
        ASSERT_EQ(ReadFile(dir / "peer" / name), ReadFile(dir / "src" / src)) << "unar disagrees on " << name;

    const auto r = Extract(archive, dir / "out");
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.count, int(StandardFiles().size()));
    EXPECT_TRUE(AllPassed(r));
    for (const auto& [name, src] : StandardFiles()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(dir / "out" / name));
        EXPECT_EQ(ReadFile(dir / "out" / name), ReadFile(dir / "src" / src));
    }
    // The deleted entry is not extracted.
    EXPECT_FALSE(fs::exists(dir / "out/gone.txt"));
    const auto t = Extract(archive, dir / "unused", true);
    EXPECT_EQ(t.count, int(StandardFiles().size()));
    EXPECT_TRUE(AllPassed(t));
}

TEST(UnZoo, ShortNamesOnly) {
    REQUIRE_PEER("python3");
    REQUIRE_PEER("lsar");
    TempDir dir;
    zootest::MakeInputs(dir / "src");
    const fs::path archive = dir / "s.zoo";
    const auto made =
        zootest::Generate(archive, {"--short", "1:text.txt=text.txt", "0:small.txt=small.txt"}, dir / "src");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const auto tested = testsupport::Run({"lsar", "-t", archive.string()});
    ASSERT_EQ(tested.exitCode, 0) << tested.output;
    const auto r = Extract(archive, dir / "out");
    EXPECT_TRUE(r.errors.empty());
    EXPECT_TRUE(AllPassed(r));
    EXPECT_EQ(ReadFile(dir / "out/text.txt"), ReadFile(dir / "src/text.txt"));
    EXPECT_EQ(ReadFile(dir / "out/small.txt"), ReadFile(dir / "src/small.txt"));
}

// LZW codes of 9 bits, least significant bit first.
std::string NineBitCodes(const std::vector<uint32_t>& codes) {
    std::string out;
    uint32_t hold = 0;
    int n = 0;
    for (uint32_t c : codes) {
        hold |= c << n;
        n += 9;
        while (n >= 8) {
            out += char(hold & 0xFF);
            hold >>= 8;
            n -= 8;
        }
    }
    if (n) out += char(hold & 0xFF);
    return out;
}

// A stream that defines every code up to the table's end without a clear:
// each code read is the one being defined (the previous string plus its own
// first byte), with the width growing as the reading side's does.
std::string FilledWithoutClear() {
    std::string out;
    uint64_t hold = 0;
    int n = 0;
    auto put = [&](uint32_t code, unsigned width) {
        hold |= uint64_t(code) << n;
        n += int(width);
        while (n >= 8) {
            out += char(hold & 0xFF);
            hold >>= 8;
            n -= 8;
        }
    };
    unsigned width = 9;
    uint32_t limit = 512, next = 258;
    put(256, 9);
    put('A', 9);
    while (next < 8192) {
        put(next, width);
        ++next;
        if (next >= limit && width < 13) {
            ++width;
            limit <<= 1;
        }
    }
    // The table is full: known codes go on decoding, then the end.
    for (int i = 0; i < 100; ++i) put(uint32_t(300 + i), width);
    put(257, width);
    if (n) out += char(hold & 0xFF);
    return out;
}

TEST(UnZoo, DamageFailsCleanly) {
    REQUIRE_PEER("python3");
    TempDir dir;
    zootest::MakeInputs(dir / "src");
    WriteFile(dir / "src/above.lzw", NineBitCodes({256, 'A', 300, 257}));
    WriteFile(dir / "src/full.lzw", FilledWithoutClear());
    WriteFile(dir / "src/x.txt", "x");
    const fs::path base = dir / "base.zoo";
    ASSERT_EQ(zootest::Generate(base, {"1:a.txt=text.txt", "0:b.txt=small.txt"}, dir / "src").exitCode, 0);
    const std::string archive = ReadFile(base);
    const uint32_t first = rtl::GetLE32(reinterpret_cast<const uint8_t*>(archive.data()) + 24);
    auto patched = [&](size_t at, uint32_t value) {
        std::string s = archive;
        rtl::PutLE32(reinterpret_cast<uint8_t*>(s.data()) + at, value);
        return s;
    };
    auto generated = [&](const std::vector<std::string>& specs) {
        const fs::path p = dir / "g.zoo";
        EXPECT_EQ(zootest::Generate(p, specs, dir / "src").exitCode, 0);
        return ReadFile(p);
    };
    struct Case {
        const char* what;
        std::string archive;
        std::vector<int> errors;
        int passes;  // entries that pass
    };
    const Case cases[] = {
        {"LZW code above the next free one", generated({"1:a.txt=above.lzw@x.txt"}), {}, 0},
        {"LZW table filled without a clear", generated({"1:a.txt=full.lzw@x.txt"}), {}, 0},
        {"unknown method", generated({"5:a.txt=small.txt"}), {25326}, 0},
        // The entry itself stands; the chain ends behind it.
        {"backward next offset", patched(first + 6, 10), {25114}, 1},
        {"next offset at itself", patched(first + 6, first), {25114}, 1},
        {"packed size past the file", patched(first + 24, 0x7FFFFFF0), {25114}, 0},
        {"data offset past the file", patched(first + 10, 0x7FFFFFF0), {25114}, 0},
        // The LZW data ends with its end code: the bytes and CRC are right.
        {"unpacked size too large", patched(first + 20, 0xFFFFFFF0), {}, 2},
        {"bad tag", patched(first, 0x12345678), {25114}, 0},
        {"offsets that do not cancel", patched(28, 5), {25114}, 0},
        {"cut inside the archive header", archive.substr(0, 30), {25114}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir work;
        WriteFile(work / "t.zoo", c.archive);
        const auto r = Extract(work / "t.zoo", work / "out");
        EXPECT_EQ(r.errors, c.errors);
        const int passes = int(std::count_if(r.ends.begin(), r.ends.end(), [](const auto& e) { return e.second; }));
        EXPECT_EQ(passes, c.passes);
    }
}

TEST(UnZoo, EntriesSharingTheirDataAreRefusedBeforeAnyByteIsWritten) {
    REQUIRE_PEER("python3");
    TempDir dir;
    zootest::MakeInputs(dir / "src");
    const fs::path base = dir / "base.zoo";
    ASSERT_EQ(zootest::Generate(base, {"0:own.txt=small.txt", "0:a.bin=random.bin", "0:b.bin=random.bin"},
                                dir / "src").exitCode, 0);
    const std::string archive = ReadFile(base);
    const auto* bytes = reinterpret_cast<const uint8_t*>(archive.data());
    const uint32_t first = rtl::GetLE32(bytes + 24);
    const uint32_t second = rtl::GetLE32(bytes + first + 6);
    const uint32_t third = rtl::GetLE32(bytes + second + 6);
    struct Case {
        const char* what;
        uint32_t at;
        int64_t shift;  // from the second entry's data offset
    };
    for (const Case& c : {Case{"the same data twice", third + 10, 0}, Case{"one byte shared", third + 10, 39999},
                          Case{"a later entry reaching back", third + 10, -1}}) {
        SCOPED_TRACE(c.what);
        std::string s = archive;
        rtl::PutLE32(reinterpret_cast<uint8_t*>(s.data()) + c.at,
                     uint32_t(int64_t(rtl::GetLE32(bytes + second + 10)) + c.shift));
        TempDir work;
        WriteFile(work / "t.zoo", s);
        for (bool test : {false, true}) {
            const auto r = Extract(work / "t.zoo", work / "out", test);
            EXPECT_EQ(r.errors, std::vector<int>{errors::kBadLocalOffset});
            EXPECT_EQ(r.count, 0);
            EXPECT_TRUE(r.ends.empty());
            EXPECT_FALSE(fs::exists(work / "out"));
        }
    }
}

}  // namespace

namespace {

// Data beyond the declared size: a method-2 entry whose sizes and CRC are
// those of the first 1000 bytes of its stream's data (lsar tests the same
// stream under its true size clean); a stored entry whose packed size runs
// past its unpacked size. Each fails with 25116, where the CRC alone would
// pass it.
TEST(UnZoo, DataBeyondTheDeclaredSizeFails) {
    REQUIRE_PEER("lsar");
    TempDir dir;
    // Enough text that the packed stream spans several of the decoder's reads.
    const std::string data = testsupport::WordText(256 << 10, 3);
    fs::create_directories(dir / "src");
    WriteFile(dir / "src" / "whole.bin", data);
    WriteFile(dir / "src" / "prefix.bin", data.substr(0, 1000));
    WriteFile(dir / "src" / "five.bin", data.substr(0, 5000));
    WriteFile(dir / "src" / "whole.lh5", zootest::Lh5Stream(data));
    ASSERT_GT(fs::file_size(dir / "src" / "whole.lh5"), 40000u);
    ASSERT_EQ(zootest::Generate(dir / "whole.zoo", {"2:x.bin=whole.lh5@whole.bin"}, dir / "src").exitCode, 0);
    const auto peer = testsupport::Run({"lsar", "-t", (dir / "whole.zoo").string()});
    EXPECT_EQ(peer.exitCode, 0) << peer.output;
    ASSERT_EQ(zootest::Generate(dir / "lh5.zoo", {"2:x.bin=whole.lh5@prefix.bin"}, dir / "src").exitCode, 0);
    // The stored entry: 5000 bytes behind the sizes of their first 1000.
    ASSERT_EQ(zootest::Generate(dir / "stored.zoo", {"0:x.bin=five.bin"}, dir / "src").exitCode, 0);
    std::string stored = ReadFile(dir / "stored.zoo");
    const size_t entry = rtl::GetLE32(reinterpret_cast<const uint8_t*>(stored.data() + 24));
    auto* e = reinterpret_cast<uint8_t*>(stored.data() + entry);
    rtl::PutLE32(e + 20, 1000);
    rtl::PutLE16(e + 18, testlzh::Crc16Of(data.substr(0, 1000)));
    WriteFile(dir / "stored.zoo", stored);
    for (const char* f : {"lh5.zoo", "stored.zoo"}) {
        SCOPED_TRACE(f);
        const auto r = Extract(dir / f, dir / "out", /*test=*/true);
        EXPECT_EQ(r.errors, std::vector<int>{25116});
        ASSERT_EQ(r.ends.size(), 1u);
        EXPECT_FALSE(r.ends.begin()->second);
    }
}

}  // namespace
