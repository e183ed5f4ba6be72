#pragma once
// The one walk of ACE headers, shared by the reader's pre-scan and the
// lister's catalogue, so that the names listed are the names selected.
//
// A volume starts with the main header (its signature "**ACE**" at offset 7,
// the versions, the host and the volume number); file headers follow, each
// followed by its packed data. Every header is a CRC (2 bytes), a size (2),
// then `size` bytes from the header type on; the CRC is the low half of
// ACE's CRC-32 register over those bytes. A file header:
//
//   offset size field
//   4      1    header type: 1 file (any other type ends the walk)
//   5      2    flags (ace_flag)
//   7      4    packed size (of this volume's part)
//   11     4    unpacked size (of the whole file)
//   15     4    DOS date and time
//   19     4    attributes (0x10 folder)
//   23     4    CRC-32 of the file (the register, not complemented)
//   27     4    technical information: compression type, quality, and
//               the dictionary bits - 10 in the low 4 bits of the parameter
//   31     2    reserved
//   33     2    name length, then the name
//
// Everything a header claims is checked against its volume before it is
// believed: the header against its size and CRC, the name against the
// header, the data against the file.
#include <cstdint>
#include <string>
#include <vector>

#include "archiver/engine/component/arc_types.h"
#include "archiver/engine/streams/stream32.h"
#include "rtl/types.h"

namespace vornix {

namespace ace_flag {
inline constexpr rtl::Word kAddSize = 0x0001;
inline constexpr rtl::Word kComment = 0x0002;
// Main header.
inline constexpr rtl::Word kMultiVolume = 0x0800;
inline constexpr rtl::Word kMainSolid = 0x8000;
// File header.
inline constexpr rtl::Word kContinuedFromPrevious = 0x1000;
inline constexpr rtl::Word kContinuesOnNext = 0x2000;
inline constexpr rtl::Word kPassword = 0x4000;
inline constexpr rtl::Word kSolid = 0x8000;
}  // namespace ace_flag

// The compression types of the technical information.
inline constexpr rtl::Byte kAceStored = 0;
inline constexpr rtl::Byte kAceLz77 = 1;     // ACE 1.0
inline constexpr rtl::Byte kAceBlocked = 2;  // ACE 2.0
// The dictionary sizes the format knows: 1 KiB to 4 MiB.
inline constexpr unsigned kAceMinDictionaryBits = 10;
inline constexpr unsigned kAceMaxDictionaryBits = 22;

// The host byte of the main header that writes Unix modes.
inline constexpr rtl::Byte kAceHostUnix = 3;

struct TAceMainHeader {
    rtl::Int64 Offset = 0;
    rtl::Word Size = 0;
    rtl::Word Flags = 0;
    rtl::Byte VersionExtract = 0;
    rtl::Byte VersionCreated = 0;
    rtl::Byte Host = 0;
    rtl::Byte VolumeNumber = 0;
    rtl::Cardinal DosDateTime = 0;
    rtl::Int64 Next = 0;

    bool MultiVolume() const { return (Flags & ace_flag::kMultiVolume) != 0; }
    bool Solid() const { return (Flags & ace_flag::kMainSolid) != 0; }
};

struct TAceFileHeader {
    rtl::Int64 Offset = 0;
    rtl::Word Size = 0;
    rtl::Word Flags = 0;
    rtl::Cardinal PackedSize = 0;
    rtl::Cardinal UnpackedSize = 0;
    rtl::Cardinal DosDateTime = 0;
    rtl::Cardinal Attr = 0;
    rtl::Cardinal Crc = 0;
    rtl::Cardinal TechInfo = 0;
    std::string Name;  // as stored
    rtl::Int64 DataStart = 0;
    rtl::Int64 Next = 0;

    rtl::Byte CompressionType() const { return rtl::Byte(TechInfo & 0xFF); }
    rtl::Byte Quality() const { return rtl::Byte((TechInfo >> 8) & 0xFF); }
    rtl::Word Parameter() const { return rtl::Word(TechInfo >> 16); }
    unsigned DictionaryBits() const { return (Parameter() & 0x0F) + kAceMinDictionaryBits; }
    bool IsFolder() const { return (Attr & 0x10) != 0; }
    bool Encrypted() const { return (Flags & ace_flag::kPassword) != 0; }
    bool Solid() const { return (Flags & ace_flag::kSolid) != 0; }
    bool ContinuedFromPrevious() const { return (Flags & ace_flag::kContinuedFromPrevious) != 0; }
    bool ContinuesOnNext() const { return (Flags & ace_flag::kContinuesOnNext) != 0; }
};

// The walk of one volume.
struct TAceVolumeWalk {
    TAceMainHeader Main;
    std::vector<TAceFileHeader> Entries;
    // 0, or the engine error that ended the walk early: 25114 when the
    // volume does not start with a sound main header, 25116 for a damaged
    // file header, 25236 for data that runs past the end of the volume.
    rtl::Integer Error = 0;
    // The last entry goes on in the next volume.
    bool MoreVolumes = false;
};

// Reads the main header at `pos` of a volume of `size` bytes; false when it
// is not a sound ACE main header.
bool ParseAceMainHeader(const TReadAt& readAt, rtl::Int64 pos, rtl::Int64 size, TAceMainHeader& h);

// Walks the volume whose main header starts at `start`. The walk ends at a
// header of another type than a file (recovery records), at the end of the
// volume, or on damage (Error set; the entries before it stand).
void WalkAceVolume(const TReadAt& readAt, rtl::Int64 start, rtl::Int64 size, TAceVolumeWalk& out);

// The stored name as UTF-8 with '/' separators: names from a Unix host
// that are valid UTF-8 are taken as they are; other names are OEM text,
// converted when `translate`.
std::string AceNameToUtf8(const std::string& stored, rtl::Byte host, bool translate, int codePage);

// The entry's DOS attributes: a Unix host's mode gives the folder bit and
// read-only from the owner's write bit; other hosts keep the attribute
// byte. Folder entries always carry the folder bit.
rtl::Integer AceDosAttr(const TAceFileHeader& h, rtl::Byte host);

// The name of a volume on disk: `name` itself when it exists, else a file in
// the same folder whose name differs only in letter case (volume names are
// built with an upper-case letter, sets are usually written in lower case);
// `name` when there is none.
std::string AceVolumeOnDisk(const std::string& name);

// Volume `number` of the set `name` of `type` (name.c00, name.c01 ...) as it
// is found on disk (AceVolumeOnDisk). A self-extracting set numbers its
// volumes as a plain one does, with the letter "c".
std::string AceVolumeName(TArcType type, char volumeLetter, const std::string& name, rtl::Integer number);

}  // namespace vornix
