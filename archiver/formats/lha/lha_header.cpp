#include "archiver/formats/lha/lha_header.h"

#include <algorithm>
#include <cstring>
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

// Takes one extended header (type byte first, next size last).
void TakeExtended(const uint8_t* ext, size_t size, TLhaHeader& h) {
    const uint8_t* data = ext + 1;
    const size_t len = size - size_t(kExtMinimum);
    switch (ext[0]) {
        case kExtName:
            h.BaseName.assign(reinterpret_cast<const char*>(data), len);
            break;
        case kExtFolder:
            h.Folder = FolderText(data, len);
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

}  // namespace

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
        h.BaseName.assign(reinterpret_cast<const char*>(head.data() + kLhaFixedHeader), n);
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
            // The packed-size field counts the extended headers too.
            if (extBytes > h.PackedSize) return TLhaParse::kDamaged;
            h.PackedSize -= extBytes;
        }
        h.DataStart = at;
    } else {
        h.HeaderSize = rtl::GetLE16(fixed);
        const Int64 total = h.HeaderSize;
        if (total < kLhaFixedHeader + 4 || pos + total > fileSize) return TLhaParse::kDamaged;
        head.resize(size_t(total));
        if (readAt(pos, head.data(), total) != total) return TLhaParse::kDamaged;
        h.Crc = rtl::GetLE16(head.data() + 21);
        h.OsId = head[23];
        Int64 size = rtl::GetLE16(head.data() + 24);
        Int64 at = 26;
        while (size != 0) {
            if (size < kExtMinimum || at + size > total) return TLhaParse::kDamaged;
            const uint8_t* ext = head.data() + at;
            TakeExtended(ext, size_t(size), h);
            at += size;
            size = rtl::GetLE16(ext + size - 2);
        }
        h.PackedSize = h.PackedField;
        h.DataStart = pos + total;
    }
    h.Next = h.DataStart + h.PackedSize;
    if (h.Next > fileSize) return TLhaParse::kDamaged;
    return TLhaParse::kOk;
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
