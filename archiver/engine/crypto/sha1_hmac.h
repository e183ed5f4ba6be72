#pragma once
// SHA-1, HMAC-SHA1 and PBKDF2-HMAC-SHA1 as the WinZip AES entries need them.
// The primitives themselves are libcrypto's; these classes only give them the
// shape the zip code uses and make sure contexts and keys are wiped.
#include <cstddef>
#include <cstdint>
#include <memory>

typedef struct evp_md_ctx_st EVP_MD_CTX;
typedef struct evp_mac_ctx_st EVP_MAC_CTX;

namespace vornix {

inline constexpr size_t Sha1DigestSize = 20;

class Sha1Context {
public:
    Sha1Context();
    ~Sha1Context();
    Sha1Context(const Sha1Context&) = delete;
    Sha1Context& operator=(const Sha1Context&) = delete;

    void Init();
    void Update(const void* data, size_t len);
    void Final(uint8_t digest[Sha1DigestSize]);

private:
    struct Free {
        void operator()(EVP_MD_CTX* c) const;
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};

void Sha1Digest(const void* data, size_t len, uint8_t digest[Sha1DigestSize]);

// HMAC-SHA1 (RFC 2104). HmacKey takes the whole key and starts a new code;
// HmacData may follow any number of times; HmacEnd copies the first `len`
// bytes (at most 20) of the code and returns how many it copied. A context
// can be keyed again after HmacEnd.
class HmacSha1Context {
public:
    HmacSha1Context();
    ~HmacSha1Context();
    HmacSha1Context(const HmacSha1Context&) = delete;
    HmacSha1Context& operator=(const HmacSha1Context&) = delete;

    void HmacKey(const void* key, size_t len);
    void HmacData(const void* data, size_t len);
    size_t HmacEnd(uint8_t* out, size_t len);
    bool Keyed() const { return keyed_; }
    // Forgets the key (libcrypto wipes the freed context).
    void Clear();

private:
    struct Free {
        void operator()(EVP_MAC_CTX* c) const;
    };
    std::unique_ptr<EVP_MAC_CTX, Free> ctx_;
    bool keyed_ = false;
};

// PBKDF2 with HMAC-SHA1 (RFC 2898): `outLen` bytes derived from the password
// and salt with the given iteration count.
void Pbkdf2(const void* password, size_t passwordLen, const void* salt, size_t saltLen, unsigned iterations,
            uint8_t* out, size_t outLen);

}  // namespace vornix
