#include "archiver/formats/rar/rar_blocks.h"

#include <algorithm>
#include <cstring>

#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/files/oem_codepage.h"
#include "rtl/le.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

using rtl::Int64;

constexpr uint8_t kRar4Marker[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr uint8_t kRar5Marker[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};

// RAR 4 block types and flags.
constexpr uint8_t kRar4ArchiveHeader = 0x73, kRar4File = 0x74, kRar4End = 0x7B;
constexpr uint16_t kRar4LongBlock = 0x8000, kRar4BigSizes = 0x0100, kRar4Unicode = 0x0200;
constexpr uint16_t kRar4FromPrevious = 0x0001, kRar4ToNext = 0x0002, kRar4Encrypted = 0x0004;
constexpr uint16_t kRar4FolderBits = 0x00E0;
constexpr uint16_t kRar4VolumeArchive = 0x0001, kRar4EncryptedHeaders = 0x0080;
constexpr Int64 kRar4FileFixed = 32;

// RAR 5 header types and flags.
constexpr uint64_t kRar5Main = 1, kRar5File = 2, kRar5Service = 3, kRar5Encryption = 4, kRar5End = 5;
constexpr uint64_t kRar5HasExtra = 0x0001, kRar5HasData = 0x0002, kRar5FromPrevious = 0x0008,
                   kRar5ToNext = 0x0010;
constexpr uint64_t kRar5FileFolder = 0x0001, kRar5FileTime = 0x0002, kRar5FileCrc = 0x0004;
constexpr uint64_t kRar5ExtraEncryption = 1, kRar5ExtraRedirection = 5;

constexpr uint32_t kUnixTypeMask = 0xF000, kUnixFolder = 0x4000, kUnixLink = 0xA000;

bool ReadExact(const TReadAt& readAt, Int64 pos, void* buf, Int64 n) { return readAt(pos, buf, n) == n; }

// A bounded cursor over one RAR 5 header.
struct Cursor {
    const uint8_t* p;
    size_t left;
    bool ok = true;

    uint64_t Vint() {
        uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (left == 0) break;
            const uint8_t b = *p++;
            --left;
            v |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
        ok = false;  // ran past the header, or more than ten bytes
        return 0;
    }
    uint32_t U32() {
        if (left < 4) {
            ok = false;
            return 0;
        }
        const uint32_t v = rtl::GetLE32(p);
        p += 4;
        left -= 4;
        return v;
    }
    const uint8_t* Take(uint64_t n) {
        if (n > left) {
            ok = false;
            return nullptr;
        }
        const uint8_t* at = p;
        p += n;
        left -= size_t(n);
        return at;
    }
};

void WalkRar4(const TReadAt& readAt, Int64 pos, Int64 size, TRarVolumeWalk& out) {
    uint8_t b[kRar4FileFixed + 8];
    // The archive header behind the marker.
    if (!ReadExact(readAt, pos, b, 13)) {
        out.Error = errors::kReadError;
        return;
    }
    if (b[2] != kRar4ArchiveHeader || rtl::GetLE16(b + 5) < 13) {
        out.Error = errors::kNotAnArchive;
        return;
    }
    const uint16_t archiveFlags = rtl::GetLE16(b + 3);
    out.VolumeFlag = archiveFlags & kRar4VolumeArchive;
    if (archiveFlags & kRar4EncryptedHeaders) {
        out.HeadersEncrypted = true;
        return;
    }
    pos += rtl::GetLE16(b + 5);
    while (pos + 7 <= size) {
        if (!ReadExact(readAt, pos, b, 7)) {
            out.Error = errors::kReadError;
            return;
        }
        const uint8_t type = b[2];
        const uint16_t flags = rtl::GetLE16(b + 3);
        const Int64 headerSize = rtl::GetLE16(b + 5);
        if (headerSize < 7) {
            out.Error = errors::kBadBlock;
            return;
        }
        if (pos + headerSize > size) {
            out.Error = errors::kReadError;
            return;
        }
        if (type == kRar4End) {
            out.MoreVolumes = flags & kRar4VolumeArchive;
            return;
        }
        Int64 dataSize = 0;
        if (flags & kRar4LongBlock) {
            if (headerSize < 11 || !ReadExact(readAt, pos + 7, b + 7, 4)) {
                out.Error = errors::kBadBlock;
                return;
            }
            dataSize = rtl::GetLE32(b + 7);
        }
        if (type == kRar4File) {
            const Int64 fixed = kRar4FileFixed + ((flags & kRar4BigSizes) ? 8 : 0);
            if (!(flags & kRar4LongBlock) || headerSize < fixed || !ReadExact(readAt, pos, b, fixed)) {
                out.Error = errors::kBadBlock;
                return;
            }
            TRarBlockEntry e;
            e.HeaderPos = pos;
            e.Flags = flags;
            e.UnpackedSize = rtl::GetLE32(b + 11);
            e.HostOS = b[15];
            e.Crc = rtl::GetLE32(b + 16);
            e.DosTime = rtl::GetLE32(b + 20);
            e.UnpackVersion = b[24];
            e.Method = b[25];
            const Int64 nameSize = rtl::GetLE16(b + 26);
            e.Attr = rtl::GetLE32(b + 28);
            if (flags & kRar4BigSizes) {
                e.HighPacked = rtl::GetLE32(b + 32);
                e.HighUnpacked = rtl::GetLE32(b + 36);
                dataSize |= Int64(e.HighPacked & 0x7FFFFFFF) << 32;
                e.UnpackedSize |= Int64(e.HighUnpacked & 0x7FFFFFFF) << 32;
            }
            if (nameSize > headerSize - fixed) {
                out.Error = errors::kBadBlock;
                return;
            }
            e.Name.resize(size_t(nameSize));
            if (nameSize > 0 && !ReadExact(readAt, pos + fixed, e.Name.data(), nameSize)) {
                out.Error = errors::kReadError;
                return;
            }
            e.UnicodeName = flags & kRar4Unicode;
            // The OEM half: a Unicode name follows its first zero byte.
            if (const size_t zero = e.Name.find('\0'); zero != std::string::npos) e.Name.resize(zero);
            e.Folder = (flags & kRar4FolderBits) == kRar4FolderBits;
            e.Encrypted = flags & kRar4Encrypted;
            e.ContinuedFrom = flags & kRar4FromPrevious;
            e.ContinuesIn = flags & kRar4ToNext;
            e.Link = e.HostOS == 3 && (e.Attr & kUnixTypeMask) == kUnixLink;
            if (e.HostOS == 3 && (e.Attr & kUnixTypeMask) == kUnixFolder) e.Folder = true;
            e.PackedSize = dataSize;
            e.DataPos = pos + headerSize;
            if (dataSize > size - e.DataPos) {
                out.Error = errors::kReadError;
                return;
            }
            out.MoreVolumes = e.ContinuesIn;
            out.Entries.push_back(std::move(e));
        } else if (flags & kRar4BigSizes && flags & kRar4LongBlock && headerSize >= 40) {
            // Service blocks (comments, recovery records) with 64-bit sizes.
            if (!ReadExact(readAt, pos + 32, b, 4)) {
                out.Error = errors::kReadError;
                return;
            }
            dataSize |= Int64(rtl::GetLE32(b) & 0x7FFFFFFF) << 32;
        }
        if (dataSize > size - pos - headerSize) {
            out.Error = errors::kReadError;
            return;
        }
        pos += headerSize + dataSize;
    }
}

void WalkRar5(const TReadAt& readAt, Int64 pos, Int64 size, TRarVolumeWalk& out) {
    std::vector<uint8_t> header;
    while (pos < size) {
        // The CRC and at most three bytes of header size (the 2 MiB limit);
        // the array has room for the longest number a cursor may try.
        uint8_t head[4 + 10] = {};
        const Int64 got = readAt(pos, head, std::min<Int64>(7, size - pos));
        if (got < 5) {
            out.Error = errors::kReadError;
            return;
        }
        // The header size: at most three bytes for the 2 MiB limit.
        Cursor sizeCursor{head + 4, size_t(got - 4)};
        const uint64_t headerSize = sizeCursor.Vint();
        const Int64 sizeBytes = Int64(size_t(got - 4) - sizeCursor.left);
        if (!sizeCursor.ok || headerSize == 0 || headerSize > uint64_t(kRarMaxHeader)) {
            out.Error = errors::kBadBlock;
            return;
        }
        const Int64 start = pos + 4 + sizeBytes;
        if (Int64(headerSize) > size - start) {
            out.Error = errors::kReadError;
            return;
        }
        header.resize(size_t(headerSize));
        if (!ReadExact(readAt, start, header.data(), Int64(headerSize))) {
            out.Error = errors::kReadError;
            return;
        }
        Cursor c{header.data(), header.size()};
        const uint64_t type = c.Vint();
        const uint64_t flags = c.Vint();
        const uint64_t extraSize = (flags & kRar5HasExtra) ? c.Vint() : 0;
        const uint64_t dataSize = (flags & kRar5HasData) ? c.Vint() : 0;
        if (!c.ok || extraSize > c.left) {
            out.Error = errors::kBadBlock;
            return;
        }
        const Int64 dataPos = start + Int64(headerSize);
        if (dataSize > uint64_t(size - dataPos)) {
            out.Error = errors::kReadError;
            return;
        }
        const size_t fieldsLeft = c.left - size_t(extraSize);
        Cursor extra{header.data() + header.size() - extraSize, size_t(extraSize)};
        c.left = fieldsLeft;
        if (type == kRar5Main) {
            out.VolumeFlag = c.Vint() & 0x0001;
        } else if (type == kRar5Encryption) {
            out.HeadersEncrypted = true;
            return;
        } else if (type == kRar5End) {
            out.MoreVolumes = c.Vint() & 0x0001;
            return;
        } else if (type == kRar5File || type == kRar5Service) {
            TRarBlockEntry e;
            e.HeaderPos = pos;
            e.DataPos = dataPos;
            e.PackedSize = Int64(dataSize);
            const uint64_t fileFlags = c.Vint();
            const uint64_t unpacked = c.Vint();
            e.Attr = uint32_t(c.Vint());
            if (fileFlags & kRar5FileTime) e.UnixTime = c.U32();
            e.HasCrc = fileFlags & kRar5FileCrc;
            if (e.HasCrc) e.Crc = c.U32();
            const uint64_t compression = c.Vint();
            e.HostOS = uint8_t(c.Vint());
            const uint64_t nameSize = c.Vint();
            const uint8_t* name = c.Take(nameSize);
            if (!c.ok || unpacked > uint64_t(INT64_MAX)) {
                out.Error = errors::kBadBlock;
                return;
            }
            e.UnpackedSize = Int64(unpacked);
            e.Name.assign(reinterpret_cast<const char*>(name), size_t(nameSize));
            e.UnpackVersion = uint8_t(compression & 0x3F);
            e.Method = uint8_t('0' + ((compression >> 7) & 7));
            e.Folder = fileFlags & kRar5FileFolder;
            e.ContinuedFrom = flags & kRar5FromPrevious;
            e.ContinuesIn = flags & kRar5ToNext;
            const uint64_t dictionary = uint64_t(128 * 1024) << ((compression >> 10) & 15);
            // The library allocates the declared window before it decodes a
            // byte: a compressed entry may not ask for more than we allow.
            if (e.Method != '0' && dictionary > kRarMaxDictionary) e.Method = 0xFF;
            while (extra.left > 0) {
                const uint64_t recordSize = extra.Vint();
                const uint8_t* record = extra.Take(recordSize);
                if (!extra.ok || recordSize == 0) {
                    out.Error = errors::kBadBlock;
                    return;
                }
                Cursor r{record, size_t(recordSize)};
                const uint64_t recordType = r.Vint();
                if (recordType == kRar5ExtraEncryption) e.Encrypted = true;
                if (recordType == kRar5ExtraRedirection) e.Link = true;
            }
            if (e.HostOS == 1 && (e.Attr & kUnixTypeMask) == kUnixLink) e.Link = true;
            if (type == kRar5File) {
                out.MoreVolumes = e.ContinuesIn;
                out.Entries.push_back(std::move(e));
            }
        }
        if (!c.ok) {
            out.Error = errors::kBadBlock;
            return;
        }
        pos = dataPos + Int64(dataSize);
    }
}

}  // namespace

rtl::Integer TRarBlockEntry::EngineAttr() const {
    if (Folder) return 0x10;
    // Unix modes carry no DOS bits; other hosts keep their attribute byte.
    const bool unixMode = (Attr & 0xFFFF0000u) == 0 && (Attr & kUnixTypeMask) != 0;
    return unixMode ? 0x20 : rtl::Integer(Attr & 0xFF);
}

void WalkRarVolume(const TReadAt& readAt, rtl::Int64 start, rtl::Int64 size, TRarVolumeWalk& out) {
    out = TRarVolumeWalk{};
    out.MarkerPos = start;
    uint8_t marker[8] = {};
    if (readAt(start, marker, std::min<Int64>(8, std::max<Int64>(size - start, 0))) < 7 ||
        std::memcmp(marker, kRar4Marker, 6) != 0) {
        out.Error = errors::kNotAnArchive;
        return;
    }
    if (std::memcmp(marker, kRar5Marker, 8) == 0) {
        out.Version = TRarVersion::Rar5;
        WalkRar5(readAt, start + 8, size, out);
    } else if (std::memcmp(marker, kRar4Marker, 7) == 0) {
        WalkRar4(readAt, start + 7, size, out);
    } else {
        out.Error = errors::kUnsupportedType;  // a later version
    }
}

std::string RarNameToUtf8(const TRarBlockEntry& e, TRarVersion v, bool translate, int codePage) {
    std::string name = e.Name;
    if (v == TRarVersion::Rar4 && translate && !(e.HostOS == 3 && rtl::IsValidUtf8(name)))
        name = OemToUtf8(name, codePage);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

}  // namespace vornix
