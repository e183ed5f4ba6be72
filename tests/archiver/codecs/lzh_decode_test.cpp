// The LZH decoders on streams cut out of archives made at test time by jlha
// and arj, on -lh1- streams from the test encoder (each first passed by
// lhasa), and on hand-built static blocks for every bound and edge.
#include "archiver/codecs/lzh_decode.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "archiver/codecs/crc.h"
#include "tests/archiver/codecs/entry_harness.h"
#include "tests/archiver/codecs/lzh_fixtures.h"
#include "tests/archiver/codecs/msb_bit_writer.h"
#include "tests/support/test_support.h"

using namespace vornix;

namespace {

// More than one 64 KiB window, several blocks, matches from far back and
// stretches that do not compress.
std::string Corpus(uint32_t seed) {
    std::string s = testsupport::WordText(90000, seed);
    s += testsupport::RandomBytes(20000, seed);
    s += std::string(3000, 'z');
    s += testsupport::WordText(60000, seed + 1);
    s += s.substr(5000, 40000);
    s += testsupport::RandomBytes(5000, seed + 2);
    s += s.substr(100, 70000);
    return s;
}

struct Decoded {
    int status = 0;
    bool ok = false;
    std::string out;
    testentry::MemoryOwner owner;
};

Decoded Static(const StaticLzhParams& params, const std::string& packed, int64_t unpacked,
               testentry::MemoryOwner owner = {}) {
    Decoded d;
    d.owner = std::move(owner);
    d.owner.in = packed;
    EntryRecord e;
    e.PackedSize = int64_t(packed.size());
    e.UnpackedSize = unpacked;
    d.owner.bytesLeft = unpacked;
    d.ok = DecodeStaticLzhEntry(params, d.owner.Callbacks(), e, &d.status);
    d.out = d.owner.out;
    EXPECT_LE(int64_t(d.out.size()), unpacked);
    return d;
}

Decoded Lh1(const std::string& packed, int64_t unpacked, testentry::MemoryOwner owner = {}) {
    Decoded d;
    d.owner = std::move(owner);
    d.owner.in = packed;
    EntryRecord e;
    e.PackedSize = int64_t(packed.size());
    e.UnpackedSize = unpacked;
    d.ok = DecodeLh1Entry(d.owner.Callbacks(), e, &d.status);
    d.out = d.owner.out;
    EXPECT_LE(int64_t(d.out.size()), unpacked);
    return d;
}

StaticLzhParams Params(StaticLzhCaller c, bool encrypted = false) { return StaticLzhCallerParams(c, encrypted); }

// ---------------------------------------------------------------------------
// Peer streams.

struct PeerCase {
    const char* name;
    std::vector<std::string> command;  // archive and file names follow
    const char* kind;                  // "lha" or "arj"
    StaticLzhCaller caller;
    const char* method;
};

class PeerStreams : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PeerStreams, DecodeByteForByte) {
    const PeerCase& pc = GetParam();
    REQUIRE_PEER(pc.command[0]);
    REQUIRE_PEER("python3");
    testsupport::TempDir dir;
    const std::string data = Corpus(7);
    testsupport::WriteFile(dir / "corpus.dat", data);
    const std::string archive = std::string("made.") + pc.kind;
    std::vector<std::string> argv = pc.command;
    argv.push_back(archive);
    argv.push_back("corpus.dat");
    const auto r = testsupport::Run(argv, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const testlzh::PeerStream s = testlzh::CutEntry(pc.kind, dir / archive);
    ASSERT_EQ(s.method, pc.method);
    ASSERT_EQ(s.unpacked, data.size());
    ASSERT_LT(s.packed.size(), data.size());

    const Decoded d = Static(Params(pc.caller), s.packed, int64_t(s.unpacked));
    EXPECT_EQ(d.status, kEntryOk);
    ASSERT_EQ(d.out.size(), data.size());
    EXPECT_TRUE(d.out == data);
    if (std::string(pc.kind) == "lha") {
        EXPECT_EQ(testlzh::Crc16Of(d.out), s.crc);
    } else {
        EXPECT_EQ(Crc32Of(d.out.data(), d.out.size()), s.crc);
    }
    // Progress reached the whole entry, and the bytes-left counter went down
    // by exactly what was written.
    ASSERT_FALSE(d.owner.progress.empty());
    EXPECT_EQ(d.owner.progress.back().first, 100);
    EXPECT_EQ(d.owner.bytesLeft, 0);

    // The same stream cut short decodes as if zeros followed: never more
    // than the unpacked size, and not the data.
    const Decoded cut = Static(Params(pc.caller), s.packed.substr(0, s.packed.size() / 2), int64_t(s.unpacked));
    EXPECT_FALSE(cut.out == data);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, PeerStreams,
    ::testing::Values(PeerCase{"jlha_level0_lh5", {"jlha", "a0o5"}, "lha", StaticLzhCaller::Lh5, "-lh5-"},
                      PeerCase{"jlha_level1_lh6", {"jlha", "a1o6"}, "lha", StaticLzhCaller::Lh6, "-lh6-"},
                      PeerCase{"jlha_level2_lh7", {"jlha", "a2o7"}, "lha", StaticLzhCaller::Lh7, "-lh7-"},
                      PeerCase{"arj_m1", {"arj", "a", "-m1", "-y"}, "arj", StaticLzhCaller::Arj, "1"},
                      PeerCase{"arj_m2", {"arj", "a", "-m2", "-y"}, "arj", StaticLzhCaller::Arj, "2"},
                      PeerCase{"arj_m3", {"arj", "a", "-m3", "-y"}, "arj", StaticLzhCaller::Arj, "3"}),
    [](const ::testing::TestParamInfo<PeerCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// The caller table.

TEST(StaticLzhParamsTable, CallerValues) {
    struct Row {
        StaticLzhCaller caller;
        bool encrypted;
        unsigned crc, dicbit, pbit, kind, np, write;
        bool decrypt;
    };
    const Row rows[] = {
        {StaticLzhCaller::Lh4, false, 16, 12, 4, 3, 13, 26624, false},
        {StaticLzhCaller::Lh5, false, 16, 13, 4, 3, 14, 26624, false},
        {StaticLzhCaller::Lh6, false, 16, 15, 5, 5, 16, 65536, false},
        {StaticLzhCaller::Lh7, false, 16, 16, 5, 6, 17, 65536, false},
        {StaticLzhCaller::Zoo2, false, 16, 13, 4, 0, 14, 26624, false},
        {StaticLzhCaller::Bh1, false, 32, 13, 4, 0, 14, 26624, false},
        {StaticLzhCaller::Bh1, true, 32, 13, 4, 1, 14, 26624, true},
        {StaticLzhCaller::Bh3, false, 32, 15, 5, 0, 16, 26624, false},
        {StaticLzhCaller::Bh3, true, 32, 15, 5, 1, 16, 26624, true},
        {StaticLzhCaller::Arj, false, 32, 16, 5, 0, 17, 26624, false},
        {StaticLzhCaller::Arj, true, 32, 16, 5, 2, 17, 26624, true},
    };
    for (const Row& r : rows) {
        const StaticLzhParams p = StaticLzhCallerParams(r.caller, r.encrypted);
        SCOPED_TRACE(int(r.caller));
        EXPECT_EQ(p.crcWidth, r.crc);
        EXPECT_EQ(p.dicbit, r.dicbit);
        EXPECT_EQ(p.pbit, r.pbit);
        EXPECT_EQ(p.kind, r.kind);
        EXPECT_EQ(p.np, r.np);
        EXPECT_EQ(p.writeSize, r.write);
        EXPECT_EQ(p.decrypt, r.decrypt);
    }
}

// ---------------------------------------------------------------------------
// Hand-built static blocks.

using testbits::MsbBitWriter;

// A pre-code of all 19 symbols (13 of 4 bits, 6 of 5 bits), written in the
// 3-bit form with the 2-bit zero run after the third length.
std::vector<uint8_t> PlainPreCode() {
    std::vector<uint8_t> l(19, 4);
    for (unsigned i = 13; i < 19; ++i) l[i] = 5;
    return l;
}

void PutShortLengths(MsbBitWriter& w, const std::vector<uint8_t>& lens, unsigned nbit, int special) {
    w.Put(unsigned(lens.size()), nbit);
    for (size_t i = 0; i < lens.size(); ++i) {
        const unsigned k = lens[i];
        if (k <= 6) {
            w.Put(k, 3);
        } else {
            w.Put(7, 3);
            w.PutUnary(k - 7);
        }
        if (int(i + 1) == special) w.Put(0, 2);
    }
}

void PutSingle(MsbBitWriter& w, unsigned nbit, unsigned value) {
    w.Put(0, nbit);
    w.Put(value, nbit);
}

// Literal/length lengths through the given pre-code: zero runs of 20 and
// more as symbol 2, of 3 to 18 as symbol 1, shorter ones as symbol 0.
void PutLiteralLengths(MsbBitWriter& w, const std::vector<uint8_t>& pre, std::vector<uint8_t> lens) {
    while (!lens.empty() && lens.back() == 0) lens.pop_back();
    const auto codes = testbits::MsbCanonicalCodes(pre);
    auto sym = [&](unsigned x) { w.Put(codes[x], pre[x]); };
    w.Put(unsigned(lens.size()), 9);
    size_t i = 0;
    while (i < lens.size()) {
        if (lens[i] != 0) {
            sym(lens[i] + 2u);
            ++i;
            continue;
        }
        size_t run = 0;
        while (i + run < lens.size() && lens[i + run] == 0) ++run;
        if (run >= 20) {
            const size_t take = std::min<size_t>(run, 531);
            sym(2);
            w.Put(unsigned(take - 20), 9);
            i += take;
        } else if (run >= 3 && run <= 18) {
            sym(1);
            w.Put(unsigned(run - 3), 4);
            i += run;
        } else {
            sym(0);
            ++i;
        }
    }
}

// Literal/length code used by several cases: literals 'A'..'D' of 2 bits.
std::vector<uint8_t> FourLiterals() {
    std::vector<uint8_t> l(510, 0);
    for (unsigned c = 'A'; c <= 'D'; ++c) l[c] = 2;
    return l;
}

TEST(StaticLzhHandBuilt, CountZeroTablesRepeatOneSymbolWithoutBits) {
    MsbBitWriter w;
    w.Put(5, 16);
    PutSingle(w, 5, 0);    // pre-code: every lookup symbol 0
    PutSingle(w, 9, 'Q');  // literal/length: every code is 'Q'
    PutSingle(w, 4, 0);    // position
    w.Put(0xAAAA, 16);     // bits nothing consumes
    const Decoded d = Static(Params(StaticLzhCaller::Lh5), w.Bytes(), 5);
    EXPECT_EQ(d.status, kEntryOk);
    EXPECT_EQ(d.out, "QQQQQ");
}

TEST(StaticLzhHandBuilt, PreCodeLengthsSevenAndSixteen) {
    // A complete pre-code with lengths 1..15 and two of 16: symbol 3 (a
    // literal length of 1) gets 7 bits ("1110" in the length field), symbols
    // 1 and 2 16 bits (13 bits in the field).
    std::vector<uint8_t> pre(17, 0);
    pre[3] = 7;
    pre[1] = 16;
    pre[2] = 16;
    const unsigned others[] = {0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const unsigned rest[] = {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (unsigned i = 0; i < 14; ++i) pre[others[i]] = uint8_t(rest[i]);
    MsbBitWriter w;
    w.Put(4, 16);
    PutShortLengths(w, pre, 5, 3);
    std::vector<uint8_t> lit(510, 0);
    lit['A'] = 1;
    lit['B'] = 1;
    std::vector<uint8_t> pre19 = pre;
    pre19.resize(19, 0);
    PutLiteralLengths(w, pre19, lit);  // a run of 65 zeros (symbol 2), then two 1s
    PutSingle(w, 4, 0);
    w.Put(0b0110, 4);  // A B B A
    w.Align();
    const Decoded d = Static(Params(StaticLzhCaller::Lh5), w.Bytes(), 4);
    EXPECT_EQ(d.status, kEntryOk);
    EXPECT_EQ(d.out, "ABBA");
}

TEST(StaticLzhHandBuilt, SingleValuedPreCodeConsumesNoBits) {
    MsbBitWriter w;
    w.Put(2, 16);
    PutSingle(w, 5, 3);  // every pre-code lookup: a length of 1
    w.Put(2, 9);         // two literal lengths: symbols 0 and 1 of 1 bit
    PutSingle(w, 4, 0);
    w.Put(0b10, 2);
    w.Align();
    const Decoded d = Static(Params(StaticLzhCaller::Lh5), w.Bytes(), 2);
    EXPECT_EQ(d.status, kEntryOk);
    EXPECT_EQ(d.out, std::string("\x01\x00", 2));
}

TEST(StaticLzhHandBuilt, ZeroRunsStopAtTheirCount) {
    // Pre-code count 4: lengths 1, 0, 1, then the 2-bit run of 3 zero
    // lengths, of which only one fits the count.
    MsbBitWriter w;
    w.Put(2, 16);
    w.Put(4, 5);
    w.Put(1, 3);
    w.Put(0, 3);
    w.Put(1, 3);
    w.Put(3, 2);
    PutSingle(w, 9, 'Z');
    PutSingle(w, 4, 0);
    w.Align();
    const Decoded d = Static(Params(StaticLzhCaller::Lh5), w.Bytes(), 2);
    EXPECT_EQ(d.status, kEntryOk);
    EXPECT_EQ(d.out, "ZZ");

    // A literal zero run longer than the count stops at the count. Pre-code
    // {0: 2, 2: 2, 3: 1}: symbol 3 (a length of 1) is "0", symbol 0 "10",
    // symbol 2 "11".
    MsbBitWriter v;
    v.Put(2, 16);
    v.Put(4, 5);
    v.Put(2, 3);
    v.Put(0, 3);
    v.Put(2, 3);
    v.Put(0, 2);
    v.Put(1, 3);
    v.Put(5, 9);     // literal count 5
    v.Put(0b0, 1);   // symbol 0: length 1
    v.Put(0b0, 1);   // symbol 1: length 1
    v.Put(0b11, 2);  // symbol 2: 20 + 200 zero lengths, only three fit
    v.Put(200, 9);
    PutSingle(v, 4, 0);
    v.Put(0b01, 2);
    v.Align();
    const Decoded e = Static(Params(StaticLzhCaller::Lh5), v.Bytes(), 2);
    EXPECT_EQ(e.status, kEntryOk);
    EXPECT_EQ(e.out, std::string("\x00\x01", 2));
}

TEST(StaticLzhHandBuilt, DamageEndsTheEntry) {
    struct Case {
        const char* name;
        std::function<void(MsbBitWriter&)> build;
    };
    const std::vector<uint8_t> pre = PlainPreCode();
    auto goodPre = [pre](MsbBitWriter& w) { PutShortLengths(w, pre, 5, 3); };
    auto goodLit = [pre](MsbBitWriter& w) { PutLiteralLengths(w, pre, FourLiterals()); };
    const std::vector<Case> cases = {
        {"block size 0", [](MsbBitWriter& w) { w.Put(0, 16); }},
        {"incomplete pre-code",
         [](MsbBitWriter& w) {
             w.Put(1, 16);
             PutShortLengths(w, {2, 2, 0}, 5, 3);
         }},
        {"oversubscribed pre-code",
         [](MsbBitWriter& w) {
             w.Put(1, 16);
             PutShortLengths(w, {1, 1, 1}, 5, 3);
         }},
        {"incomplete literal code",
         [&](MsbBitWriter& w) {
             w.Put(1, 16);
             goodPre(w);
             auto l = FourLiterals();
             l['D'] = 0;
             PutLiteralLengths(w, pre, l);
         }},
        {"incomplete position code",
         [&](MsbBitWriter& w) {
             w.Put(1, 16);
             goodPre(w);
             goodLit(w);
             PutShortLengths(w, {1}, 4, -1);
         }},
        {"pre-code count 20",
         [](MsbBitWriter& w) {
             w.Put(1, 16);
             w.Put(20, 5);
             for (int i = 0; i < 24; ++i) w.Put(5, 3);
         }},
        {"pre-code single value 19",
         [](MsbBitWriter& w) {
             w.Put(1, 16);
             PutSingle(w, 5, 19);
         }},
        {"literal count 511",
         [&](MsbBitWriter& w) {
             w.Put(1, 16);
             goodPre(w);
             w.Put(511, 9);
         }},
        {"literal single value 510",
         [](MsbBitWriter& w) {
             w.Put(1, 16);
             PutSingle(w, 5, 0);
             PutSingle(w, 9, 510);
         }},
        {"position count 15 over np 14",
         [&](MsbBitWriter& w) {
             w.Put(1, 16);
             goodPre(w);
             goodLit(w);
             PutShortLengths(w, std::vector<uint8_t>(15, 4), 4, -1);
         }},
        {"position single value 14",
         [&](MsbBitWriter& w) {
             w.Put(1, 16);
             goodPre(w);
             goodLit(w);
             PutSingle(w, 4, 14);
         }},
        {"unary length 17",
         [](MsbBitWriter& w) {
             w.Put(1, 16);
             w.Put(3, 5);
             w.Put(7, 3);
             w.PutUnary(10);
         }},
        {"unary length without end",
         [](MsbBitWriter& w) {
             w.Put(1, 16);
             w.Put(3, 5);
             w.Put(7, 3);
             w.Put(0xFFFF, 16);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MsbBitWriter w;
        c.build(w);
        w.Put(0xFFFFFF, 24);
        w.Align();
        const Decoded d = Static(Params(StaticLzhCaller::Lh5), w.Bytes(), 100);
        EXPECT_EQ(d.status, kEntryInvalidData);
        EXPECT_FALSE(d.ok);
        EXPECT_TRUE(d.out.empty());
    }
}

// Literals 'A'..'D' then damage in the second block: the first block's
// bytes are written before the failed status.
TEST(StaticLzhHandBuilt, DamageAfterGoodBlockKeepsItsBytes) {
    const std::vector<uint8_t> pre = PlainPreCode();
    MsbBitWriter w;
    w.Put(3, 16);
    PutShortLengths(w, pre, 5, 3);
    PutLiteralLengths(w, pre, FourLiterals());
    PutSingle(w, 4, 0);
    w.Put(0b000110, 6);  // A B C
    w.Put(0, 16);        // block size 0
    w.Align();
    const Decoded d = Static(Params(StaticLzhCaller::Lh5), w.Bytes(), 10);
    EXPECT_EQ(d.status, kEntryInvalidData);
    EXPECT_EQ(d.out, "ABC");
}

// A block with 'X' and one match symbol of 1 bit each, the position code
// the single symbol posSymbol (followed by extraBits of extraValue).
std::string XAndMatch(unsigned matchLength, unsigned posSymbol, unsigned extraBits, unsigned extraValue,
                      bool literalFirst) {
    const std::vector<uint8_t> pre = PlainPreCode();
    std::vector<uint8_t> lit(510, 0);
    lit['X'] = 1;
    lit[matchLength + 253] = 1;
    MsbBitWriter w;
    w.Put(2, 16);
    PutShortLengths(w, pre, 5, 3);
    PutLiteralLengths(w, pre, lit);
    PutSingle(w, 4, posSymbol);
    auto literal = [&] { w.Put(0, 1); };
    auto match = [&] {
        w.Put(1, 1);
        w.Put(extraValue, extraBits);
    };
    if (literalFirst) {
        literal();
        match();
    } else {
        match();
        literal();
    }
    w.Align();
    return w.Bytes();
}

TEST(StaticLzhHandBuilt, MatchBeforeFirstByteCopiesSpaces) {
    // Position symbol 3: distance 4 + 2 bits; 4 + 1 = 5 reaches five bytes
    // before the first one.
    const std::string s = XAndMatch(4, 3, 2, 1, false);
    const Decoded d = Static(Params(StaticLzhCaller::Lh5), s, 5);
    EXPECT_EQ(d.status, kEntryOk);
    EXPECT_EQ(d.out, "    X");
}

TEST(StaticLzhHandBuilt, FinalMatchStopsAtUnpackedSize) {
    // 'X' then a 200-byte match at distance 0, for an entry of 50 bytes.
    const std::string s = XAndMatch(200, 0, 0, 0, true);
    const Decoded d = Static(Params(StaticLzhCaller::Lh5), s, 50);
    EXPECT_EQ(d.status, kEntryOk);
    EXPECT_EQ(d.out, std::string(50, 'X'));
    // With room for it all the match gives 201 bytes.
    const Decoded full = Static(Params(StaticLzhCaller::Lh5), s, 201);
    EXPECT_EQ(full.out, std::string(201, 'X'));
}

TEST(StaticLzhHandBuilt, Lh7Distance65535) {
    // Literals 0..253 of 8 bits; 254, 255 and the match symbols of 256 and
    // 3 bytes of 9 bits. The position code is the single symbol 16: a
    // distance of 2^15 plus 15 bits.
    std::vector<uint8_t> lit(510, 0);
    for (unsigned c = 0; c < 254; ++c) lit[c] = 8;
    lit[254] = lit[255] = 9;
    lit[256] = lit[509] = 9;
    const auto codes = testbits::MsbCanonicalCodes(lit);
    const std::vector<uint8_t> pre = PlainPreCode();
    auto header = [&](MsbBitWriter& w, unsigned size) {
        w.Put(size, 16);
        PutShortLengths(w, pre, 5, 3);
        PutLiteralLengths(w, pre, lit);
        PutSingle(w, 5, 16);
    };
    std::string expect;
    for (unsigned i = 0; i < 65536; ++i) expect.push_back(char((i * 7 + i / 251) % 254));
    MsbBitWriter w;
    header(w, 60000);
    for (unsigned i = 0; i < 60000; ++i) w.Put(codes[uint8_t(expect[i])], 8);
    header(w, 65536 - 60000 + 1);
    for (unsigned i = 60000; i < 65536; ++i) w.Put(codes[uint8_t(expect[i])], 8);
    w.Put(codes[509], 9);  // 256 bytes
    w.Put(32767, 15);      // distance 32768 + 32767 = 65535
    w.Align();
    for (unsigned i = 0; i < 256; ++i) expect.push_back(expect[i]);
    const Decoded d = Static(Params(StaticLzhCaller::Lh7), w.Bytes(), int64_t(expect.size()));
    EXPECT_EQ(d.status, kEntryOk);
    ASSERT_EQ(d.out.size(), expect.size());
    EXPECT_TRUE(d.out == expect);
}

TEST(StaticLzhHandBuilt, EmptyEntryReadsAndWritesNothing) {
    testentry::MemoryOwner owner;
    const Decoded d = Static(Params(StaticLzhCaller::Lh5), "\x01\x02", 0, owner);
    EXPECT_EQ(d.status, kEntryOk);
    EXPECT_TRUE(d.out.empty());
    EXPECT_EQ(d.owner.readPos, 0u);
    const Decoded l = Lh1("\x01\x02", 0);
    EXPECT_EQ(l.status, kEntryOk);
    EXPECT_TRUE(l.out.empty());
    EXPECT_EQ(l.owner.readPos, 0u);
}

// ---------------------------------------------------------------------------
// Owner interaction: decryption switch, failed writes, cancel.

TEST(StaticLzhOwner, DecryptSwitchFollowsTheKind) {
    const std::string s = XAndMatch(200, 0, 0, 0, true);
    struct Row {
        StaticLzhCaller caller;
        bool encrypted;
        bool decrypt;
    };
    for (const Row r : {Row{StaticLzhCaller::Lh5, true, false}, Row{StaticLzhCaller::Bh1, true, true},
                        Row{StaticLzhCaller::Bh3, false, false}, Row{StaticLzhCaller::Arj, true, true},
                        Row{StaticLzhCaller::Zoo2, false, false}}) {
        const Decoded d = Static(Params(r.caller, r.encrypted), s, 201);
        ASSERT_FALSE(d.owner.decryptFlags.empty());
        for (bool f : d.owner.decryptFlags) EXPECT_EQ(f, r.decrypt);
    }
}

TEST(StaticLzhOwner, FailedWriteFailsTheEntry) {
    const std::string data = testsupport::WordText(200000, 3);
    testlzh::Lh1Encoder enc;
    const std::string lh1 = enc.Encode(data);
    testentry::MemoryOwner owner;
    owner.writeLimit = 1000;
    const Decoded l = Lh1(lh1, int64_t(data.size()), owner);
    EXPECT_EQ(l.status, kEntryWriteFailed);
    EXPECT_FALSE(l.ok);

    const std::string s = XAndMatch(200, 0, 0, 0, true);
    testentry::MemoryOwner owner2;
    owner2.writeLimit = 10;
    const Decoded d = Static(Params(StaticLzhCaller::Lh5), s, 201, owner2);
    EXPECT_EQ(d.status, kEntryWriteFailed);
    EXPECT_FALSE(d.ok);
}

TEST(StaticLzhOwner, CancelStopsAfterTheCurrentSymbolWithBytesWritten) {
    // Many blocks of 'A'..'D' literals; the owner cancels during its second
    // read.
    const std::vector<uint8_t> pre = PlainPreCode();
    MsbBitWriter w;
    std::string expect;
    std::mt19937 gen(5);
    for (int b = 0; b < 10; ++b) {
        w.Put(30000, 16);
        PutShortLengths(w, pre, 5, 3);
        PutLiteralLengths(w, pre, FourLiterals());
        PutSingle(w, 4, 0);
        for (int i = 0; i < 30000; ++i) {
            const unsigned c = gen() % 4;
            w.Put(c, 2);
            expect.push_back(char('A' + c));
        }
    }
    w.Align();
    testentry::MemoryOwner owner;
    owner.cancelAfterReads = 1;
    const Decoded d = Static(Params(StaticLzhCaller::Lh5), w.Bytes(), int64_t(expect.size()), owner);
    EXPECT_EQ(d.status, kEntryCancelled);
    EXPECT_FALSE(d.out.empty());
    EXPECT_LT(d.out.size(), expect.size());
    EXPECT_EQ(d.out, expect.substr(0, d.out.size()));

    testlzh::Lh1Encoder enc;
    const std::string data = testsupport::WordText(300000, 9);
    testentry::MemoryOwner owner2;
    owner2.cancelAfterReads = 1;
    const Decoded l = Lh1(enc.Encode(data), int64_t(data.size()), owner2);
    EXPECT_EQ(l.status, kEntryCancelled);
    EXPECT_FALSE(l.out.empty());
    EXPECT_LT(l.out.size(), data.size());
    EXPECT_EQ(l.out, data.substr(0, l.out.size()));
}

// ---------------------------------------------------------------------------
// -lh1-.

TEST(Lh1Decode, TestEncoderStreamsPassLhasaThenDecode) {
    REQUIRE_PEER("lhasa");
    const std::vector<std::pair<const char*, std::string>> inputs = {
        {"leading spaces", "      spaces before the first byte" + std::string(30, ' ') + "and after"},
        {"one byte", "x"},
        // Long enough for several output blocks and for the model to be
        // rebuilt many times (every 32768 symbols at least once).
        {"text", testsupport::WordText(150000, 4)},
        {"mixed", Corpus(2).substr(0, 120000)},
    };
    for (const auto& [name, data] : inputs) {
        SCOPED_TRACE(name);
        testlzh::Lh1Encoder enc;
        const std::string packed = enc.Encode(data);
        testsupport::TempDir dir;
        ASSERT_EQ(testlzh::LhasaRejects(dir, testlzh::LhaLevel0("-lh1-", "f.dat", data, packed)), "");
        // The oracle does look: the same stream under another CRC fails.
        std::string other = data;
        other[other.size() / 2] ^= 1;
        EXPECT_NE(testlzh::LhasaRejects(dir, testlzh::LhaLevel0("-lh1-", "f.dat", other, packed)), "");
        const Decoded d = Lh1(packed, int64_t(data.size()));
        EXPECT_EQ(d.status, kEntryOk);
        ASSERT_EQ(d.out.size(), data.size());
        EXPECT_TRUE(d.out == data);
    }
}

TEST(Lh1Decode, FinalMatchStopsAtUnpackedSize) {
    const std::string data = "abcabcabcabcabcabcabcabcabcabcabcabcabcabc";
    testlzh::Lh1Encoder enc;
    const std::string packed = enc.Encode(data);
    for (size_t cut : {4u, 10u, 41u}) {
        const Decoded d = Lh1(packed, int64_t(cut));
        EXPECT_EQ(d.status, kEntryOk);
        EXPECT_EQ(d.out, data.substr(0, cut));
    }
}

TEST(Lh1Decode, TruncatedOrGarbageStaysInBounds) {
    const std::string data = testsupport::WordText(50000, 8);
    testlzh::Lh1Encoder enc;
    const std::string packed = enc.Encode(data);
    const Decoded cut = Lh1(packed.substr(0, packed.size() / 3), int64_t(data.size()));
    EXPECT_EQ(cut.out.size(), data.size());
    EXPECT_FALSE(cut.out == data);
    const Decoded junk = Lh1(testsupport::RandomBytes(5000, 3), 70000);
    EXPECT_EQ(junk.out.size(), 70000u);
}

}  // namespace
