#include "archiver/formats/arc/arc_header.h"

#include <algorithm>

#include "rtl/le.h"

namespace vornix {

namespace {

using rtl::Int64;

constexpr size_t kNameField = 13;
// Information records of later ARC versions.
constexpr rtl::Byte kFirstInfoRecord = 20;
constexpr rtl::Byte kLastInfoRecord = 29;
// How deep folders may nest; deeper is damage rather than a real archive.
constexpr size_t kMaxFolderDepth = 64;

}  // namespace

TArcStep ReadArcHeader(const TReadAt& readAt, Int64 pos, Int64 fileSize, TArcHeader& h) {
    uint8_t b[kArcHeaderSize] = {};
    if (pos < 0 || pos >= fileSize) return TArcStep::kEnd;
    const Int64 got = readAt(pos, b, 2);
    if (got < 2 || b[0] != kArcMarker || b[1] == 0) return TArcStep::kEnd;
    h = TArcHeader{};
    h.Offset = pos;
    h.Method = b[1];
    // No method goes past the folder close; such a byte is not a header.
    if (h.Method > kArcFolderClose) return TArcStep::kEnd;
    if (h.Method == kArcFolderClose) {
        // A folder's end carries nothing but its two bytes.
        h.DataStart = pos + 2;
        return TArcStep::kEntry;
    }
    const Int64 headerSize = h.Method == 1 ? kArcOldHeaderSize : kArcHeaderSize;
    if (fileSize - pos < headerSize || readAt(pos, b, headerSize) != headerSize) return TArcStep::kDamaged;
    const auto* name = b + 2;
    h.Name.assign(reinterpret_cast<const char*>(name),
                  size_t(std::find(name, name + kNameField, uint8_t(0)) - name));
    h.PackedSize = rtl::GetLE32(b + 15);
    h.Date = rtl::GetLE16(b + 19);
    h.Time = rtl::GetLE16(b + 21);
    h.Crc = rtl::GetLE16(b + 23);
    // A method-1 entry is stored: its data is as long as its file.
    h.UnpackedSize = h.Method == 1 ? h.PackedSize : rtl::GetLE32(b + 25);
    h.DataStart = pos + headerSize;
    if (h.Method == kArcFolderOpen) {
        // A folder's entries follow its header directly.
        h.PackedSize = h.UnpackedSize = 0;
        return TArcStep::kEntry;
    }
    if (Int64(h.PackedSize) > fileSize - h.DataStart) return TArcStep::kDamaged;
    return TArcStep::kEntry;
}

TArcStep TArcHeaderWalk::Next(TArcHeader& h) {
    for (;;) {
        const TArcStep r = ReadArcHeader(readAt_, pos_, size_, h);
        if (r != TArcStep::kEntry) return r;
        // Every header lies behind the one before, so the walk ends.
        pos_ = h.DataStart + Int64(h.PackedSize);
        if (h.Method == kArcFolderClose) {
            if (folders_.empty()) return TArcStep::kEnd;
            folders_.pop_back();
            continue;
        }
        if (h.Method >= kFirstInfoRecord && h.Method <= kLastInfoRecord) continue;
        std::string prefix;
        for (const std::string& f : folders_) prefix += f + '\\';
        h.StoredName = prefix + h.Name;
        if (h.IsFolder()) {
            if (folders_.size() >= kMaxFolderDepth) return TArcStep::kDamaged;
            folders_.push_back(h.Name);
        }
        return TArcStep::kEntry;
    }
}

}  // namespace vornix
