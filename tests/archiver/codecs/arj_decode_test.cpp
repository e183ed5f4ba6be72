// DecodeArjMethod4 over hand-built streams: literals, matches of every
// length-prefix width (seven 1 bits with no ending zero included), distances
// across the window, and the statuses for truncated data, a failing writer
// and cancelling.
#include "archiver/codecs/arj_decode.h"

#include <gtest/gtest.h>

#include "tests/archiver/codecs/entry_harness.h"
#include "tests/archiver/codecs/msb_bit_writer.h"

using namespace vornix;

namespace {

// The encoder side of the method, written straight from its definition.
class Method4Writer {
public:
    void Literal(uint8_t b) {
        bits_.PutUnary(0);
        bits_.Put(b, 8);
    }
    // A match of `len` bytes (3 .. 256) from `distance` + 1 bytes back.
    void Match(unsigned len, unsigned distance) {
        Prefixed(len - 2, 7, 0);
        Prefixed(distance, 4, 9);
    }
    std::string Bytes() {
        bits_.Align();
        return bits_.Bytes();
    }

private:
    // k ones (a zero after them unless k is the limit), then base + k bits.
    void Prefixed(unsigned value, unsigned limit, unsigned base) {
        unsigned k = 0;
        while (k < limit && value >= (((1u << (k + 1)) - 1) << base)) ++k;
        for (unsigned i = 0; i < k; ++i) bits_.Put(1, 1);
        if (k < limit) bits_.Put(0, 1);
        bits_.Put(value - (((1u << k) - 1) << base), base + k);
    }
    testbits::MsbBitWriter bits_;
};

int Decode(testentry::MemoryOwner& o, int64_t unpacked, int64_t packed = -1) {
    EntryRecord rec;
    rec.PackedSize = packed < 0 ? int64_t(o.in.size()) : packed;
    rec.UnpackedSize = unpacked;
    int status = 99;
    DecodeArjMethod4(o.Callbacks(), rec, &status);
    return status;
}

TEST(ArjMethod4, LiteralsAndMatchesOfEveryWidth) {
    Method4Writer w;
    std::string expect;
    for (char c : std::string("abcdefgh")) {
        w.Literal(uint8_t(c));
        expect += c;
    }
    // Lengths from the shortest to the longest (seven prefix bits, 127 + v).
    for (unsigned len : {3u, 4u, 5u, 9u, 17u, 33u, 65u, 129u, 130u, 200u, 256u}) {
        w.Match(len, 7);
        for (unsigned i = 0; i < len; ++i) expect += expect[expect.size() - 8];
    }
    // Distances of every prefix width, up to the largest the code holds.
    std::string filler;
    for (int i = 0; i < 32000; ++i) filler += char('A' + (i * 7 + i / 26) % 26);
    for (char c : filler) w.Literal(uint8_t(c));
    expect += filler;
    for (unsigned distance : {0u, 511u, 512u, 1535u, 1536u, 3583u, 3584u, 7679u, 7680u, 15871u}) {
        w.Match(10, distance);
        for (unsigned i = 0; i < 10; ++i) expect += expect[expect.size() - distance - 1];
    }
    testentry::MemoryOwner o;
    o.in = w.Bytes();
    EXPECT_EQ(Decode(o, int64_t(expect.size())), kEntryOk);
    EXPECT_TRUE(o.out == expect);
}

TEST(ArjMethod4, MatchReachingBeforeTheStartCopiesZeros) {
    Method4Writer w;
    w.Literal('x');
    w.Match(5, 100);
    testentry::MemoryOwner o;
    o.in = w.Bytes();
    EXPECT_EQ(Decode(o, 6), kEntryOk);
    EXPECT_EQ(o.out, std::string("x") + std::string(5, '\0'));
}

TEST(ArjMethod4, StopsAtTheUnpackedSize) {
    Method4Writer w;
    w.Literal('a');
    w.Match(200, 0);
    testentry::MemoryOwner o;
    o.in = w.Bytes();
    EXPECT_EQ(Decode(o, 50), kEntryOk);
    EXPECT_EQ(o.out, std::string(50, 'a'));
}

TEST(ArjMethod4, Statuses) {
    Method4Writer w;
    for (int i = 0; i < 70000; ++i) w.Literal(uint8_t(i * 31));
    const std::string stream = w.Bytes();
    struct Case {
        const char* what;
        std::function<void(testentry::MemoryOwner&)> setup;
        int64_t packed;
        int status;
    } cases[] = {
        {"truncated data", [](auto&) {}, int64_t(stream.size() / 2), kEntryInputEnded},
        {"empty data with a size", [](auto&) {}, 0, kEntryInputEnded},
        {"writer fails", [](auto& o) { o.writeLimit = 1000; }, -1, kEntryWriteFailed},
        {"cancelled", [](auto& o) { o.cancel = true; }, -1, kEntryCancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testentry::MemoryOwner o;
        o.in = stream;
        c.setup(o);
        EXPECT_EQ(Decode(o, 70000, c.packed), c.status);
        EXPECT_LE(o.out.size(), 70000u);
    }
}

// Zero bits fed past the end would decode as literal zeros for ever; a lying
// unpacked size ends at the data's end instead.
TEST(ArjMethod4, LyingSizeEndsWithTheData) {
    Method4Writer w;
    for (int i = 0; i < 100; ++i) w.Literal('q');
    testentry::MemoryOwner o;
    o.in = w.Bytes();
    EXPECT_EQ(Decode(o, 0xFFFFFFF0), kEntryInputEnded);
    EXPECT_LE(o.out.size(), 110u);
}

}  // namespace
