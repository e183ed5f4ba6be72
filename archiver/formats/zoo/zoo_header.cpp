/*
 * Turns raw header bytes into TZooArchiveHeader and TZooEntry, reading through the caller's
 * callback and checking positions against the file size. A caller reads the archive header first,
 * starts at its FirstEntry and passes each entry's Next back in as the position. Nothing is
 * remembered between calls, so the caller must stop a chain that turns back.
 */
#include "archiver/formats/zoo/zoo_header.h"

#include <algorithm>

#include "rtl/le.h"

namespace vornix {

namespace {

using rtl::Int64;

constexpr size_t kShortName = 13;

// Stops at the first zero byte, or after n bytes when there is none.
std::string TextOf(const uint8_t* p, size_t n) {
    return std::string(reinterpret_cast<const char*>(p), size_t(std::find(p, p + n, uint8_t(0)) - p));
}

}  // namespace

std::string TZooEntry::StoredName() const {
    std::string name = LongName.empty() ? ShortName : LongName;
    std::string folder = Folder;
    // Folder "a/b/" and name "c.txt" give "a\b\c.txt"; a folder of slashes alone ends up empty and
    // adds nothing.
    std::replace(folder.begin(), folder.end(), '/', '\\');
    std::replace(name.begin(), name.end(), '/', '\\');
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder.empty() ? name : folder + '\\' + name;
}

bool ReadZooArchiveHeader(const TReadAt& readAt, Int64 fileSize, TZooArchiveHeader& a) {
    uint8_t b[kZooArchiveHeaderSize] = {};
    if (fileSize < kZooArchiveHeaderSize || readAt(0, b, kZooArchiveHeaderSize) != kZooArchiveHeaderSize)
        return false;
    a.FirstEntry = rtl::GetLE32(b + 24);
    // The sum wraps at 32 bits: 42 and 0xFFFFFFD6 add up to 0.
    if (rtl::Cardinal(a.FirstEntry + rtl::GetLE32(b + 28)) != 0) return false;
    a.Major = b[32];
    a.Minor = b[33];
    a.CommentOffset = rtl::GetLE32(b + 35);
    a.CommentSize = rtl::GetLE16(b + 39);
    return true;
}

TZooStep ReadZooEntry(const TReadAt& readAt, Int64 pos, Int64 fileSize, TZooEntry& e) {
    // Each text length is one byte, so both texts take at most 510 of the 512 extra bytes.
    uint8_t b[kZooEntrySize + 2 * 256] = {};
    if (pos <= 0 || fileSize - pos < kZooEntrySize) return TZooStep::kDamaged;
    if (readAt(pos, b, kZooEntrySize) != kZooEntrySize) return TZooStep::kDamaged;
    // Callers may reuse one entry; without this, a long name or folder from the previous one would
    // survive.
    e = TZooEntry{};
    e.Offset = pos;
    if (rtl::GetLE32(b) != kZooEntryTag) return TZooStep::kBadTag;
    e.Type = b[4];
    e.Method = b[5];
    e.Next = rtl::GetLE32(b + 6);
    // Tested before the data range, so the terminating entry's other fields are not checked.
    if (e.Next == 0) return TZooStep::kEnd;
    e.DataOffset = rtl::GetLE32(b + 10);
    e.Date = rtl::GetLE16(b + 14);
    e.Time = rtl::GetLE16(b + 16);
    e.Crc = rtl::GetLE16(b + 18);
    e.UnpackedSize = rtl::GetLE32(b + 20);
    e.PackedSize = rtl::GetLE32(b + 24);
    e.Major = b[28];
    e.Minor = b[29];
    e.Deleted = b[30] != 0;
    e.CommentOffset = rtl::GetLE32(b + 32);
    e.CommentSize = rtl::GetLE16(b + 36);
    e.ShortName = TextOf(b + 38, kShortName);
    if (Int64(e.DataOffset) > fileSize || Int64(e.PackedSize) > fileSize - Int64(e.DataOffset))
        return TZooStep::kDamaged;
    const Int64 variable = rtl::GetLE16(b + 51);
    if (e.Type == 2 && variable >= 2) {
        // The two length bytes count towards the variable part but already lie within the 58 bytes
        // read: lengths 10 and 5 need a variable part of at least 17.
        const size_t nameLen = b[56];
        const size_t folderLen = b[57];
        const Int64 texts = Int64(nameLen + folderLen);
        // The texts must lie inside the variable part and the file.
        if (2 + texts > variable || fileSize - pos < kZooEntrySize + texts) return TZooStep::kDamaged;
        if (texts > 0 && readAt(pos + kZooEntrySize, b + kZooEntrySize, texts) != texts) return TZooStep::kDamaged;
        e.LongName = TextOf(b + kZooEntrySize, nameLen);
        e.Folder = TextOf(b + kZooEntrySize + nameLen, folderLen);
    }
    return TZooStep::kEntry;
}

}  // namespace vornix
