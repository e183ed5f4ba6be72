#include "archiver/formats/arj/arj_header.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archiver/codecs/crc.h"
#include "archiver/engine/files/oem_codepage.h"
#include "rtl/datetime.h"
#include "rtl/le.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

constexpr rtl::Word kArjId = 0xEA60;
// Offsets in the basic header (from its first-header-size byte on).
constexpr size_t kFixedBytes = 30;

}  // namespace

TArjParse ParseArjHeader(const TReadAt& readAt, rtl::Int64 pos, rtl::Int64 fileSize, bool mainHeader,
                         TArjHeader& h) {
    h = TArjHeader{};
    h.Offset = pos;
    uint8_t start[4];
    if (pos < 0 || pos + 4 > fileSize || readAt(pos, start, 4) != 4) return TArjParse::kDamaged;
    if (rtl::GetLE16(start) != kArjId) return TArjParse::kDamaged;
    h.BasicSize = rtl::GetLE16(start + 2);
    if (h.BasicSize == 0) return TArjParse::kEnd;
    if (h.BasicSize > kArjMaxBasicHeader || h.BasicSize < kFixedBytes) return TArjParse::kDamaged;
    // The basic header and its CRC.
    const rtl::Int64 basicEnd = pos + 4 + h.BasicSize;
    if (basicEnd + 4 + 2 > fileSize) return TArjParse::kDamaged;
    std::vector<uint8_t> b(size_t(h.BasicSize) + 4);
    if (readAt(pos + 4, b.data(), rtl::Int64(b.size())) != rtl::Int64(b.size())) return TArjParse::kDamaged;
    uint32_t crc = 0xFFFFFFFFu;
    UpdateCrc32(b.data(), h.BasicSize, crc);
    if (~crc != rtl::GetLE32(b.data() + h.BasicSize)) return TArjParse::kDamaged;
    h.FirstSize = b[0];
    if (h.FirstSize < kArjMinFirstHeader || h.FirstSize >= h.BasicSize) return TArjParse::kDamaged;
    h.Version = b[1];
    h.MinVersion = b[2];
    h.HostOs = b[3];
    h.Flags = b[4];
    h.Method = b[5];
    h.FileType = b[6];
    h.PasswordModifier = b[7];
    // Hosts of the Unix family (arj on Linux among them) store the stamp as
    // Unix seconds, the others as a DOS date and time.
    h.DosDateTime = rtl::GetLE32(&b[8]);
    if (ArjHostIsUnix(h.HostOs) && h.DosDateTime != 0)
        h.DosDateTime = rtl::DateTimeToDos(rtl::UnixToLocalDateTime(int64_t(h.DosDateTime)));
    h.PackedSize = mainHeader ? 0 : rtl::GetLE32(&b[12]);
    h.UnpackedSize = rtl::GetLE32(&b[16]);
    h.Crc = rtl::GetLE32(&b[20]);
    h.AccessMode = rtl::GetLE16(&b[26]);
    h.HostData = rtl::GetLE16(&b[28]);
    // The name: zero-terminated inside the basic header.
    const uint8_t* name = b.data() + h.FirstSize;
    const size_t room = h.BasicSize - h.FirstSize;
    const void* zero = std::memchr(name, 0, room);
    if (!zero) return TArjParse::kDamaged;
    h.Name.assign(reinterpret_cast<const char*>(name), size_t(static_cast<const uint8_t*>(zero) - name));
    // Extended headers: a chain of sizes, each with its data and CRC.
    rtl::Int64 p = basicEnd + 4;
    for (;;) {
        uint8_t sz[2];
        if (p + 2 > fileSize || readAt(p, sz, 2) != 2) return TArjParse::kDamaged;
        p += 2;
        const rtl::Word size = rtl::GetLE16(sz);
        if (size == 0) break;
        p += rtl::Int64(size) + 4;
        if (p > fileSize) return TArjParse::kDamaged;
    }
    h.DataStart = p;
    h.Next = p + h.PackedSize;
    if (h.Next > fileSize) return TArjParse::kDamaged;
    return TArjParse::kOk;
}

bool ArjHostIsUnix(rtl::Byte hostOs) {
    constexpr rtl::Byte kHostUnix = 2, kHostNext = 8;
    return hostOs == kHostUnix || hostOs == kHostNext;
}

rtl::Integer ArjDosAttr(const TArjHeader& h) {
    rtl::Integer attr;
    if (ArjHostIsUnix(h.HostOs)) {
        const bool folder = (h.AccessMode & 0xF000) == 0x4000;
        attr = folder ? 0x10 : 0x20;
        if (!(h.AccessMode & 0200)) attr |= 0x01;
    } else {
        attr = h.AccessMode & 0xFF;
    }
    if (h.IsFolder()) attr = (attr & ~0x20) | 0x10;
    return attr;
}

std::string ArjNameToUtf8(const std::string& stored, bool translate, int codePage) {
    std::string name = !translate || rtl::IsValidUtf8(stored) ? stored : OemToUtf8(stored, codePage);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

}  // namespace vornix
