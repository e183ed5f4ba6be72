/*
 * Checks a ZIP stream cipher whose whole state is a record of three running keys, each owner
 * holding separate sets for data and headers. The tests compare the key schedule with a slow
 * bitwise oracle, then check that a buffer may be cut anywhere, that the 12-byte entry header
 * carries and verifies its check byte, and that seeds change only the set they name. Encrypting
 * and decrypting both work in place and advance the Working keys, so a test has to key the set
 * again before it goes back over the same bytes. Saved holds the seed from which keying with a
 * password starts.
 */
#include "archiver/engine/crypto/trad_cipher.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace vornix {
namespace {

class TradCipherTest : public ::testing::Test {
protected:
    // The key sets under test, as a component owns them.
    TZipCryptKeys keys;
    // Returns a reference, so a test can overwrite Working as well as read it.
    ZipCryptKeyState& ZipCryptKeys(ZipCryptSet set) { return keys[set]; }
};

// Makes a mutable copy, because the cipher routines overwrite the buffer they are given.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST_F(TradCipherTest, EmptyPasswordLeavesSeed) {
    // Values unlike the seed, so the test fails if keying carries on from the old Working keys
    // instead of resetting them.
    ZipCryptKeys(ZipCryptSet::Data).Working = {1, 2, 3};
    EXPECT_EQ(InitZipCryptKeys(keys.Data, ""), 0);
    EXPECT_EQ(ZipCryptKeys(ZipCryptSet::Data).Working, DefaultDataKeys);
    EXPECT_EQ(ZipCryptKeys(ZipCryptSet::Data).Saved, DefaultDataKeys);
}

// The key schedule written out longhand from the application note, as an
// oracle for the table-driven routines.
TEST_F(TradCipherTest, KeyScheduleMatchesLonghand) {
    // One CRC-32 step done bit by bit on the reflected polynomial, without the usual inversion
    // before and after.
    auto crcStep = [](uint32_t crc, uint8_t b) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        return crc;
    };
    uint32_t k0 = 0x12345678u, k1 = 0x23456789u, k2 = 0x34567890u;
    // The last two bytes are above 0x7F, so a routine that reads password characters as signed
    // would arrive at different keys.
    const std::string pw = "secret\xc3\xa4";
    for (unsigned char c : pw) {
        k0 = crcStep(k0, c);
        // The order matters: k1 takes the low byte of the k0 just updated, and k2 takes the top
        // byte of this new k1.
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1u;
        k2 = crcStep(k2, uint8_t(k1 >> 24));
    }
    InitZipCryptKeys(keys.Data, pw);
    const TSeedKeyRecord expect{k0, k1, k2};
    EXPECT_EQ(ZipCryptKeys(ZipCryptSet::Data).Working, expect);
    // The key byte is bits 8 to 15 of t * (t ^ 1). With the low half of k2 at 0x0100, t is 0x0102,
    // the product 258 * 259 is 0x10506 and the key byte is 0x05.
    uint16_t t = uint16_t((k2 & 0xFFFF) | 2);
    EXPECT_EQ(ZipCryptKeyByte(keys.Data), uint8_t((uint32_t(t) * (t ^ 1u)) >> 8));
}

// One direction of the cipher. Both are run because the keys advance on the plain byte, which
// decryption knows only after it has applied the key byte.
struct ChunkCase {
    const char* name;
    bool encrypt;
};

void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

class TradChunking : public TradCipherTest, public ::testing::WithParamInterface<ChunkCase> {};

// The position in the key stream lives in the keys alone, so 1 + 31 + 100 bytes in three calls
// must give the same as 132 bytes in one.
TEST_P(TradChunking, PiecesEqualWhole) {
    const bool enc = GetParam().encrypt;
    auto run = [this, enc](void* p, size_t n) {
        enc ? ZipCryptEncrypt(keys.Data, p, n) : ZipCryptDecrypt(keys.Data, p, n);
    };
    std::vector<uint8_t> whole = Bytes(testsupport::RandomBytes(132, 7));
    std::vector<uint8_t> pieces = whole;
    const std::vector<uint8_t> original = whole;

    InitZipCryptKeys(keys.Data, "pw");
    run(whole.data(), whole.size());
    InitZipCryptKeys(keys.Data, "pw");
    run(pieces.data(), 1);
    run(pieces.data() + 1, 31);
    run(pieces.data() + 32, 100);
    EXPECT_EQ(pieces, whole);
    // Keeps a cipher that changes nothing from passing the comparison above.
    EXPECT_NE(whole, original);

    // And the other direction restores the input, again in odd pieces.
    InitZipCryptKeys(keys.Data, "pw");
    // Pieces of 5, 1, 71 and 55 bytes, cut at other places than in the first pass.
    const size_t cuts[] = {0, 5, 6, 77, 132};
    for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
        void* p = pieces.data() + cuts[i];
        size_t n = cuts[i + 1] - cuts[i];
        enc ? ZipCryptDecrypt(keys.Data, p, n) : ZipCryptEncrypt(keys.Data, p, n);
    }
    EXPECT_EQ(pieces, original);
}

// The name function gives each case a readable suffix; googletest accepts only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(Directions, TradChunking,
                         ::testing::Values(ChunkCase{"encrypt", true}, ChunkCase{"decrypt", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// From 0xAABBCCDD, byte 10 must hold bits 16 to 23 (0xBB) and byte 11 the top bits (0xAA), once
// the header is decrypted from freshly set keys.
TEST_F(TradCipherTest, HeaderCarriesHighCrcBytes) {
    std::array<uint8_t, 12> header{};
    MakeZipCryptHeader(keys.Data, "pw", 0xAABBCCDDu, header);
    InitZipCryptKeys(keys.Data, "pw");
    std::array<uint8_t, 12> plain = header;
    ZipCryptDecrypt(keys.Data, plain.data(), plain.size());
    EXPECT_EQ(plain[10], 0xBB);
    EXPECT_EQ(plain[11], 0xAA);
}

TEST_F(TradCipherTest, HeaderRandomBytesDiffer) {
    std::array<uint8_t, 12> a{}, b{};
    MakeZipCryptHeader(keys.Data, "pw", 0x12345678u, a);
    MakeZipCryptHeader(keys.Data, "pw", 0x12345678u, b);
    EXPECT_NE(a, b);
}

// After MakeZipCryptHeader and after a passing CheckZipCryptHeader the data
// keys stand right behind the header, so data encrypted after one decrypts
// after the other.
TEST_F(TradCipherTest, CheckedHeaderPositionsKeysForData) {
    const uint32_t crc = 0x5A6B7C8Du;
    std::array<uint8_t, 12> header{};
    MakeZipCryptHeader(keys.Data, "right", crc, header);
    std::vector<uint8_t> data = Bytes("entry payload of some length");
    const std::vector<uint8_t> original = data;
    ZipCryptEncrypt(keys.Data, data.data(), data.size());

    // The stored header goes into bytes 12 to 23; the first half starts as zeros and its later
    // content is not checked.
    std::array<uint8_t, 24> buf{};
    std::memcpy(buf.data() + 12, header.data(), 12);
    // The failing try comes first: it must not spoil the buffer for the next one, and the passing
    // try has to be last because the decryption below uses the keys it leaves.
    EXPECT_FALSE(CheckZipCryptHeader(keys.Data, buf, 0, crc, "", 0));
    EXPECT_TRUE(CheckZipCryptHeader(keys.Data, buf, 0, crc, "right", 0));
    EXPECT_EQ(0, std::memcmp(buf.data() + 12, header.data(), 12)) << "stored copy must stay for the next try";
    ZipCryptDecrypt(keys.Data, data.data(), data.size());
    EXPECT_EQ(data, original);
}

// The arguments of one check against a fixed header, and the expected verdict.
struct CheckCase {
    const char* name;
    uint16_t flags;
    uint32_t crc;
    uint32_t dosTime;
    bool pass;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class TradHeaderCheck : public TradCipherTest, public ::testing::WithParamInterface<CheckCase> {};

// The header below was made the way streaming writers make it: check value =
// DOS time shifted into the high half, so its last byte is the time's high
// byte (0x8F) while the CRC's high byte is 0x11.
TEST_P(TradHeaderCheck, ComparesTheRightByte) {
    const uint32_t dosTime = 0x8F3Au;
    std::array<uint8_t, 12> header{};
    MakeZipCryptHeader(keys.Data, "pw", dosTime << 16, header);
    std::array<uint8_t, 24> buf{};
    std::memcpy(buf.data() + 12, header.data(), 12);
    const CheckCase& c = GetParam();
    EXPECT_EQ(CheckZipCryptHeader(keys.Data, buf, c.flags, c.crc, "pw", c.dosTime), c.pass);
}

// Flag bit 0x0008 selects the time's high byte, otherwise the CRC's top byte is compared with
// 0x8F. In the failing cases the value not selected would match: descriptor_wrong_time offers 0x70
// from the time while its CRC starts with 0x8F, so a check that accepts either is caught.
INSTANTIATE_TEST_SUITE_P(
    Flags, TradHeaderCheck,
    ::testing::Values(CheckCase{"descriptor_uses_time", 0x0009, 0x11223344u, 0x8F3Au, true},
                      CheckCase{"descriptor_wrong_time", 0x0009, 0x8F223344u, 0x703Au, false},
                      CheckCase{"no_descriptor_uses_crc", 0x0001, 0x11223344u, 0x8F3Au, false},
                      CheckCase{"no_descriptor_crc_matches", 0x0001, 0x8F000000u, 0x0000u, true},
                      // Combined date/time values carry the time in the low half.
                      CheckCase{"descriptor_full_datetime", 0x0008, 0, 0x58218F3Au, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TradCipherTest, SetKeyChangesWorkingNotSaved) {
    TSeedKeys seed(keys, ZipCryptSet::Data);
    seed.SetKey(1, 0xDEADBEEFu);
    EXPECT_EQ(seed.GetKey(1), 0xDEADBEEFu);
    EXPECT_EQ(seed.Key1(), 0xDEADBEEFu);
    EXPECT_EQ(ZipCryptKeys(ZipCryptSet::Data).Saved, DefaultDataKeys);
    // Keying with an empty password copies Saved back, which undoes SetKey. Reading an index
    // outside the record gives 0.
    InitZipCryptKeys(keys.Data, "");
    EXPECT_EQ(seed.GetKey(1), DefaultDataKeys.Key1);
    EXPECT_EQ(seed.GetKey(3), 0u);
    seed.SetKey(7, 1);  // out of range: ignored
    EXPECT_EQ(ZipCryptKeys(ZipCryptSet::Data).Working, DefaultDataKeys);
}

TEST_F(TradCipherTest, SeedKeysPerKind) {
    TSeedKeys data(keys, ZipCryptSet::Data);
    TSeedKeys header(keys, ZipCryptSet::Header);
    EXPECT_EQ(ZipCryptKeys(ZipCryptSet::Header).Working, DefaultHeaderKeys);
    EXPECT_EQ(ZipCryptKeys(ZipCryptSet::Header).Saved, DefaultHeaderKeys);
    EXPECT_NE(DefaultHeaderKeys, DefaultDataKeys);

    // Unlike SetKey, SetKeys replaces Saved too, so later keying starts from 1, 2, 3.
    data.SetKeys(1, 2, 3);
    const TSeedKeyRecord mine{1, 2, 3};
    EXPECT_EQ(ZipCryptKeys(ZipCryptSet::Data).Saved, mine);
    EXPECT_EQ(ZipCryptKeys(ZipCryptSet::Data).Working, mine);
    EXPECT_EQ(ZipCryptKeys(ZipCryptSet::Header).Saved, DefaultHeaderKeys);

    // The two sets step independently.
    uint8_t b[4] = {1, 2, 3, 4};
    ZipCryptEncrypt(keys.Header, b, sizeof b);
    EXPECT_EQ(ZipCryptKeys(ZipCryptSet::Data).Working, mine);
    EXPECT_NE(ZipCryptKeys(ZipCryptSet::Header).Working, DefaultHeaderKeys);

    // A new seed object of a kind resets that kind only.
    TSeedKeys again(keys, ZipCryptSet::Header);
    EXPECT_EQ(ZipCryptKeys(ZipCryptSet::Header).Working, DefaultHeaderKeys);
    EXPECT_EQ(ZipCryptKeys(ZipCryptSet::Data).Saved, mine);
    data.SetDefault();
    EXPECT_EQ(ZipCryptKeys(ZipCryptSet::Data).Saved, DefaultDataKeys);
}

TEST_F(TradCipherTest, KeySetsOfTwoOwnersAreIndependent) {
    // A component started from inside another one's event keys its own sets.
    TZipCryptKeys outer, inner;
    InitZipCryptKeys(outer.Data, "outer");
    // A copy, not a reference, so it still shows the outer keys as they were before the inner
    // owner starts.
    const TSeedKeyRecord outerKeys = outer.Data.Working;
    TSeedKeys innerSeed(inner, ZipCryptSet::Data);
    InitZipCryptKeys(inner.Data, "inner");
    uint8_t b[8] = {};
    ZipCryptEncrypt(inner.Data, b, sizeof b);
    ZipCryptEncrypt(inner.Header, b, sizeof b);
    EXPECT_EQ(outer.Data.Working, outerKeys);
    EXPECT_EQ(outer.Header.Working, DefaultHeaderKeys);
}

TEST_F(TradCipherTest, EncryptByteMatchesBufferForm) {
    InitZipCryptKeys(keys.Data, "abc");
    // Elements of a braced list are evaluated left to right, so x, y and z are sure to meet the
    // key stream in that order.
    uint8_t viaByte[3] = {ZipCryptEncryptByte(keys.Data, 'x'), ZipCryptEncryptByte(keys.Data, 'y'), ZipCryptEncryptByte(keys.Data, 'z')};
    InitZipCryptKeys(keys.Data, "abc");
    uint8_t viaBuf[3] = {'x', 'y', 'z'};
    ZipCryptEncrypt(keys.Data, viaBuf, 3);
    EXPECT_EQ(0, std::memcmp(viaByte, viaBuf, 3));
}

}  // namespace
}  // namespace vornix
