/*
 * Encrypts and decrypts bytes with a keystream drawn from Key2, while the keys advance with each
 * plain byte. A password run starts by copying Saved to Working and stepping it through the
 * password. The 12-byte header then goes through the cipher, which leaves Working at the right
 * place for the entry data that follows. TSeedKeys reads and changes the same states, so a new
 * seed takes effect at the next InitZipCryptKeys.
 */
#include "archiver/engine/crypto/trad_cipher.h"

#include "archiver/codecs/crc.h"
#include "platform/random.h"

namespace vornix {

namespace {

// The order matters: Key1 adds the low byte of the new Key0, and Key2 takes the top byte of the
// new Key1. Key1 wraps modulo 2^32 by design of the cipher.
inline void Step(TSeedKeyRecord& k, uint8_t b) {
    k.Key0 = Crc32Byte(b, k.Key0);
    k.Key1 = (k.Key1 + (k.Key0 & 0xFF)) * 134775813u + 1u;
    k.Key2 = Crc32Byte(uint8_t(k.Key1 >> 24), k.Key2);
}

// Only the low 16 bits of Key2 count, and the product always fits 32 bits. With low bits 0x0100, t
// is 0x0102, 258 * 259 is 66822, and bits 8-15 give 0x05.
inline uint8_t KeyByte(const TSeedKeyRecord& k) {
    uint32_t t = (k.Key2 & 0xFFFF) | 2;
    return uint8_t((t * (t ^ 1)) >> 8);
}

}  // namespace

void UpdateZipCryptKeys(ZipCryptKeyState& keys, uint8_t b) { Step(keys.Working, b); }

uint8_t ZipCryptKeyByte(const ZipCryptKeyState& keys) { return KeyByte(keys.Working); }

void ZipCryptEncrypt(ZipCryptKeyState& keys, void* buffer, size_t len) {
    // Work on a local copy so the loop keeps the keys in registers.
    TSeedKeyRecord k = keys.Working;
    auto* p = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < len; ++i) {
        uint8_t plain = p[i];
        uint8_t t = KeyByte(k);
        // The keystream byte is taken before this step, and the step needs the plain byte, so
        // `plain` is saved before p[i] is overwritten.
        Step(k, plain);
        p[i] = plain ^ t;
    }
    keys.Working = k;
}

void ZipCryptDecrypt(ZipCryptKeyState& keys, void* buffer, size_t len) {
    TSeedKeyRecord k = keys.Working;
    auto* p = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < len; ++i) {
        // Decryption must recover the plain byte before it can step the keys, which is why it
        // cannot share the encrypting loop.
        uint8_t plain = p[i] ^ KeyByte(k);
        p[i] = plain;
        Step(k, plain);
    }
    keys.Working = k;
}

uint8_t ZipCryptEncryptByte(ZipCryptKeyState& keys, uint8_t b) {
    ZipCryptEncrypt(keys, &b, 1);
    return b;
}

int InitZipCryptKeys(ZipCryptKeyState& keys, std::string_view password) {
    keys.Working = keys.Saved;
    for (char c : password) Step(keys.Working, uint8_t(c));
    return 0;
}

void MakeZipCryptHeader(ZipCryptKeyState& keys, std::string_view password, uint32_t checkValue,
                        std::span<uint8_t, ZipCryptHeaderSize> header) {
    InitZipCryptKeys(keys, password);
    // Kernel randomness keeps a predictable plaintext out of the first ten
    // header bytes.
    platform::FillRandom(header.data(), ZipCryptHeaderSize - 2);
    // A checkValue of 0x7A3C0000 puts 0x3C here and 0x7A in the last byte. For a DOS time of
    // 0x7A3C shifted left by 16, that last byte is what CheckZipCryptHeader expects.
    header[10] = uint8_t(checkValue >> 16);
    header[11] = uint8_t(checkValue >> 24);
    ZipCryptEncrypt(keys, header.data(), ZipCryptHeaderSize);
}

bool CheckZipCryptHeader(ZipCryptKeyState& keys, std::span<uint8_t, 2 * ZipCryptHeaderSize> buffer,
                         uint16_t flags, uint32_t crc, std::string_view password, uint32_t dosTime) {
    if (password.empty()) return false;
    InitZipCryptKeys(keys, password);
    for (size_t i = 0; i < ZipCryptHeaderSize; ++i) buffer[i] = buffer[ZipCryptHeaderSize + i];
    ZipCryptDecrypt(keys, buffer.data(), ZipCryptHeaderSize);
    // A streamed entry's CRC was not known when its header was written, so
    // writers put the high byte of the DOS time there instead.
    uint8_t expected = (flags & 0x08) ? uint8_t(dosTime >> 8) : uint8_t(crc >> 24);
    // A mismatch leaves the working keys advanced; the next attempt reloads them from the saved
    // seed.
    return buffer[ZipCryptHeaderSize - 1] == expected;
}

TSeedKeys::TSeedKeys(TZipCryptKeys& keys, ZipCryptSet kind) : keys_(&keys), kind_(kind) { SetDefault(); }

void TSeedKeys::SetDefault() {
    const TSeedKeyRecord& d = kind_ == ZipCryptSet::Data ? DefaultDataKeys : DefaultHeaderKeys;
    Set() = {d, d};
}

void TSeedKeys::SetKeys(uint32_t k0, uint32_t k1, uint32_t k2) {
    ZipCryptKeyState& s = Set();
    s.Saved = {k0, k1, k2};
    s.Working = s.Saved;
}

uint32_t TSeedKeys::GetKey(int index) const {
    const TSeedKeyRecord& k = Set().Working;
    switch (index) {
        case 0: return k.Key0;
        case 1: return k.Key1;
        case 2: return k.Key2;
        default: return 0;
    }
}

void TSeedKeys::SetKey(int index, uint32_t value) {
    TSeedKeyRecord& k = Set().Working;
    switch (index) {
        case 0: k.Key0 = value; break;
        case 1: k.Key1 = value; break;
        case 2: k.Key2 = value; break;
        default: break;
    }
}

}  // namespace vornix
