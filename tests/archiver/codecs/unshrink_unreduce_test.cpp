// The two oldest zip decoders on their own: Unshrink against the test-side
// shrink encoder (whose streams unzip and 7-Zip accept, see the methods
// table) and hand-made corrupt streams; Unreduce against the committed
// known answers of reduce_gen.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "archiver/codecs/unreduce.h"
#include "archiver/codecs/unshrink.h"
#include "tests/archiver/codecs/shrink_encoder.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::ReadFile;

namespace {

// The outcome of one run. out keeps whatever was written before a failure, so a test on a cut
// stream can still compare the bytes that did come through.
struct Decoded {
    int status = 0;
    std::string out;
};

// Runs a decoder over `packed` with the owner side played by strings; the
// input arrives in pieces of at most `piece` bytes.
template <typename Decode>
Decoded RunDecoder(const std::string& packed, int64_t unpacked, Decode decode, size_t piece = 4096) {
    // The callbacks capture these locals by reference, so a decoder must finish with them before
    // RunDecoder returns and must not keep cb.
    Decoded d;
    size_t pos = 0;
    int64_t left = 0;
    bool cancel = false;
    EntryDecodeCallbacks cb;
    cb.read = [&](uint8_t* buf, uint32_t count, bool) -> uint32_t {
        // The smallest of three limits: what the decoder asks for, what is left, and the piece
        // size. With 10 packed bytes, pos at 8 and a piece of 7, a request for 4096 gets 2 and the
        // next one gets 0, which is how the end of input shows. Since n never exceeds the
        // remainder, the subtraction cannot wrap.
        const size_t n = std::min({size_t(count), packed.size() - pos, piece});
        std::copy_n(packed.data() + pos, n, buf);
        pos += n;
        return uint32_t(n);
    };
    cb.write = [&](const uint8_t* buf, uint32_t count) -> uint32_t {
        d.out.append(reinterpret_cast<const char*>(buf), count);
        return count;
    };
    cb.bytesLeft = &left;
    cb.cancel = &cancel;
    EntryRecord rec;
    // The packed size follows the string as given, so a stream cut by a test has a record that
    // agrees with its shortened length. The unpacked size comes from the caller and may disagree
    // with the stream on purpose.
    rec.PackedSize = int64_t(packed.size());
    rec.UnpackedSize = unpacked;
    decode(cb, rec, &d.status);
    return d;
}

Decoded RunUnshrink(const std::string& packed, int64_t unpacked, size_t piece = 4096) {
    return RunDecoder(
        packed, unpacked,
        [](const EntryDecodeCallbacks& cb, const EntryRecord& rec, int* status) { Unshrink(cb, rec, status); },
        piece);
}

// The text depends on the seed alone, so a failing case repeats exactly. The generator wraps
// modulo 2^32, where the low bits repeat after short periods, so the word is picked from bit 16
// upwards.
std::string Words(size_t n, uint32_t seed) {
    static const char* words[] = {"shrink", "code", "node", "leaf", "clear", "width", "table", "the", "a"};
    std::string s;
    uint32_t x = seed;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        s += words[(x >> 16) % 9];
        s += ' ';
    }
    // The loop stops at or past n, in steps of a whole word and a space; the cut gives exactly n
    // bytes, perhaps in mid-word.
    s.resize(n);
    return s;
}

// ---- Unshrink ----------------------------------------------------------------------

struct ShrinkCase {
    // Becomes part of the gtest test name, so it may hold only letters, digits and underscores and
    // must be unique within the suite.
    const char* name;
    std::string data;
    testshrink::Options options;
};

class UnshrinkRoundTrip : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(UnshrinkRoundTrip, DecodesWhatTheEncoderMade) {
    const ShrinkCase& c = GetParam();
    const std::string packed = testshrink::Shrink(c.data, c.options);
    // Codes are 9 to 13 bits wide, so with pieces of one byte each code spans at least two reads;
    // this checks that bits left over from one read carry into the next.
    for (size_t piece : {size_t(1), size_t(7), size_t(4096)}) {
        const Decoded d = RunUnshrink(packed, int64_t(c.data.size()), piece);
        EXPECT_EQ(d.status, kEntryOk) << piece;
        // Compared as a bool so that a mismatch does not print inputs of up to 300000 bytes.
        EXPECT_TRUE(d.out == c.data) << piece;
    }
}

testshrink::Options Opts(bool undefinedCode, bool clear) {
    testshrink::Options o;
    o.useUndefinedCode = undefinedCode;
    o.partialClear = clear;
    return o;
}

// In "run" every code after the first is the not yet defined one: the lengths go 1, 2, 3 and so
// on, 199 codes cover 19900 bytes, and a defined code takes the last 100. The long word texts and
// the random bytes are there to fill the table, which "one_byte" never touches.
INSTANTIATE_TEST_SUITE_P(
    Inputs, UnshrinkRoundTrip,
    ::testing::Values(ShrinkCase{"one_byte", "x", Opts(true, true)},
                      ShrinkCase{"run", std::string(20000, 'a'), Opts(true, true)},
                      ShrinkCase{"text", Words(300000, 1), Opts(true, true)},
                      ShrinkCase{"text_plain_codes", Words(300000, 2), Opts(false, true)},
                      // A table that fills and stays full: every code after
                      // it adds nothing.
                      ShrinkCase{"full_table", Words(200000, 3), Opts(true, false)},
                      ShrinkCase{"random", testsupport::RandomBytes(100000, 4), Opts(true, true)},
                      ShrinkCase{"all_bytes",
                                 [] {
                                     std::string s;
                                     // 7 is odd, so b * 7 modulo 256 takes each byte value once
                                     // per round, and r shifts the whole order by one. Fifty
                                     // rounds give 12800 bytes.
                                     for (int r = 0; r < 50; ++r)
                                         for (int b = 0; b < 256; ++b) s.push_back(char((b * 7 + r) & 0xFF));
                                     return s;
                                 }(),
                                 Opts(true, true)}),
    [](const auto& info) { return std::string(info.param.name); });

// The stream holds 50000 bytes but the record asks for 12345. Reaching that size must count as
// success, with the rest of the input left unused.
TEST(Unshrink, StopsAtTheUnpackedSize) {
    const std::string data = Words(50000, 5);
    const Decoded d = RunUnshrink(testshrink::Shrink(data), 12345);
    EXPECT_EQ(d.status, kEntryOk);
    EXPECT_EQ(d.out, data.substr(0, 12345));
}

TEST(Unshrink, ShortInputEndsTheEntry) {
    const std::string data = Words(50000, 6);
    const std::string packed = testshrink::Shrink(data);
    // Where the cut falls in terms of output is not fixed, so the check takes its length from what
    // came out and asks only that it is a prefix of the data.
    const Decoded d = RunUnshrink(packed.substr(0, packed.size() / 2), int64_t(data.size()));
    EXPECT_EQ(d.status, kEntryInputEnded);
    EXPECT_EQ(d.out, data.substr(0, d.out.size()));
}

struct BadStream {
    const char* name;
    // Each code carries its own width because BitSink does not track one. After a 256, 1 pair the
    // next code has to be listed one bit wider.
    std::vector<std::pair<uint32_t, unsigned>> codes;  // value, width
    int status;
};

class UnshrinkBad : public ::testing::TestWithParam<BadStream> {};

TEST_P(UnshrinkBad, IsRefused) {
    testshrink::BitSink bits;
    for (const auto& [value, width] : GetParam().codes) bits.Put(value, width);
    // The size asked for is far more than these short streams can yield, so a run cannot end early
    // as a success before it reaches the bad code.
    const Decoded d = RunUnshrink(bits.Finish(), 100000);
    EXPECT_EQ(d.status, GetParam().status);
}

// A valid 'a' followed by the given number of 256, 1 pairs, each written at the width in force
// before it takes effect. Widen(4) sends pairs at 9, 10, 11 and 12 bits and leaves the width at
// 13; Widen(5) adds a pair at 13 that asks for 14.
std::vector<std::pair<uint32_t, unsigned>> Widen(unsigned times) {
    std::vector<std::pair<uint32_t, unsigned>> v{{'a', 9}};
    for (unsigned w = 9; w < 9 + times; ++w) {
        v.push_back({256, w});
        v.push_back({1, w});
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, UnshrinkBad,
    ::testing::Values(
        // 300 is neither defined nor the next free code (257).
        BadStream{"undefined_not_next", {{'a', 9}, {300, 9}}, kEntryInvalidData},
        BadStream{"first_code_not_a_byte", {{257, 9}}, kEntryInvalidData},
        BadStream{"bad_control", {{'a', 9}, {256, 9}, {3, 9}}, kEntryInvalidData},
        BadStream{"wider_than_13", Widen(5), kEntryInvalidData},
        // 'a' 'b' make 257 = "ab"; 257 makes 258 = "ba"; the clear frees both
        // leaves, so 'c' then puts node 257 under 257 itself: a chain without
        // end, caught by the stack.
        BadStream{"circular_chain",
                  {{'a', 9}, {'b', 9}, {257, 9}, {256, 9}, {2, 9}, {'c', 9}, {257, 9}},
                  kEntryStackOverflow}),
    [](const auto& info) { return std::string(info.param.name); });

// The accepted side of the limit that "wider_than_13" crosses. The size of 2 ends decoding at 'b',
// so the zero bits that pad the last byte are not taken for a code.
TEST(Unshrink, ThirteenBitsAreAllowed) {
    auto codes = Widen(4);
    codes.push_back({'b', 13});
    testshrink::BitSink bits;
    for (const auto& [value, width] : codes) bits.Put(value, width);
    const Decoded d = RunUnshrink(bits.Finish(), 2);
    EXPECT_EQ(d.status, kEntryOk);
    EXPECT_EQ(d.out, "ab");
}

// ---- Unreduce -----------------------------------------------------------------------

// The packed bytes and the unpacked size of a one-entry zip from the
// generator.
std::pair<std::string, int64_t> ReducedEntry(int factor) {
    // Reads the local header at its fixed offsets: packed size at 18, unpacked size at 22, name
    // length at 26 and extra length at 28. The data starts after the 30 fixed bytes, the name and
    // the extra field.
    const std::string z = ReadFile(std::filesystem::path(VORNIX_FIXTURE_DIR) / "reduce" /
                                   ("reduce_f" + std::to_string(factor) + ".zip"));
    const auto* p = reinterpret_cast<const uint8_t*>(z.data());
    // The top byte is widened to unsigned before its shift; as an int, a value of 0x80 or more
    // shifted by 24 would run into the sign bit.
    const uint32_t packed = uint32_t(p[18] | p[19] << 8 | p[20] << 16 | uint32_t(p[21]) << 24);
    const uint32_t unpacked = uint32_t(p[22] | p[23] << 8 | p[24] << 16 | uint32_t(p[25]) << 24);
    const size_t at = 30 + size_t(p[26] | p[27] << 8) + size_t(p[28] | p[29] << 8);
    // Zip numbers the reduce methods 2 to 5 for factors 1 to 4, so this catches a fixture packed
    // with another factor.
    EXPECT_EQ(p[8], factor + 1);
    return {z.substr(at, packed), int64_t(unpacked)};
}

Decoded RunUnreduce(const std::string& packed, int64_t unpacked, int factor, size_t piece = 4096) {
    return RunDecoder(
        packed, unpacked,
        [factor](const EntryDecodeCallbacks& cb, const EntryRecord& rec, int* status) {
            Unreduce(cb, rec, factor, status);
        },
        piece);
}

class UnreduceKnownAnswer : public ::testing::TestWithParam<int> {};

TEST_P(UnreduceKnownAnswer, MatchesTheGeneratorsPlainText) {
    const int factor = GetParam();
    const std::string plain = ReadFile(std::filesystem::path(VORNIX_FIXTURE_DIR) / "reduce" / "plain.bin");
    const auto [packed, unpacked] = ReducedEntry(factor);
    // Fatal, because a fixture that does not belong to plain.bin would make the comparisons below
    // meaningless.
    ASSERT_EQ(unpacked, int64_t(plain.size()));
    for (size_t piece : {size_t(1), size_t(4096)}) {
        const Decoded d = RunUnreduce(packed, unpacked, factor, piece);
        EXPECT_EQ(d.status, kEntryOk);
        EXPECT_TRUE(d.out == plain) << "factor " << factor;
    }
    // Stops at the unpacked size, even inside a copy.
    const Decoded part = RunUnreduce(packed, 15001, factor);
    EXPECT_EQ(part.out, plain.substr(0, 15001));
    // A cut stream ends the entry.
    const Decoded cut = RunUnreduce(packed.substr(0, packed.size() / 2), unpacked, factor);
    EXPECT_EQ(cut.status, kEntryInputEnded);
    EXPECT_EQ(cut.out, plain.substr(0, cut.out.size()));
}

INSTANTIATE_TEST_SUITE_P(Factors, UnreduceKnownAnswer, ::testing::Values(1, 2, 3, 4));

TEST(Unreduce, FactorOutsideOneToFourIsRefused) {
    EXPECT_EQ(RunUnreduce("abc", 3, 0).status, kEntryInvalidData);
    EXPECT_EQ(RunUnreduce("abc", 3, 5).status, kEntryInvalidData);
}

TEST(Unreduce, EmptyFollowerSetsReadPlainBytesAndCopiesReachZeros) {
    // All 256 sets empty, then "A", 0x90 0x00 (a literal 0x90), and a copy
    // of 4 bytes from 10 back, before the start: zeros.
    testshrink::BitSink bits;
    // Each set is sent as a 6-bit count of zero. 256 counts make 1536 bits, exactly 192 bytes, so
    // the bytes that follow start on a byte boundary.
    for (int j = 0; j < 256; ++j) bits.Put(0, 6);
    // In the last three bytes 0x90 opens a copy. At factor 1 the low 7 bits of 0x01 give the
    // length, 1 + 3 = 4, and its top bit, 0, is the high part of the distance: 0 * 256 + 9 + 1 =
    // 10. The output is 1 + 1 + 4 = 6 bytes.
    for (uint8_t b : {uint8_t('A'), uint8_t(0x90), uint8_t(0x00), uint8_t(0x90), uint8_t(0x01), uint8_t(9)})
        bits.Put(b, 8);
    const Decoded d = RunUnreduce(bits.Finish(), 6, 1);
    EXPECT_EQ(d.status, kEntryOk);
    // The explicit length is needed because the literal holds zero bytes, where the plain
    // constructor would stop.
    EXPECT_EQ(d.out, std::string("A\x90\0\0\0\0", 6));
}

}  // namespace
