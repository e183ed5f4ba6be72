/*
 * Decodes the headers of ACE volumes and turns what they store into names and attributes the
 * engine can use. ReadHeaderBody is the gate: ParseAceMainHeader and the file loop of
 * WalkAceVolume take fields only from a body whose size and CRC it has checked. The walk hops from
 * header to header over the packed data, reading nothing but headers through the caller's readAt,
 * and leaves entries and error in TAceVolumeWalk. The remaining functions keep no state between
 * calls: they convert a stored name or attribute, or match a built volume name against the folder.
 */
#include "archiver/formats/ace/ace_header.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "archiver/codecs/crc.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/detect/volume_names.h"
#include "archiver/engine/files/oem_codepage.h"
#include "rtl/le.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

// The bytes every header has before its size says where it ends.
constexpr rtl::Int64 kHeadPrefix = 4;
// From the type on: type, flags, signature, four version and volume bytes,
// the date and 8 reserved bytes.
constexpr rtl::Word kMainFixed = 26;
// From the type on: type, flags, sizes, date, attributes, CRC, technical
// information, reserved and the name length.
constexpr rtl::Word kFileFixed = 31;
constexpr rtl::Byte kTypeMain = 0;
constexpr rtl::Byte kTypeFile = 1;

enum class TRead { kOk, kEnd, kDamaged };

// The header at `pos` read whole into `body` (from its type on), with its
// size and CRC checked. kEnd when the volume ends before a header starts.
TRead ReadHeaderBody(const TReadAt& readAt, rtl::Int64 pos, rtl::Int64 size, std::vector<uint8_t>& body) {
    // Ending exactly at the volume's size is a normal finish; one to three bytes left over cannot
    // hold a prefix and count as damage.
    if (pos >= size) return TRead::kEnd;
    uint8_t prefix[4];
    if (pos < 0 || pos + kHeadPrefix > size || readAt(pos, prefix, kHeadPrefix) != kHeadPrefix) return TRead::kDamaged;
    const rtl::Word headSize = rtl::GetLE16(prefix + 2);
    // An empty body is refused here, so the walk can read the type in b[0] before it checks any
    // length.
    if (headSize == 0 || pos + kHeadPrefix + headSize > size) return TRead::kDamaged;
    body.resize(headSize);
    if (readAt(pos + kHeadPrefix, body.data(), headSize) != headSize) return TRead::kDamaged;
    uint32_t crc = 0xFFFFFFFFu;
    UpdateCrc32(body.data(), body.size(), crc);
    if (rtl::Word(crc & 0xFFFF) != rtl::GetLE16(prefix)) return TRead::kDamaged;
    return TRead::kOk;
}

}  // namespace

bool ParseAceMainHeader(const TReadAt& readAt, rtl::Int64 pos, rtl::Int64 size, TAceMainHeader& h) {
    h = TAceMainHeader{};
    h.Offset = pos;
    std::vector<uint8_t> b;
    if (ReadHeaderBody(readAt, pos, size, b) != TRead::kOk) return false;
    // The signature sits at body offset 3, behind type and flags. The length is tested first so
    // that the compare stays inside the body.
    if (b.size() < kMainFixed || b[0] != kTypeMain || std::memcmp(b.data() + 3, "**ACE**", 7) != 0) return false;
    h.Size = rtl::Word(b.size());
    h.Flags = rtl::GetLE16(&b[1]);
    h.VersionExtract = b[10];
    h.VersionCreated = b[11];
    h.Host = b[12];
    h.VolumeNumber = b[13];
    h.DosDateTime = rtl::GetLE32(&b[14]);
    h.Next = pos + kHeadPrefix + h.Size;
    return true;
}

void WalkAceVolume(const TReadAt& readAt, rtl::Int64 start, rtl::Int64 size, TAceVolumeWalk& out) {
    out = TAceVolumeWalk{};
    if (!ParseAceMainHeader(readAt, start, size, out.Main)) {
        out.Error = errors::kNotAnArchive;
        return;
    }
    rtl::Int64 pos = out.Main.Next;
    std::vector<uint8_t> b;
    for (;;) {
        const TRead r = ReadHeaderBody(readAt, pos, size, b);
        if (r == TRead::kEnd) break;
        if (r != TRead::kOk) {
            out.Error = errors::kBadBlock;
            break;
        }
        // Recovery records and whatever else follows the files.
        if (b[0] != kTypeFile) break;
        if (b.size() < kFileFixed) {
            out.Error = errors::kBadBlock;
            break;
        }
        TAceFileHeader h;
        h.Offset = pos;
        h.Size = rtl::Word(b.size());
        h.Flags = rtl::GetLE16(&b[1]);
        h.PackedSize = rtl::GetLE32(&b[3]);
        h.UnpackedSize = rtl::GetLE32(&b[7]);
        h.DosDateTime = rtl::GetLE32(&b[11]);
        h.Attr = rtl::GetLE32(&b[15]);
        h.Crc = rtl::GetLE32(&b[19]);
        h.TechInfo = rtl::GetLE32(&b[23]);
        const rtl::Word nameLen = rtl::GetLE16(&b[29]);
        // The name may use what the fixed fields leave, 9 bytes in a 40-byte body; bytes behind it
        // are ignored.
        if (size_t(kFileFixed) + nameLen > b.size()) {
            out.Error = errors::kBadBlock;
            break;
        }
        h.Name.assign(reinterpret_cast<const char*>(b.data() + kFileFixed), nameLen);
        h.DataStart = pos + kHeadPrefix + h.Size;
        // A 26-byte main header at 0 puts the first file header at 30; with a 40-byte body its
        // data starts at 74, and 100 packed bytes make Next 174. The sum is 64-bit, so a packed
        // size near 4 GiB does not wrap.
        h.Next = h.DataStart + h.PackedSize;
        if (h.Next > size) {
            out.Error = errors::kReadError;
            break;
        }
        out.Entries.push_back(std::move(h));
        // Every step moves forward: Next lies behind the header.
        pos = out.Entries.back().Next;
    }
    // After an error no further volume is asked for, even when the last sound entry is flagged as
    // continuing.
    out.MoreVolumes = out.Error == 0 && !out.Entries.empty() && out.Entries.back().ContinuesOnNext();
}

std::string AceNameToUtf8(const std::string& stored, rtl::Byte host, bool translate, int codePage) {
    std::string name = stored;
    if (translate && !(host == kAceHostUnix && rtl::IsValidUtf8(name))) name = OemToUtf8(name, codePage);
    // Done after the conversion: in UTF-8 the bytes of a multi-byte character are 0x80 or above,
    // so none of them can be mistaken for a backslash.
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

rtl::Integer AceDosAttr(const TAceFileHeader& h, rtl::Byte host) {
    constexpr rtl::Cardinal kUnixTypeMask = 0xF000;
    rtl::Integer attr;
    // Only a value that fits 16 bits and has file type bits is read as a mode: 0x8124 (octal
    // 100444) gives 0x20 for a file plus 0x01 for read-only.
    if (host == kAceHostUnix && (h.Attr & 0xFFFF0000u) == 0 && (h.Attr & kUnixTypeMask) != 0) {
        attr = (h.Attr & kUnixTypeMask) == 0x4000 ? 0x10 : 0x20;
        if (!(h.Attr & 0200)) attr |= 0x01;
    } else {
        attr = rtl::Integer(h.Attr & 0xFF);
    }
    if (h.IsFolder()) attr = (attr & ~0x20) | 0x10;
    return attr;
}

std::string AceVolumeOnDisk(const std::string& name) {
    struct stat st {};
    if (name.empty() || ::stat(name.c_str(), &st) == 0) return name;
    const size_t slash = name.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
    const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return name;
    std::string found;
    while (const dirent* d = ::readdir(dir)) {
        if (::strcasecmp(d->d_name, file.c_str()) != 0) continue;
        // The caller's folder prefix is kept as written, and a bare name stays bare, so the result
        // can replace `name` directly.
        const std::string candidate = slash == std::string::npos ? std::string(d->d_name)
                                                                 : name.substr(0, slash + 1) + d->d_name;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            // More than one spelling: the one sorting first, so every run picks the same.
            if (found.empty() || candidate < found) found = candidate;
        }
    }
    ::closedir(dir);
    return found.empty() ? name : found;
}

std::string AceVolumeName(TArcType type, char volumeLetter, const std::string& name, rtl::Integer number) {
    const bool sfx = type == TArcType::atAceExe;
    const std::string built = GetVolumeNameFor(TArcType::atAce, sfx ? 'c' : volumeLetter, name, number);
    return AceVolumeOnDisk(built);
}

}  // namespace vornix
