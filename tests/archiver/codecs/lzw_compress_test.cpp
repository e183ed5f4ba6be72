// The compress-family LZW decoder on its own: .Z files made at test time by
// ncompress at every width from 9 to 16 bits in block mode, streams without
// block mode and 9-bit streams from the test-side encoder (checked by gzip
// first), decoded
// byte for byte, and hand-packed streams for the damage cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archiver/codecs/crc.h"
#include "archiver/codecs/lzw_compress.h"
#include "tests/archiver/codecs/lzw_encoder.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::RandomBytes;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

struct Decoded {
    int status = 0;
    std::string out;
    int progressCalls = 0;
};

struct Owner {
    size_t piece = 1 << 20;
    size_t writeLimit = SIZE_MAX;
    bool cancelAtFirstProgress = false;
};

// Decodes `codes` (the bytes after the 3-byte header) with the owner played
// by strings.
Decoded Decode(const std::string& codes, const LzwParams& params, int64_t unpacked = -1, Owner owner = {}) {
    Decoded d;
    size_t pos = 0;
    int64_t left = 0;
    bool cancel = false;
    EntryDecodeCallbacks cb;
    cb.read = [&](uint8_t* buf, uint32_t count, bool) -> uint32_t {
        const size_t n = std::min({size_t(count), codes.size() - pos, owner.piece});
        std::copy_n(codes.data() + pos, n, buf);
        pos += n;
        return uint32_t(n);
    };
    cb.write = [&](const uint8_t* buf, uint32_t count) -> uint32_t {
        const size_t n = std::min<size_t>(count, owner.writeLimit - std::min(owner.writeLimit, d.out.size()));
        d.out.append(reinterpret_cast<const char*>(buf), n);
        return uint32_t(n);
    };
    cb.progress = [&](uint8_t, uint8_t) {
        ++d.progressCalls;
        if (owner.cancelAtFirstProgress) cancel = true;
    };
    cb.bytesLeft = &left;
    cb.cancel = &cancel;
    EntryRecord rec;
    rec.PackedSize = int64_t(codes.size());
    rec.UnpackedSize = unpacked;
    LzwDecodeEntry(cb, rec, params, &d.status);
    return d;
}

// Decodes a whole .Z file through its header.
Decoded DecodeZ(const std::string& z, Owner owner = {}) {
    LzwParams params;
    if (z.size() < 3 || !ParseCompressHeader(reinterpret_cast<const uint8_t*>(z.data()), params)) return {kLzwBadParams, {}, 0};
    return Decode(z.substr(3), params, -1, owner);
}

// Text with repeats, a stretch of noise that makes the encoder clear its
// table in block mode, long runs of one byte, then text again.
std::string MixedData() {
    std::string s;
    uint32_t x = 7;
    static const char* words[] = {"group", "code", "width", "clear", "table", "prefix", "suffix", "the", "of"};
    while (s.size() < 300000) {
        x = x * 1103515245u + 12345u;
        s += words[(x >> 16) % 9];
        s += (x >> 8) % 7 == 0 ? '\n' : ' ';
    }
    s += RandomBytes(200000, 3);
    s += std::string(100000, 'A');
    for (int i = 0; i < 20000; ++i) s += std::to_string(i * 7919 % 10007) + ",";
    return s;
}

std::string Compress(const std::string& data, const std::vector<std::string>& options) {
    TempDir dir;
    WriteFile(dir / "data", data);
    std::vector<std::string> argv = {"compress", "-f"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("data");
    const auto r = testsupport::Run(argv, dir.path());
    // compress exits with 2 when the output is larger than the input; -f
    // writes it all the same.
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 2) << r.output;
    return ReadFile(dir / "data.Z");
}

// Packs codes least significant bit first with the given widths.
class CodePacker {
public:
    void Put(uint32_t code, unsigned width) {
        hold_ |= uint64_t(code) << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            out_.push_back(char(hold_ & 0xFF));
            hold_ >>= 8;
            bits_ -= 8;
        }
    }
    std::string Done() {
        if (bits_) out_.push_back(char(hold_ & 0xFF));
        hold_ = 0;
        bits_ = 0;
        return out_;
    }

private:
    std::string out_;
    uint64_t hold_ = 0;
    unsigned bits_ = 0;
};

}  // namespace

TEST(LzwCompress, PeerFilesAtEveryWidth) {
    REQUIRE_PEER("compress");
    REQUIRE_PEER("gzip");
    const std::string data = MixedData();
    for (unsigned bits = 10; bits <= 16; ++bits) {
        SCOPED_TRACE(testing::Message() << "compress -b" << bits);
        const std::string z = Compress(data, {"-b" + std::to_string(bits)});
        ASSERT_GE(z.size(), 3u);
        EXPECT_EQ(uint8_t(z[2]), 0x80 | bits);
        const Decoded d = DecodeZ(z);
        EXPECT_EQ(d.status, kEntryOk);
        EXPECT_TRUE(d.out == data) << "sizes " << d.out.size() << " " << data.size();
    }
    for (unsigned bits = 9; bits <= 16; ++bits) {
        for (bool blockMode : {false, true}) {
            SCOPED_TRACE(testing::Message() << "test-side encoder, " << bits << " bits, block mode " << blockMode);
            const std::string z = testlzw::EncodeLzw(data, bits, blockMode);
            const auto peer = testsupport::Run({"gzip", "-dc"}, {}, z);
            ASSERT_EQ(peer.exitCode, 0);
            ASSERT_TRUE(peer.output == data) << "the test-side encoder is wrong";
            const Decoded d = DecodeZ(z);
            EXPECT_EQ(d.status, kEntryOk);
            EXPECT_TRUE(d.out == data) << "sizes " << d.out.size() << " " << data.size();
        }
    }
}

// ncompress 4.2.4's -C and -b9 files are not valid compress data (see
// lzw_encoder.h); its own uncompress and gzip call them corrupt, and our
// verdict agrees.
TEST(LzwCompress, BrokenPeerFilesAgreeWithPeerDecoders) {
    REQUIRE_PEER("compress");
    REQUIRE_PEER("gzip");
    const std::string data = MixedData();
    for (const char* option : {"-C", "-b9"}) {
        SCOPED_TRACE(option);
        const std::string z = Compress(data, {option});
        // From a file: gzip stops reading at the damage.
        TempDir dir;
        WriteFile(dir / "bad.Z", z);
        const auto peer = testsupport::Run({"gzip", "-t", "bad.Z"}, dir.path());
        const Decoded d = DecodeZ(z);
        EXPECT_NE(peer.exitCode, 0);
        EXPECT_NE(d.status, kEntryOk);
    }
}

TEST(LzwCompress, PeerFilesSmallAndInPieces) {
    REQUIRE_PEER("compress");
    struct Case {
        const char* name;
        std::string data;
        size_t piece;
    };
    const std::vector<Case> cases = {
        {"empty", "", 1 << 20},
        {"one byte", "x", 1 << 20},
        {"kwkwk run", std::string(5000, 'a'), 1},
        {"text by odd pieces", MixedData().substr(0, 150000), 7},
        {"noise by single bytes", RandomBytes(70000, 9), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string z = Compress(c.data, {});
        Owner owner;
        owner.piece = c.piece;
        const Decoded d = DecodeZ(z, owner);
        EXPECT_EQ(d.status, kEntryOk);
        EXPECT_TRUE(d.out == c.data);
    }
}

TEST(LzwCompress, HeaderChecks) {
    struct Case {
        uint8_t flags;
        bool ok;
    };
    const Case cases[] = {{0x90, true}, {0x89, true}, {0x10, true}, {0x88, false}, {0x91, false},
                          {0xB0, false}, {0xD0, false}, {0x80, false}, {0x9F, false}};
    for (const auto& c : cases) {
        const uint8_t h[3] = {0x1F, 0x9D, c.flags};
        LzwParams p;
        EXPECT_EQ(ParseCompressHeader(h, p), c.ok) << int(c.flags);
        if (c.ok) {
            EXPECT_EQ(p.maxBits, unsigned(c.flags & 0x1F));
            EXPECT_EQ(p.blockMode, (c.flags & 0x80) != 0);
        }
    }
    const uint8_t gz[3] = {0x1F, 0x8B, 0x90};
    LzwParams p;
    EXPECT_FALSE(ParseCompressHeader(gz, p));
    LzwParams wide;
    wide.maxBits = 17;
    EXPECT_EQ(Decode("abc", wide).status, kLzwBadParams);
}

TEST(LzwCompress, HandPackedStreams) {
    LzwParams block;  // 16 bits, block mode
    LzwParams plain;
    plain.blockMode = false;
    struct Case {
        const char* name;
        std::vector<uint32_t> codes;
        const LzwParams* params;
        int status;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"first code above 255", {300}, &block, kLzwFirstCodeInvalid, ""},
        {"first code is the clear code", {256}, &block, kLzwFirstCodeInvalid, ""},
        {"code beyond the next free", {'a', 'b', 300}, &block, kEntryInvalidData, "ab"},
        {"kwkwk", {'a', 257}, &block, kEntryOk, "aaa"},
        {"chain", {'a', 'b', 257, 259}, &block, kEntryOk, "abababa"},
        {"256 is a string without block mode", {'x', 'y', 256}, &plain, kEntryOk, "xyxy"},
        {"next free without block mode is 256", {'x', 257}, &plain, kEntryInvalidData, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CodePacker packer;
        for (uint32_t code : c.codes) packer.Put(code, 9);
        const Decoded d = Decode(packer.Done(), *c.params);
        EXPECT_EQ(d.status, c.status);
        EXPECT_EQ(d.out, c.out);
    }
}

TEST(LzwCompress, ClearSkipsTheRestOfItsGroup) {
    // 'a', 'b', clear, then five padding codes finish the group of eight;
    // after the clear the table restarts at 257 (256 takes the pair across
    // the clear, which no code can name).
    CodePacker packer;
    packer.Put('a', 9);
    packer.Put('b', 9);
    packer.Put(256, 9);
    for (int i = 0; i < 5; ++i) packer.Put(0x1FF, 9);
    packer.Put('c', 9);
    packer.Put('d', 9);
    packer.Put(257, 9);
    const Decoded d = Decode(packer.Done(), LzwParams{});
    EXPECT_EQ(d.status, kEntryOk);
    EXPECT_EQ(d.out, "abcdcd");
}

TEST(LzwCompress, BoundsWritesAndCancel) {
    REQUIRE_PEER("compress");
    const std::string data = MixedData();
    const std::string z = Compress(data, {});
    LzwParams params;
    ASSERT_TRUE(ParseCompressHeader(reinterpret_cast<const uint8_t*>(z.data()), params));
    const std::string codes = z.substr(3);

    const Decoded bounded = Decode(codes, params, 1000);
    EXPECT_EQ(bounded.status, kEntryOk);
    EXPECT_EQ(bounded.out, data.substr(0, 1000));

    Owner failing;
    failing.writeLimit = 100;
    EXPECT_EQ(Decode(codes, params, -1, failing).status, kEntryWriteFailed);

    Owner cancelling;
    cancelling.cancelAtFirstProgress = true;
    const Decoded cancelled = Decode(codes, params, -1, cancelling);
    EXPECT_EQ(cancelled.status, kEntryCancelled);
    EXPECT_GT(cancelled.out.size(), 0u);
    EXPECT_LT(cancelled.out.size(), data.size());
    EXPECT_TRUE(data.compare(0, cancelled.out.size(), cancelled.out) == 0);

    // Truncated input ends as a clean but shorter decode: compress files
    // carry no check value, the caller's size or CRC decides.
    const Decoded cut = Decode(codes.substr(0, codes.size() / 2), params);
    EXPECT_EQ(cut.status, kEntryOk);
    EXPECT_TRUE(data.compare(0, cut.out.size(), cut.out) == 0);
}
