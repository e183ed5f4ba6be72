#pragma once
// The one reader of ZOO archive headers and directory entries, shared by the
// reader and the catalogue.
//
// The archive header names the first directory entry twice (the second time
// negated); each directory entry names the next, and the entry whose next
// offset is 0 ends the chain. An entry of a newer archiver carries a
// variable part behind its 56 fixed bytes: the lengths of a long name and a
// folder, then the two texts, which then give the entry's name.
//
// Every offset and length is checked against the file: a chain that does not
// move forward, an entry or its data running past the file, or a variable
// part that does not hold the texts it announces is damage.
#include <cstdint>
#include <functional>
#include <string>

#include "archiver/engine/streams/stream32.h"
#include "rtl/types.h"

namespace vornix {

inline constexpr rtl::Integer kZooArchiveHeaderSize = 42;
inline constexpr rtl::Integer kZooEntrySize = 58;
inline constexpr rtl::Cardinal kZooEntryTag = 0xFDC4A7DC;

struct TZooArchiveHeader {
    rtl::Cardinal FirstEntry = 0;
    rtl::Byte Major = 0;
    rtl::Byte Minor = 0;
    rtl::Cardinal CommentOffset = 0;
    rtl::Word CommentSize = 0;
};

struct TZooEntry {
    rtl::Int64 Offset = 0;   // where the directory entry starts
    rtl::Byte Type = 0;
    rtl::Byte Method = 0;    // 0 stored, 1 LZW, 2 static-Huffman LZH
    rtl::Cardinal Next = 0;  // the next directory entry; 0 ends the chain
    rtl::Cardinal DataOffset = 0;
    rtl::Word Date = 0;
    rtl::Word Time = 0;
    rtl::Word Crc = 0;
    rtl::Cardinal UnpackedSize = 0;
    rtl::Cardinal PackedSize = 0;
    rtl::Byte Major = 0;
    rtl::Byte Minor = 0;
    bool Deleted = false;
    rtl::Cardinal CommentOffset = 0;
    rtl::Word CommentSize = 0;
    std::string ShortName;  // as stored
    std::string LongName;   // from the variable part, as stored
    std::string Folder;     // from the variable part, '/' separated
    // The folder and name joined by '\' (the long name when there is one).
    std::string StoredName() const;
    rtl::Cardinal DosDateTime() const { return rtl::Cardinal(Time) | rtl::Cardinal(Date) << 16; }
};


// The archive header at offset 0; false when it is cut off or its two
// offsets do not cancel out.
bool ReadZooArchiveHeader(const TReadAt& readAt, rtl::Int64 fileSize, TZooArchiveHeader& a);

enum class TZooStep {
    kEntry,    // an entry (deleted ones too: the caller skips them)
    kEnd,      // the terminating entry, or no entry at the position
    kBadTag,   // an entry without the tag
    kDamaged,  // the entry, its data or its variable part past the file
};

// Reads the directory entry at `pos`.
TZooStep ReadZooEntry(const TReadAt& readAt, rtl::Int64 pos, rtl::Int64 fileSize, TZooEntry& e);

}  // namespace vornix
