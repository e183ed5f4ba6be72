// Entry data of encrypted zip entries as a reader meets it: the traditional
// header check and decryption, and the AES salt, verifier, data and code read
// through TkqvAES.
//
// Input: byte 0 = mode (bit 0: AES; bits 1-2: AES strength; bit 3: the
// entry's data-descriptor flag), byte 1 = password length, the password,
// then for the traditional cipher 4 bytes CRC and 2 bytes DOS time (little
// endian) before the entry data, for AES the entry data area directly.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "archiver/engine/crypto/aes_cipher.h"
#include "archiver/engine/crypto/trad_cipher.h"
#include "rtl/le.h"

namespace {

class Source : public vornix::CipherSource {
public:
    Source(const uint8_t* d, size_t n) : data_(d), size_(n) {}
    int64_t Position() override { return pos_; }
    bool Seek(int64_t p) override {
        if (p < 0 || p > int64_t(size_)) return false;
        pos_ = p;
        return true;
    }
    size_t Read(void* buf, size_t len) override {
        size_t n = std::min(len, size_ - size_t(pos_));
        if (n) std::memcpy(buf, data_ + pos_, n);
        pos_ += int64_t(n);
        return n;
    }

private:
    const uint8_t* data_;
    size_t size_;
    int64_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vornix;
    if (size < 2) return 0;
    const uint8_t mode = data[0];
    const size_t pwLen = data[1];
    if (size < 2 + pwLen) return 0;
    const std::string_view password(reinterpret_cast<const char*>(data + 2), pwLen);
    const uint8_t* rest = data + 2 + pwLen;
    size_t restLen = size - 2 - pwLen;

    if (!(mode & 1)) {
        if (restLen < 6 + ZipCryptHeaderSize) return 0;
        TZipCryptKeys keys;
        const uint32_t crc = rtl::GetLE32(rest);
        const uint16_t dosTime = rtl::GetLE16(rest + 4);
        rest += 6;
        restLen -= 6;
        std::array<uint8_t, 2 * ZipCryptHeaderSize> buf{};
        std::memcpy(buf.data() + ZipCryptHeaderSize, rest, ZipCryptHeaderSize);
        const uint16_t flags = uint16_t(1 | (mode & 0x08));
        if (CheckZipCryptHeader(keys.Data, buf, flags, crc, password, dosTime)) {
            std::string body(reinterpret_cast<const char*>(rest + ZipCryptHeaderSize), restLen - ZipCryptHeaderSize);
            ZipCryptDecrypt(keys.Data, body.data(), body.size());
        }
        return 0;
    }

    const int strength = (mode >> 1) & 3;
    Source src(rest, restLen);
    TkqvAES coder(&src, nullptr);
    int64_t overhead = 0;
    if (!coder.BeginDecrypt(password, overhead, strength)) {
        if (src.Position() != 0) __builtin_trap();  // a failed try must leave the source at the salt
        return 0;
    }
    const size_t remaining = restLen - size_t(src.Position());
    std::string body(remaining > AesMacLength ? remaining - AesMacLength : 0, '\0');
    src.Read(body.data(), body.size());
    coder.DecryptBuffer(body.data(), body.size());
    coder.EndDecrypt();
    return 0;
}
