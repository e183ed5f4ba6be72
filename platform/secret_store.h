#pragma once
// Secrets the programs keep in settings files (proxy, FTP and archive
// passwords): encrypted with AES-256-GCM under a per-user key and written as
// hexadecimal text.
//
// The key is 32 bytes from getrandom(2) kept in $XDG_CONFIG_HOME/<app>/
// secret.key (mode 0600), made on first use. A stored value is
//   version byte 1 | 12-byte nonce | ciphertext | 16-byte tag
// in upper-case hexadecimal; the version byte is also the additional
// authenticated data, so a changed version fails like any other tampering.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr size_t kSecretKeySize = 32;

// Whether `text` has the shape of a protected value (hex digits of an even
// count, long enough for version, nonce and tag, the known version). Older
// stored forms (the decimal scramble) never have it.
bool LooksProtected(std::string_view text);

// Encrypts with an explicit key; `nonce` must be 12 bytes. For tests and the
// store below.
std::string EncryptSecret(std::string_view plain, const uint8_t (&key)[kSecretKeySize], const uint8_t* nonce);
// Decrypts a stored value; false (and `plain` cleared) when it is not a
// protected value or does not authenticate under `key`.
bool DecryptSecret(std::string_view text, const uint8_t (&key)[kSecretKeySize], std::string& plain);

// The user's key, made when missing. False when it cannot be read or made
// (a key file of the wrong size is left alone: replacing it would lose every
// secret stored under it).
bool LoadSecretKey(uint8_t (&key)[kSecretKeySize], const std::string& app = "vornix");

// Protects `plain` with the user's key and a fresh nonce. The empty text is
// stored as the empty text. False when the key is not available.
bool ProtectSecret(std::string_view plain, std::string& text, const std::string& app = "vornix");
// Reverses ProtectSecret; false when `text` is not a protected value or does
// not decrypt under the user's key.
bool UnprotectSecret(std::string_view text, std::string& plain, const std::string& app = "vornix");

}  // namespace platform
