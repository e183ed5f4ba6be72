#pragma once
// WinZip AES entry encryption (AE-1 / AE-2): PBKDF2-HMAC-SHA1 key derivation,
// AES in a little-endian counter mode, and a 10-byte HMAC-SHA1 code over the
// ciphertext. An entry's data area is laid out as
//     salt (8/12/16) | password verifier (2) | encrypted data | code (10)
// and its packed size counts all four parts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "archiver/engine/crypto/sha1_hmac.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace vornix {

inline constexpr size_t AesMacLength = 10;
inline constexpr size_t AesVerifierLength = 2;
inline constexpr size_t AesMaxSaltLength = 16;
inline constexpr size_t AesMaxPasswordLength = 128;
inline constexpr unsigned AesKdfIterations = 1000;

// Status values of FileEncInit and TkqvAES::BeginEncrypt.
inline constexpr int AesOk = 0;
inline constexpr int AesWriteFailed = -1;
inline constexpr int AesBadStrength = -2;
inline constexpr int AesPasswordTooLong = -100;

// Strength 1, 2, 3 (as stored in the 0x9901 extra field) = AES-128/192/256.
constexpr bool AesValidStrength(int strength) { return strength >= 1 && strength <= 3; }
constexpr size_t AesKeyLength(int strength) { return size_t(strength & 3) * 8 + 8; }
constexpr size_t AesSaltLength(int strength) { return size_t(strength & 3) * 4 + 4; }
constexpr size_t AesDerivedLength(int strength) { return 2 * AesKeyLength(strength) + AesVerifierLength; }

// AES encryption of whole 16-byte blocks (ECB, no padding). Counter mode
// needs only this direction.
class AesBlockCipher {
public:
    static constexpr size_t BlockSize = 16;

    AesBlockCipher();
    ~AesBlockCipher();
    AesBlockCipher(const AesBlockCipher&) = delete;
    AesBlockCipher& operator=(const AesBlockCipher&) = delete;

    // `len` is 16, 24 or 32; anything else throws std::invalid_argument.
    void SetKey(const uint8_t* key, size_t len);
    // `in` and `out` may be the same buffer.
    void EncryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks);
    bool Keyed() const { return keyed_; }
    // Drops the key schedule.
    void Clear();

private:
    struct Free {
        void operator()(EVP_CIPHER_CTX* c) const;
    };
    std::unique_ptr<EVP_CIPHER_CTX, Free> ctx_;
    bool keyed_ = false;
};

// The state of one entry's encryption or decryption.
struct FileEncContext {
    FileEncContext() = default;
    ~FileEncContext();
    FileEncContext(const FileEncContext&) = delete;
    FileEncContext& operator=(const FileEncContext&) = delete;

    // Keystream is produced several blocks at a time; `pos` is the next unused
    // byte of `keystream`, `avail` how many bytes of it are valid.
    static constexpr size_t KeystreamBlocks = 16;

    AesBlockCipher aes;
    HmacSha1Context mac;
    uint64_t counter = 0;  // blocks produced so far; the next block uses counter + 1
    std::array<uint8_t, KeystreamBlocks * AesBlockCipher::BlockSize> keystream{};
    size_t pos = 0;
    size_t avail = 0;
    int strength = 0;
    size_t passwordLength = 0;
};

// Derives the keys for `password` and `salt` (AesSaltLength(strength) bytes)
// and writes the 2-byte password verifier. Returns AesOk, AesPasswordTooLong
// for passwords over 128 bytes or AesBadStrength; on failure the context is
// left without a key.
int FileEncInit(FileEncContext& cx, int strength, std::string_view password, const uint8_t* salt,
                uint8_t verifier[AesVerifierLength]);
// Counter-mode transform in place plus the running code. The keystream
// position carries over between calls, so any chunking gives the same bytes.
void FileEncrypt(FileEncContext& cx, void* buffer, size_t len);
void FileDecrypt(FileEncContext& cx, void* buffer, size_t len);
// The first 10 bytes of the code over all ciphertext so far; returns 10
// (0 when the context has no key).
size_t FileEncEnd(FileEncContext& cx, uint8_t code[AesMacLength]);
// Drops keys, keystream and counter.
void FileEncClear(FileEncContext& cx);

// The random pool for salts. Its bytes come straight from the entropy source,
// which is the kernel's generator unless a caller supplies another.
using EntropySource = std::function<size_t(uint8_t* out, size_t len)>;
size_t OsEntropy(uint8_t* out, size_t len);

struct PrngContext {
    EntropySource source;
};
void PrngInit(PrngContext& cx, EntropySource source = OsEntropy);
void PrngRand(PrngContext& cx, uint8_t* out, size_t len);

// Where TkqvAES reads an entry's data area from and writes it to.
class CipherSource {
public:
    virtual ~CipherSource() = default;
    virtual int64_t Position() = 0;
    virtual bool Seek(int64_t position) = 0;
    // Returns the bytes read; fewer than `len` only at the end of the data.
    virtual size_t Read(void* buffer, size_t len) = 0;
};

class CipherTarget {
public:
    virtual ~CipherTarget() = default;
    virtual int64_t Position() = 0;
    virtual bool Seek(int64_t position) = 0;
    virtual size_t Write(const void* buffer, size_t len) = 0;
};

// Drives one AES entry: salt and verifier in front of the data, the code
// behind it. Either stream may be null when only the other direction is used.
class TkqvAES {
public:
    TkqvAES(CipherSource* source, CipherTarget* target);
    ~TkqvAES();
    TkqvAES(const TkqvAES&) = delete;
    TkqvAES& operator=(const TkqvAES&) = delete;

    // Writes a fresh salt and the verifier to the target. Returns AesOk, or
    // AesPasswordTooLong / AesBadStrength / AesWriteFailed; then nothing
    // usable was written and the entry must not be encrypted.
    int BeginEncrypt(std::string_view password, int strength);
    // The writer dropped what it wrote after the verifier: go back to where
    // the salt began and write a new salt and verifier for the same password.
    int RestartEncrypt();
    // Writes the 10-byte code; false when the target took fewer bytes.
    bool EndEncrypt();
    void EncryptBuffer(void* buffer, size_t len);

    // Reads salt and verifier from the source. True when the verifier
    // matches; `overhead` then grows by salt + verifier + code. On false
    // (no password, a password over 128 bytes, a short read, another
    // verifier) `overhead` is unchanged and the source is back at the salt.
    bool BeginDecrypt(std::string_view password, int64_t& overhead, int strength);
    void DecryptBuffer(void* buffer, size_t len);
    // Reads the stored code and compares it with the computed one; false
    // when it differs or the source ends inside it.
    bool EndDecrypt();

private:
    enum class State { Idle, Encrypting, Decrypting };
    int WriteSaltAndVerifier();
    void Forget();

    CipherSource* source_;
    CipherTarget* target_;
    State state_ = State::Idle;
    int strength_ = 0;
    uint8_t password_[AesMaxPasswordLength] = {};
    size_t passwordLength_ = 0;
    uint8_t salt_[AesMaxSaltLength] = {};
    int64_t start_ = 0;  // where the salt begins in the target
    FileEncContext cx_;
};

// The block routines of the engine reach the coder of the entry in progress
// (the component's AesCoder, created and freed around each entry) through
// these two; a missing coder is a logic error.
void AesEncryptBuffer(TkqvAES* coder, void* buffer, size_t len);
void AesDecryptBuffer(TkqvAES* coder, void* buffer, size_t len);

}  // namespace vornix
