#include "archiver/formats/lha/lha_header.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "archiver/engine/component/arc_time.h"
#include "archiver/engine/files/oem_codepage.h"
#include "rtl/datetime.h"
#include "rtl/le.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

using rtl::Int64;

constexpr uint8_t kExtCrc = 0x00;
constexpr uint8_t kExtName = 0x01;
constexpr uint8_t kExtFolder = 0x02;
constexpr uint8_t kExtComment = 0x3F;
// Packed and unpacked size, 64 bits each, for entries of 4 GiB and more.
constexpr uint8_t kExtSizes64 = 0x42;
constexpr uint8_t kExtUnixMode = 0x50;
// An extended header holds its type byte and the size of the next one.
constexpr Int64 kExtMinimum = 3;

// Folder text of extended header 0x02: up to its first zero byte, with
// 0xFF, '/' and '\' as separators, kept as '\' without empty parts.
std::string FolderText(const uint8_t* data, size_t len) {
    const auto* end = std::find(data, data + len, uint8_t(0));
    std::string folder;
    std::string part;
    auto flush = [&] {
        if (part.empty()) return;
        if (!folder.empty()) folder += '\\';
        folder += part;
        part.clear();
    };
    for (const uint8_t* p = data; p != end; ++p) {
        if (*p == 0xFF || *p == '/' || *p == '\\') flush();
        else part += char(*p);
    }
    flush();
    return folder;
}

// A name field up to its first zero byte; what follows the zero is the
// comment Amiga archivers put there.
void TakeName(const char* data, size_t len, TLhaHeader& h) {
    const std::string_view field(data, len);
    const size_t nul = field.find('\0');
    h.BaseName.assign(field.substr(0, nul));
    if (nul != std::string_view::npos) h.Comment.assign(field.substr(nul + 1));
}

Int64 Size64(const uint8_t* p) { return Int64(std::min<uint64_t>(rtl::GetLE64(p), uint64_t(INT64_MAX))); }

// Takes one extended header (type byte first, next size last).
void TakeExtended(const uint8_t* ext, size_t size, TLhaHeader& h) {
    const uint8_t* data = ext + 1;
    const size_t len = size - size_t(kExtMinimum);
    switch (ext[0]) {
        case kExtName:
            TakeName(reinterpret_cast<const char*>(data), len, h);
            break;
        case kExtFolder:
            h.Folder = FolderText(data, len);
            break;
        case kExtComment:
            h.Comment.assign(reinterpret_cast<const char*>(data), len);
            break;
        case kExtSizes64:
            if (len >= 16) {
                h.Sizes64 = true;
                h.PackedSize = Size64(data);
                h.UnpackedSize = Size64(data + 8);
            }
            break;
        case kExtUnixMode:
            if (len >= 2) {
                h.UnixMode = rtl::GetLE16(data);
                h.HasUnixMode = true;
            }
            break;
        case kExtCrc:
        default:
            break;
    }
}

// Walks the level-2 extended headers of `head` from offset 26 up to `total`;
// the offset of the header-CRC field goes to `crcAt` (0: none). False when
// a header runs past `total`.
bool WalkLevel2Extended(const std::vector<uint8_t>& head, Int64 total, TLhaHeader& h, size_t& crcAt) {
    Int64 size = rtl::GetLE16(head.data() + 24);
    Int64 at = 26;
    crcAt = 0;
    while (size != 0) {
        if (size < kExtMinimum || at + size > total) return false;
        const uint8_t* ext = head.data() + at;
        if (ext[0] == kExtCrc && size >= kExtMinimum + 2) crcAt = size_t(at + 1);
        TakeExtended(ext, size_t(size), h);
        at += size;
        size = rtl::GetLE16(ext + size - 2);
    }
    return true;
}

}  // namespace

bool TLhaHeader::IsFolderEntry() const {
    const std::string id(Method, 5);
    if (id == "-lhd-") return true;
    // An empty stored entry named "dir/" (or with only a folder header).
    if ((id == "-lh0-" || id == "-lz4-") && UnpackedSize == 0) {
        const std::string name = StoredName();
        return !name.empty() && (name.back() == '\\' || name.back() == '/');
    }
    return false;
}

std::string TLhaHeader::StoredName() const {
    if (Folder.empty()) return BaseName;
    if (BaseName.empty()) return Folder + '\\';
    return Folder + '\\' + BaseName;
}

rtl::Cardinal TLhaHeader::DosDateTime() const {
    if (Level != 2) return Stamp;
    return rtl::DateTimeToDos(UnixTimeToDateTime(Int64(Stamp)));
}

TLhaParse ParseLhaHeader(const TReadAt& readAt, Int64 pos, Int64 fileSize, TLhaHeader& h) {
    h = TLhaHeader{};
    h.Offset = pos;
    uint8_t fixed[kLhaFixedHeader];
    const Int64 got = pos >= 0 && pos < fileSize ? readAt(pos, fixed, kLhaFixedHeader) : 0;
    if (got <= 0 || fixed[0] == 0) return TLhaParse::kEnd;
    if (got < kLhaFixedHeader) return TLhaParse::kDamaged;

    std::memcpy(h.Method, fixed + 2, 5);
    h.PackedField = rtl::GetLE32(fixed + 7);
    h.UnpackedSize = rtl::GetLE32(fixed + 11);
    h.Stamp = rtl::GetLE32(fixed + 15);
    h.Attr = fixed[19];
    h.Level = fixed[20];
    if (h.Level > 2) return TLhaParse::kBadLevel;

    bool headerCrcBad = false;
    std::vector<uint8_t> head;
    if (h.Level == 0 || h.Level == 1) {
        h.HeaderSize = fixed[0];
        const size_t n = fixed[21];
        // Level 0: the name and CRC-16; level 1 also the OS id and the size
        // of the first extended header.
        const size_t need = kLhaFixedHeader + n + (h.Level == 0 ? 2 : 5);
        const size_t total = size_t(h.HeaderSize) + 2;
        if (h.HeaderSize < kLhaFixedHeader || total < need || pos + Int64(total) > fileSize) return TLhaParse::kDamaged;
        head.resize(total);
        if (readAt(pos, head.data(), Int64(total)) != Int64(total)) return TLhaParse::kDamaged;
        TakeName(reinterpret_cast<const char*>(head.data() + kLhaFixedHeader), n, h);
        h.Crc = rtl::GetLE16(head.data() + kLhaFixedHeader + n);
        Int64 at = pos + Int64(total);
        h.PackedSize = h.PackedField;
        if (h.Level == 1) {
            h.OsId = head[kLhaFixedHeader + n + 2];
            Int64 size = rtl::GetLE16(head.data() + total - 2);
            Int64 extBytes = 0;
            std::vector<uint8_t> ext;
            while (size != 0) {
                if (size < kExtMinimum || at + size > fileSize) return TLhaParse::kDamaged;
                ext.resize(size_t(size));
                if (readAt(at, ext.data(), size) != size) return TLhaParse::kDamaged;
                TakeExtended(ext.data(), ext.size(), h);
                at += size;
                extBytes += size;
                size = rtl::GetLE16(ext.data() + ext.size() - 2);
            }
            // The packed-size field counts the extended headers too; 64-bit
            // sizes do not.
            if (!h.Sizes64) {
                if (extBytes > h.PackedSize) return TLhaParse::kDamaged;
                h.PackedSize -= extBytes;
            }
        }
        h.DataStart = at;
    } else {
        h.HeaderSize = rtl::GetLE16(fixed);
        Int64 total = h.HeaderSize;
        if (total < kLhaFixedHeader + 4 || pos + total > fileSize) return TLhaParse::kDamaged;
        // Two bytes more than declared: OS-9 archivers leave the final
        // next-size field out of the header size.
        const Int64 room = std::min<Int64>(total + 2, fileSize - pos);
        head.resize(size_t(room));
        if (readAt(pos, head.data(), room) != room) return TLhaParse::kDamaged;
        h.Crc = rtl::GetLE16(head.data() + 21);
        h.OsId = head[23];
        size_t crcAt = 0;
        const TLhaHeader before = h;
        if (!WalkLevel2Extended(head, total, h, crcAt)) {
            // The chain may end in exactly those two bytes, which must then
            // read as its end; the header is then two bytes longer than it
            // says, and its CRC covers all of it.
            if (room != total + 2 || rtl::GetLE16(head.data() + total) != 0) return TLhaParse::kDamaged;
            h = before;
            total += 2;
            if (!WalkLevel2Extended(head, total, h, crcAt)) return TLhaParse::kDamaged;
        }
        if (crcAt != 0 && rtl::GetLE16(head.data() + crcAt) != LhaLevel2HeaderCrc(head.data(), size_t(total), crcAt))
            headerCrcBad = true;
        if (!h.Sizes64) h.PackedSize = h.PackedField;
        h.DataStart = pos + total;
    }
    if (h.PackedSize > fileSize - h.DataStart) return TLhaParse::kDamaged;
    h.Next = h.DataStart + h.PackedSize;
    return headerCrcBad ? TLhaParse::kBadHeaderCrc : TLhaParse::kOk;
}

bool LhaMethodDecodable(const TLhaHeader& h) {
    const std::string id(h.Method, 5);
    if (id == "-lz4-" || id == "-lhd-") return true;
    if (id.compare(0, 3, "-lh") != 0 || id[4] != '-') return false;
    const char c = id[3];
    return c == '0' || c == '1' || (c >= '4' && c <= '7');
}

bool LhaMethodKnown(const TLhaHeader& h) {
    const std::string id(h.Method, 5);
    return LhaMethodDecodable(h) || id == "-lh2-" || id == "-lh3-" || id == "-lz5-" || id == "-lzs-";
}

std::string LhaNameToUtf8(const std::string& stored, bool translate, int codePage) {
    std::string name = !translate || rtl::IsValidUtf8(stored) ? stored : OemToUtf8(stored, codePage);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

rtl::Byte LhaHeaderChecksum(const uint8_t* header, size_t headerSizeByte) {
    uint8_t sum = 0;
    for (size_t i = 2; i < headerSizeByte + 2; ++i) sum = uint8_t(sum + header[i]);
    return sum;
}

}  // namespace vornix
