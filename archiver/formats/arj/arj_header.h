#pragma once
// The one parser of ARJ headers (the main header that opens every volume and
// the file headers behind it), shared by the reader and the lister's
// catalogue, so that the names listed are the names selected.
//
// A header is the id 60 EA, the basic header size, the basic header (a fixed
// part, the zero-terminated name and comment), its CRC-32, then a chain of
// extended headers (each a 16-bit size, the data and a CRC-32) ended by a
// size of 0, and the entry's packed data. Every size is checked against the
// file before it is used; a basic header above 2600 bytes, a CRC that does
// not match, an extended header or packed data that runs past the file is
// damage.
#include <cstdint>
#include <functional>
#include <string>

#include "archiver/engine/streams/stream32.h"
#include "rtl/types.h"

namespace vornix {

namespace arj_flag {
inline constexpr rtl::Byte kGarbled = 0x01;
inline constexpr rtl::Byte kVolume = 0x04;     // continued on the next volume
inline constexpr rtl::Byte kExtFile = 0x08;    // continued from the previous volume
}  // namespace arj_flag

namespace arj_type {
inline constexpr rtl::Byte kBinary = 0;
inline constexpr rtl::Byte kText = 1;
inline constexpr rtl::Byte kComment = 2;  // the main header
inline constexpr rtl::Byte kFolder = 3;
inline constexpr rtl::Byte kLabel = 4;
}  // namespace arj_type

inline constexpr rtl::Integer kArjMaxBasicHeader = 2600;
// The fixed part every file header has up to the host data.
inline constexpr rtl::Integer kArjMinFirstHeader = 30;

struct TArjHeader {
    rtl::Int64 Offset = 0;
    rtl::Word BasicSize = 0;
    rtl::Byte FirstSize = 0;
    rtl::Byte Version = 0;     // archiver version
    rtl::Byte MinVersion = 0;  // minimum version to extract
    rtl::Byte HostOs = 0;
    rtl::Byte Flags = 0;
    rtl::Byte Method = 0;
    rtl::Byte FileType = 0;
    rtl::Byte PasswordModifier = 0;
    rtl::Cardinal DosDateTime = 0;  // local DOS date and time, whatever the host stored
    rtl::Cardinal PackedSize = 0;  // 0 for the main header, whose field holds a date
    rtl::Cardinal UnpackedSize = 0;
    rtl::Cardinal Crc = 0;
    rtl::Word AccessMode = 0;
    rtl::Word HostData = 0;
    std::string Name;  // as stored
    rtl::Int64 DataStart = 0;
    rtl::Int64 Next = 0;

    bool Garbled() const { return (Flags & arj_flag::kGarbled) != 0; }
    bool ContinuedOnNext() const { return (Flags & arj_flag::kVolume) != 0; }
    bool ContinuedFromPrevious() const { return (Flags & arj_flag::kExtFile) != 0; }
    bool IsFolder() const { return FileType == arj_type::kFolder; }
    // The 32 bits from the access mode on, as the listings show them.
    rtl::Cardinal Attr() const { return rtl::Cardinal(AccessMode) | (rtl::Cardinal(HostData) << 16); }
};

enum class TArjParse {
    kOk,       // a header; Next is where the following one starts
    kEnd,      // the end marker (basic size 0)
    kDamaged,  // anything else: 25114 for the archive
};

// Reads up to `count` bytes at `pos`; returns the bytes read.

// Parses the header at `pos` of a volume of `fileSize` bytes; `mainHeader`
// for the first header of a volume, which carries no data.
TArjParse ParseArjHeader(const TReadAt& readAt, rtl::Int64 pos, rtl::Int64 fileSize, bool mainHeader,
                         TArjHeader& h);

// Unix and NeXT: hosts whose headers carry a file mode and Unix seconds.
bool ArjHostIsUnix(rtl::Byte hostOs);

// The entry's DOS attributes: hosts of the Unix family store a file mode
// (folder, and read-only when the owner may not write), the others DOS
// attributes in the access mode's low byte. Folder entries always carry the
// folder bit.
rtl::Integer ArjDosAttr(const TArjHeader& h);

// The stored name as UTF-8 with '/' separators: valid UTF-8 is taken as it
// is, other bytes are OEM text, converted when `translate`.
std::string ArjNameToUtf8(const std::string& stored, bool translate, int codePage);

}  // namespace vornix
