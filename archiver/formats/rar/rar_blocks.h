#pragma once
// Our own bounded walk of the block headers of one RAR volume, for both
// versions behind the "Rar!" signature: RAR 1.5-4 (7-byte marker, 16-bit
// header sizes) and RAR 5 (8-byte marker, variable-length numbers). The
// reader's pre-scan and the lister's catalogue both take entries from here;
// the outside library only decodes data.
//
// Everything a header claims is checked against the volume before it is
// believed: header sizes against their cap and the file, data areas
// against the file, RAR 5 numbers against their header. A walk ends on the
// end-of-archive block, at the end of the file, or on damage (Error set).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archiver/engine/streams/stream32.h"
#include "rtl/datetime.h"
#include "rtl/types.h"

namespace vornix {


enum class TRarVersion : uint8_t { Rar4, Rar5 };

// One file (or folder) header of one volume.
struct TRarBlockEntry {
    rtl::Int64 HeaderPos = 0;
    rtl::Int64 DataPos = 0;
    rtl::Int64 PackedSize = 0;    // the data in this volume
    rtl::Int64 UnpackedSize = 0;  // of the whole file
    rtl::Cardinal HighPacked = 0, HighUnpacked = 0;  // RAR 4's 64-bit halves (THighFileSizes)
    uint32_t Crc = 0;             // CRC-32: of the file in its last part, of this part's data before
    bool HasCrc = true;           // RAR 5 may leave it out
    uint32_t DosTime = 0;         // RAR 4
    int64_t UnixTime = -1;        // RAR 5, when stored (the file-time record wins over the field)
    // What the modification time holds below the whole second of DosTime
    // or UnixTime: RAR 4's extended time (an odd second and 100 ns steps),
    // RAR 5's nanoseconds.
    int64_t TimeNanos = 0;
    uint8_t HostOS = 0;           // RAR 4: 3 Unix; RAR 5: 1 Unix
    uint32_t Attr = 0;            // as stored
    uint8_t Method = 0;           // '0' stored to '5' best (RAR 5's 0-5 as the same digits);
                                  // 0xFF: a dictionary above our cap
    uint8_t UnpackVersion = 0;
    uint16_t Flags = 0;           // RAR 4 header flags
    bool Folder = false;
    bool Encrypted = false;
    bool ContinuedFrom = false;   // data continued from the previous volume
    bool ContinuesIn = false;     // data continues in the next volume
    bool UnicodeName = false;     // RAR 4 flag 0x200: the library gives the full name
    bool Link = false;            // RAR 5 redirection record or a Unix link mode
    std::string Name;             // stored bytes: RAR 4 the OEM part, RAR 5 UTF-8

    // The folder bit the engine uses: Unix modes by their type bits, other
    // hosts by the low byte.
    rtl::Integer EngineAttr() const;
    bool FromUnixHost(TRarVersion v) const { return v == TRarVersion::Rar5 ? HostOS == 1 : HostOS == 3; }
};

struct TRarVolumeWalk {
    TRarVersion Version = TRarVersion::Rar4;
    rtl::Int64 MarkerPos = 0;
    bool VolumeFlag = false;        // the archive header says it is part of a set
    // RAR 5's volume number (0 the first volume, -1 not stored); RAR 4
    // volumes made by 3.0 and later mark the first one.
    int64_t VolumeNumber = -1;
    bool FirstVolume = false;
    bool HeadersEncrypted = false;  // nothing can be listed without the key
    bool MoreVolumes = false;       // the end block or the last entry says a volume follows
    rtl::Integer Error = 0;         // 0, or the engine error that ended the walk early
    std::vector<TRarBlockEntry> Entries;
};

// The largest header either version may have (RAR 5 allows 2 MiB).
inline constexpr rtl::Int64 kRarMaxHeader = 2 * 1024 * 1024;
// The largest dictionary a compressed RAR 5 entry may declare before the
// library is asked to allocate its window: RAR 5.0's own limit.
inline constexpr uint64_t kRarMaxDictionary = uint64_t(1) << 30;

// Walks the volume whose marker block starts at `start`; `size` is the
// volume's length.
void WalkRarVolume(const TReadAt& readAt, rtl::Int64 start, rtl::Int64 size, TRarVolumeWalk& out);

// Whether the walked volume `name` is a later volume of its set: a volume
// number above 0, data continued from a volume before it, or (RAR 4 sets,
// whose first volume is marked only since RAR 3) a volume without the mark
// whose name is a later one's.
bool IsLaterRarVolume(const TRarVolumeWalk& walk, const std::string& name);

// The names the first volume of the set may have, by the naming scheme of
// `name`: "x.part07.rar" -> "x.part01.rar", "x.r05" (or .s12 ...) ->
// "x.rar" (either case). Empty when the name follows neither scheme.
std::vector<std::string> FirstRarVolumeNames(const std::string& name);

// The entry's modification time in local time, to the precision stored:
// RAR 4's DOS time with its extended part, RAR 5's Unix time (1980-01-01
// 00:01 when none is stored).
rtl::TDateTime RarEntryTime(const TRarBlockEntry& e, TRarVersion v);
// The same as a DOS date and time for the file written (0 when none).
rtl::Integer RarEntryDosTime(const TRarBlockEntry& e, TRarVersion v);

// The stored name as a native name: '\' and '/' become '/', a RAR 4 name
// from a DOS or Windows host is OEM text unless it is valid UTF-8 from a
// Unix host; RAR 5 names are UTF-8.
std::string RarNameToUtf8(const TRarBlockEntry& e, TRarVersion v, bool translate, int codePage);

}  // namespace vornix
