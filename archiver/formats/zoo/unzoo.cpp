/*
 * Extraction runs in two passes over one shared stream. ListEntries walks the directory chain
 * first, filling entries_ and the totals, and checks that no two live entries share data. Each
 * listed entry then goes through ExtractZooEntry, which describes it as a job for RunEntry, and
 * the job's decode callback runs DecodeEntryData. That method seeks to the entry's own data, so it
 * does not depend on where the walk or an earlier entry left the stream.
 */
#include "archiver/formats/zoo/unzoo.h"

#include <algorithm>

#include "archiver/codecs/lzh_decode.h"
#include "archiver/codecs/zoo_lzw.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/reader/packed_left.h"
#include "archiver/engine/files/pack_paths.h"
#include "archiver/engine/reader/data_ranges.h"

namespace vornix {

namespace {

constexpr Integer kAttrArchive = 0x20;
// 16,842,752 bytes, the most output the write callback in DecodeEntryData accepts after the input
// has ended.
constexpr Int64 kOutputAfterInputEnd = 65536 * 256 + 65536;

// Must stay in step with the switch in DecodeEntryData: its default branch decodes whatever is not
// 0 or 1 as method 2, so an unknown method has to be refused before it gets there.
bool ZooMethodDecodable(Byte method) { return method <= 2; }

}  // namespace

void TUnZoo::ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) {
    if (!stream) return;
    ExtractWalked(
        entries_, [&] { return ListEntries(*stream); },
        [&](const TZooEntry& e) {
            SetEntryFacts({.method = e.Method,
                           .packed = e.PackedSize,
                           .unpacked = e.UnpackedSize,
                           .crc = e.Crc,
                           .attr = kAttrArchive,
                           .date = FileDateToDateTime(Integer(e.DosDateTime()))});
            // An entry whose name is turned down leaves here, before any of its data is decoded.
            if (!SetEntryName(OemToAnsiName(e.StoredName(), TranslateOemChar, OemCodePage()))) {
                SkipEntryProgress(EntryInfo);
                return;
            }
            ExtractZooEntry(*stream, base, e);
        });
}

bool TUnZoo::ListEntries(TStream32& stream) {
    const TReadAt readAt = StreamReadAt(stream);
    const Int64 size = stream.Size();
    TZooArchiveHeader a;
    if (!ReadZooArchiveHeader(readAt, size, a)) {
        // A file cut inside its archive header holds nothing to extract,
        // and that is no success.
        ReportArchiveError(GetArchiveFile(), "", "0", errors::kNotAnArchive);
        return false;
    }
    // Holds the data range of each undeleted entry, selected or not, so the overlap check covers
    // entries the user did not ask for. A deleted entry may share its bytes with a live one.
    std::vector<TDataRange> ranges;
    Int64 pos = a.FirstEntry;
    while (!GetCancel()) {
        TZooEntry e;
        const TZooStep r = ReadZooEntry(readAt, pos, size, e);
        if (r == TZooStep::kEnd) break;
        if (r != TZooStep::kEntry) {
            ReportArchiveError(GetArchiveFile(), "", "0", errors::kNotAnArchive);
            // Damage further along the chain stops the walk but does not discard the entries
            // listed so far; only the overlap check below can still refuse them.
            break;
        }
        if (!e.Deleted) ranges.push_back({Int64(e.DataOffset), Int64(e.PackedSize)});
        const String name = OemToAnsiName(e.StoredName(), TranslateOemChar, OemCodePage());
        if (!e.Deleted && IsEntrySelected(name, FileSpec, RecurseDirs, ExcludeSpec)) {
            entries_.push_back(e);
            PackedTotal += e.PackedSize;
            BytesTotal += e.UnpackedSize;
            const Integer dos = Integer(e.DosDateTime());
            // Compared unsigned because a DOS date from 2044 on sets the top bit: as a signed
            // number it would be negative and lose to every earlier date.
            if (rtl::Cardinal(dos) > rtl::Cardinal(MaxFileDate)) MaxFileDate = dos;
        }
        // The chain must move forward, else it would be walked for ever.
        if (Int64(e.Next) <= pos) {
            ReportArchiveError(GetArchiveFile(), "", "0", errors::kNotAnArchive);
            break;
        }
        pos = e.Next;
    }
    if (DataRangesOverlap(std::move(ranges))) {
        ReportArchiveError(GetArchiveFile(), "", "0", errors::kBadLocalOffset);
        return false;
    }
    return true;
}

bool TUnZoo::ExtractZooEntry(TStream32& stream, std::unique_ptr<TStream32>& base, const TZooEntry& e) {
    TEntryJob job;
    job.attr = kAttrArchive;
    job.dosDate = Integer(e.DosDateTime());
    // The header stores a 16-bit CRC, so the job has to compare at that width.
    job.crcWidth = 16;
    job.storedCrc = e.Crc;
    job.refusal = [&e] { return ZooMethodDecodable(e.Method) ? 0 : errors::kUnsupportedMethod; };
    job.decode = [&](TStream32* out) {
        const int status = DecodeEntryData(stream, out, e);
        // A failed write is raised as an error, while the other statuses only become a pass or
        // fail result for this entry.
        if (status == kEntryWriteFailed) RaiseArchiveError(CurrentEntryName(), "", VolumeName, errors::kWriteError);
        return EntryStatusOk(status);
    };
    RunEntry(base, job);
    return EntryPassed();
}

int TUnZoo::DecodeEntryData(TStream32& stream, TStream32* out, const TZooEntry& e) {
    const Int64 start = e.DataOffset;
    if (stream.Seek(start, TSeekOrigin::soBeginning) != start) return kEntryInputEnded;
    Int64 left = e.PackedSize;
    bool inputEnded = false;
    Int64 afterEnd = 0;
    EntryDecodeCallbacks cb = EntryCallbacks();
    // Caps each request at what is left of this entry, so a decoder cannot run into the data
    // behind it. With 100 bytes left, a request for 4096 reads 100; the next one wants 0, sets
    // inputEnded and returns 0.
    cb.read = [this, &stream, &left, &inputEnded](uint8_t* buf, uint32_t count, bool) -> uint32_t {
        const Integer want = Integer(std::min<Int64>(left, Int64(count)));
        const Integer n = want > 0 ? ReadProc(&stream, buf, false, 0, want) : 0;
        if (n <= 0) {
            inputEnded = true;
            return 0;
        }
        left -= n;
        return uint32_t(n);
    };
    cb.write = [this, out, &inputEnded, &afterEnd](const uint8_t* buf, uint32_t count) -> uint32_t {
        // The static decoder reads zero bits once the data has run out; what
        // it may still write then is bounded (one last block), whatever the
        // unpacked size claims.
        if (inputEnded && (afterEnd += count) > kOutputAfterInputEnd) return 0;
        const Integer n = WriteProc(out, const_cast<uint8_t*>(buf), false, 16, Integer(count), 1);
        return n > 0 ? uint32_t(n) : 0;
    };
    EntryRecord rec;
    rec.PackedSize = e.PackedSize;
    rec.UnpackedSize = e.UnpackedSize;
    int status = kEntryOk;
    switch (e.Method) {
        case 0: {
            // Stored data is its own unpacked form: sizes that disagree mean
            // a damaged or forged entry.
            if (e.PackedSize > e.UnpackedSize) return kEntryPackedLeft;
            // Packed is at most unpacked here, so this is the packed size.
            Int64 remaining = std::min<Int64>(e.UnpackedSize, e.PackedSize);
            Int64 done = 0;
            // An entry of no bytes still gets a one-byte buffer and skips the loop.
            std::vector<uint8_t> buf(size_t(std::clamp<Int64>(remaining, 1, 65536)));
            while (remaining > 0) {
                if (GetCancel()) return kEntryCancelled;
                const uint32_t got = cb.read(buf.data(), uint32_t(std::min<Int64>(remaining, Int64(buf.size()))), false);
                if (got == 0) return kEntryInputEnded;
                const uint32_t written = cb.write(buf.data(), got);
                BytesLeft -= got;
                remaining -= got;
                done += got;
                ReportProgress(done, e.UnpackedSize, BytesTotal);
                if (written < got) return kEntryWriteFailed;
            }
            // With 70000 bytes packed and 80000 declared, the loop copies 65536 and then 4464
            // bytes, and the entry ends here as cut short, its output kept to what was there.
            if (e.PackedSize < e.UnpackedSize) return kEntryInputEnded;
            return kEntryOk;
        }
        case 1: ZooLzwDecodeEntry(cb, rec, &status); break;
        default: {
            // One byte more than there is, as for LHA: the decoder's last
            // request then tells the reader the data has run dry.
            rec.PackedSize = Int64(e.PackedSize) + 1;
            const StaticLzhParams params = StaticLzhCallerParams(StaticLzhCaller::Zoo2);
            DecodeStaticLzhEntry(params, cb, rec, &status);
            break;
        }
    }
    // The declared size was produced with packed data never read: the
    // header's size and CRC describe a prefix of a longer stream.
    if (status == kEntryOk && PackedDataLeftOver(left)) return kEntryPackedLeft;
    return status;
}

}  // namespace vornix
