#pragma once
// The header cipher of "PL" archives: the bytes behind a record's 4-byte
// signature, then its name, go through the traditional cipher under the
// header keys, so a record and its name form one key stream. Extra fields,
// comments and entry data are never touched here.
#include <cstddef>
#include <cstdint>
#include <span>

#include "archiver/engine/crypto/trad_cipher.h"

namespace vornix {

// How many bytes behind the signature the header cipher covers for a record
// with this signature (plain or "PL" form): 26 local, 42 central, 18 for the
// 22-byte end record, 22 for the 26-byte one; 0 for anything else.
size_t HeaderCipherLength(uint32_t signature);

// `keys` is the header key set of the component at work.
// Working header keys := their saved seed, then the record (signature first)
// is decrypted or encrypted in place. The kind comes from `signature`, the
// one the caller met (for decryption) or is about to write; the record's own
// first four bytes are left alone. Never touches bytes past the span.
void DecryptHeaderRecord(ZipCryptKeyState& keys, std::span<uint8_t> record, uint32_t signature);
void EncryptHeaderRecord(ZipCryptKeyState& keys, std::span<uint8_t> record, uint32_t signature);

// Continue the header key stream where the last record left it (the name
// that follows a record).
void DecryptHeaderBytes(ZipCryptKeyState& keys, void* buffer, size_t len);
void EncryptHeaderBytes(ZipCryptKeyState& keys, void* buffer, size_t len);

}  // namespace vornix
