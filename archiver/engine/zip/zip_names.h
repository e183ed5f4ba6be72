#pragma once
// The one decoding of zip entry names: the lister, the extractor, the
// writer's walk over an old archive and the comment and rename paths all
// call it, so the name listed, the name a mask selects and the name written
// to disk are one name.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "rtl/types.h"

namespace vornix {

// Host of a header whose "version made by" is unknown (a local header).
inline constexpr int kZipHostUnknown = -1;
// Host 3: the high 16 bits of the external attributes hold the Unix mode.
inline constexpr int kZipHostUnix = 3;

// The stored name bytes as UTF-8, in this order:
//  - flag bit 11 set: the bytes are UTF-8;
//  - a Unicode Path extra field (0x7075, version 1) whose CRC-32 matches the
//    name bytes gives the name (when it is valid UTF-8);
//  - a name from a DOS, OS/2 or NTFS host (0, 6, 11) is in the OEM code page;
//  - otherwise (Unix zip tools store raw UTF-8 without the flag; a local
//    header names no host) bytes that are valid UTF-8 are UTF-8;
//  - anything else is in the OEM code page.
// `hostByte` is the high byte of "version made by", or kZipHostUnknown.
// `codePage` is the OEM code page (OemCodePage() at the call sites); 0
// keeps OEM bytes as stored. Separators are left as stored.
std::string DecodeZipEntryName(std::string_view nameBytes, rtl::Word flags, int hostByte,
                               std::span<const uint8_t> extraField, int codePage);

}  // namespace vornix
