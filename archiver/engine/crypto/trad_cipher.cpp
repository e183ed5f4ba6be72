#include "archiver/engine/crypto/trad_cipher.h"

#include "archiver/codecs/crc.h"
#include "platform/random.h"

namespace vornix {

namespace {

ZipCryptKeyState g_keys[2] = {
    {DefaultDataKeys, DefaultDataKeys},
    {DefaultHeaderKeys, DefaultHeaderKeys},
};

TSeedKeyRecord& Working(ZipCryptSet set) { return ZipCryptKeys(set).Working; }

inline void Step(TSeedKeyRecord& k, uint8_t b) {
    k.Key0 = Crc32Byte(b, k.Key0);
    k.Key1 = (k.Key1 + (k.Key0 & 0xFF)) * 134775813u + 1u;
    k.Key2 = Crc32Byte(uint8_t(k.Key1 >> 24), k.Key2);
}

inline uint8_t KeyByte(const TSeedKeyRecord& k) {
    uint32_t t = (k.Key2 & 0xFFFF) | 2;
    return uint8_t((t * (t ^ 1)) >> 8);
}

}  // namespace

ZipCryptKeyState& ZipCryptKeys(ZipCryptSet set) { return g_keys[set == ZipCryptSet::Data ? 0 : 1]; }

void UpdateZipCryptKeys(ZipCryptSet set, uint8_t b) { Step(Working(set), b); }

uint8_t ZipCryptKeyByte(ZipCryptSet set) { return KeyByte(Working(set)); }

void ZipCryptEncrypt(ZipCryptSet set, void* buffer, size_t len) {
    // Work on a local copy so the loop keeps the keys in registers.
    TSeedKeyRecord k = Working(set);
    auto* p = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < len; ++i) {
        uint8_t plain = p[i];
        uint8_t t = KeyByte(k);
        Step(k, plain);
        p[i] = plain ^ t;
    }
    Working(set) = k;
}

void ZipCryptDecrypt(ZipCryptSet set, void* buffer, size_t len) {
    TSeedKeyRecord k = Working(set);
    auto* p = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < len; ++i) {
        uint8_t plain = p[i] ^ KeyByte(k);
        p[i] = plain;
        Step(k, plain);
    }
    Working(set) = k;
}

uint8_t ZipCryptEncryptByte(uint8_t b) {
    ZipCryptEncrypt(ZipCryptSet::Data, &b, 1);
    return b;
}

int InitZipCryptKeys(std::string_view password) {
    ZipCryptKeyState& s = ZipCryptKeys(ZipCryptSet::Data);
    s.Working = s.Saved;
    for (char c : password) Step(s.Working, uint8_t(c));
    return 0;
}

void MakeZipCryptHeader(std::string_view password, uint32_t checkValue,
                        std::span<uint8_t, ZipCryptHeaderSize> header) {
    InitZipCryptKeys(password);
    // Kernel randomness keeps a predictable plaintext out of the first ten
    // header bytes.
    platform::FillRandom(header.data(), ZipCryptHeaderSize - 2);
    header[10] = uint8_t(checkValue >> 16);
    header[11] = uint8_t(checkValue >> 24);
    ZipCryptEncrypt(ZipCryptSet::Data, header.data(), ZipCryptHeaderSize);
}

bool CheckZipCryptHeader(std::span<uint8_t, 2 * ZipCryptHeaderSize> buffer, uint16_t flags, uint32_t crc,
                         std::string_view password, uint32_t dosTime) {
    if (password.empty()) return false;
    InitZipCryptKeys(password);
    for (size_t i = 0; i < ZipCryptHeaderSize; ++i) buffer[i] = buffer[ZipCryptHeaderSize + i];
    ZipCryptDecrypt(ZipCryptSet::Data, buffer.data(), ZipCryptHeaderSize);
    // A streamed entry's CRC was not known when its header was written, so
    // writers put the high byte of the DOS time there instead.
    uint8_t expected = (flags & 0x08) ? uint8_t(dosTime >> 8) : uint8_t(crc >> 24);
    return buffer[ZipCryptHeaderSize - 1] == expected;
}

TSeedKeys::TSeedKeys(ZipCryptSet kind) : kind_(kind) { SetDefault(); }

void TSeedKeys::SetDefault() {
    const TSeedKeyRecord& d = kind_ == ZipCryptSet::Data ? DefaultDataKeys : DefaultHeaderKeys;
    ZipCryptKeys(kind_) = {d, d};
}

void TSeedKeys::SetKeys(uint32_t k0, uint32_t k1, uint32_t k2) {
    ZipCryptKeyState& s = ZipCryptKeys(kind_);
    s.Saved = {k0, k1, k2};
    s.Working = s.Saved;
}

uint32_t TSeedKeys::GetKey(int index) const {
    const TSeedKeyRecord& k = ZipCryptKeys(kind_).Working;
    switch (index) {
        case 0: return k.Key0;
        case 1: return k.Key1;
        case 2: return k.Key2;
        default: return 0;
    }
}

void TSeedKeys::SetKey(int index, uint32_t value) {
    TSeedKeyRecord& k = ZipCryptKeys(kind_).Working;
    switch (index) {
        case 0: k.Key0 = value; break;
        case 1: k.Key1 = value; break;
        case 2: k.Key2 = value; break;
        default: break;
    }
}

}  // namespace vornix
