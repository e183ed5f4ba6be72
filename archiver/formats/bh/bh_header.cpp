/*
 * Decodes BH entry headers through a positioned read callback and turns stored names into UTF-8
 * paths. The parser loads the fixed bytes first; the accessors decode little-endian fields from
 * them on each call. Passing Next back as the position walks the archive while the result is kOk.
 */
#include "archiver/formats/bh/bh_header.h"

#include <algorithm>
#include <cstring>

#include "archiver/engine/files/oem_codepage.h"
#include "rtl/le.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {
constexpr uint32_t kBhSignature = 0x07054842;
}

rtl::Word TBhHeader::HeaderSize() const { return rtl::GetLE16(Fixed + 4); }
rtl::Cardinal TBhHeader::DosDateTime() const { return rtl::GetLE32(Fixed + 11); }
rtl::Cardinal TBhHeader::PackedSize() const { return rtl::GetLE32(Fixed + 15); }
rtl::Cardinal TBhHeader::UnpackedSize() const { return rtl::GetLE32(Fixed + 19); }
rtl::Cardinal TBhHeader::Crc() const { return rtl::GetLE32(Fixed + 23); }
rtl::Cardinal TBhHeader::Attr() const { return rtl::GetLE32(Fixed + 27); }
rtl::Word TBhHeader::NameLength() const { return rtl::GetLE16(Fixed + 33); }
rtl::Word TBhHeader::ExtraLength() const { return rtl::GetLE16(Fixed + 35); }

TBhParse ParseBhHeader(const TReadAt& readAt, rtl::Int64 pos, rtl::Int64 fileSize, TBhHeader& h) {
    h = TBhHeader{};
    h.Offset = pos;
    if (pos >= fileSize) return TBhParse::kEnd;
    if (pos < 0 || pos + kBhFixedHeader > fileSize || readAt(pos, h.Fixed, kBhFixedHeader) != kBhFixedHeader)
        return TBhParse::kDamaged;
    if (rtl::GetLE32(h.Fixed) != kBhSignature) return TBhParse::kDamaged;
    // Next is still 0 here and must not be followed.
    if (h.HeaderSize() == 0) return TBhParse::kEnd;
    const rtl::Int64 nameAt = pos + kBhFixedHeader;
    const rtl::Int64 n = h.NameLength();
    if (n == 0 || nameAt + n > fileSize) return TBhParse::kDamaged;
    h.Name.resize(size_t(n));
    if (readAt(nameAt, h.Name.data(), n) != n) return TBhParse::kDamaged;
    // Sums are 64-bit, so 32-bit sizes cannot wrap. At position 0, an 8-byte name, no extra field
    // and 100 packed bytes give DataStart 45 and Next 145. Checking Next also bounds the extra
    // field.
    h.DataStart = nameAt + n + h.ExtraLength();
    h.Next = h.DataStart + h.PackedSize();
    if (h.Next > fileSize) return TBhParse::kDamaged;
    // An encrypted entry carries at least its encryption header.
    if (h.Encrypted() && h.PackedSize() < 12) return TBhParse::kDamaged;
    return TBhParse::kOk;
}

std::string BhNameToUtf8(const std::string& stored, bool translate, int codePage) {
    std::string name = !translate || rtl::IsValidUtf8(stored) ? stored : OemToUtf8(stored, codePage);
    // Runs after conversion, because in some double-byte OEM code pages a backslash byte can be
    // half of a character.
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

}  // namespace vornix
