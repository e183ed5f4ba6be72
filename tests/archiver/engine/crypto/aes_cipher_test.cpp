/*
 * Compares SHA-1, HMAC-SHA1, PBKDF2 and the AES block cipher with known answers, then checks the
 * file encryption layer and the stream coder built on them. One test rebuilds the encryption
 * longhand from the primitives, so if it fails while the known answers pass, the fault lies in how
 * they are combined. The coder tests keep one order of calls: begin, transform the data in place
 * while the caller moves it to or from a memory stream, then end, which writes or checks the code.
 * An entry's data area is salt, two verifier bytes, ciphertext and a ten-byte code, and the
 * offsets used below depend on that layout.
 */
#include "archiver/engine/crypto/aes_cipher.h"
#include "tests/archiver/engine/crypto/cipher_test_streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "archiver/engine/crypto/sha1_hmac.h"
#include "tests/support/test_support.h"

namespace vornix {
namespace {

// Takes two digits at a time, so "0b10" gives the bytes 0x0b and 0x10. A leftover odd digit at the
// end is ignored, and std::stoi throws if a pair does not start with a hex digit.
std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// High nibble first and in lower case, so 0x4F becomes "4f". The expected strings in the tables
// must be lower case too, because the results are compared as text.
std::string ToHex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(d[p[i] >> 4]);
        s.push_back(d[p[i] & 15]);
    }
    return s;
}

// The pointer borrows the string's own buffer, so it holds only while that string is alive and not
// resized.
const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// ---- known answers ----

struct HashCase {
    std::string message;
    // How often the message is fed to Update. It lets the million-byte vector be written as one
    // letter and a count.
    size_t repeat;
    const char* digest;
};

TEST(Sha1, Fips180Vectors) {
    const HashCase cases[] = {
        {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        Sha1Context ctx;
        // With the "a" case this makes a million one-byte updates, so the context has to gather
        // its 64-byte blocks across calls.
        for (size_t i = 0; i < c.repeat; ++i) ctx.Update(c.message.data(), c.message.size());
        uint8_t d[Sha1DigestSize];
        ctx.Final(d);
        EXPECT_EQ(ToHex(d, sizeof d), c.digest) << c.message;
        // The one-shot function needs the whole message in one buffer, so the repeated case is
        // left out here.
        if (c.repeat == 1) {
            Sha1Digest(c.message.data(), c.message.size(), d);
            EXPECT_EQ(ToHex(d, sizeof d), c.digest);
        }
    }
}

struct HmacCase {
    std::string key;
    std::string data;
    const char* mac;
};

TEST(HmacSha1, Rfc2202Vectors) {
    // The 80-byte keys exceed SHA-1's 64-byte block, so HMAC must hash them down before use; the
    // shorter keys are padded instead.
    const HmacCase cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
         "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        {"", "", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},  // empty key and message
    };
    HmacSha1Context ctx;  // reused: keying again must start afresh
    for (const auto& c : cases) {
        ctx.HmacKey(c.key.data(), c.key.size());
        // Fed in two pieces to show the code does not depend on chunking.
        size_t half = c.data.size() / 2;
        ctx.HmacData(c.data.data(), half);
        ctx.HmacData(c.data.data() + half, c.data.size() - half);
        uint8_t mac[20];
        EXPECT_EQ(ctx.HmacEnd(mac, sizeof mac), 20u);
        EXPECT_EQ(ToHex(mac, 20), c.mac) << c.data;
    }
    // A short copy gives the leading bytes (the zip code keeps 10).
    ctx.HmacKey("Jefe", 4);
    ctx.HmacData("what do ya want for nothing?", 28);
    uint8_t mac[10];
    EXPECT_EQ(ctx.HmacEnd(mac, 10), 10u);
    EXPECT_EQ(ToHex(mac, 10), "effcdf6ae5eb2fa2d274");
}

struct KdfCase {
    std::string password;
    std::string salt;
    unsigned iterations;
    const char* derived;
};

// RFC 6070 minus the 16777216-iteration case, which only measures patience.
TEST(Pbkdf2, Rfc6070Vectors) {
    // The last case has zero bytes inside the password and the salt. Both are built with explicit
    // lengths, since a plain literal would stop at the first zero.
    const KdfCase cases[] = {
        {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const auto& c : cases) {
        // The expected text sets how much key is asked for. The 50-digit answer asks for 25 bytes,
        // more than one 20-byte SHA-1 output, so a second PBKDF2 block is needed and then cut to 5
        // bytes.
        std::vector<uint8_t> out(std::strlen(c.derived) / 2);
        Pbkdf2(c.password.data(), c.password.size(), c.salt.data(), c.salt.size(), c.iterations, out.data(),
               out.size());
        EXPECT_EQ(ToHex(out.data(), out.size()), c.derived) << c.password << " " << c.iterations;
    }
}

struct AesCase {
    const char* key;
    const char* cipher;
};

TEST(AesBlock, Fips197AppendixC) {
    const AesCase cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
    };
    const std::string plain = FromHex("00112233445566778899aabbccddeeff");
    // The keys grow from 16 to 24 to 32 bytes, so round keys left over from an earlier case would
    // show up as a wrong block.
    AesBlockCipher aes;  // one context, re-keyed per case
    for (const auto& c : cases) {
        std::string key = FromHex(c.key);
        aes.SetKey(U(key), key.size());
        uint8_t out[16];
        aes.EncryptBlocks(U(plain), out, 1);
        EXPECT_EQ(ToHex(out, 16), c.cipher) << key.size() * 8;
    }
    // AES keys are 16, 24 or 32 bytes long. A length between two valid ones must be refused, not
    // rounded.
    uint8_t k[20] = {};
    EXPECT_THROW(aes.SetKey(k, 20), std::invalid_argument);
}

// ---- file encryption ----

TEST(AesStrength, Table) {
    struct Row {
        int strength;
        size_t key, salt, derived;
    };
    // The derived length is two keys plus the two verifier bytes: 2*16+2 = 34, 2*24+2 = 50 and
    // 2*32+2 = 66. The salt is half as long as the key.
    const Row rows[] = {{1, 16, 8, 34}, {2, 24, 12, 50}, {3, 32, 16, 66}};
    for (const auto& r : rows) {
        EXPECT_TRUE(AesValidStrength(r.strength));
        EXPECT_EQ(AesKeyLength(r.strength), r.key);
        EXPECT_EQ(AesSaltLength(r.strength), r.salt);
        EXPECT_EQ(AesDerivedLength(r.strength), r.derived);
    }
    EXPECT_FALSE(AesValidStrength(0));
    EXPECT_FALSE(AesValidStrength(4));
}

// The composition written out with the primitives: key split, verifier,
// counter blocks (little-endian, from 1) and the code over the ciphertext.
TEST(FileEnc, MatchesLonghandConstruction) {
    for (int strength = 1; strength <= 3; ++strength) {
        const std::string password = "correct horse";
        const std::string salt = testsupport::RandomBytes(AesSaltLength(strength), 40 + strength);
        const size_t kl = AesKeyLength(strength);
        std::vector<uint8_t> derived(AesDerivedLength(strength));
        // The output is cut into cipher key, HMAC key and verifier, in that order. For strength 1
        // these are bytes 0-15, 16-31 and 32-33.
        Pbkdf2(password.data(), password.size(), salt.data(), salt.size(), 1000, derived.data(), derived.size());

        const std::string plain = testsupport::RandomBytes(40, 9);  // two full blocks and a part
        std::string expect = plain;
        AesBlockCipher aes;
        aes.SetKey(derived.data(), kl);
        // Forty bytes take three rounds, and the last uses only 8 of its 16 keystream bytes.
        for (size_t b = 0; b * 16 < plain.size(); ++b) {
            // Only the first counter byte is set and the rest are zero. That is enough here
            // because the counter gets no further than 3; a longer plaintext would need a carry
            // into the next byte.
            uint8_t ctr[16] = {uint8_t(b + 1)};
            uint8_t ks[16];
            aes.EncryptBlocks(ctr, ks, 1);
            for (size_t i = 0; i < 16 && b * 16 + i < plain.size(); ++i) expect[b * 16 + i] ^= char(ks[i]);
        }
        HmacSha1Context mac;
        mac.HmacKey(derived.data() + kl, kl);
        // This has to follow the XOR loop, because by then `expect` holds ciphertext.
        // Authenticating the plaintext would give another code.
        mac.HmacData(expect.data(), expect.size());
        uint8_t expectCode[10];
        mac.HmacEnd(expectCode, 10);

        FileEncContext cx;
        uint8_t verifier[2];
        ASSERT_EQ(FileEncInit(cx, strength, password, U(salt), verifier), AesOk);
        EXPECT_EQ(verifier[0], derived[2 * kl]);
        EXPECT_EQ(verifier[1], derived[2 * kl + 1]);
        std::string got = plain;
        FileEncrypt(cx, got.data(), got.size());
        EXPECT_EQ(ToHex(U(got), got.size()), ToHex(U(expect), expect.size())) << strength;
        uint8_t code[10];
        EXPECT_EQ(FileEncEnd(cx, code), 10u);
        EXPECT_EQ(ToHex(code, 10), ToHex(expectCode, 10));
    }
}

struct ChunkCase {
    const char* name;
    bool encrypt;
};

// GoogleTest finds this overload by argument lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

class AesChunking : public ::testing::TestWithParam<ChunkCase> {};

// Runs the same 132 bytes through two equally keyed contexts, once whole and once in pieces, then
// undoes the result with a third. Both directions go through it, so each function is tried as the
// first step and as the inverse.
TEST_P(AesChunking, PiecesEqualWhole) {
    const bool enc = GetParam().encrypt;
    const std::string salt = testsupport::RandomBytes(16, 3);
    auto run = [enc](FileEncContext& cx, char* p, size_t n) { enc ? FileEncrypt(cx, p, n) : FileDecrypt(cx, p, n); };
    std::string whole = testsupport::RandomBytes(132, 5);
    std::string pieces = whole;
    const std::string original = whole;
    uint8_t v1[2], v2[2], c1[10], c2[10];

    FileEncContext a, b;
    ASSERT_EQ(FileEncInit(a, 3, "pw", U(salt), v1), AesOk);
    ASSERT_EQ(FileEncInit(b, 3, "pw", U(salt), v2), AesOk);
    run(a, whole.data(), 132);
    // The cuts fall at 1, inside a block, and at 32, on a block boundary, and the end at 132 is 4
    // bytes into the ninth block. The context must therefore remember how much of the current
    // keystream block is used.
    run(b, pieces.data(), 1);
    run(b, pieces.data() + 1, 31);
    run(b, pieces.data() + 32, 100);
    EXPECT_EQ(pieces, whole);
    // Without this, functions that left the buffer alone would pass the comparison above.
    EXPECT_NE(whole, original);
    FileEncEnd(a, c1);
    FileEncEnd(b, c2);
    EXPECT_EQ(0, std::memcmp(c1, c2, 10));

    // The other direction restores the input, with the same code (the code
    // always covers the ciphertext).
    FileEncContext c;
    ASSERT_EQ(FileEncInit(c, 3, "pw", U(salt), v1), AesOk);
    // Steps of 17 move the cut one byte further into the block each time: seven full pieces make
    // 119 bytes and the last has 13.
    for (size_t at = 0; at < pieces.size(); at += 17) {
        size_t n = std::min<size_t>(17, pieces.size() - at);
        enc ? FileDecrypt(c, pieces.data() + at, n) : FileEncrypt(c, pieces.data() + at, n);
    }
    EXPECT_EQ(pieces, original);
    FileEncEnd(c, c2);
    EXPECT_EQ(0, std::memcmp(c1, c2, 10));
}

INSTANTIATE_TEST_SUITE_P(Directions, AesChunking,
                         ::testing::Values(ChunkCase{"encrypt", true}, ChunkCase{"decrypt", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileEnc, PasswordLimit128) {
    const std::string salt(8, 'S');
    FileEncContext cx;
    // The 0xEE filler makes a write to the verifier visible when the call is refused.
    uint8_t v[2] = {0xEE, 0xEE};
    EXPECT_EQ(FileEncInit(cx, 1, std::string(129, 'p'), U(salt), v), AesPasswordTooLong);
    EXPECT_EQ(v[0], 0xEE) << "nothing may change on -100";
    EXPECT_FALSE(cx.aes.Keyed());
    char byte = 0;
    EXPECT_THROW(FileEncrypt(cx, &byte, 1), std::logic_error) << "no data through an unset key";
    EXPECT_EQ(FileEncInit(cx, 1, std::string(128, 'p'), U(salt), v), AesOk);
    EXPECT_EQ(FileEncInit(cx, 0, "pw", U(salt), v), AesBadStrength);
}

// ---- TkqvAES over memory streams ----

// Hands out at most 5 bytes per call so callers must loop.
class MemSource : public enginetest::MemSource {
public:
    // `at` is the starting position, so an entry can be placed behind other bytes, as the rewind
    // test does.
    explicit MemSource(std::string d, int64_t at = 0) : enginetest::MemSource(std::move(d), at, 5) {}
};


using enginetest::MemTarget;

std::string EncryptEntry(const std::string& password, int strength, const std::string& plain) {
    MemTarget t;
    TkqvAES coder(nullptr, &t);
    EXPECT_EQ(coder.BeginEncrypt(password, strength), AesOk);
    // EncryptBuffer overwrites what it is given, so it works on a copy. The coder writes the salt
    // and verifier in BeginEncrypt and the code in EndEncrypt, but the ciphertext is written here
    // by the caller, between the two.
    std::string buf = plain;
    coder.EncryptBuffer(buf.data(), buf.size());
    t.Write(buf.data(), buf.size());
    EXPECT_TRUE(coder.EndEncrypt());
    return t.data;
}

// Decrypts an entry's data area; `ok` tells whether verifier and code passed.
std::string DecryptEntry(const std::string& area, const std::string& password, int strength, bool& ok) {
    MemSource s(area);
    TkqvAES coder(&s, nullptr);
    int64_t overhead = 0;
    // Cleared before the first return, so a true left over from an earlier call cannot survive a
    // rejected password.
    ok = false;
    if (!coder.BeginDecrypt(password, overhead, strength)) return {};
    // The 12 is two verifier bytes plus the ten-byte code. What remains of the area after the
    // overhead is the ciphertext.
    EXPECT_EQ(overhead, int64_t(AesSaltLength(strength) + 12));
    std::string out(area.size() - size_t(overhead), '\0');
    size_t got = 0;
    while (got < out.size()) got += s.Read(out.data() + got, out.size() - got);
    // The source now stands at the stored code, where EndDecrypt expects it. Reading too little or
    // too much beforehand would make the check fail.
    coder.DecryptBuffer(out.data(), out.size());
    ok = coder.EndDecrypt();
    return out;
}

TEST(TkqvAES, RoundTripEveryStrength) {
    for (int strength = 1; strength <= 3; ++strength) {
        // Size 0 leaves an entry that is all overhead. 4097 bytes need 257 blocks, so the counter
        // passes 255 and its second byte comes into use.
        for (size_t size : {size_t(0), size_t(1), size_t(4097)}) {
            const std::string plain = testsupport::RandomBytes(size, unsigned(size) + 11);
            const std::string area = EncryptEntry("pässwörd", strength, plain);
            ASSERT_EQ(area.size(), AesSaltLength(strength) + 2 + size + 10) << strength << "/" << size;
            bool ok = false;
            EXPECT_EQ(DecryptEntry(area, "pässwörd", strength, ok), plain);
            EXPECT_TRUE(ok) << strength << "/" << size;
        }
    }
}

TEST(TkqvAES, FreshSaltEachEntry) {
    const std::string a = EncryptEntry("pw", 1, "same");
    const std::string b = EncryptEntry("pw", 1, "same");
    // At strength 1 the salt is the first 8 bytes. With the same password, a repeated salt would
    // give the same keystream for both entries.
    EXPECT_NE(a.substr(0, 8), b.substr(0, 8));
}

TEST(TkqvAES, ChangedOrTruncatedCodeFails) {
    const std::string area = EncryptEntry("pw", 2, testsupport::RandomBytes(300, 1));
    struct Case {
        const char* name;
        std::string area;
    };
    std::string flippedData = area;
    // At strength 2 the data starts at 12 + 2 = 14, so offset 20 is its seventh byte. Salt and
    // verifier stay whole, which is why BeginDecrypt must succeed in every case and only
    // EndDecrypt can tell them apart.
    flippedData[20] ^= 1;
    std::string flippedCode = area;
    flippedCode[area.size() - 1] ^= 0x80;
    const Case cases[] = {
        {"intact", area},
        {"code_cut_by_one", area.substr(0, area.size() - 1)},
        {"code_missing", area.substr(0, area.size() - 10)},
        {"data_changed", flippedData},
        {"code_changed", flippedCode},
    };
    for (const auto& c : cases) {
        MemSource s(c.area);
        TkqvAES coder(&s, nullptr);
        int64_t overhead = 0;
        ASSERT_TRUE(coder.BeginDecrypt("pw", overhead, 2)) << c.name;
        // The length is fixed at 300 because a size worked out from a shortened area would be
        // wrong.
        std::string data(300, '\0');
        size_t got = 0;
        while (got < data.size()) got += s.Read(data.data() + got, data.size() - got);
        coder.DecryptBuffer(data.data(), data.size());
        EXPECT_EQ(coder.EndDecrypt(), std::string(c.name) == "intact") << c.name;
    }
}

TEST(TkqvAES, WrongPasswordRewindsToSalt) {
    const std::string area = EncryptEntry("right", 3, "payload");
    const std::string prefix = "local header bytes";
    // The 18-byte prefix puts the salt at a position other than zero, so a rewind to the start of
    // the stream would not pass for a rewind to the salt.
    MemSource s(prefix + area, int64_t(prefix.size()));
    TkqvAES coder(&s, nullptr);
    struct Case {
        const char* name;
        std::string password;
        int strength;
    };
    const Case wrong[] = {
        {"wrong", "wrong", 3},
        {"empty", "", 3},
        {"129_bytes", std::string(129, 'r'), 3},
        {"bad_strength", "right", 0},
    };
    for (const auto& c : wrong) {
        // The 7 shows that a refused call leaves the caller's overhead as it was.
        int64_t overhead = 7;
        EXPECT_FALSE(coder.BeginDecrypt(c.password, overhead, c.strength)) << c.name;
        EXPECT_EQ(s.Position(), int64_t(prefix.size())) << c.name;
        EXPECT_EQ(overhead, 7) << c.name;
    }
    // A source that ends inside the verifier rewinds too.
    MemSource cut(prefix + area.substr(0, 17), int64_t(prefix.size()));
    TkqvAES coder2(&cut, nullptr);
    int64_t overhead = 0;
    EXPECT_FALSE(coder2.BeginDecrypt("right", overhead, 3));
    EXPECT_EQ(cut.Position(), int64_t(prefix.size()));

    overhead = 0;
    // The same coder has just been refused four times, so no failed attempt may leave state that
    // spoils a good one. Afterwards the source stands behind salt and verifier, with the code
    // still unread.
    ASSERT_TRUE(coder.BeginDecrypt("right", overhead, 3));
    EXPECT_EQ(overhead, 16 + 2 + 10);
    EXPECT_EQ(s.Position(), int64_t(prefix.size() + 18));
}

TEST(TkqvAES, Password128Versus129) {
    const std::string p128(128, 'x'), p129(129, 'x');
    MemTarget t;
    TkqvAES coder(nullptr, &t);
    EXPECT_EQ(coder.BeginEncrypt(p129, 1), AesPasswordTooLong);
    EXPECT_TRUE(t.data.empty()) << "nothing may be written for a refused password";
    char byte = 'a';
    EXPECT_THROW(coder.EncryptBuffer(&byte, 1), std::logic_error);
    // After a refused password there is no code to write, so ending must report failure.
    EXPECT_FALSE(coder.EndEncrypt());

    const std::string area = EncryptEntry(p128, 1, "data");
    bool ok = false;
    EXPECT_EQ(DecryptEntry(area, p128, 1, ok), "data");
    EXPECT_TRUE(ok);
    // 129 bytes whose first 128 match still fail, as a wrong password.
    DecryptEntry(area, p129, 1, ok);
    EXPECT_FALSE(ok);
}

TEST(TkqvAES, RestartWritesNewSaltInPlace) {
    MemTarget t;
    t.Write("HDR", 3);
    TkqvAES coder(nullptr, &t);
    ASSERT_EQ(coder.BeginEncrypt("pw", 2), AesOk);
    // Three header bytes come first, so the 12-byte salt is at 3, the verifier at 15 and the data
    // at 17.
    const std::string firstSalt = t.data.substr(3, 12);
    std::string junk = "deflated attempt";
    coder.EncryptBuffer(junk.data(), junk.size());
    t.Write(junk.data(), junk.size());
    // The writer drops its deflated attempt and stores instead.
    ASSERT_TRUE(t.Seek(3 + 14));
    ASSERT_EQ(coder.RestartEncrypt(), AesOk);
    EXPECT_EQ(t.Position(), 3 + 14);
    EXPECT_NE(t.data.substr(3, 12), firstSalt);
    std::string plain = "stored data, longer than the first attempt";
    std::string buf = plain;
    coder.EncryptBuffer(buf.data(), buf.size());
    t.Write(buf.data(), buf.size());
    ASSERT_TRUE(coder.EndEncrypt());
    // DecryptEntry works out the data length from the size of the area, so bytes left behind the
    // code by a longer first attempt would break it.
    t.data.resize(size_t(t.pos));
    bool ok = false;
    EXPECT_EQ(DecryptEntry(t.data.substr(3), "pw", 2, ok), plain);
    EXPECT_TRUE(ok);
}

TEST(TkqvAES, CoderHooks) {
    char byte = 'a';
    std::unique_ptr<TkqvAES> AesCoder;
    // An empty coder pointer must raise an error here instead of passing the byte on unchanged.
    EXPECT_THROW(AesEncryptBuffer(AesCoder.get(), &byte, 1), std::logic_error);
    EXPECT_THROW(AesDecryptBuffer(AesCoder.get(), &byte, 1), std::logic_error);

    MemTarget t;
    AesCoder = std::make_unique<TkqvAES>(nullptr, &t);
    ASSERT_EQ(AesCoder->BeginEncrypt("pw", 1), AesOk);
    std::string buf = "through the hook";
    AesEncryptBuffer(AesCoder.get(), buf.data(), buf.size());
    t.Write(buf.data(), buf.size());
    ASSERT_TRUE(AesCoder->EndEncrypt());
    AesCoder.reset();

    MemSource s(t.data);
    AesCoder = std::make_unique<TkqvAES>(&s, nullptr);
    int64_t overhead = 0;
    ASSERT_TRUE(AesCoder->BeginDecrypt("pw", overhead, 1));
    std::string out(t.data.size() - size_t(overhead), '\0');
    size_t got = 0;
    while (got < out.size()) got += s.Read(out.data() + got, out.size() - got);
    AesDecryptBuffer(AesCoder.get(), out.data(), out.size());
    EXPECT_TRUE(AesCoder->EndDecrypt());
    EXPECT_EQ(out, "through the hook");
    // The pointer was declared before both streams and would outlive them. Resetting it destroys
    // the coder while the source it refers to still exists.
    AesCoder.reset();
}

TEST(Prng, DrawsFromItsSource) {
    // A source that gives 3 bytes per call, counting up.
    uint8_t next = 0;
    PrngContext cx;
    PrngInit(cx, [&next](uint8_t* out, size_t len) {
        // At 3 bytes a call, filling 10 takes at least four calls. The check for 0 to 9 in order
        // then shows that no bytes are dropped or overwritten between calls.
        size_t n = std::min<size_t>(len, 3);
        for (size_t i = 0; i < n; ++i) out[i] = next++;
        return n;
    });
    uint8_t buf[10];
    PrngRand(cx, buf, sizeof buf);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(buf[i], i);

    // A source that yields nothing must end in an exception, not an endless loop or a buffer left
    // unfilled.
    PrngInit(cx, [](uint8_t*, size_t) { return size_t(0); });
    EXPECT_THROW(PrngRand(cx, buf, 1), std::runtime_error);

    PrngInit(cx);
    // Both buffers start out equal, so a generator that wrote nothing would fail the comparison.
    uint8_t a[32] = {}, b[32] = {};
    PrngRand(cx, a, sizeof a);
    PrngRand(cx, b, sizeof b);
    EXPECT_NE(0, std::memcmp(a, b, sizeof a));
}

}  // namespace
}  // namespace vornix
