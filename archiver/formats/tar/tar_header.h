#pragma once
// The one parser of tar headers (v7, ustar, GNU and pax), shared by the
// reader, the lister's catalogue and the writer's update walk, so that the
// names listed are the names selected, extracted and kept.
//
// One parse gives one entry: the headers that only describe the entry that
// follows them (GNU 'L' long name and 'K' long link, pax 'x' records) are
// folded into it, and headers that describe no entry (pax 'g' globals, GNU
// 'V' volume labels) are stepped over. Offset is the first header belonging
// to the entry, so an update keeps, drops or renames an entry together with
// its long name.
//
// Every size read from the file is checked against the file before it is
// used: data past the end of the file, a long name or pax block above its
// cap, a pax record whose length leaves its block, a bad checksum or a block
// cut short are damage, reported as such; nothing is allocated from a size
// field beyond those caps.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "archiver/engine/streams/stream32.h"
#include "rtl/types.h"

namespace vornix {

inline constexpr rtl::Int64 kTarBlock = 512;
// The longest GNU long name or long link read.
inline constexpr rtl::Int64 kTarMaxLongName = 64 * 1024;
// The longest GNU.sparse.map value read (a pax header itself may be of any
// length: its records are read one by one, and only the few values the
// reader uses are kept).
inline constexpr rtl::Int64 kTarMaxSparseMap = 16 * 1024 * 1024;

using TTarBlock = std::array<uint8_t, 512>;

struct TTarEntry {
    rtl::Int64 Offset = 0;        // the first header of the entry ('L', 'K', 'x' or the main one)
    rtl::Int64 HeaderOffset = 0;  // the main header
    TTarBlock Header{};           // the main header as stored
    std::string Name;             // as stored: pax path, GNU long name, or prefix/name
    std::string LinkName;
    bool NameFromPax = false;     // the name is UTF-8 by definition
    bool LongName = false;        // the name came from a GNU 'L' header
    char TypeFlag = '0';
    rtl::Int64 Size = 0;          // the data bytes stored behind the header
    rtl::Int64 MTime = 0;         // seconds since 1970
    uint32_t Mode = 0;
    uint32_t ChecksumField = 0;
    bool Sparse = false;          // GNU 'S' or pax GNU.sparse records
    // Sparse members (old GNU 'S' maps, pax formats 0.0, 0.1 and 1.0): the
    // file's real size and its data segments (offset, length) in order; the
    // stored data holds the segments one after another from
    // SparseDataStart, everything else of the file is a hole. SparseBad: a
    // map that does not add up (segments out of order, past the real size,
    // or not the stored bytes).
    rtl::Int64 RealSize = 0;
    std::vector<std::pair<rtl::Int64, rtl::Int64>> SparseMap;
    rtl::Int64 SparseDataStart = 0;
    bool SparseBad = false;
    rtl::Int64 DataStart = 0;
    rtl::Int64 Next = 0;          // where the following entry's first header starts

    bool IsFolder() const;
    // A plain file whose data is its bytes: types '0', NUL and '7'.
    bool IsRegular() const;
    // Links, devices and FIFOs: listed, never created.
    bool IsSpecial() const;
    // The size the entry's file has: the real size of a sparse member.
    rtl::Int64 FileSize() const { return Sparse ? RealSize : Size; }
    // Bytes from Offset to DataStart.
    rtl::Int64 HeaderBytes() const { return DataStart - Offset; }
};

enum class TTarParse {
    kOk,       // an entry; Next is where the following one starts
    kEnd,      // a zero block or the end of the file
    kDamaged,  // not a sound entry
};

// Reads up to `count` bytes at `pos`; returns the bytes read.

// Parses the entry whose first header is at `pos` in an archive of
// `fileSize` bytes.
TTarParse ParseTarEntry(const TReadAt& readAt, rtl::Int64 pos, rtl::Int64 fileSize, TTarEntry& e);

// The header checksum test: the stored value equals the byte sum with the
// checksum field counted as spaces (taken unsigned, or signed as some old
// tools wrote it). An all-zero block is no header.
bool TarChecksumOk(const uint8_t* header);
// A numeric field: octal text (leading blanks and trailing NUL or blank
// allowed) or GNU base-256 (high bit of the first byte set). -1 when it is
// neither or does not fit 63 bits.
rtl::Int64 TarNumber(const uint8_t* field, size_t size);

// The entry's name as UTF-8 with '/' separators and no trailing '/': pax
// names as they are, others as they are when valid UTF-8, else OEM text,
// converted when `translate`.
std::string TarNameToUtf8(const TTarEntry& e, bool translate, int codePage);

// ---- Writing ----------------------------------------------------------------

// `value` as zero-padded octal in `size - 1` digits and a NUL; a value that
// does not fit goes in GNU base-256 over the whole field.
void PutTarNumber(uint8_t* field, size_t size, rtl::Int64 value);
// Computes and stores the checksum (six octal digits, NUL, space).
void SetTarChecksum(uint8_t* header);
// A GNU 'L' header for a name of `nameBytes` bytes (its data: the name and a NUL).
TTarBlock TarLongNameHeader(size_t nameBytes, rtl::Int64 mtime);

}  // namespace vornix
