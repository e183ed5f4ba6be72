#include "archiver/engine/zip/zip_names.h"

#include <algorithm>

#include "archiver/codecs/crc.h"
#include "archiver/engine/files/oem_codepage.h"
#include "archiver/engine/zip/zip_extra_fields.h"
#include "archiver/engine/zip/zip_records.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

bool OemHost(int host) { return host == 0 || host == 6 || host == 11; }

bool PlainAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string DecodeZipEntryName(std::string_view nameBytes, rtl::Word flags, int hostByte,
                               std::span<const uint8_t> extraField, int codePage) {
    if (flags & zip_flag::kUtf8Name) return std::string(nameBytes);
    // The field stands for the header's name only while it was written for
    // these very bytes; a renamed entry whose field was kept says otherwise.
    TZipUnicodePath path;
    if (FindZipUnicodePath(extraField, path) &&
        path.NameCrc == Crc32Of(nameBytes.data(), nameBytes.size()) && !path.Name.empty() &&
        rtl::IsValidUtf8(path.Name))
        return path.Name;
    if (PlainAscii(nameBytes)) return std::string(nameBytes);
    const bool oem = OemHost(hostByte) || !rtl::IsValidUtf8(nameBytes);
    if (oem && codePage > 0) return OemToUtf8(nameBytes, codePage);
    return std::string(nameBytes);
}

}  // namespace vornix
