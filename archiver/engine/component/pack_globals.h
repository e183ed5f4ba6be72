#pragma once
// Process-wide tables and plain routines under every archive component:
// display names, signature tests, attribute bits, percentages and DOS dates.
// Paths and names are in pack_paths.h, files and streams in pack_files.h, the
// checksums in crc.h.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "archiver/engine/component/arc_types.h"
#include "archiver/codecs/crc.h"
#include "archiver/codecs/percent.h"
#include "rtl/datetime.h"
#include "rtl/types.h"

namespace vornix {

using rtl::Byte;
using rtl::Cardinal;
using rtl::Int64;
using rtl::Integer;
using rtl::String;
using rtl::Word;

// ---- Tables ----------------------------------------------------------------

// Extensions whose files the writers store without compression.
inline constexpr int kStoredExtensionCount = 26;
extern const std::array<const char*, kStoredExtensionCount> StoredExtensions;
// Index 0..25 of `ext` (with its dot) in StoredExtensions, ignoring case; -1
// when absent.
Integer IsStoredExtension(std::string_view ext);

// The 10-character list-column name of an archive type (atNA's has 11, and
// atMsGZ's ends in a tab: both as the listing has always shown them).
const String& ArcTypeName(TArcType type);
// By the value's low 7 bits.
String EncryptionMethodName(unsigned value);
inline String EncryptionMethodName(TEncryptionMethod m) { return EncryptionMethodName(unsigned(m)); }
// By bits 1 and 2 of a zip entry's flag word; "Deflate" if a slot were empty.
String DeflateMethodName(Word flags);
String Deflate64MethodName(Word flags);

// What the method column needs to know of the current entry beyond its
// method value and flags; each format fills the facts it has.
struct TMethodNameFacts {
    Byte ArcHeaderType = 0;       // ARC/PAK: the entry header's type byte
    Byte ArjFileType = 0;         // ARJ: the header's file type
    Word GzipMagic = 0;           // gzip family: first two bytes, little-endian
    Integer EntryAttr = 0;        // RAR: Windows attributes
    bool NameHasFilePart = true;  // tar: the entry name has a file-name part
    Word AesRealMethod = 0;       // zip method 99: real method of the AES record
    Cardinal ZipExternalAttr = 0; // zip: central header's external attributes
};
// The method column of a listing for an entry of `type`.
String MethodNameFor(TArcType type, Cardinal method, Word flags, const TMethodNameFacts& facts);

// ---- Signature tests -------------------------------------------------------

inline constexpr size_t kTarBlockSize = 512;
// Sum of the 512 header bytes with the checksum field counted as spaces.
uint32_t TarHeaderChecksum(const uint8_t* header);
// The checksum field read as octal (leading blanks skipped, stops at the
// first non-octal byte).
uint32_t TarChecksumField(const uint8_t* header);
bool IsTarHeader(const uint8_t* header);
// The first two bytes of a file, little-endian: pack, gzip, compress, old
// gzip or LZH-packed magic.
bool IsCompressMagic(Word magic);
// The first 10 bytes: "BZh", a level byte, then the block magic.
bool IsBzip2Header(const uint8_t* buffer);
bool IsLargeEndRecordSig(uint32_t signature);

// ---- Characters and attributes ---------------------------------------------

// Every byte of `s` minus (Subtract) or plus `value`, modulo 256.
String ShiftChars(bool subtract, std::string_view s, Byte value);
Integer AttributesToWin32(TkqvFileAttributes set);
Integer FilterFileAttributes(Integer attr);

// ---- Numbers ---------------------------------------------------------------

// Percentages and savings are in archiver/codecs/percent.h.

// Exchanges the 16-bit halves.
constexpr Cardinal SwapWords(Cardinal v) { return (v << 16) | (v >> 16); }
bool SameBytes(const void* a, const void* b, size_t len);
void CopyBytes(const void* source, void* dest, size_t len);

// ---- Dates -----------------------------------------------------------------

// The floor every DOS date falls back to: 1980-01-01 00:01:00.
inline constexpr Cardinal kDosDateFloor = 0x00210020u;
// 1980-01-01 00:01 as a TDateTime.
inline constexpr double kDosFloorDateTime = 29221.0 + 1.0 / 1440.0;

bool EncodeDateChecked(int year, int month, int day, rtl::TDateTime& date);
// 0 is read as the floor; an impossible date or time gives the floor.
rtl::TDateTime DosDateTimeToDateTime(Cardinal dosDateTime);
// Local DOS date (high word) and time (low word) of a file time in Unix
// seconds.
Cardinal FileTimeToDosTime(int64_t unixSeconds);

// The local time zone's offset, captured once when the program starts, in the
// Windows convention (minutes to add to local time to get UTC).
struct TTimeZoneInfo {
    Integer BiasMinutes = 0;
    bool Valid = false;
};
const TTimeZoneInfo& TimeZoneInfo();

}  // namespace vornix
