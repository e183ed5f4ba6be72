#pragma once
// The one parser of BH entry headers, shared by the reader, the lister's
// catalogue and the writer's update walk.
//
// A header is 37 fixed bytes (signature "BH" 05 07, sizes, method, date,
// CRC-32, attributes, name and extra lengths), the name, an extra field and
// the packed data; an encrypted entry's packed data starts with the 12-byte
// traditional encryption header. The archive ends with the file, or with a
// header whose size field is 0. Every size is checked against the file
// before it is used: a name, extra field or packed data running past the
// file is damage.
#include <cstdint>
#include <functional>
#include <string>

#include "archiver/engine/streams/stream32.h"
#include "rtl/types.h"

namespace vornix {

inline constexpr rtl::Integer kBhFixedHeader = 37;

namespace bh_method {
inline constexpr rtl::Byte kStored = 0;
inline constexpr rtl::Byte kFuse1 = 1;     // static LZH, 13-bit window
inline constexpr rtl::Byte kDeflate2 = 2;  // read as 8
inline constexpr rtl::Byte kFuse3 = 3;     // static LZH, 15-bit window
inline constexpr rtl::Byte kDeflate = 8;
}  // namespace bh_method

struct TBhHeader {
    rtl::Int64 Offset = 0;
    uint8_t Fixed[kBhFixedHeader] = {};  // the 37 bytes as stored
    std::string Name;                    // as stored, whole
    rtl::Int64 DataStart = 0;            // behind name and extra field
    rtl::Int64 Next = 0;

    rtl::Word HeaderSize() const;
    rtl::Byte Version() const { return Fixed[7]; }
    rtl::Byte Flags() const { return Fixed[9]; }
    rtl::Byte Method() const { return Fixed[10]; }
    rtl::Cardinal DosDateTime() const;
    rtl::Cardinal PackedSize() const;  // with the encryption header
    rtl::Cardinal UnpackedSize() const;
    rtl::Cardinal Crc() const;
    rtl::Cardinal Attr() const;  // attributes and reserved word together
    rtl::Word NameLength() const;
    rtl::Word ExtraLength() const;
    bool Encrypted() const { return (Flags() & 1) != 0; }
    bool IsFolder() const { return (Attr() & 0x10) != 0; }
};

enum class TBhParse {
    kOk,       // a header; Next is where the following one starts
    kEnd,      // the end of the file, or a header size of 0
    kDamaged,  // anything else: 25114 for the archive
};


TBhParse ParseBhHeader(const TReadAt& readAt, rtl::Int64 pos, rtl::Int64 fileSize, TBhHeader& h);

// The stored name as UTF-8 with '/' separators: valid UTF-8 is taken as it
// is, other bytes are OEM text, converted when `translate`.
std::string BhNameToUtf8(const std::string& stored, bool translate, int codePage);

}  // namespace vornix
