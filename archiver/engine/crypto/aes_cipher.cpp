/*
 * Encrypts and decrypts archive entries with AES in counter mode and authenticates the ciphertext
 * with a truncated HMAC. TkqvAES drives the sequence: a Begin call handles salt and verifier and
 * derives the keys, buffer calls transform the data in place, and an End call writes or checks the
 * code. Keys, counter and unused keystream sit in one FileEncContext that the buffer calls
 * advance, so data must pass through in stream order. Encryption feeds the HMAC after the
 * transform and decryption before it, so both cover the same ciphertext.
 */
#include "archiver/engine/crypto/aes_cipher.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "platform/random.h"
#include "rtl/le.h"

namespace vornix {

namespace {

[[noreturn]] void Fail(const char* what) { throw std::runtime_error(std::string("libcrypto: ") + what); }

using CipherPtr = std::unique_ptr<EVP_CIPHER, void (*)(EVP_CIPHER*)>;

// The fetched ciphers are static, so the library lookup happens once and not for each key. A
// failed fetch leaves a null pointer, which is reported only when that key length is asked for.
const EVP_CIPHER* EcbCipher(size_t keyLen) {
    static const CipherPtr c128(EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr), EVP_CIPHER_free);
    static const CipherPtr c192(EVP_CIPHER_fetch(nullptr, "AES-192-ECB", nullptr), EVP_CIPHER_free);
    static const CipherPtr c256(EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr), EVP_CIPHER_free);
    const EVP_CIPHER* c = nullptr;
    switch (keyLen) {
        case 16: c = c128.get(); break;
        case 24: c = c192.get(); break;
        case 32: c = c256.get(); break;
        default: throw std::invalid_argument("AES key length must be 16, 24 or 32");
    }
    if (!c) Fail("AES not available");
    return c;
}

// Keeps reading until a read returns 0, so callers can take a count below len as a source that
// ended early.
size_t ReadFully(CipherSource& s, uint8_t* out, size_t len) {
    size_t got = 0;
    while (got < len) {
        size_t n = s.Read(out + got, len - got);
        if (n == 0) break;
        got += n;
    }
    return got;
}

void Crypt(FileEncContext& cx, uint8_t* p, size_t len) {
    if (!cx.aes.Keyed()) throw std::logic_error("AES data before the keys were derived");
    while (len > 0) {
        // Keystream left over from the last call is used before more is made. With 256 bytes per
        // refill, a call of 10 bytes followed by one of 300 takes 246 bytes from the first batch
        // and 54 from the next.
        if (cx.pos == cx.avail) {
            // Counter blocks: the block number as a little-endian integer in
            // bytes 0-7, zeros above; the first block is number 1.
            constexpr size_t B = AesBlockCipher::BlockSize;
            for (size_t b = 0; b < FileEncContext::KeystreamBlocks; ++b) {
                uint64_t n = ++cx.counter;
                uint8_t* blk = cx.keystream.data() + b * B;
                rtl::PutLE64(blk, n);
                std::fill(blk + 8, blk + B, uint8_t(0));
            }
            cx.aes.EncryptBlocks(cx.keystream.data(), cx.keystream.data(), FileEncContext::KeystreamBlocks);
            cx.pos = 0;
            cx.avail = cx.keystream.size();
        }
        size_t n = std::min(len, cx.avail - cx.pos);
        const uint8_t* k = cx.keystream.data() + cx.pos;
        for (size_t i = 0; i < n; ++i) p[i] ^= k[i];
        cx.pos += n;
        p += n;
        len -= n;
    }
}

}  // namespace

// ---- AES block cipher ----

void AesBlockCipher::Free::operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }

AesBlockCipher::AesBlockCipher() : ctx_(EVP_CIPHER_CTX_new()) {
    if (!ctx_) Fail("EVP_CIPHER_CTX_new");
}

AesBlockCipher::~AesBlockCipher() = default;

void AesBlockCipher::SetKey(const uint8_t* key, size_t len) {
    const EVP_CIPHER* c = EcbCipher(len);
    // An unsupported length has already thrown above and leaves the previous key usable. From here
    // on a failure leaves the object unkeyed, so EncryptBlocks refuses to run on a half-set
    // context.
    keyed_ = false;
    if (EVP_EncryptInit_ex2(ctx_.get(), c, key, nullptr, nullptr) != 1) Fail("EVP_EncryptInit_ex2");
    if (EVP_CIPHER_CTX_set_padding(ctx_.get(), 0) != 1) Fail("EVP_CIPHER_CTX_set_padding");
    keyed_ = true;
}

void AesBlockCipher::EncryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) {
    if (!keyed_) throw std::logic_error("AES block before key");
    // Bounded so the byte count always fits libcrypto's int.
    constexpr size_t kMaxBlocks = 1u << 20;
    while (blocks > 0) {
        size_t n = std::min(blocks, kMaxBlocks);
        int outLen = 0;
        int inLen = int(n * BlockSize);
        // Whole blocks without padding come out in full at once, so a shorter output counts as a
        // failure too.
        if (EVP_EncryptUpdate(ctx_.get(), out, &outLen, in, inLen) != 1 || outLen != inLen)
            Fail("EVP_EncryptUpdate");
        in += n * BlockSize;
        out += n * BlockSize;
        blocks -= n;
    }
}

void AesBlockCipher::Clear() {
    EVP_CIPHER_CTX_reset(ctx_.get());
    keyed_ = false;
}

// ---- counter-mode file encryption ----

FileEncContext::~FileEncContext() { OPENSSL_cleanse(keystream.data(), keystream.size()); }

// One PBKDF2 run yields the AES key, an HMAC key of the same length and the verifier, in that
// order. Strength 1 takes 16 + 16 + 2 = 34 bytes. Strength 3 takes 32 + 32 + 2 = 66, which is what
// the local buffer is sized for.
int FileEncInit(FileEncContext& cx, int strength, std::string_view password, const uint8_t* salt,
                uint8_t verifier[AesVerifierLength]) {
    if (password.size() > AesMaxPasswordLength) return AesPasswordTooLong;
    if (!AesValidStrength(strength)) return AesBadStrength;
    FileEncClear(cx);
    const size_t keyLen = AesKeyLength(strength);
    uint8_t derived[AesDerivedLength(3)];
    Pbkdf2(password.data(), password.size(), salt, AesSaltLength(strength), AesKdfIterations, derived,
           AesDerivedLength(strength));
    cx.aes.SetKey(derived, keyLen);
    cx.mac.HmacKey(derived + keyLen, keyLen);
    verifier[0] = derived[2 * keyLen];
    verifier[1] = derived[2 * keyLen + 1];
    // The buffer still holds both keys, so it is wiped before the stack space is reused.
    OPENSSL_cleanse(derived, sizeof derived);
    cx.strength = strength;
    cx.passwordLength = password.size();
    return AesOk;
}

void FileEncrypt(FileEncContext& cx, void* buffer, size_t len) {
    auto* p = static_cast<uint8_t*>(buffer);
    Crypt(cx, p, len);
    cx.mac.HmacData(p, len);
}

void FileDecrypt(FileEncContext& cx, void* buffer, size_t len) {
    auto* p = static_cast<uint8_t*>(buffer);
    // Crypt checks for a key itself, but here the HMAC runs first and needs its own check.
    if (!cx.mac.Keyed()) throw std::logic_error("AES data before the keys were derived");
    cx.mac.HmacData(p, len);
    Crypt(cx, p, len);
}

size_t FileEncEnd(FileEncContext& cx, uint8_t code[AesMacLength]) {
    if (!cx.mac.Keyed()) return 0;
    return cx.mac.HmacEnd(code, AesMacLength);
}

void FileEncClear(FileEncContext& cx) {
    cx.aes.Clear();
    cx.mac.Clear();
    OPENSSL_cleanse(cx.keystream.data(), cx.keystream.size());
    cx.counter = 0;
    // Equal positions mark the keystream as used up, so the first Crypt call under new keys
    // produces blocks from number 1 again.
    cx.pos = cx.avail = 0;
    cx.strength = 0;
    cx.passwordLength = 0;
}

// ---- random pool ----

size_t OsEntropy(uint8_t* out, size_t len) {
    platform::FillRandom(out, len);
    return len;
}

void PrngInit(PrngContext& cx, EntropySource source) { cx.source = source ? std::move(source) : OsEntropy; }

void PrngRand(PrngContext& cx, uint8_t* out, size_t len) {
    if (!cx.source) cx.source = OsEntropy;
    while (len > 0) {
        // A source may deliver less than asked, and the loop collects the rest. The limit keeps a
        // source that reports too much from wrapping len below zero.
        size_t n = std::min(cx.source(out, len), len);
        // Without this a source that delivers nothing would keep the loop running forever.
        if (n == 0) throw std::runtime_error("entropy source delivered nothing");
        out += n;
        len -= n;
    }
}

// ---- TkqvAES ----


TkqvAES::TkqvAES(CipherSource* source, CipherTarget* target) : source_(source), target_(target) {}

TkqvAES::~TkqvAES() { Forget(); }

// Wipes the password, salt and keys and returns to Idle. Both Begin calls run it first, and the
// End calls run it once the code is computed, so it must come after the last use of cx_.
void TkqvAES::Forget() {
    FileEncClear(cx_);
    OPENSSL_cleanse(password_, sizeof password_);
    OPENSSL_cleanse(salt_, sizeof salt_);
    passwordLength_ = 0;
    strength_ = 0;
    state_ = State::Idle;
}

// Shared last step of BeginEncrypt and RestartEncrypt, which must have password_, strength_ and
// the target position ready. Salt and verifier go out in one write, 16 + 2 = 18 bytes for strength
// 3. A failure wipes the password as well, so a new attempt has to start at BeginEncrypt.
int TkqvAES::WriteSaltAndVerifier() {
    const size_t saltLen = AesSaltLength(strength_);
    PrngContext pool;
    PrngInit(pool);
    PrngRand(pool, salt_, saltLen);
    uint8_t head[AesMaxSaltLength + AesVerifierLength];
    std::copy_n(salt_, saltLen, head);
    int rc = FileEncInit(cx_, strength_, {reinterpret_cast<const char*>(password_), passwordLength_}, salt_,
                         head + saltLen);
    if (rc != AesOk) {
        Forget();
        return rc;
    }
    if (target_->Write(head, saltLen + AesVerifierLength) != saltLen + AesVerifierLength) {
        Forget();
        return AesWriteFailed;
    }
    state_ = State::Encrypting;
    return AesOk;
}

int TkqvAES::BeginEncrypt(std::string_view password, int strength) {
    Forget();
    if (!target_) throw std::logic_error("TkqvAES has no target");
    if (password.size() > AesMaxPasswordLength) return AesPasswordTooLong;
    if (!AesValidStrength(strength)) return AesBadStrength;
    // The password is kept because RestartEncrypt has to derive keys from it again.
    std::copy(password.begin(), password.end(), password_);
    passwordLength_ = password.size();
    strength_ = strength;
    // Taken before anything is written, since RestartEncrypt seeks back to this point.
    start_ = target_->Position();
    return WriteSaltAndVerifier();
}

int TkqvAES::RestartEncrypt() {
    if (state_ != State::Encrypting) throw std::logic_error("RestartEncrypt without BeginEncrypt");
    // Clears the cipher context but not the password, strength or start position, which are still
    // needed. The counter begins again at 1, and it is the new salt, and with it new keys, that
    // keeps the keystream from repeating.
    FileEncClear(cx_);
    state_ = State::Idle;
    if (!target_->Seek(start_)) {
        Forget();
        return AesWriteFailed;
    }
    return WriteSaltAndVerifier();
}

bool TkqvAES::EndEncrypt() {
    if (state_ != State::Encrypting) return false;
    uint8_t code[AesMacLength];
    // The code is taken before Forget drops the HMAC key. The entry is over even if the write
    // below then fails.
    FileEncEnd(cx_, code);
    Forget();
    return target_->Write(code, AesMacLength) == AesMacLength;
}

void TkqvAES::EncryptBuffer(void* buffer, size_t len) {
    if (state_ != State::Encrypting) throw std::logic_error("AES encryption not begun");
    FileEncrypt(cx_, buffer, len);
}

// A matching verifier makes the password likely but does not prove it: with 2 bytes, about one
// wrong password in 65536 passes. Only the code checked by EndDecrypt settles it.
bool TkqvAES::BeginDecrypt(std::string_view password, int64_t& overhead, int strength) {
    Forget();
    if (!source_) throw std::logic_error("TkqvAES has no source");
    // A password we could never have written cannot match; treat it like any
    // other wrong password.
    if (password.empty() || password.size() > AesMaxPasswordLength || !AesValidStrength(strength)) return false;
    const int64_t start = source_->Position();
    const size_t saltLen = AesSaltLength(strength);
    uint8_t computed[AesVerifierLength];
    uint8_t stored[AesVerifierLength];
    // The order of these tests follows the stream: the salt is needed to derive the keys, and the
    // stored verifier comes right behind it. The first failure skips the rest.
    bool ok = ReadFully(*source_, salt_, saltLen) == saltLen &&
              FileEncInit(cx_, strength, password, salt_, computed) == AesOk &&
              ReadFully(*source_, stored, AesVerifierLength) == AesVerifierLength &&
              CRYPTO_memcmp(computed, stored, AesVerifierLength) == 0;
    if (!ok) {
        Forget();
        source_->Seek(start);
        return false;
    }
    strength_ = strength;
    state_ = State::Decrypting;
    // Strength 1 adds 8 + 2 + 10 = 20 bytes and strength 3 adds 16 + 2 + 10 = 28. The code is
    // counted here although it is not read until EndDecrypt.
    overhead += int64_t(saltLen + AesVerifierLength + AesMacLength);
    return true;
}

void TkqvAES::DecryptBuffer(void* buffer, size_t len) {
    if (state_ != State::Decrypting) throw std::logic_error("AES decryption not begun");
    FileDecrypt(cx_, buffer, len);
}

// The source must stand right behind the ciphertext, because the stored code is read from the
// current position. Plaintext handed out earlier stays unconfirmed until this returns true.
bool TkqvAES::EndDecrypt() {
    if (state_ != State::Decrypting) return false;
    uint8_t computed[AesMacLength];
    uint8_t stored[AesMacLength];
    FileEncEnd(cx_, computed);
    Forget();
    bool ok = ReadFully(*source_, stored, AesMacLength) == AesMacLength &&
              CRYPTO_memcmp(computed, stored, AesMacLength) == 0;
    OPENSSL_cleanse(computed, sizeof computed);
    return ok;
}

void AesEncryptBuffer(TkqvAES* coder, void* buffer, size_t len) {
    if (!coder) throw std::logic_error("no AES coder for this entry");
    coder->EncryptBuffer(buffer, len);
}

void AesDecryptBuffer(TkqvAES* coder, void* buffer, size_t len) {
    if (!coder) throw std::logic_error("no AES coder for this entry");
    coder->DecryptBuffer(buffer, len);
}

}  // namespace vornix
