#pragma once
// What a writer hands to the coding streams for one entry: the CRC register
// to start from, its bytes-left counter, its cancel flag, the entry's cipher
// and the writer's own cipher state for it (traditional data keys, AES
// coder). Passed by value; the coding streams copy it into their coder.
#include <cstdint>

#include "rtl/types.h"

namespace vornix {
struct ZipCryptKeyState;
class TkqvAES;
}

namespace vornix {

struct TStreamCodeParams {
    uint32_t Crc = 0xFFFFFFFFu;           // initial CRC register (CRC-32 starts all ones)
    rtl::Int64* BytesLeftRef = nullptr;   // the owner's bytes-left counter, or none
    bool* CancelRef = nullptr;            // the owner's cancel flag
    rtl::Byte Reserved = 0;               // copied with the record, not read
    rtl::Byte EncryptionMethod = 0;       // TEncryptionMethod ordinal; 0 = none
    ZipCryptKeyState* DataKeys = nullptr; // the writer's data keys (cipher 7)
    TkqvAES* AesCoder = nullptr;          // the writer's coder of this entry (AES ciphers)
};

}  // namespace vornix
