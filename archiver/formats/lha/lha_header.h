#pragma once
// The one parser of LHA entry headers (levels 0, 1 and 2 with their extended
// headers), shared by the reader, the lister's catalogue and the writer's
// update walk, so that the names listed are the names selected and written.
//
// Every size read from the file is checked against the file before it is
// used: a header or extended header that runs past its header or the file,
// a header size below the fixed part, or a packed size past the file is
// damage, reported to the caller as such; nothing is allocated by a size
// field beyond 64 KiB (the largest header a 16-bit size can give).
#include <cstdint>
#include <functional>
#include <string>

#include "archiver/engine/detect/lha_probe.h"
#include "archiver/engine/streams/stream32.h"
#include "rtl/types.h"

namespace vornix {

// Bytes of the fixed part every level starts with.
inline constexpr rtl::Integer kLhaFixedHeader = 22;

struct TLhaHeader {
    rtl::Int64 Offset = 0;      // where the header starts
    rtl::Byte Level = 0;
    char Method[5] = {};        // "-lh5-"
    rtl::Cardinal PackedField = 0;  // the packed-size field as stored
    // The entry's data bytes (level 1: without extended headers); extended
    // header 0x42 gives both sizes in 64 bits, past the 32-bit fields.
    rtl::Int64 PackedSize = 0;
    rtl::Int64 UnpackedSize = 0;
    bool Sizes64 = false;       // the sizes came from extended header 0x42
    rtl::Cardinal Stamp = 0;    // DOS date-time (levels 0, 1) or Unix seconds (level 2)
    rtl::Byte Attr = 0;
    rtl::Word Crc = 0;          // CRC-16 of the unpacked data
    rtl::Byte OsId = 0;         // 0 for level 0
    std::string BaseName;       // the name field or extended header 0x01, as stored
    std::string Folder;         // extended header 0x02, separators turned into '\'
    // Amiga archivers store "name NUL comment" in the name field; the name
    // ends at the NUL and the rest is the entry's comment (extended header
    // 0x3F holds one too).
    std::string Comment;
    bool HasUnixMode = false;   // extended header 0x50 (Unix permission) was there
    rtl::Word UnixMode = 0;     // its mode, type bits included
    rtl::Int64 DataStart = 0;   // the first byte of the entry's data
    rtl::Int64 Next = 0;        // where the next header starts
    // Level 0/1: the header-size byte; level 2: the 16-bit total header size.
    rtl::Integer HeaderSize = 0;
    // Bytes from Offset to DataStart (levels 0 and 1: the extended headers included).
    rtl::Int64 HeaderBytes() const { return DataStart - Offset; }

    char MethodChar() const { return Method[3]; }
    // A folder: the -lhd- method, or an empty stored entry whose name ends
    // in a separator (written as "dir/" by some archivers).
    bool IsFolderEntry() const;
    // A Unix symbolic link: "-lhd-" with a link mode; its name field holds
    // "name|target".
    bool IsUnixLink() const { return HasUnixMode && (UnixMode & 0170000) == 0120000; }
    // The stored name with its folder: folder parts and name joined by '\'.
    std::string StoredName() const;
    // The date as a DOS date-time: a level-2 Unix stamp is converted in the
    // local zone.
    rtl::Cardinal DosDateTime() const;
};

// What one parse found.
enum class TLhaParse {
    kOk,        // a header; Next is where the following one starts
    kEnd,       // the end-of-archive byte, or no byte left at all
    kDamaged,   // not a sound header: 25114 for the archive
    kBadLevel,  // a header level other than 0, 1 and 2: 25114 for the archive
    // A sound header whose header CRC (extended header 0x00) does not match
    // its bytes: 25114 for this entry; Next is where the following one starts.
    kBadHeaderCrc,
};

// Parses the header at `pos` of an archive of `fileSize` bytes.
TLhaParse ParseLhaHeader(const TReadAt& readAt, rtl::Int64 pos, rtl::Int64 fileSize, TLhaHeader& h);

// The method ids the reader can decode: "-lh0-", "-lz4-" (stored), "-lh1-",
// "-lh4-" to "-lh7-" and "-lhd-"; every id is compared whole.
bool LhaMethodDecodable(const TLhaHeader& h);
// Method ids the catalogue and the reader's selection know: the decodable
// ones plus "-lh2-", "-lh3-", "-lz5-" and "-lzs-", which are listed and
// refused at extraction.
bool LhaMethodKnown(const TLhaHeader& h);

// The stored name as UTF-8 with '/' separators: a name that is valid UTF-8
// is taken as it is; other bytes are OEM text, converted when `translate`.
std::string LhaNameToUtf8(const std::string& stored, bool translate, int codePage);

// The level-0/1 header checksum: the byte sum of header bytes 2 .. size+1.
rtl::Byte LhaHeaderChecksum(const uint8_t* header, size_t headerSizeByte);

}  // namespace vornix
