/*
 * Turns short secrets into self-contained hexadecimal records and back, under a key held in one
 * file per app. ProtectSecret and UnprotectSecret are the outer layer: each gets the key through
 * LoadSecretKey and hands it to EncryptSecret or DecryptSecret, which touch no files. The key is
 * not cached between calls, so its file is read again each time. UnprotectSecret checks the shape
 * of the text before it asks for the key, so text of another form is turned down without creating
 * a key file.
 */
#include "platform/secret_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <memory>

#include "platform/places.h"
#include "platform/random.h"

namespace platform {

namespace {

constexpr uint8_t kVersion = 1;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// What a record holds beyond its ciphertext: 1 + 12 + 16 = 29 bytes, so no valid record is shorter
// than 58 hex digits.
constexpr size_t kOverhead = 1 + kNonceSize + kTagSize;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Two digits make one byte, high half first: "1F" gives 1 * 16 + 15 = 31. A bad digit ends the
// loop with `out` already resized and partly filled, so its content means nothing when the result
// is false.
bool FromHex(std::string_view text, std::string& out) {
    if (text.size() % 2) return false;
    out.resize(text.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = char(hi * 16 + lo);
    }
    return true;
}

std::string ToHex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// `missing` is set only for ENOENT, so LoadSecretKey makes a key when there is none, but not when
// an existing file is unreadable or has the wrong size. O_NOFOLLOW makes the open fail when the
// last path component is a symbolic link. `key` may be partly overwritten when the result is
// false.
bool ReadKeyFile(const std::string& path, uint8_t (&key)[kSecretKeySize], bool& missing) {
    missing = false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        missing = errno == ENOENT;
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == off_t(kSecretKeySize);
    if (ok) {
        size_t got = 0;
        while (got < kSecretKeySize) {
            ssize_t n = read(fd, key + got, kSecretKeySize - got);
            // A signal or a short read is no failure; the loop goes on until 32 bytes are in. End
            // of file or a real error leaves `got` short, which the check below turns into false.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        ok = got == kSecretKeySize;
        // A key others can read protects nothing from them; narrow it.
        if (ok && (st.st_mode & 077) && st.st_uid == geteuid()) fchmod(fd, 0600);
    }
    close(fd);
    return ok;
}

}  // namespace

bool LooksProtected(std::string_view text) {
    if (text.size() < 2 * kOverhead || text.size() % 2) return false;
    for (char c : text)
        if (HexValue(c) < 0) return false;
    // The first two digits are the version byte, so a record has to begin with "01": 0 * 16 + 1 =
    // 1.
    return HexValue(text[0]) * 16 + HexValue(text[1]) == kVersion;
}

std::string EncryptSecret(std::string_view plain, const uint8_t (&key)[kSecretKeySize], const uint8_t* nonce) {
    Ctx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return {};
    std::string out(1 + kNonceSize + plain.size() + kTagSize, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    o[0] = kVersion;
    std::copy(nonce, nonce + kNonceSize, o + 1);
    int len = 0;
    // The nonce length has to be set after the cipher is chosen and before key and nonce are
    // given. The update without an output buffer feeds in the version byte as authenticated data,
    // which must precede the plaintext.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key, nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, o, 1) != 1)
        return {};
    // For a 5-byte secret the ciphertext fills bytes 13 to 17 and the tag bytes 18 to 33: 34
    // bytes, or 68 digits.
    unsigned char* c = o + 1 + kNonceSize;
    if (!plain.empty() &&
        EVP_EncryptUpdate(ctx.get(), c, &len, reinterpret_cast<const unsigned char*>(plain.data()), int(plain.size())) != 1)
        return {};
    // The tag can be fetched only after the final call. GCM does not pad, so that call writes
    // nothing where the tag then goes.
    if (EVP_EncryptFinal_ex(ctx.get(), c + plain.size(), &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagSize), c + plain.size()) != 1)
        return {};
    return ToHex(out);
}

bool DecryptSecret(std::string_view text, const uint8_t (&key)[kSecretKeySize], std::string& plain) {
    plain.clear();
    std::string bytes;
    if (!LooksProtected(text) || !FromHex(text, bytes)) return false;
    auto* b = reinterpret_cast<unsigned char*>(bytes.data());
    // Cannot wrap around: LooksProtected has already required 58 digits, which are at least 29
    // bytes.
    size_t cipherLen = bytes.size() - kOverhead;
    const unsigned char* nonce = b + 1;
    const unsigned char* cipher = b + 1 + kNonceSize;
    unsigned char* tag = b + 1 + kNonceSize + cipherLen;
    Ctx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return false;
    std::string out(cipherLen, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int len = 0;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key, nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, b, 1) != 1)
        return false;
    if (cipherLen && EVP_DecryptUpdate(ctx.get(), o, &len, cipher, int(cipherLen)) != 1) return false;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag) != 1) return false;
    // The final call compares the tag, so the tag must be set before it. Until it succeeds the
    // decrypted bytes are unverified, which is why they stay in `out` and `plain` remains empty on
    // failure.
    if (EVP_DecryptFinal_ex(ctx.get(), o + cipherLen, &len) != 1) return false;
    plain = std::move(out);
    return true;
}

bool LoadSecretKey(uint8_t (&key)[kSecretKeySize], const std::string& app) {
    std::string dir = ConfigDir(app);
    if (dir.empty()) return false;
    std::string path = dir + "/secret.key";
    bool missing = false;
    if (ReadKeyFile(path, key, missing)) return true;
    if (!missing) return false;

    // Write the new key to a private temp file and link it into place: link()
    // fails when another process made the key meanwhile, and then its key is
    // the one everybody uses.
    std::string tmp = dir + "/secret.key.XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    fchmod(fd, 0600);
    uint8_t fresh[kSecretKeySize];
    FillRandom(fresh, sizeof fresh);
    size_t put = 0;
    while (put < sizeof fresh) {
        ssize_t n = write(fd, fresh + put, sizeof fresh - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        put += size_t(n);
    }
    // Flushed before it is linked, so the final name is not given to a key whose data has yet to
    // reach the disk.
    bool written = put == sizeof fresh && fsync(fd) == 0;
    close(fd);
    bool linked = written && link(tmp.c_str(), path.c_str()) == 0;
    unlink(tmp.c_str());
    if (linked) {
        std::copy(fresh, fresh + kSecretKeySize, key);
        return true;
    }
    // Reached when writing or linking failed. If another process has put its key in place, that
    // one is used and `fresh` is dropped; otherwise this read fails too.
    return ReadKeyFile(path, key, missing);
}

bool ProtectSecret(std::string_view plain, std::string& text, const std::string& app) {
    text.clear();
    // Returns before the key is loaded, so storing an empty secret neither needs nor creates a key
    // file.
    if (plain.empty()) return true;
    uint8_t key[kSecretKeySize];
    if (!LoadSecretKey(key, app)) return false;
    uint8_t nonce[kNonceSize];
    FillRandom(nonce, sizeof nonce);
    text = EncryptSecret(plain, key, nonce);
    // EncryptSecret reports failure as an empty string, which cannot be mistaken for a record.
    return !text.empty();
}

bool UnprotectSecret(std::string_view text, std::string& plain, const std::string& app) {
    plain.clear();
    if (!LooksProtected(text)) return false;
    uint8_t key[kSecretKeySize];
    if (!LoadSecretKey(key, app)) return false;
    return DecryptSecret(text, key, plain);
}

}  // namespace platform
