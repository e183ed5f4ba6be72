/*
 * Turns the block headers of one RAR volume into a list of entries, reading through a callback and
 * never touching packed data. WalkRarVolume clears the result, checks the marker and hands over to
 * WalkRar4 or WalkRar5. Both walk from header to header, check each length against the volume
 * before moving on, and at the first problem set an error code and return, leaving the entries
 * found so far in the result. The remaining functions interpret a finished entry or walk:
 * attributes, time, name, and whether a volume is a later one of its set.
 */
#include "archiver/formats/rar/rar_blocks.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "archiver/engine/component/arc_time.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/component/pack_globals.h"
#include "archiver/engine/files/oem_codepage.h"
#include "rtl/le.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

using rtl::Int64;

// The two markers agree in their first six bytes and differ from the seventh on. WalkRarVolume
// relies on this to tell a foreign file from a RAR version it does not know.
constexpr uint8_t kRar4Marker[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr uint8_t kRar5Marker[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};

// RAR 4 block types and flags.
constexpr uint8_t kRar4ArchiveHeader = 0x73, kRar4File = 0x74, kRar4End = 0x7B;
// A long block carries a 32-bit data size right behind the seven bytes common to all blocks; with
// the big-sizes flag the upper halves stand at offset 32.
constexpr uint16_t kRar4LongBlock = 0x8000, kRar4BigSizes = 0x0100, kRar4Unicode = 0x0200;
constexpr uint16_t kRar4FromPrevious = 0x0001, kRar4ToNext = 0x0002, kRar4Encrypted = 0x0004;
// A folder has all three bits set, so the test must compare with the whole mask. A test for any
// bit would also take plain files.
constexpr uint16_t kRar4FolderBits = 0x00E0;
constexpr uint16_t kRar4VolumeArchive = 0x0001, kRar4EncryptedHeaders = 0x0080, kRar4FirstVolume = 0x0100;
constexpr uint16_t kRar4Salt = 0x0400, kRar4ExtTime = 0x1000;
// Length of a file header up to its name, without the eight bytes of upper size halves that
// kRar4BigSizes adds.
constexpr Int64 kRar4FileFixed = 32;

// RAR 5 header types and flags.
constexpr uint64_t kRar5Main = 1, kRar5File = 2, kRar5Service = 3, kRar5Encryption = 4, kRar5End = 5;
constexpr uint64_t kRar5HasExtra = 0x0001, kRar5HasData = 0x0002, kRar5FromPrevious = 0x0008,
                   kRar5ToNext = 0x0010;
constexpr uint64_t kRar5FileFolder = 0x0001, kRar5FileTime = 0x0002, kRar5FileCrc = 0x0004;
constexpr uint64_t kRar5ExtraEncryption = 1, kRar5ExtraTime = 3, kRar5ExtraRedirection = 5;
constexpr uint64_t kRar5TimeUnix = 0x01, kRar5TimeMtime = 0x02, kRar5TimeCtime = 0x04, kRar5TimeAtime = 0x08,
                   kRar5TimeNanos = 0x10;
constexpr uint64_t kRar5MainVolume = 0x0001, kRar5MainVolumeNumber = 0x0002;
// Seconds from 1601-01-01 (Windows file times) to 1970-01-01, and the last
// second of the year 9999, beyond which no date is kept.
constexpr int64_t kWindowsToUnix = 11644473600, kLastUnixTime = 253402300799;

constexpr uint32_t kUnixTypeMask = 0xF000, kUnixFolder = 0x4000, kUnixLink = 0xA000;

// A short read counts as a failure, so callers never work on a partly filled buffer.
bool ReadExact(const TReadAt& readAt, Int64 pos, void* buf, Int64 n) { return readAt(pos, buf, n) == n; }

// A bounded cursor over one RAR 5 header.
struct Cursor {
    // The ok flag only ever goes from true to false, and a failed read yields zero or null.
    // Callers can therefore read a run of fields and test ok once, before they use the values.
    const uint8_t* p;
    size_t left;
    bool ok = true;

    // Seven bits per byte, lowest group first; a set high bit means another byte follows. The
    // bytes 0x85 0x01 give 5 + (1 << 7) = 133.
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
    uint64_t U64() {
        // The lower half is read in a statement of its own because the operands of | have no fixed
        // evaluation order, and the two calls must consume the bytes in sequence.
        const uint64_t low = U32();
        return low | uint64_t(U32()) << 32;
    }
    const uint8_t* Take(uint64_t n) {
        // Compared in 64 bits before n is narrowed, so a huge length from the file cannot wrap
        // into a small one. A length of zero succeeds and moves nothing.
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

// RAR 4's extended time behind the name (and the salt): per time a nibble
// (present, one second more, 0-3 bytes of a 100 ns fraction); the
// modification time keeps its DOS value in the fixed part. A record that
// does not fit its header is left alone: the DOS time stands.
void ReadRar4ExtTime(const TReadAt& readAt, Int64 from, Int64 headerEnd, uint16_t flags, TRarBlockEntry& e) {
    // The eight salt bytes stand between the name and the time record.
    if (flags & kRar4Salt) from += 8;
    // Room for the largest record: two flag bytes, then four times of at most four DOS bytes and
    // three fraction bytes each, 30 bytes in all.
    uint8_t b[2 + 4 * (4 + 3)] = {};
    const Int64 n = std::min<Int64>(headerEnd - from, Int64(sizeof b));
    if (n < 2 || readAt(from, b, n) != n) return;
    const uint16_t timeFlags = rtl::GetLE16(b);
    Cursor c{b + 2, size_t(n - 2)};
    for (int i = 0; i < 4; ++i) {
        // The modification time has the highest nibble. With timeFlags 0xB000 the first mode is
        // 11: present, no extra second, three fraction bytes.
        const unsigned mode = (timeFlags >> ((3 - i) * 4)) & 15;
        if (!(mode & 8)) continue;
        if (i > 0) c.Take(4);  // the other times' own DOS values
        const unsigned count = mode & 3;
        const uint8_t* bytes = c.Take(count);
        if (!c.ok) return;
        uint32_t fraction = 0;
        // The bytes are aligned to the top of a 24-bit value, since a shorter fraction drops its
        // lowest bytes. A single byte 0x10 is shifted by 16 and becomes 1048576 units of 100 ns,
        // about 0.105 s.
        for (unsigned k = 0; k < count; ++k) fraction |= uint32_t(bytes[k]) << ((k + 3 - count) * 8);
        // DOS times count in steps of two seconds, so the extra second is kept here too and
        // TimeNanos can exceed one second for a RAR 4 entry.
        if (i == 0) e.TimeNanos = ((mode & 4) ? 1000000000 : 0) + int64_t(fraction) * 100;
    }
}

// RAR 5's file-time record: the modification time as Unix seconds (with
// nanoseconds behind all the times when flagged) or as a Windows file time.
void ReadRar5TimeRecord(Cursor r, TRarBlockEntry& e) {
    const uint64_t flags = r.Vint();
    // Without a modification time the record changes nothing, and a time from the header's own
    // fields stays.
    if (!(flags & kRar5TimeMtime)) return;
    const bool unixTime = flags & kRar5TimeUnix;
    if (unixTime) {
        // Read as unsigned and then widened, so seconds past 2038 stay positive.
        const int64_t seconds = r.U32();
        int64_t nanos = 0;
        if (flags & kRar5TimeNanos) {
            // The other times' seconds stand between, then the mtime's
            // nanoseconds come first.
            for (uint64_t t : {kRar5TimeCtime, kRar5TimeAtime})
                if (flags & t) r.U32();
            // The mask drops the two top bits but still lets through values up to 1073741823,
            // which is why the range is tested again below.
            nanos = r.U32() & 0x3FFFFFFF;
        }
        if (!r.ok) return;
        e.UnixTime = seconds;
        e.TimeNanos = nanos < 1000000000 ? nanos : 0;
        return;
    }
    const uint64_t ticks = r.U64();
    if (!r.ok) return;
    // Ticks are 100 ns long. 116444736012345678 ticks are 11644473601 whole seconds, so Unix
    // second 1, and the remainder 2345678 becomes 234567800 ns.
    const int64_t seconds = int64_t(ticks / 10000000) - kWindowsToUnix;
    // Before 1970 there is no Unix time to keep; such an entry keeps none.
    if (seconds < 0 || seconds > kLastUnixTime) return;
    e.UnixTime = seconds;
    e.TimeNanos = int64_t(ticks % 10000000) * 100;
}

// The extra records of a RAR 5 file or service header; false on damage.
bool ReadRar5Extra(Cursor extra, TRarBlockEntry& e) {
    // Each record is its size, then a type and data that the size covers. Taking the whole record
    // first means unknown types are skipped and no record can read into the next. The entry may
    // already be changed when false is returned, so callers pass a copy.
    while (extra.left > 0) {
        const uint64_t recordSize = extra.Vint();
        const uint8_t* record = extra.Take(recordSize);
        if (!extra.ok || recordSize == 0) return false;
        Cursor r{record, size_t(recordSize)};
        const uint64_t recordType = r.Vint();
        if (recordType == kRar5ExtraEncryption) e.Encrypted = true;
        if (recordType == kRar5ExtraRedirection) e.Link = true;
        if (recordType == kRar5ExtraTime) ReadRar5TimeRecord(r, e);
    }
    return true;
}

// Expects pos directly behind the marker. Running out of blocks without an end block is no error;
// MoreVolumes then keeps what the last file header said.
void WalkRar4(const TReadAt& readAt, Int64 pos, Int64 size, TRarVolumeWalk& out) {
    // Exactly a file header's fixed part with the upper size halves, 40 bytes, the longest piece
    // read at once.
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
    out.FirstVolume = archiveFlags & kRar4FirstVolume;
    // The headers behind this one are unreadable without a key, so the walk ends with the flag
    // set, no entries and no error.
    if (archiveFlags & kRar4EncryptedHeaders) {
        out.HeadersEncrypted = true;
        return;
    }
    // The archive header states its own length and may be longer than the 13 bytes read.
    pos += rtl::GetLE16(b + 5);
    while (pos + 7 <= size) {
        if (!ReadExact(readAt, pos, b, 7)) {
            out.Error = errors::kReadError;
            return;
        }
        const uint8_t type = b[2];
        const uint16_t flags = rtl::GetLE16(b + 3);
        const Int64 headerSize = rtl::GetLE16(b + 5);
        // Seven bytes is the common prefix. This minimum also guarantees that pos advances with
        // every block, so the loop ends.
        if (headerSize < 7) {
            out.Error = errors::kBadBlock;
            return;
        }
        if (pos + headerSize > size) {
            out.Error = errors::kReadError;
            return;
        }
        if (type == kRar4End) {
            // In an end block the same bit value means that another volume follows. It overrides
            // what the file headers suggested.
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
            // 32 bytes, or 40 with the upper size halves; the name starts right behind.
            const Int64 fixed = kRar4FileFixed + ((flags & kRar4BigSizes) ? 8 : 0);
            // A file header without the long-block flag is refused because its packed size is that
            // flag's field. The read starts at pos again, so offsets in b equal offsets in the
            // header.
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
                // Dropping the top bit keeps the combined size non-negative. An upper half of 1
                // and a lower half of 0x10 give 4294967312.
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
            // The position uses the stored name length, as the name itself is cut at its zero byte
            // just below.
            if (flags & kRar4ExtTime) ReadRar4ExtTime(readAt, pos + fixed + nameSize, pos + headerSize, flags, e);
            e.UnicodeName = flags & kRar4Unicode;
            // The OEM half: a Unicode name follows its first zero byte.
            if (const size_t zero = e.Name.find('\0'); zero != std::string::npos) e.Name.resize(zero);
            e.Folder = (flags & kRar4FolderBits) == kRar4FolderBits;
            e.Encrypted = flags & kRar4Encrypted;
            e.ContinuedFrom = flags & kRar4FromPrevious;
            e.ContinuesIn = flags & kRar4ToNext;
            // Host 3 is Unix in RAR 4, where the attributes hold a file mode. RAR 5 numbers its
            // hosts differently.
            e.Link = e.HostOS == 3 && (e.Attr & kUnixTypeMask) == kUnixLink;
            if (e.HostOS == 3 && (e.Attr & kUnixTypeMask) == kUnixFolder) e.Folder = true;
            e.PackedSize = dataSize;
            e.DataPos = pos + headerSize;
            // Written as a subtraction because dataSize can be close to the Int64 limit and a sum
            // could overflow. DataPos is already known to lie within the volume.
            if (dataSize > size - e.DataPos) {
                out.Error = errors::kReadError;
                return;
            }
            // Overwritten by each file header, so the last one counts: if its entry runs on, so
            // does the set.
            out.MoreVolumes = e.ContinuesIn;
            out.Entries.push_back(std::move(e));
        } else if (flags & kRar4BigSizes && flags & kRar4LongBlock && headerSize >= 40) {
            // Service blocks (comments, recovery records) with 64-bit sizes.
            if (!ReadExact(readAt, pos + 32, b, 4)) {
                out.Error = errors::kReadError;
                return;
            }
            // This read put the upper half at the start of b; the lower half is already in
            // dataSize.
            dataSize |= Int64(rtl::GetLE32(b) & 0x7FFFFFFF) << 32;
        }
        if (dataSize > size - pos - headerSize) {
            out.Error = errors::kReadError;
            return;
        }
        // Both lengths were checked against the volume, so the sum stays at or below size.
        pos += headerSize + dataSize;
    }
}

// Each RAR 5 block is a four-byte CRC, the header size as a variable-length number, the header and
// then its data. As in RAR 4, reaching the end without an end header is no error.
void WalkRar5(const TReadAt& readAt, Int64 pos, Int64 size, TRarVolumeWalk& out) {
    std::vector<uint8_t> header;
    while (pos < size) {
        // The CRC and at most three bytes of header size (the 2 MiB limit);
        // the array has room for the longest number a cursor may try.
        uint8_t head[4 + 10] = {};
        const Int64 got = readAt(pos, head, std::min<Int64>(7, size - pos));
        // The least that can hold a block start: the CRC and one size byte.
        if (got < 5) {
            out.Error = errors::kReadError;
            return;
        }
        // The header size: at most three bytes for the 2 MiB limit.
        Cursor sizeCursor{head + 4, size_t(got - 4)};
        const uint64_t headerSize = sizeCursor.Vint();
        // The number of bytes the size took, which places the header. With 7 bytes read and one
        // left over, the size took two and the header starts at pos + 6.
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
        // The size was bounded by kRarMaxHeader and by the volume first, so a damaged number
        // cannot cause a huge allocation. The cursors below point into this buffer and end with
        // the iteration.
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
        // The header was found to fit, so the difference is not negative and survives the
        // conversion to unsigned.
        if (dataSize > uint64_t(size - dataPos)) {
            out.Error = errors::kReadError;
            return;
        }
        const size_t fieldsLeft = c.left - size_t(extraSize);
        Cursor extra{header.data() + header.size() - extraSize, size_t(extraSize)};
        // Fields may be read only up to the extra area. With 45 bytes left and an extra size of
        // 12, the field cursor keeps 33.
        c.left = fieldsLeft;
        if (type == kRar5Main) {
            const uint64_t archiveFlags = c.Vint();
            out.VolumeFlag = archiveFlags & kRar5MainVolume;
            if (archiveFlags & kRar5MainVolumeNumber) {
                const uint64_t number = c.Vint();
                // Clamped, as a plain conversion could turn a huge number negative and make a
                // later volume look like the first.
                out.VolumeNumber = number > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(number);
            }
        } else if (type == kRar5Encryption) {
            // Everything behind this header is encrypted, so the walk stops as it does for RAR 4.
            out.HeadersEncrypted = true;
            return;
        } else if (type == kRar5End) {
            out.MoreVolumes = c.Vint() & 0x0001;
            return;
        } else if (type == kRar5File || type == kRar5Service) {
            // File and service headers share one layout. Both are parsed, so damage is noticed in
            // either, but only files are listed.
            TRarBlockEntry e;
            e.HeaderPos = pos;
            e.DataPos = dataPos;
            e.PackedSize = Int64(dataSize);
            const uint64_t fileFlags = c.Vint();
            const uint64_t unpacked = c.Vint();
            e.Attr = uint32_t(c.Vint());
            // Whole seconds only; a time record in the extra area may replace this value.
            if (fileFlags & kRar5FileTime) e.UnixTime = c.U32();
            e.HasCrc = fileFlags & kRar5FileCrc;
            if (e.HasCrc) e.Crc = c.U32();
            const uint64_t compression = c.Vint();
            e.HostOS = uint8_t(c.Vint());
            const uint64_t nameSize = c.Vint();
            const uint8_t* name = c.Take(nameSize);
            // One test covers all fields since the file flags, and must come before name is used,
            // which is null after a failed Take.
            if (!c.ok || unpacked > uint64_t(INT64_MAX)) {
                out.Error = errors::kBadBlock;
                return;
            }
            e.UnpackedSize = Int64(unpacked);
            e.Name.assign(reinterpret_cast<const char*>(name), size_t(nameSize));
            e.UnpackVersion = uint8_t(compression & 0x3F);
            // Stored as a digit, the form RAR 4 uses. For a compression value of 0x980, bits 7 to
            // 9 give method '3' and bits 10 to 13 give 2, a dictionary of 512 KiB.
            e.Method = uint8_t('0' + ((compression >> 7) & 7));
            e.Folder = fileFlags & kRar5FileFolder;
            e.ContinuedFrom = flags & kRar5FromPrevious;
            e.ContinuesIn = flags & kRar5ToNext;
            // The largest shift gives 4 GiB, which needs 64 bits. The limit below spares stored
            // entries, since they need no window.
            const uint64_t dictionary = uint64_t(128 * 1024) << ((compression >> 10) & 15);
            // The library allocates the declared window before it decodes a
            // byte: a compressed entry may not ask for more than we allow.
            if (e.Method != '0' && dictionary > kRarMaxDictionary) e.Method = 0xFF;
            // The extra area follows the fields; a header may be longer
            // than both (padding), and what follows them is skipped. An
            // area that does not read there is taken from the header's end.
            TRarBlockEntry tried = e;
            // The cursor stands behind the name here. Since c.left excluded the extra area, at
            // least extraSize bytes remain in the buffer from this point.
            if (c.ok && extraSize > 0 && !ReadRar5Extra(Cursor{c.p, size_t(extraSize)}, tried)) {
                // Starts from the untouched entry again, so that marks set by the failed attempt
                // do not leak into the second one.
                tried = e;
                if (!ReadRar5Extra(extra, tried)) {
                    out.Error = errors::kBadBlock;
                    return;
                }
            }
            e = std::move(tried);
            // Host 1 is Unix in RAR 5. A link may thus be known from its mode even without a
            // redirection record.
            if (e.HostOS == 1 && (e.Attr & kUnixTypeMask) == kUnixLink) e.Link = true;
            if (type == kRar5File) {
                out.MoreVolumes = e.ContinuesIn;
                out.Entries.push_back(std::move(e));
            }
        }
        // Catches main header fields that ran past their area. Unknown header types reach this
        // point unread and are skipped by their sizes.
        if (!c.ok) {
            out.Error = errors::kBadBlock;
            return;
        }
        pos = dataPos + Int64(dataSize);
    }
}

}  // namespace

// Reduces the attributes of either version to a DOS attribute byte, with 0x10 for a folder.
rtl::Integer TRarBlockEntry::EngineAttr() const {
    if (Folder) return 0x10;
    // Unix modes carry no DOS bits; other hosts keep their attribute byte.
    const bool unixMode = (Attr & 0xFFFF0000u) == 0 && (Attr & kUnixTypeMask) != 0;
    // The value decides, not the host. A mode of 0x81A4 has an empty upper half and type bits
    // 0x8000, so it becomes 0x20; a DOS value of 0x21 has no type bits and is returned as it is.
    return unixMode ? 0x20 : rtl::Integer(Attr & 0xFF);
}

// Both start and size are measured from the beginning of the volume, so a self-extracting archive
// passes the marker's offset as start and the full size, not the remaining length.
void WalkRarVolume(const TReadAt& readAt, rtl::Int64 start, rtl::Int64 size, TRarVolumeWalk& out) {
    // Callers reuse one object for volume after volume; without the reset, entries and errors of
    // the previous one would remain.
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
        // Version is not set here; RAR 4 keeps the value the reset gave it.
        WalkRar4(readAt, start + 7, size, out);
    } else {
        out.Error = errors::kUnsupportedType;  // a later version
    }
}

// Evidence from the headers comes first, and the file name is consulted only when they say
// nothing.
bool IsLaterRarVolume(const TRarVolumeWalk& walk, const std::string& name) {
    if (walk.VolumeNumber > 0) return true;
    if (!walk.Entries.empty() && walk.Entries.front().ContinuedFrom) return true;
    // RAR 4 sets made before the first-volume mark existed carry none: the
    // name alone tells a later one then.
    if (walk.Version == TRarVersion::Rar4 && walk.VolumeFlag && !walk.FirstVolume) {
        const std::vector<std::string> first = FirstRarVolumeNames(name);
        // A name that follows neither scheme gives an empty list and counts as not later. The name
        // x.part2.rar yields x.part1.rar, does not match it and is later.
        return !first.empty() && std::find(first.begin(), first.end(), name) == first.end();
    }
    return false;
}

// Returns the possible names of a set's first volume, the likelier first, or nothing when the name
// fits no volume scheme.
std::vector<std::string> FirstRarVolumeNames(const std::string& name) {
    const size_t start = name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1;
    const size_t dot = name.find_last_of('.');
    // A dot before the last slash belongs to a folder and is not an extension.
    if (dot == std::string::npos || dot < start) return {};
    const std::string ext = name.substr(dot + 1);
    auto lower = [](std::string t) {
        std::transform(t.begin(), t.end(), t.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
        return t;
    };
    auto digitsBefore = [&name](size_t end) {
        size_t n = 0;
        while (n < end && std::isdigit(static_cast<unsigned char>(name[end - 1 - n]))) ++n;
        return n;
    };
    if (lower(ext) == "rar") {
        // name.partN.rar: part 1 with as many digits.
        const size_t digits = digitsBefore(dot);
        // The part mark must lie wholly within the file name. Testing the length first also keeps
        // the start position of substr from wrapping below zero.
        if (digits == 0 || digits > 6 || dot - digits < start + 5 ||
            lower(name.substr(dot - digits - 5, 5)) != ".part")
            return {};
        // Padding keeps the digit count: set.part003.rar has three digits, so two zeros and a 1
        // give set.part001.rar.
        return {name.substr(0, dot - digits) + std::string(digits - 1, '0') + "1" + name.substr(dot)};
    }
    // The old scheme: name.rar, then name.r00 ... r99, s00 ...
    if (ext.size() == 3 && std::isalpha(static_cast<unsigned char>(ext[0])) && lower(ext.substr(0, 1)) >= "r" &&
        std::isdigit(static_cast<unsigned char>(ext[1])) && std::isdigit(static_cast<unsigned char>(ext[2]))) {
        // The stem keeps its dot. The letter's case picks the first guess and the other case
        // follows, for file systems that tell them apart: set.s07 gives set.rar, then set.RAR.
        const std::string stem = name.substr(0, dot + 1);
        return {stem + (std::isupper(static_cast<unsigned char>(ext[0])) ? "RAR" : "rar"),
                stem + (std::isupper(static_cast<unsigned char>(ext[0])) ? "rar" : "RAR")};
    }
    return {};
}

rtl::TDateTime RarEntryTime(const TRarBlockEntry& e, TRarVersion v) {
    rtl::TDateTime t;
    if (v == TRarVersion::Rar4) t = DosDateTimeToDateTime(e.DosTime);
    else t = UnixTimeToDateTime(e.UnixTime >= 0 ? e.UnixTime : 0);
    // The fraction is added in days, the unit of Value, and only to an entry that has a time;
    // otherwise an absent date would gain a stray fraction.
    if (v == TRarVersion::Rar4 ? e.DosTime != 0 : e.UnixTime > 0)
        t.Value += double(e.TimeNanos) / 1e9 / rtl::kSecondsPerDay;
    return t;
}

rtl::Integer RarEntryDosTime(const TRarBlockEntry& e, TRarVersion v) {
    // RAR 4 already stores the packed DOS form. RAR 5 seconds are converted, and a negative time,
    // meaning none, gives 0.
    if (v == TRarVersion::Rar4) return rtl::Integer(e.DosTime);
    return e.UnixTime >= 0 ? rtl::Integer(rtl::DateTimeToDos(UnixTimeToDateTime(e.UnixTime))) : 0;
}

std::string RarNameToUtf8(const TRarBlockEntry& e, TRarVersion v, bool translate, int codePage) {
    std::string name = e.Name;
    // RAR 5 names are UTF-8 already. RAR 4 names are taken as OEM text, except those from a Unix
    // host that are valid UTF-8, which a translation would garble.
    if (v == TRarVersion::Rar4 && translate && !(e.HostOS == 3 && rtl::IsValidUtf8(name)))
        name = OemToUtf8(name, codePage);
    // Done after the translation, because in some double-byte code pages a backslash byte can be
    // the second half of a character.
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

}  // namespace vornix
