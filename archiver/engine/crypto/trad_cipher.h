#pragma once
// The traditional PKWARE zip cipher: three 32-bit keys stepped with the CRC-32
// table, and the 12-byte header that precedes every entry it encrypts.
//
// Every component owns two independent key sets (TZipCryptKeys): the data
// keys (entry data of zip, jar and bh archives) and the header keys (records
// of archives written with encrypted headers). Each set has a working triple,
// which the cipher steps, and a saved seed triple, which a password starts
// from. Nothing here is shared between components, so a component started
// from inside another one's event cannot disturb the outer one's keys.
//
// The cipher is weak by today's standards; it is kept because the formats ask
// for it. Header encryption starts from a key that ships with the program
// (DefaultHeaderKeys): it changes the record layout, it protects nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vornix {

// Which key set a routine works on. The values are the ones stored in
// TSeedKeys::Kind and passed around as a byte by the archive components.
enum class ZipCryptSet : uint8_t { Data = 0, Header = 1 };

struct TSeedKeyRecord {
    uint32_t Key0 = 0;
    uint32_t Key1 = 0;
    uint32_t Key2 = 0;
    friend bool operator==(const TSeedKeyRecord&, const TSeedKeyRecord&) = default;
};

// The initial keys of the zip application note.
inline constexpr TSeedKeyRecord DefaultDataKeys{0x12345678u, 0x23456789u, 0x34567890u};

// Our own starting triple for header-encrypted archives. It is part of the
// archive format (every writer and reader must use the same value, or such
// archives cannot be read back), not a secret.
inline constexpr TSeedKeyRecord DefaultHeaderKeys{0x564F524Eu, 0x49581A2Bu, 0x48445231u};

inline constexpr size_t ZipCryptHeaderSize = 12;

struct ZipCryptKeyState {
    TSeedKeyRecord Working;  // stepped by the cipher
    TSeedKeyRecord Saved;    // where InitZipCryptKeys starts
};

// Both key sets of one component, each starting from its default triple.
// `Saved` is what the password prompt hands to its handler as the DataKeys /
// HeaderKeys records, so a handler can change the seed before the next
// attempt.
struct TZipCryptKeys {
    ZipCryptKeyState Data{DefaultDataKeys, DefaultDataKeys};
    ZipCryptKeyState Header{DefaultHeaderKeys, DefaultHeaderKeys};
    ZipCryptKeyState& operator[](ZipCryptSet set) { return set == ZipCryptSet::Data ? Data : Header; }
    const ZipCryptKeyState& operator[](ZipCryptSet set) const {
        return set == ZipCryptSet::Data ? Data : Header;
    }
};

// One step of the key schedule with the plain byte `b`.
void UpdateZipCryptKeys(ZipCryptKeyState& keys, uint8_t b);
// The next keystream byte (does not step the keys).
uint8_t ZipCryptKeyByte(const ZipCryptKeyState& keys);

// In-place transforms. The whole state lives in the working triple, so a
// buffer may be handed over in pieces of any size.
void ZipCryptEncrypt(ZipCryptKeyState& keys, void* buffer, size_t len);
void ZipCryptDecrypt(ZipCryptKeyState& keys, void* buffer, size_t len);
// One byte through `keys`; returns the encrypted byte.
uint8_t ZipCryptEncryptByte(ZipCryptKeyState& keys, uint8_t b);

// Working keys := saved seed, then stepped with every byte of the password
// as typed (UTF-8, no conversion). Returns 0.
int InitZipCryptKeys(ZipCryptKeyState& keys, std::string_view password);

// Keys the data set `keys` with `password` and fills `header` with the encrypted
// 12-byte header: ten random bytes from the OS generator, then bits 16-23 and
// 24-31 of `checkValue` (the entry's CRC-32, or the DOS time shifted left by
// 16 for entries whose CRC follows in a data descriptor). Afterwards the data
// keys are ready for the entry data.
void MakeZipCryptHeader(ZipCryptKeyState& keys, std::string_view password, uint32_t checkValue,
                        std::span<uint8_t, ZipCryptHeaderSize> header);

// Tries `password` on a header. Bytes 12-23 of `buffer` hold the header as
// read from the archive and stay untouched, so the same buffer serves the
// next candidate; bytes 0-11 receive the decrypted header. The last header
// byte is compared with bits 8-15 of `dosTime` when bit 3 of `flags` is set
// (sizes and CRC in a data descriptor), else with bits 24-31 of `crc`. An
// empty password never matches. On success the data keys are positioned
// right after the header. One wrong password in 256 passes; the entry's CRC
// catches it later.
bool CheckZipCryptHeader(ZipCryptKeyState& keys, std::span<uint8_t, 2 * ZipCryptHeaderSize> buffer,
                         uint16_t flags, uint32_t crc, std::string_view password, uint32_t dosTime);

// The seed keys of one set of a component's TZipCryptKeys as the component
// publishes them (SeedDataKeys, SeedHeaderKeys). Creating one resets its set
// to the default triple. `keys` must outlive it.
class TSeedKeys {
public:
    TSeedKeys(TZipCryptKeys& keys, ZipCryptSet kind);

    ZipCryptSet Kind() const { return kind_; }

    // Working and saved triples := the default of this kind.
    void SetDefault();
    // Saved triple := (k0, k1, k2), then working := saved.
    void SetKeys(uint32_t k0, uint32_t k1, uint32_t k2);
    // The working triple, index 0-2 (other indexes read 0 and write nothing).
    // SetKey leaves the saved seed alone, so the next InitZipCryptKeys
    // starts from the saved seed again.
    uint32_t GetKey(int index) const;
    void SetKey(int index, uint32_t value);

    uint32_t Key0() const { return GetKey(0); }
    uint32_t Key1() const { return GetKey(1); }
    uint32_t Key2() const { return GetKey(2); }

private:
    ZipCryptKeyState& Set() const { return (*keys_)[kind_]; }

    TZipCryptKeys* keys_;
    ZipCryptSet kind_;
};

}  // namespace vornix
