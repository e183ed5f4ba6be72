#pragma once
// The LZH decoders as whole-entry decoders:
// - the adaptive-Huffman LZSS of LHA -lh1- (4 KiB ring, matches of 3 to 60
//   bytes, a frequency tree rebuilt as it grows);
// - the static-Huffman LZ77 block format shared by LHA -lh4- to -lh7-, ZOO
//   method 2, ARJ methods 1 to 3 and BH methods 1 and 3: blocks of canonical
//   codes (a pre-code for the literal/length code lengths, a literal/length
//   code of 510 symbols, a position code of dicbit + 1 symbols).
// Both read the entry's packed bytes through the owner's reader, hand the
// unpacked bytes to the owner's writer (which keeps the CRC) and never
// produce more than the entry's unpacked size. All state lives in the call.
#include <cstdint>

#include "archiver/codecs/inflate64.h"

namespace vornix {

// Decodes an -lh1- entry. The ring starts filled with spaces, so a match
// reaching before the first byte copies spaces. Status kEntryOk (the CRC
// decides; packed data that ends early decodes as if zero bytes followed),
// kEntryWriteFailed or kEntryCancelled. True when the status is kEntryOk.
bool DecodeLh1Entry(const EntryDecodeCallbacks& callbacks, const EntryRecord& entry, int* status = nullptr);

// What a caller tells the static decoder (and, for the encoder's callers,
// the encoder): window bits, bits of the position-code count, the caller's
// kind (which turns decryption on) and the width of the CRC its writer keeps.
struct StaticLzhParams {
    uint8_t crcWidth = 16;
    uint8_t dicbit = 13;
    uint8_t pbit = 4;
    uint8_t kind = 3;
    // Derived by SetStaticLzhParams.
    unsigned np = 14;                 // position symbols, dicbit + 1
    unsigned writeSize = 26624;       // bytes handed to the writer at a time
    bool decrypt = false;             // packed bytes are read with decryption
};

// Stores the four caller values and derives the rest: np = dicbit + 1, the
// write size 26624 for kinds below 5 and 65536 from 5 up, and decryption for
// kinds 1 (an encrypted BH entry) and 2 (a garbled ARJ entry).
void SetStaticLzhParams(StaticLzhParams& params, uint8_t crcWidth, uint8_t dicbit, uint8_t pbit, uint8_t kind);

// The callers of the static format.
enum class StaticLzhCaller : uint8_t { Lh4, Lh5, Lh6, Lh7, Zoo2, Bh1, Bh3, Arj };

// The caller table: dicbit, pbit, kind and CRC width per caller. BH entries
// use kind 1 when encrypted, ARJ entries kind 2 when garbled.
StaticLzhParams StaticLzhCallerParams(StaticLzhCaller caller, bool encrypted = false);

// Decodes an entry in the static block format with the given parameters
// (the entry's own flag bit 0 is ignored: params.decrypt decides). Every
// caller decodes through one 64 KiB window that starts filled with spaces,
// so every distance the format can express stays inside it; matches reaching
// before the first byte copy spaces. A block size of 0, a code table that
// does not fill its code space exactly, or a count outside its bound (pre-code
// count above 19, literal/length count above 510, position count above np, a
// single-value table naming a symbol outside its alphabet, a unary length
// above 16) ends the entry with kEntryInvalidData after the bytes decoded so
// far are written. Other statuses: kEntryOk (truncated packed data decodes as
// if zero bytes followed; the CRC decides), kEntryWriteFailed, kEntryCancelled
// (checked after every symbol). True when the status is kEntryOk.
bool DecodeStaticLzhEntry(const StaticLzhParams& params, const EntryDecodeCallbacks& callbacks, const EntryRecord& entry,
                          int* status = nullptr);

}  // namespace vornix
