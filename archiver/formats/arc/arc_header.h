#pragma once
// The one walk over ARC and PAK entry headers, shared by the reader and the
// catalogues so that the names listed are the names selected and written.
//
// A header is the marker 0x1A and the method byte, then the name field (13
// bytes), the packed size, the DOS date and time, the CRC-16 and (for every
// method but 1) the unpacked size; the packed data follows. Method 0 ends
// the archive. PAK folders: method 30 opens a folder whose entries follow
// directly, method 31 closes the innermost one. Methods 20 to 29 carry
// information records of later ARC versions and are stepped over.
//
// Every header and every packed size is checked against the file before
// use; a header or packed data running past the file is damage.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archiver/engine/streams/stream32.h"
#include "rtl/types.h"

namespace vornix {

inline constexpr rtl::Byte kArcMarker = 0x1A;
inline constexpr rtl::Byte kArcFolderOpen = 30;
inline constexpr rtl::Byte kArcFolderClose = 31;
// Bytes of a full header and of the method-1 header without unpacked size.
inline constexpr rtl::Integer kArcHeaderSize = 29;
inline constexpr rtl::Integer kArcOldHeaderSize = 25;

struct TArcHeader {
    rtl::Int64 Offset = 0;  // where the header starts
    rtl::Byte Method = 0;
    std::string Name;       // the name field up to its first zero byte, as stored
    rtl::Cardinal PackedSize = 0;
    rtl::Word Date = 0;
    rtl::Word Time = 0;
    rtl::Word Crc = 0;
    rtl::Cardinal UnpackedSize = 0;
    rtl::Int64 DataStart = 0;
    // The stored name with the folders it lies in, joined by '\'.
    std::string StoredName;
    bool IsFolder() const { return Method == kArcFolderOpen; }
    // DOS date-time, time in the low word.
    rtl::Cardinal DosDateTime() const { return rtl::Cardinal(Time) | rtl::Cardinal(Date) << 16; }
};

enum class TArcStep {
    kEntry,    // a file or folder entry
    kEnd,      // the end marker, a header without the marker, or no bytes left
    kDamaged,  // a header or its data running past the file
};


class TArcHeaderWalk {
public:
    TArcHeaderWalk(TReadAt readAt, rtl::Int64 start, rtl::Int64 fileSize)
        : readAt_(std::move(readAt)), pos_(start), size_(fileSize) {}
    // The next file or folder entry; folder closes and information records
    // are taken on the way.
    TArcStep Next(TArcHeader& h);
    // Where the next header is read.
    rtl::Int64 Position() const { return pos_; }

private:
    TReadAt readAt_;
    rtl::Int64 pos_;
    rtl::Int64 size_;
    std::vector<std::string> folders_;
};

// Reads the single header at `pos` (no folder bookkeeping): kEntry with the
// header for any method but 0, kEnd, or kDamaged.
TArcStep ReadArcHeader(const TReadAt& readAt, rtl::Int64 pos, rtl::Int64 fileSize, TArcHeader& h);

}  // namespace vornix
