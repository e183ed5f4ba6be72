// The LZH encoder: round trips through our decoder, -lh4-/-lh5-/-lh6-
// streams checked and extracted by lhasa, the unpackable mark, the owner's
// counters, cancel and failed writes.
#include "archiver/codecs/lzh_encode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archiver/codecs/crc.h"
#include "tests/archiver/codecs/entry_harness.h"
#include "tests/archiver/codecs/lzh_fixtures.h"
#include "tests/support/test_support.h"

using namespace vornix;

namespace {

// A corpus over many blocks and window slides: text, numbers, binary-ish
// records, incompressible stretches and repeats from far back.
std::string BigCorpus(size_t n) {
    std::mt19937 gen(11);
    std::string s;
    while (s.size() < n) {
        switch (gen() % 5) {
            case 0: s += testsupport::WordText(20000 + gen() % 20000, gen()); break;
            case 1:
                for (int i = 0; i < 3000; ++i) s += std::to_string(gen() % 100000) + ",";
                break;
            case 2:
                for (int i = 0; i < 4000; ++i) {
                    const uint32_t v = gen() % 512;
                    s.append(reinterpret_cast<const char*>(&v), 4);
                }
                break;
            case 3: s += testsupport::RandomBytes(5000, gen()); break;
            default:
                if (s.size() > 70000) s += s.substr(gen() % (s.size() - 60000), 30000);
                break;
        }
    }
    s.resize(n);
    return s;
}

struct Encoded {
    LzhEncodeResult result;
    bool ok = false;
    std::string packed;
    uint32_t crc = 0;  // CRC-16 of the input, as the read callback keeps it
    int64_t inputLeft = 0;
    int64_t bytesLeft = 0;
    std::vector<std::pair<int, int>> progress;
    size_t reads = 0;
};

struct EncodeOptions {
    size_t readPiece = 5000;  // the owner returns at most this per read
    size_t writeLimit = SIZE_MAX;
    size_t cancelAfterReads = SIZE_MAX;
};

Encoded Encode(const StaticLzhParams& params, const std::string& data, EncodeOptions opt = {}) {
    Encoded e;
    size_t at = 0;
    bool cancel = false;
    e.inputLeft = int64_t(data.size());
    e.bytesLeft = int64_t(data.size()) + 1000;  // the operation holds other entries too
    LzhEncodeCallbacks cb;
    cb.read = [&](uint8_t* buf, uint32_t count) -> uint32_t {
        if (++e.reads > opt.cancelAfterReads) cancel = true;
        const size_t n = std::min({size_t(count), data.size() - at, opt.readPiece});
        std::copy(data.begin() + long(at), data.begin() + long(at + n), buf);
        UpdateCrc16(buf, n, e.crc);
        at += n;
        return uint32_t(n);
    };
    cb.write = [&](const uint8_t* buf, uint32_t count) -> uint32_t {
        const size_t n = std::min<size_t>(count, opt.writeLimit - std::min(opt.writeLimit, e.packed.size()));
        e.packed.append(reinterpret_cast<const char*>(buf), n);
        return uint32_t(n);
    };
    cb.progress = [&](uint8_t f, uint8_t a) { e.progress.push_back({f, a}); };
    cb.inputSize = int64_t(data.size());
    cb.inputLeft = &e.inputLeft;
    cb.bytesLeft = &e.bytesLeft;
    cb.bytesTotal = int64_t(data.size()) + 1000;
    cb.cancel = &cancel;
    e.ok = EncodeStaticLzhStream(params, cb, e.result);
    return e;
}

std::string Decode(StaticLzhCaller caller, const std::string& packed, size_t unpacked, int* status) {
    testentry::MemoryOwner owner;
    owner.in = packed;
    EntryRecord rec;
    rec.PackedSize = int64_t(packed.size());
    rec.UnpackedSize = int64_t(unpacked);
    DecodeStaticLzhEntry(StaticLzhCallerParams(caller), owner.Callbacks(), rec, status);
    return owner.out;
}

StaticLzhParams EncoderParams(StaticLzhCaller c) {
    StaticLzhParams p;
    EXPECT_TRUE(StaticLzhEncoderParams(c, p));
    return p;
}

struct RoundTrip {
    const char* name;
    std::string data;
    bool unpackable;
};

std::vector<RoundTrip> RoundTrips() {
    std::string matches;
    // 256-byte matches: a random 300-byte piece repeated.
    const std::string piece = testsupport::RandomBytes(300, 21);
    for (int i = 0; i < 200; ++i) matches += piece;
    return {
        {"empty", "", true},
        {"one byte", "a", true},
        {"one byte 1 MiB", std::string(1 << 20, '\x07'), false},
        {"text", testsupport::WordText(200000, 1), false},
        {"random", testsupport::RandomBytes(100000, 2), true},
        {"256-byte matches", matches, false},
        {"4 MiB corpus", BigCorpus(4 << 20), false},
    };
}

TEST(LzhEncode, RoundTripsForEveryEncoderCaller) {
    const auto cases = RoundTrips();
    for (StaticLzhCaller caller :
         {StaticLzhCaller::Lh5, StaticLzhCaller::Lh6, StaticLzhCaller::Lh4, StaticLzhCaller::Bh3}) {
        for (const RoundTrip& rt : cases) {
            if (caller != StaticLzhCaller::Lh5 && rt.data.size() > (1u << 20)) continue;  // one caller takes the big one
            SCOPED_TRACE(std::string(rt.name) + " caller " + std::to_string(int(caller)));
            const Encoded e = Encode(EncoderParams(caller), rt.data);
            ASSERT_TRUE(e.ok);
            EXPECT_EQ(e.result.status, kEntryOk);
            EXPECT_EQ(e.result.unpackable, rt.unpackable);
            EXPECT_EQ(e.result.packedSize, int64_t(e.packed.size()));
            // A byte is written only while fewer bytes were written than read.
            EXPECT_LE(e.packed.size(), rt.data.size());
            if (rt.unpackable) continue;
            EXPECT_LT(e.packed.size(), rt.data.size());
            EXPECT_EQ(e.result.inputSize, int64_t(rt.data.size()));
            EXPECT_EQ(e.crc, testlzh::Crc16Of(rt.data));
            EXPECT_EQ(e.inputLeft, 0);
            EXPECT_EQ(e.bytesLeft, 1000);
            ASSERT_FALSE(e.progress.empty());
            EXPECT_EQ(e.progress.back().first, 100);
            // Bh3 decodes with its own table row (15 window bits, 16 position
            // symbols), which reads the 14-bit encoder's streams.
            int status = -1;
            const std::string back = Decode(caller, e.packed, rt.data.size(), &status);
            EXPECT_EQ(status, kEntryOk);
            ASSERT_EQ(back.size(), rt.data.size());
            EXPECT_TRUE(back == rt.data);
        }
    }
}

TEST(LzhEncode, OneRepeatedByteIsALiteralThenMatchesAtDistanceZero) {
    const std::string data(5000, 'k');
    const Encoded e = Encode(EncoderParams(StaticLzhCaller::Lh5), data);
    ASSERT_TRUE(e.ok);
    ASSERT_FALSE(e.result.unpackable);
    // A literal and 20 matches of 256 bytes: a handful of bytes.
    EXPECT_LT(e.packed.size(), 40u);
    int status;
    EXPECT_EQ(Decode(StaticLzhCaller::Lh5, e.packed, data.size(), &status), data);
}

struct LhasaCase {
    const char* method;
    StaticLzhCaller caller;
};

TEST(LzhEncode, StreamsPassLhasaAndExtractByteForByte) {
    REQUIRE_PEER("lhasa");
    const std::vector<std::pair<const char*, std::string>> inputs = {
        {"text", testsupport::WordText(300000, 5)},
        {"corpus", BigCorpus(600000)},
        {"runs", std::string(70000, 'r') + testsupport::WordText(1000, 6) + std::string(300, '\0')},
    };
    for (const LhasaCase lc : {LhasaCase{"-lh5-", StaticLzhCaller::Lh5}, LhasaCase{"-lh6-", StaticLzhCaller::Lh6},
                               LhasaCase{"-lh4-", StaticLzhCaller::Lh4}}) {
        for (const auto& [name, data] : inputs) {
            SCOPED_TRACE(std::string(lc.method) + " " + name);
            const Encoded e = Encode(EncoderParams(lc.caller), data);
            ASSERT_TRUE(e.ok);
            ASSERT_FALSE(e.result.unpackable);
            testsupport::TempDir dir;
            const std::string archive = testlzh::LhaLevel0(lc.method, "f.dat", data, e.packed);
            ASSERT_EQ(testlzh::LhasaRejects(dir, archive), "");
            const std::string extracted = testlzh::LhasaExtract(dir, archive, "f.dat");
            ASSERT_EQ(extracted.size(), data.size());
            EXPECT_TRUE(extracted == data);
            int status;
            EXPECT_TRUE(Decode(lc.caller, e.packed, data.size(), &status) == data);
        }
    }
}

TEST(LzhEncode, CancelIsAStatus) {
    const std::string data = testsupport::WordText(400000, 7);
    EncodeOptions opt;
    opt.cancelAfterReads = 3;
    const Encoded e = Encode(EncoderParams(StaticLzhCaller::Lh5), data, opt);
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.result.status, kEntryCancelled);
    EXPECT_LT(e.result.inputSize, int64_t(data.size()));
}

TEST(LzhEncode, FailedWriteIsAStatus) {
    const std::string data = testsupport::WordText(400000, 8);
    EncodeOptions opt;
    opt.writeLimit = 100;
    const Encoded e = Encode(EncoderParams(StaticLzhCaller::Lh6), data, opt);
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.result.status, kEntryWriteFailed);
    EXPECT_EQ(e.packed.size(), 100u);
    EXPECT_EQ(e.result.packedSize, 100);
}

TEST(LzhEncode, CallersWithoutEncoderAndBadParametersAreRefused) {
    StaticLzhParams p;
    for (StaticLzhCaller c : {StaticLzhCaller::Lh7, StaticLzhCaller::Zoo2, StaticLzhCaller::Bh1, StaticLzhCaller::Arj})
        EXPECT_FALSE(StaticLzhEncoderParams(c, p));
    const std::string data = testsupport::WordText(1000, 9);
    for (auto [dicbit, pbit] : {std::pair{15, 5}, std::pair{16, 5}, std::pair{11, 4}, std::pair{14, 3}}) {
        SetStaticLzhParams(p, 16, uint8_t(dicbit), uint8_t(pbit), 3);
        const Encoded e = Encode(p, data);
        EXPECT_FALSE(e.ok);
        EXPECT_EQ(e.result.status, kEntryInvalidData);
        EXPECT_TRUE(e.packed.empty());
    }
}

TEST(LzhEncode, EncoderTable) {
    struct Row {
        StaticLzhCaller caller;
        unsigned dicbit, pbit, np, crc;
    };
    for (const Row r : {Row{StaticLzhCaller::Lh4, 12, 4, 13, 16}, Row{StaticLzhCaller::Lh5, 13, 4, 14, 16},
                        Row{StaticLzhCaller::Lh6, 14, 5, 15, 16}, Row{StaticLzhCaller::Bh3, 14, 5, 15, 32}}) {
        StaticLzhParams p;
        ASSERT_TRUE(StaticLzhEncoderParams(r.caller, p));
        EXPECT_EQ(p.dicbit, r.dicbit);
        EXPECT_EQ(p.pbit, r.pbit);
        EXPECT_EQ(p.np, r.np);
        EXPECT_EQ(p.crcWidth, r.crc);
    }
}

}  // namespace

// ---- The encoder against every peer ------------------------------------------------------------

namespace {

std::string Flat(const testsupport::fs::path& dir) {
    std::string names;
    for (const auto& e : testsupport::fs::recursive_directory_iterator(dir)) names += e.path().filename().string() + " ";
    return names;
}

}  // namespace

// Streams of many shapes in -lh5- and -lh6- (our encoder has no -lh7-: its
// window stops at 16 KiB) go into LHA archives that lhasa, unar, 7zz and
// jlha extract byte for byte, and -lh5- into ZOO method-2 entries that unar
// extracts. BH has no peer here; its method 3 is the -lh6- stream shape,
// checked through our decoder above. Fully random bytes never make a stream
// (the encoder calls them unpackable and the writers store them), so the
// random shape here is bytes drawn from sixteen values.
struct PeerMethod {
    const char* id;
    StaticLzhCaller caller;
};

void EveryShapePassesEveryPeer(const PeerMethod m) {
    for (const char* p : {"lhasa", "unar", "7zz", "jlha"}) ASSERT_TRUE(testsupport::HavePeer(p)) << p;
    std::mt19937 gen(3);
    std::string random16(40000, '\0');
    for (char& c : random16) c = char('A' + gen() % 16);
    const std::vector<std::pair<const char*, std::string>> shapes = {
        {"random16", random16},
        {"text", testsupport::WordText(50000, 8)},
        {"runs", std::string(20000, 'r') + std::string(5000, '\0') + std::string(9000, 'x')},
        {"one byte", "q"},
        {"one block", testsupport::WordText(32744, 9)},
        {"block+1", testsupport::WordText(32745, 10)},
        {"4 MiB", BigCorpus(4 << 20)},
    };
    // Every shape is an entry of one archive, so each peer starts once for
    // the whole table (jlha alone takes seconds to start).
    testsupport::TempDir dir;
    std::string lha;
    std::vector<std::string> zooArgs{"python3", std::string(VORNIX_SOURCE_DIR) + "/tests/archiver/formats/zoo/make_zoo.py",
                                     (dir / "m.zoo").string()};
    for (size_t i = 0; i < shapes.size(); ++i) {
        const auto& [shape, data] = shapes[i];
        SCOPED_TRACE(std::string(m.id) + " " + shape);
        const Encoded e = Encode(EncoderParams(m.caller), data);
        ASSERT_TRUE(e.ok);
        // A stream that would not be smaller is stored by the writers.
        const bool stored = e.result.unpackable;
        const std::string packed = stored ? data : e.packed;
        const std::string method = stored ? "-lh0-" : m.id;
        const std::string name = "f" + std::to_string(i) + ".dat";
        std::string entry = testlzh::LhaLevel0(method, name, data, packed);
        entry.pop_back();  // the end mark goes after the last entry only
        lha += entry;
        // The ZOO suites' writer takes the packed stream as it is.
        const std::string orig = (dir / ("orig" + std::to_string(i))).string();
        const std::string pk = (dir / ("packed" + std::to_string(i))).string();
        testsupport::WriteFile(orig, data);
        testsupport::WriteFile(pk, packed);
        zooArgs.push_back(stored ? "0:" + name + "=" + orig : "2:" + name + "=" + pk + "@" + orig);
    }
    lha.push_back(0);
    const auto lzh = dir / "m.lzh";
    testsupport::WriteFile(lzh, lha);
    // Each peer extracts the whole archive; every entry must come out whole.
    auto everyEntry = [&](const testsupport::fs::path& out, const std::string& who) {
        for (size_t i = 0; i < shapes.size(); ++i) {
            SCOPED_TRACE(std::string(m.id) + " " + shapes[i].first + " " + who);
            const auto f = out / ("f" + std::to_string(i) + ".dat");
            ASSERT_TRUE(testsupport::fs::exists(f)) << Flat(out);
            EXPECT_TRUE(testsupport::ReadFile(f) == shapes[i].second);
        }
    };
    const std::vector<std::pair<const char*, std::vector<std::string>>> peers = {
        {"lhasa", {"lhasa", "-xq", lzh.string()}},
        {"unar", {"unar", "-q", "-D", "-o", "unar", "-f", lzh.string()}},
        {"7zz", {"7zz", "x", "-y", "-o7zz", lzh.string()}},
        {"jlha", {"jlha", "xw=jlha", lzh.string()}},
    };
    for (const auto& [peer, argv] : peers) {
        const std::string sub = std::string(peer) == "lhasa" ? "" : peer;
        testsupport::fs::create_directories(dir / "work" / sub);
        const auto r = testsupport::Run(argv, dir / "work");
        SCOPED_TRACE(r.output);
        everyEntry(dir / "work" / sub, peer);
        testsupport::fs::remove_all(dir / "work");
    }
    if (m.caller != StaticLzhCaller::Lh5) return;
    const auto made = testsupport::Run(zooArgs);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const auto r = testsupport::Run({"unar", "-q", "-D", "-o", (dir / "zoo").string(), "-f", (dir / "m.zoo").string()});
    SCOPED_TRACE(r.output);
    everyEntry(dir / "zoo", "zoo");
}

// The encoder once ended a stream right after a code of no bits (a runs
// input: one distance only); unar then failed for want of input and jlha
// dropped the last match. The "runs" shape keeps that case.
TEST(LzhEncode, EveryShapePassesEveryPeerLh5) { EveryShapePassesEveryPeer({"-lh5-", StaticLzhCaller::Lh5}); }
TEST(LzhEncode, EveryShapePassesEveryPeerLh6) { EveryShapePassesEveryPeer({"-lh6-", StaticLzhCaller::Lh6}); }
