/*
 * Digests and authenticates data through libcrypto contexts, each owned by one object and freed
 * with it. Sha1Context is ready once built and runs Update, then Final, then Init before another
 * message. HmacSha1Context must be keyed first, and HmacEnd uses the key up. Contexts share
 * algorithm handles that are fetched on first use and kept for the process. A libcrypto failure
 * throws runtime_error, HMAC calls out of order throw logic_error.
 */
#include "archiver/engine/crypto/sha1_hmac.h"

#include <climits>
#include <stdexcept>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace vornix {

namespace {

[[noreturn]] void Fail(const char* what) { throw std::runtime_error(std::string("libcrypto: ") + what); }

// Fetching an algorithm walks the provider tables; do it once per process.
const EVP_MD* Sha1Md() {
    // A failed fetch leaves null in the static and is not repeated, so each later call throws as
    // well.
    static const std::unique_ptr<EVP_MD, void (*)(EVP_MD*)> md(EVP_MD_fetch(nullptr, "SHA1", nullptr),
                                                                EVP_MD_free);
    if (!md) Fail("SHA1 not available");
    return md.get();
}

EVP_MAC* HmacMac() {
    static const std::unique_ptr<EVP_MAC, void (*)(EVP_MAC*)> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr),
                                                                   EVP_MAC_free);
    if (!mac) Fail("HMAC not available");
    return mac.get();
}

}  // namespace

void Sha1Context::Free::operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }

Sha1Context::Sha1Context() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_) Fail("EVP_MD_CTX_new");
    Init();
}

Sha1Context::~Sha1Context() = default;

void Sha1Context::Init() {
    if (EVP_DigestInit_ex2(ctx_.get(), Sha1Md(), nullptr) != 1) Fail("EVP_DigestInit_ex2");
}

void Sha1Context::Update(const void* data, size_t len) {
    // A zero length skips libcrypto, so an empty message may come with a null pointer.
    if (len && EVP_DigestUpdate(ctx_.get(), data, len) != 1) Fail("EVP_DigestUpdate");
}

void Sha1Context::Final(uint8_t digest[Sha1DigestSize]) {
    unsigned n = 0;
    // The context takes no more data after this until Init starts it afresh.
    if (EVP_DigestFinal_ex(ctx_.get(), digest, &n) != 1 || n != Sha1DigestSize) Fail("EVP_DigestFinal_ex");
}

void Sha1Digest(const void* data, size_t len, uint8_t digest[Sha1DigestSize]) {
    Sha1Context c;
    c.Update(data, len);
    c.Final(digest);
}

void HmacSha1Context::Free::operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }

HmacSha1Context::HmacSha1Context() : ctx_(EVP_MAC_CTX_new(HmacMac())) {
    if (!ctx_) Fail("EVP_MAC_CTX_new");
}

HmacSha1Context::~HmacSha1Context() = default;

void HmacSha1Context::HmacKey(const void* key, size_t len) {
    char digest[] = "SHA1";
    // The length 0 makes libcrypto measure the name itself with strlen.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    // To libcrypto a null key means "keep the previous key"; an empty key
    // still needs a pointer.
    static const uint8_t kNoKey = 0;
    const auto* k = len ? static_cast<const unsigned char*>(key) : &kNoKey;
    if (EVP_MAC_init(ctx_.get(), k, len, params) != 1) Fail("EVP_MAC_init");
    keyed_ = true;
}

void HmacSha1Context::Clear() {
    ctx_.reset(EVP_MAC_CTX_new(HmacMac()));
    // Cleared before the check: if no new context could be had, HmacData and HmacEnd stop with
    // logic_error instead of using a null context.
    keyed_ = false;
    if (!ctx_) Fail("EVP_MAC_CTX_new");
}

void HmacSha1Context::HmacData(const void* data, size_t len) {
    if (!keyed_) throw std::logic_error("HMAC data before key");
    if (len && EVP_MAC_update(ctx_.get(), static_cast<const unsigned char*>(data), len) != 1)
        Fail("EVP_MAC_update");
}

size_t HmacSha1Context::HmacEnd(uint8_t* out, size_t len) {
    if (!keyed_) throw std::logic_error("HMAC end before key");
    uint8_t full[Sha1DigestSize];
    size_t n = 0;
    // libcrypto writes the whole 20-byte code, so it goes to a local buffer first. A `len` of 10
    // then copies its first ten bytes, and 32 copies 20.
    if (EVP_MAC_final(ctx_.get(), full, &n, sizeof full) != 1 || n != Sha1DigestSize) Fail("EVP_MAC_final");
    keyed_ = false;
    if (len > n) len = n;
    for (size_t i = 0; i < len; ++i) out[i] = full[i];
    // A plain memset on a buffer about to go out of scope may be optimised away; this call is not.
    OPENSSL_cleanse(full, sizeof full);
    return len;
}

void Pbkdf2(const void* password, size_t passwordLen, const void* salt, size_t saltLen, unsigned iterations,
            uint8_t* out, size_t outLen) {
    // libcrypto takes these as int, so larger values would not survive the casts below.
    if (passwordLen > INT_MAX || saltLen > INT_MAX || outLen > INT_MAX || iterations == 0 || iterations > INT_MAX)
        throw std::invalid_argument("PBKDF2 argument out of range");
    static const uint8_t kEmpty = 0;
    const char* pw = passwordLen ? static_cast<const char*>(password) : reinterpret_cast<const char*>(&kEmpty);
    const auto* s = saltLen ? static_cast<const unsigned char*>(salt) : &kEmpty;
    if (PKCS5_PBKDF2_HMAC(pw, int(passwordLen), s, int(saltLen), int(iterations), Sha1Md(), int(outLen), out) != 1)
        Fail("PKCS5_PBKDF2_HMAC");
}

}  // namespace vornix
