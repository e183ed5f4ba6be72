/*
 * Encrypts or decrypts archive header records in place with the traditional cipher, leaving the
 * signature alone and covering a length chosen by record type. A record call starts from the saved
 * keys, and the byte calls carry on from the working keys it leaves, so a name must be processed
 * directly after its record.
 */
#include "archiver/engine/crypto/header_cipher.h"

#include <algorithm>

#include "archiver/engine/crypto/trad_cipher.h"
#include "archiver/engine/zip/zip_records.h"

namespace vornix {

size_t HeaderCipherLength(uint32_t signature) {
    switch (signature) {
        case zip_sig::kLocal:
        case zip_sig::kLocalEncrypted: return zip_size::kLocal - 4;
        case zip_sig::kCentral:
        case zip_sig::kCentralEncrypted: return zip_size::kCentral - 4;
        case zip_sig::kEnd:
        case zip_sig::kEndEncrypted: return zip_size::kEnd - 4;
        case zip_sig::kLargeEnd:
        case zip_sig::kLargeEndEncrypted: return zip_size::kLargeEnd - 4;
        default: return 0;
    }
}

namespace {

void ApplyToRecord(ZipCryptKeyState& keys, std::span<uint8_t> record, uint32_t signature, bool encrypt) {
    // Done before the early returns, so even a short or unknown record leaves the working keys at
    // the seed.
    keys.Working = keys.Saved;
    // For spans under 4 bytes the subtraction below would wrap around. A longer but cut-off record
    // is processed as far as it goes: 20 bytes of a local header give 16 instead of 26.
    if (record.size() <= 4) return;
    const size_t n = std::min(HeaderCipherLength(signature), record.size() - 4);
    if (n == 0) return;
    if (encrypt) ZipCryptEncrypt(keys, record.data() + 4, n);
    else ZipCryptDecrypt(keys, record.data() + 4, n);
}

}  // namespace

void DecryptHeaderRecord(ZipCryptKeyState& keys, std::span<uint8_t> record, uint32_t signature) {
    ApplyToRecord(keys, record, signature, false);
}

void EncryptHeaderRecord(ZipCryptKeyState& keys, std::span<uint8_t> record, uint32_t signature) {
    ApplyToRecord(keys, record, signature, true);
}

void DecryptHeaderBytes(ZipCryptKeyState& keys, void* buffer, size_t len) { ZipCryptDecrypt(keys, buffer, len); }

void EncryptHeaderBytes(ZipCryptKeyState& keys, void* buffer, size_t len) { ZipCryptEncrypt(keys, buffer, len); }

}  // namespace vornix
