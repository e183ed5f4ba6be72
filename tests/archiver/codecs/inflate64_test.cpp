// The whole-entry inflater: 7-Zip's Deflate64 and deflate entries, hand-built
// Deflate64 streams, failure statuses, and gzip files of several members.
#include "archiver/codecs/inflate64.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "archiver/codecs/crc.h"
#include "archiver/codecs/inflate.h"
#include "rtl/le.h"
#include "tests/archiver/codecs/bit_writer.h"
#include "tests/archiver/codecs/entry_harness.h"
#include "tests/archiver/codecs/zip_fixture.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testbits::BitWriter;

namespace {

struct Decoded {
    bool ok;
    int status;
    testentry::MemoryOwner owner;
};

// Runs the whole-entry decoder on packed bytes in memory. The owner is a by-value parameter that
// the callbacks point into, so it is copied into the result only after decoding. Both the entry
// record and the callbacks receive the unpacked size.
Decoded Inflate(const std::string& packed, int64_t unpacked, bool gzip = false, testentry::MemoryOwner owner = {},
                uint16_t flags = 0, bool deflate64 = false) {
    owner.in = packed;
    owner.bytesLeft = unpacked;
    EntryDecodeCallbacks cb = owner.Callbacks(gzip);
    cb.bytesTotal = unpacked;
    EntryRecord e;
    e.Flags = flags;
    e.PackedSize = int64_t(packed.size());
    e.UnpackedSize = unpacked;
    e.UseDeflate64 = deflate64;
    Decoded d{};
    d.ok = Inflate64Entry(cb, e, &d.status);
    d.owner = owner;
    return d;
}

std::string RawDeflate(const std::string& data, int level = 6) {
    z_stream z{};
    // Negative window bits make zlib write a bare deflate stream without header or trailer, as zip
    // entries and the body of a gzip member need.
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound makes the buffer large enough for the single Z_FINISH call to complete the
    // stream.
    std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // total_out must be read before deflateEnd releases the stream state.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST(Inflate64Entry, SevenZipEntriesDecodeWithTheirCrc) {
    REQUIRE_PEER("7zz");
    REQUIRE_PEER("unzip");
    testsupport::TempDir dir;
    std::string data = testsupport::RandomBytes(50000, 1) + std::string(200000, 'q') + testsupport::WordText(100000, 2);
    data += data.substr(0, 120000);  // distances up to 64 KiB and beyond
    testsupport::WriteFile(dir / "data.bin", data);
    // The numbers are zip's method codes, checked below against the entry's header, so a tool
    // falling back to another method would be noticed.
    for (auto [method, name] : {std::pair{9, "Deflate64"}, std::pair{8, "Deflate"}}) {
        const std::string zip = std::string(name) + ".zip";
        auto r = testsupport::Run({"7zz", "a", "-tzip", std::string("-mm=") + name, "-mx=9", zip, "data.bin"}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.output;
        r = testsupport::Run({"unzip", "-t", zip}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const testzip::Entry entry = testzip::FirstEntry(testsupport::ReadFile(dir / zip));
        ASSERT_EQ(entry.method, method);
        // Only the method chooses the Deflate64 rules here; the entry flags stay 0.
        const Decoded d = Inflate(entry.packed, int64_t(data.size()), false, {}, 0, method == 9);
        ASSERT_TRUE(d.ok) << name << " status " << d.status;
        EXPECT_TRUE(d.owner.out == data) << name;
        // The owner holds a running CRC-32, so it is complemented before being compared with the
        // finished value from the zip header.
        EXPECT_EQ(~d.owner.crc, entry.crc) << name;
        EXPECT_EQ(d.owner.bytesLeft, 0);
        EXPECT_EQ(d.owner.progress.back(), (std::pair<int, int>{100, 100}));
    }
}

TEST(Inflate64Entry, FixedBlockUsingDistanceCodes30And31AndTheLongestLength) {
    const std::string prefix = testsupport::RandomBytes(70000, 5);
    BitWriter w;
    // A stored block holds at most 65535 bytes, so the prefix takes two. It must be longer than
    // 65536 bytes for the farthest distance below to stay within the output.
    testbits::PutStored(w, prefix.substr(0, 65535), false);
    testbits::PutStored(w, prefix.substr(65535), false);
    w.Put(1, 1);
    w.Put(1, 2);
    // Symbol 257 is a match of length 3 and has no extra bits.
    testbits::PutFixedLitLen(w, 257);
    testbits::PutFixedDist(w, 30);
    w.Put(16383, 14);  // distance 49152
    // In Deflate64, symbol 285 takes 16 extra bits on a base of 3, whereas in plain deflate it
    // means length 258 with no extra bits.
    testbits::PutFixedLitLen(w, 285);
    w.Put(65535, 16);  // length 65538
    testbits::PutFixedDist(w, 31);
    w.Put(16383, 14);  // distance 65536
    testbits::PutFixedLitLen(w, 256);
    std::string expected = prefix;
    // Copying byte by byte matters for the second match: it is 2 bytes longer than its distance,
    // so its last 2 bytes come from the start of the copy itself.
    for (auto [len, dist] : {std::pair{3, 49152}, std::pair{65538, 65536}})
        for (int i = 0; i < len; ++i) expected.push_back(expected[expected.size() - dist]);
    const Decoded d = Inflate(w.Bytes(), int64_t(expected.size()), false, {}, 0, true);
    ASSERT_TRUE(d.ok) << d.status;
    EXPECT_TRUE(d.owner.out == expected);
}

TEST(Inflate64Entry, HeaderLimitsAreThoseOfTheFiveBitFields) {
    // 32 distance codes in a plain deflate block: taken, as long as codes 30
    // and 31 are not used.
    const std::string stream = testbits::DynamicBlock(32, "entry rules");
    // The Deflate64 switch stays off. With 32 distance codes DynamicBlock gives each of them 5
    // bits, a complete code, so the only unusual thing is the count.
    const Decoded d = Inflate(stream, 11);
    ASSERT_TRUE(d.ok) << d.status;
    EXPECT_EQ(d.owner.out, "entry rules");
}

TEST(Inflate64Entry, FailuresReportTheirStatus) {
    const std::string data = testsupport::WordText(100000, 7);
    const std::string packed = RawDeflate(data);

    // Stored block whose NLEN is not the complement of LEN.
    std::string stored = "\x01\x05\x00\xFA\xFE" + std::string("hello");
    Decoded d = Inflate(stored, 5);
    EXPECT_EQ(d.status, kEntryInvalidData);

    // Packed size ending before the last block.
    d = Inflate(packed.substr(0, packed.size() / 2), int64_t(data.size()));
    EXPECT_EQ(d.status, kEntryInputEnded);
    // The owner's CRC covers only the bytes written, so a cut entry also shows up as a CRC
    // mismatch.
    EXPECT_NE(~d.owner.crc, Crc32Of(data.data(), data.size()));

    // A distance before the first byte.
    BitWriter w;
    w.Put(1, 1);
    w.Put(1, 2);
    testbits::PutFixedLitLen(w, 'a');
    // Symbol 258 is length 4, so the block would yield 1 + 4 = 5 bytes, exactly the size passed
    // below. That leaves the distance, which reaches back 4 with only one byte written, as the
    // cause of the failure.
    testbits::PutFixedLitLen(w, 258);
    testbits::PutFixedDist(w, 3);  // distance 4
    testbits::PutFixedLitLen(w, 256);
    d = Inflate(w.Bytes(), 5);
    EXPECT_EQ(d.status, kEntryInvalidData);

    // Distance codes 30 and 31 without the switch.
    BitWriter far;
    // Code 30 with zero extra bits means distance 32769 in Deflate64. With 40000 bytes already out
    // that distance would be reachable, so the rejection must come from the code itself.
    testbits::PutStored(far, testsupport::RandomBytes(40000, 9), false);
    far.Put(1, 1);
    far.Put(1, 2);
    testbits::PutFixedLitLen(far, 257);
    testbits::PutFixedDist(far, 30);
    far.Put(0, 14);
    testbits::PutFixedLitLen(far, 256);
    d = Inflate(far.Bytes(), 40003);
    EXPECT_EQ(d.status, kEntryInvalidData);

    testentry::MemoryOwner cancelling;
    cancelling.cancel = true;
    d = Inflate(packed, int64_t(data.size()), false, cancelling);
    EXPECT_EQ(d.status, kEntryCancelled);

    testentry::MemoryOwner shortWriter;
    // Far below the unpacked size, so the harness writer comes up short partway through the data.
    shortWriter.writeLimit = 5000;
    d = Inflate(packed, int64_t(data.size()), false, shortWriter);
    EXPECT_EQ(d.status, kEntryWriteFailed);

    // Bit 0 of the flags marks an encrypted entry. The harness only records the request, so the
    // unencrypted data still decodes.
    d = Inflate(packed, int64_t(data.size()), false, {}, 1);
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(d.owner.decryptFlags[0]);
}

// ---- gzip members ------------------------------------------------------------

std::string Le32(uint32_t v) {
    uint8_t b[4];
    rtl::PutLE32(b, v);
    return std::string(reinterpret_cast<char*>(b), 4);
}

// A member with every optional header field of RFC 1952.
std::string FullMember(const std::string& data, const std::string& name, const std::string& comment,
                       const std::string& extra, bool breakHeaderCrc = false) {
    // Flag byte 0x1E announces a header CRC, extra field, name and comment. The explicit lengths
    // keep the zero bytes in these literals from ending the strings early.
    std::string h = std::string("\x1F\x8B\x08\x1E", 4) + Le32(0x5F000000) + std::string("\x00\x03", 2);
    h.push_back(char(extra.size() & 0xFF));
    h.push_back(char(extra.size() >> 8));
    // RFC 1952 fixes this order: the extra field after its two length bytes, then name and
    // comment, each ended by a zero byte.
    h += extra + name + '\0' + comment + '\0';
    // The header CRC is the low 16 bits of the CRC-32 over all header bytes before it, so it can
    // be taken only once the other fields are in place.
    uint16_t hcrc = uint16_t(Crc32Of(h.data(), h.size()));
    if (breakHeaderCrc) hcrc ^= 1;
    h.push_back(char(hcrc & 0xFF));
    h.push_back(char(hcrc >> 8));
    // The trailer is the CRC-32 and then the size of the unpacked data, both little-endian.
    return h + RawDeflate(data) + Le32(Crc32Of(data.data(), data.size())) + Le32(uint32_t(data.size()));
}

// The length of the first member's header, which the gzip reader parses
// before the decoder starts.
size_t FirstHeaderLength(const std::string& gz) {
    EXPECT_EQ(uint8_t(gz[3]), 0x08);  // gzip's own members carry the name only
    // The fixed header is 10 bytes and the name runs to the next zero byte. For "a.txt" that gives
    // 10 + 5 + 1 = 16.
    return gz.find('\0', 10) + 1;
}

struct GzipFixture {
    testsupport::TempDir dir;
    // Only a and c are packed by gzip itself; b goes through FullMember as the member with all the
    // optional fields.
    std::string a = testsupport::WordText(40000, 11), b = testsupport::WordText(70000, 12) + testsupport::RandomBytes(3000, 3), c = testsupport::WordText(5000, 13);
    std::string gzA, gzC;

    GzipFixture() {
        testsupport::WriteFile(dir / "a.txt", a);
        testsupport::WriteFile(dir / "c.txt", c);
        // -k keeps the input file, and the two levels make the members differ in how they were
        // packed.
        EXPECT_EQ(testsupport::Run({"gzip", "-k", "-9", "a.txt"}, dir.path()).exitCode, 0);
        EXPECT_EQ(testsupport::Run({"gzip", "-k", "-1", "c.txt"}, dir.path()).exitCode, 0);
        gzA = testsupport::ReadFile(dir / "a.txt.gz");
        gzC = testsupport::ReadFile(dir / "c.txt.gz");
    }
    void CheckWithGzip(const std::string& gz) {
        testsupport::WriteFile(dir / "all.gz", gz);
        const auto r = testsupport::Run({"gzip", "-t", "all.gz"}, dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.output;
    }
};

Decoded InflateGzip(const std::string& gz, int64_t unpacked) {
    // Only the first header is removed. The headers of later members stay in the stream, and the
    // decoder must parse them itself.
    return Inflate(gz.substr(FirstHeaderLength(gz)), unpacked, true);
}

TEST(Inflate64EntryGzip, MembersWithEveryHeaderFieldDecodeIntoOneOutput) {
    REQUIRE_PEER("gzip");
    GzipFixture f;
    // One subfield: the two-byte identifier, a little-endian length of 4, and four data bytes.
    const std::string extra = std::string("AB\x04\x00wxyz", 8);
    const std::string gz = f.gzA + FullMember(f.b, "second.txt", "a comment", extra) + f.gzC;
    f.CheckWithGzip(gz);
    const Decoded d = InflateGzip(gz, int64_t(f.a.size() + f.b.size() + f.c.size()));
    ASSERT_TRUE(d.ok) << d.status;
    EXPECT_TRUE(d.owner.out == f.a + f.b + f.c);
    // The last member's trailer is what remains in the header record, not values over the joined
    // output.
    EXPECT_EQ(d.owner.gzip.storedCrc, Crc32Of(f.c.data(), f.c.size()));
    EXPECT_EQ(d.owner.gzip.storedSize, f.c.size());
    EXPECT_EQ(d.owner.gzip.name, "c.txt");

    // The header record holds the fields of the member read last.
    const std::string two = f.gzA + FullMember(f.b, "second.txt", "a comment", extra);
    f.CheckWithGzip(two);
    const Decoded d2 = InflateGzip(two, int64_t(f.a.size() + f.b.size()));
    ASSERT_TRUE(d2.ok) << d2.status;
    EXPECT_TRUE(d2.owner.out == f.a + f.b);
    EXPECT_EQ(d2.owner.gzip.name, "second.txt");
    EXPECT_EQ(d2.owner.gzip.comment, "a comment");
    EXPECT_EQ(std::string(d2.owner.gzip.extra.begin(), d2.owner.gzip.extra.end()), extra);
    // Byte 3 of the fixed header is the flag byte that FullMember wrote.
    EXPECT_EQ(d2.owner.gzip.fixed[3], 0x1E);
}

TEST(Inflate64EntryGzip, EveryMembersCheckValuesAreVerified) {
    REQUIRE_PEER("gzip");
    GzipFixture f;
    const size_t total = f.a.size() + f.c.size();
    // Bad CRC-32 in the first member.
    std::string gz = f.gzA + f.gzC;
    // A member ends with 8 trailer bytes, so size - 8 is the first byte of its CRC-32, and size -
    // 4 below is the first byte of the stored size.
    gz[f.gzA.size() - 8] ^= 0x40;
    Decoded d = InflateGzip(gz, int64_t(total));
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.status, kEntryInvalidData);
    // Bad ISIZE in the first member.
    gz = f.gzA + f.gzC;
    gz[f.gzA.size() - 4] ^= 0x01;
    d = InflateGzip(gz, int64_t(total));
    EXPECT_EQ(d.status, kEntryInvalidData);
    // Bad CRC-32 in the last member.
    gz = f.gzA + f.gzC;
    // Six bytes from the end is still inside the CRC-32, which takes up the eighth to the fifth
    // byte from the end.
    gz[gz.size() - 6] ^= 0x01;
    d = InflateGzip(gz, int64_t(total));
    EXPECT_EQ(d.status, kEntryInvalidData);
    // Bad header CRC in the second member.
    gz = f.gzA + FullMember(f.c, "n", "c", "", true);
    // The deflate data and trailer of this member are intact, so only the header CRC can cause the
    // failure.
    d = InflateGzip(gz, int64_t(total));
    EXPECT_EQ(d.status, kEntryInvalidData);
}

TEST(Inflate64EntryGzip, WhatFollowsAMemberWithoutTheMagicEndsTheFile) {
    REQUIRE_PEER("gzip");
    GzipFixture f;
    std::string notMember = f.gzC;
    // Changing the second magic byte is enough: the rest is still a whole member, yet it must be
    // left unread and the entry must end successfully with the first member's data.
    notMember[1] = 'X';
    Decoded d = InflateGzip(f.gzA + notMember, int64_t(f.a.size()));
    ASSERT_TRUE(d.ok) << d.status;
    EXPECT_TRUE(d.owner.out == f.a);
    // Fewer than 18 bytes of padding after the last member.
    d = InflateGzip(f.gzA + std::string(17, '\0'), int64_t(f.a.size()));
    // A member needs at least 10 header and 8 trailer bytes, so 17 bytes cannot hold one.
    ASSERT_TRUE(d.ok) << d.status;
    EXPECT_TRUE(d.owner.out == f.a);
    // A member cut short.
    d = InflateGzip(f.gzA + f.gzC.substr(0, f.gzC.size() - 3), int64_t(f.a.size() + f.c.size()));
    // The cut removes 3 of the 4 size bytes. Deflate data and CRC-32 are complete, so the shortage
    // appears only when the trailer is read, and it must not be taken for a finished entry.
    EXPECT_EQ(d.status, kEntryInputEnded);
}

}  // namespace
