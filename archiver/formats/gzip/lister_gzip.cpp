// The lister's catalogues of the single-entry compressed files: gzip,
// compress and pack (atGZip), bzip2 (atBz2), and the MsGZ (MS-DOS COMPRESS
// archive) records. gzip and compress take their name from the reader's
// header parser and name rule, so listed and extracted names agree. Each
// walk happens before the loop, as for the encoded text files.
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "archiver/codecs/percent.h"
#include "archiver/engine/component/arc_time.h"
#include "archiver/engine/component/pack_globals.h"
#include "archiver/formats/gzip/gzip_member.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/registered_formats.h"
#include "rtl/le.h"

namespace vornix {

namespace {

// The DOS archive bit, set on entries whose format records no attributes of its own.
constexpr Integer kFileAttr = 0x20;

// The fallback is a day count from 30 December 1899: 29221 is 1 January 1980 and .000694 of a day
// is one minute, so an unreadable file lists as 1980-01-01 00:01.
rtl::TDateTime FileDate(const String& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? rtl::UnixToLocalDateTime(st.st_mtime) : rtl::TDateTime(29221.000694);
}

// Resets the fields an earlier entry may have left behind. Name, date and sizes are not touched: a
// caller must set them itself, and may set the name before calling this.
void ClearEntry(TQuarvo& q) {
    q.VersionMadeBy = q.VersionNeeded = 0;
    q.EntryCrc = 0;
    q.EntryEncrypted = false;
    q.MethodName.clear();
    q.MethodCode = 0;
    q.InternalAttr = kFileAttr;
    q.EntryAttr = kFileAttr;
    q.EntryRatio = 0;
}

// A walker whose whole work is done before the loop.
class TOneShotWalker : public TListWalker {
public:
    void LocateFirstHeader(TQuarvo& q) override {
        // The position is moved to the archive's end after the walk, not before, so whatever the
        // walk leaves there is overwritten and the loop has no header to look for.
        Walk(q);
        q.HeaderReadSize = 0;
        q.ReadPosition = q.ArchiveSize;
    }
    void ReadHeaders(TQuarvo& q) override { q.EndWalk(); }
    Int64 FillEntry(TQuarvo&) override { return 0; }

protected:
    virtual void Walk(TQuarvo& q) = 0;
};

class TGzipListWalker : public TOneShotWalker {
protected:
    void Walk(TQuarvo& q) override {
        if (!q.ListStream) return;
        const TGzipFileHead head = ReadGzipFileHead(*q.ListStream);
        if (head.kind == TGzipKind::gkNone) return;
        const Int64 size = q.ArchiveSize;
        const bool gzip = head.kind == TGzipKind::gkGzip;
        // Copied for the other recognised kinds too, so handlers see the first ten bytes whatever
        // the format.
        std::copy(head.member.fixed, head.member.fixed + 10, q.GzipHeader.bytes);

        String stored = gzip && head.HasName() && head.status == kEntryOk ? GzipStoredName(head.member.name) : String();
        // Counts bytes of the file that are not member data. Flag 0x04 marks a gzip extra field,
        // whose length is taken off the packed size below.
        Int64 extraLength = gzip && (head.Flags() & 0x04) ? Int64(head.member.extra.size()) : 0;
        // The estimate for a format without a size trailer, or a gzip file too short to have one:
        // the file less ten bytes, not below zero.
        Int64 unpacked = std::max<Int64>(size - 10, 0);
        Int64 packed = unpacked;
        ClearEntry(q);
        // 18 bytes is the smallest frame that can hold the ten-byte gzip header and the eight-byte
        // trailer.
        if (gzip && size >= 18) {
            const TReadAt readAt = [&q](Int64 pos, void* buffer, Int64 count) { return q.ReadAt(pos, buffer, count); };
            const TGzipTail tail = ReadGzipTail(readAt, size);
            if (tail.hasName) {
                stored = GzipStoredName(tail.name);
                // Adds what follows the last trailer. With size 1000 and the trailer at 960, the
                // trailer ends at 968 and the name block takes 32 bytes; packed then becomes 1000
                // - 32 - 8 = 960.
                extraLength += size - 8 - tail.trailerAt;
            }
            uint8_t trailer[8];
            // The trailer is the CRC-32 followed by the unpacked size, both little-endian. A short
            // read keeps the estimate and a zero CRC.
            if (q.ReadAt(tail.trailerAt, trailer, 8) == 8) {
                q.EntryCrc = rtl::GetLE32(trailer);
                unpacked = rtl::GetLE32(trailer + 4);
            }
            q.EntryEncrypted = (head.Flags() & kGzipFlagEncrypted) != 0;
            packed = std::max<Int64>(size - extraLength - 8, 0);
        }
        // The trailer's size is modulo 2^32 and covers the last member alone, so it can be far too
        // small. An entry with 960 packed bytes and a trailer size of 0 lists as 960 unpacked.
        unpacked = std::max(unpacked, packed);
        q.EntryFileName = GzipEntryName(stored, q.GetArchiveFile(), gzip && (head.Flags() & kGzipFlagText) != 0);
        // The reader's date: the header's time, the file's own when 0.
        q.EntryDate = gzip && head.MTime() != 0 ? UnixTimeToDateTime(head.MTime()) : FileDate(q.GetArchiveFile());
        q.PackedSize = packed;
        q.UnpackedSize = unpacked;
        ++q.FileCount;
        if (q.OnReadFile) q.OnReadFile(&q, q.EntryFileName);
        if (q.OnRead) {
            // The third byte is the method in a gzip header. Other kinds keep a different value
            // there, so their flags are passed as 0.
            q.MethodCode = head.member.fixed[2];
            q.MethodName = q.GetMethodName(q.MethodCode, gzip ? head.Flags() : 0);
            q.AddTotals(unpacked, packed);
            q.EntryRatio = CompressRatio64(unpacked, packed);
            q.FireEntryRead(0, q.FileCount);
        }
    }
};

class TBzip2ListWalker : public TOneShotWalker {
protected:
    void Walk(TQuarvo& q) override {
        uint8_t h[10] = {};
        // Four bytes are needed to reach the level digit; a shorter file lists nothing.
        if (q.ReadAt(0, h, 10) < 4) return;
        const Int64 size = std::max<Int64>(q.ArchiveSize - 10, 0);
        ClearEntry(q);
        q.EntryFileName = q.GetArchiveFile();
        q.FileCount = 1;
        // bzip2 records no unpacked size, so both sizes carry the same estimate.
        q.PackedSize = q.UnpackedSize = size;
        q.EntryDate = FileDate(q.GetArchiveFile());
        // The digit gives the block size in units of 100,000 bytes: '9' becomes 9, and any other
        // character becomes 0.
        q.MethodCode = h[3] >= '1' && h[3] <= '9' ? Word(h[3] - '0') : 0;
        q.FireEntryRead(11, 1);
    }
};

class TMsGzListWalker : public TOneShotWalker {
public:
    static constexpr Int64 kArchiveHeader = 54;
    static constexpr Int64 kRecord = 29;

protected:
    void Walk(TQuarvo& q) override {
        const Int64 size = q.ArchiveSize;
        uint8_t h[kArchiveHeader];
        if (q.ReadAt(0, h, kArchiveHeader) != kArchiveHeader) return;
        // The chain of 6-byte blocks leads to the first record; every link
        // moves forward, so it ends.
        Int64 pos = rtl::GetLE32(h + 41);
        if (pos <= 0 || pos >= size) return;
        // Starts below any valid position so the first block passes the test. Afterwards it holds
        // the last block read, and stays -1 when none could be.
        Int64 last = -1;
        while (pos > last && pos + 6 <= size) {
            uint8_t block[6];
            if (q.ReadAt(pos, block, 6) != 6) break;
            last = pos;
            const Word link = rtl::GetLE16(block + 2);
            if (link == 0) break;
            pos += link;
        }
        if (last < 0) return;
        // The first record begins one byte into the last block: with that block at 66, rec is 66 +
        // 6 - 5 = 67. The field offsets below count from there.
        Int64 rec = last + 6 - 5;
        // Records: each names where the next starts, which must lie further
        // on inside the file (a zero length cannot loop).
        while (!q.GetCancel() && rec + kRecord <= size) {
            uint8_t r[kRecord];
            if (q.ReadAt(rec, r, kRecord) != kRecord) break;
            // The length is a single byte, so a name has at most 255 characters; it follows the
            // fixed part directly.
            std::string name(r[28], '\0');
            if (q.ReadAt(rec + kRecord, name.data(), Int64(name.size())) != Int64(name.size())) break;
            q.SetEntryName(name);
            if (q.OnReadFile) q.OnReadFile(&q, q.EntryFileName);
            // OnReadFile has fired for the name already; only a selected one is filled in, counted
            // and added to the totals.
            if (q.NameSelected(q.EntryFileName)) {
                ClearEntry(q);
                q.UnpackedSize = rtl::GetLE32(r + 2);
                q.PackedSize = rtl::GetLE32(r + 6);
                const uint32_t attr = rtl::GetLE32(r + 18);
                q.EntryAttr = Integer(attr);
                q.InternalAttr = Word(attr & 0xFFFF);
                // The record keeps the date and time words in the opposite order to the one the
                // converter takes.
                q.EntryDate = DosDateTimeToDateTime(SwapWords(rtl::GetLE32(r + 14)));
                q.EntryRatio = CompressRatio64(q.UnpackedSize, q.PackedSize);
                ++q.FileCount;
                q.AddTotals(q.UnpackedSize, q.PackedSize);
                q.FireEntryRead(Int64(rtl::GetLE32(r + 10)), q.FileCount);
            }
            const Word length = rtl::GetLE16(r + 22);
            if (length == 0) break;
            // The length counts from the start of this record, so an unselected record is stepped
            // over in the same way. A step past the end is stopped by the loop's condition.
            rec += length;
        }
    }
};

}  // namespace

// Each factory call makes a new walker. The atGZip one tells gzip from the other kinds by the
// header it reads.
std::vector<TFormatWalker> GzipListWalkers() {
    return {{TArcType::atGZip, [] { return std::make_unique<TGzipListWalker>(); }},
            {TArcType::atBz2, [] { return std::make_unique<TBzip2ListWalker>(); }},
            {TArcType::atMsGZ, [] { return std::make_unique<TMsGzListWalker>(); }}};
}

}  // namespace vornix
