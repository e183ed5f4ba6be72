// The exploder on imploded data from our test encoder, each fixture first
// confirmed by Info-ZIP unzip and 7-Zip.
#include "archiver/codecs/explode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "archiver/codecs/crc.h"
#include "tests/archiver/codecs/entry_harness.h"
#include "tests/archiver/codecs/implode_encoder.h"
#include "tests/archiver/codecs/zip_fixture.h"
#include "tests/support/test_support.h"

using namespace vornix;

namespace {

// Joins stretches that stress different parts of the format. The longest match is 321 bytes with a
// literal tree and 320 without, so the run of 'r' takes several matches in a row.
std::string Mixed(uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s = testsupport::WordText(20000, seed);
    s += testsupport::RandomBytes(6000, seed);
    s += std::string(1000, 'r');  // longer than the longest match
    s += testsupport::WordText(15000, seed + 1);
    s += s.substr(1000, 9000);  // repeats from further back than the dictionary
    // Only four different characters occur here, which gives many short matches at small
    // distances.
    for (int i = 0; i < 2000; ++i) s.push_back(char('0' + gen() % 4));
    return s;
}

// Both tools test the archive, including the CRC-32 in its header, without extracting it. A failed
// ASSERT_EQ returns from this helper only, so the calling test goes on.
void CheckWithPeers(const std::string& zip) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "imploded.zip", zip);
    auto r = testsupport::Run({"unzip", "-t", "imploded.zip"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = testsupport::Run({"7zz", "t", "imploded.zip"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

struct Decoded {
    bool ok;
    int status;
    std::string out;
    testentry::MemoryOwner owner;
};

// The owner comes by value because the callbacks capture its address: they must be made from this
// very object, and it must stay in place until decoding ends. The copy into the result is made
// afterwards and serves only for inspection.
Decoded Explode(const std::string& packed, uint16_t flags, size_t unpacked, testentry::MemoryOwner owner = {}) {
    owner.in = packed;
    owner.bytesLeft = int64_t(unpacked);
    EntryDecodeCallbacks cb = owner.Callbacks();
    cb.bytesTotal = int64_t(unpacked);
    EntryRecord e;
    e.Flags = flags;
    e.PackedSize = int64_t(packed.size());
    e.UnpackedSize = int64_t(unpacked);
    // Reset here so that a caller's preset owner also starts from the CRC-32 start value.
    owner.crc = 0xFFFFFFFFu;
    Decoded d{};
    d.ok = ExplodeEntry(cb, e, &d.status);
    d.out = owner.out;
    d.owner = owner;
    return d;
}

struct Variant {
    bool literalTree, bigDictionary;
};
constexpr Variant kVariants[] = {{true, true}, {true, false}, {false, true}, {false, false}};

TEST(Explode, AllFourVariantsMatchThePeers) {
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("7zz");
    // "a" is too short for a match, and the alternating string becomes two literals and a match at
    // distance 2 that overlaps its own output.
    const std::vector<std::string> inputs = {testsupport::WordText(70000, 1), Mixed(2), "a", "abababababababababab"};
    for (const Variant& v : kVariants) {
        testimplode::Options o;
        o.literalTree = v.literalTree;
        o.bigDictionary = v.bigDictionary;
        for (const std::string& data : inputs) {
            SCOPED_TRACE(testing::Message() << "literal tree " << v.literalTree << " 8K " << v.bigDictionary
                                            << " size " << data.size());
            const std::string packed = testimplode::Implode(data, o);
            // The same flag word goes into the zip header and to the exploder. The imploded stream
            // does not say how many trees it has or how large the dictionary is, so the two must
            // agree.
            CheckWithPeers(testzip::OneEntryZip("data.bin", 6, testimplode::Flags(o), data, packed));
            const Decoded d = Explode(packed, testimplode::Flags(o), data.size());
            ASSERT_TRUE(d.ok) << d.status;
            ASSERT_TRUE(d.out == data);
            EXPECT_EQ(~d.owner.crc, Crc32Of(data.data(), data.size()));
            EXPECT_EQ(d.owner.bytesLeft, 0);
            ASSERT_FALSE(d.owner.progress.empty());
            EXPECT_EQ(d.owner.progress.back(), (std::pair<int, int>{100, 100}));
        }
    }
}

TEST(Explode, MatchesBeforeTheStartReadZeros) {
    REQUIRE_PEER("unzip");
    REQUIRE_PEER("7zz");
    // The leading zeros make the first token a match at distance 1, whose source lies before the
    // first output byte. The exploder has to supply a zero there, as it does for longer distances
    // reaching back beyond the start.
    const std::string data = std::string(3000, '\0') + testsupport::WordText(5000, 3) + std::string(700, '\0');
    for (const Variant& v : kVariants) {
        testimplode::Options o;
        o.literalTree = v.literalTree;
        o.bigDictionary = v.bigDictionary;
        o.useZeroPrefix = true;
        const std::string packed = testimplode::Implode(data, o);
        CheckWithPeers(testzip::OneEntryZip("zeros.bin", 6, testimplode::Flags(o), data, packed));
        const Decoded d = Explode(packed, testimplode::Flags(o), data.size());
        ASSERT_TRUE(d.ok);
        EXPECT_TRUE(d.out == data);
    }
}

TEST(Explode, FailuresReportTheirStatus) {
    testimplode::Options o;
    const std::string data = testsupport::WordText(50000, 4);
    const std::string packed = testimplode::Implode(data, o);
    const uint16_t flags = testimplode::Flags(o);

    // Input ends before the unpacked size is reached.
    Decoded d = Explode(packed.substr(0, packed.size() - 20), flags, data.size());
    EXPECT_EQ(d.status, kEntryInputEnded);
    EXPECT_FALSE(d.ok);
    // What was written before the input ran out must still be a correct beginning of the data.
    EXPECT_TRUE(data.compare(0, d.out.size(), d.out) == 0);

    // Trees that do not describe 64 codes, or describe an impossible code.
    const std::string tooMany = std::string("\x04\xF5\xF5\xF5\xF5\xF5", 6);
    // Count byte 3 announces four runs, and each 0xF4 means 16 codes of 5 bits. That makes the
    // required 64 codes, but only 32 different 5-bit codes exist. In the other tree, five runs of
    // 16 give 80 codes.
    const std::string overSubscribed = std::string("\x03\xF4\xF4\xF4\xF4", 5);
    for (const std::string& tree : {tooMany, overSubscribed}) {
        // Flags 0 means no literal tree, so the stream starts with just the length and distance
        // trees. The filler after them keeps the input from ending early, which would report a
        // different status.
        d = Explode(tree + tree + std::string(100, '\x55'), 0, 100);
        EXPECT_EQ(d.status, kEntryInvalidData);
    }

    // Cancel stops at the next symbol.
    testentry::MemoryOwner cancelling;
    // Set before decoding starts, so the exploder must notice it without any callback changing it.
    cancelling.cancel = true;
    d = Explode(packed, flags, data.size(), cancelling);
    EXPECT_EQ(d.status, kEntryCancelled);

    // A writer that takes fewer bytes than given.
    testentry::MemoryOwner shortWriter;
    // The harness accepts 1000 bytes in total and then returns a smaller count than it was given,
    // which the exploder must treat as a failure.
    shortWriter.writeLimit = 1000;
    d = Explode(packed, flags, data.size(), shortWriter);
    EXPECT_EQ(d.status, kEntryWriteFailed);

    // The encrypted flag asks the reader to decrypt.
    d = Explode(packed, uint16_t(flags | 1), data.size());
    // The harness records the decrypt request but changes no data, so the plain stream still
    // decodes. This check guards the index below.
    ASSERT_FALSE(d.owner.decryptFlags.empty());
    EXPECT_TRUE(d.owner.decryptFlags[0]);
}

}  // namespace
