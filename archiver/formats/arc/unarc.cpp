#include "archiver/formats/arc/unarc.h"

#include <algorithm>

#include "archiver/codecs/arc_unpack.h"
#include "archiver/codecs/unshrink.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/reader/packed_left.h"
#include "archiver/engine/files/pack_paths.h"

namespace vornix {

namespace {

constexpr Integer kAttrArchive = 0x20;
constexpr Integer kAttrFolder = 0x10;
constexpr Integer kBadDecodeTree = 25152;  // "File contains invalid decode tree"
constexpr Integer kIncorrectBits = 25134;  // "Incorrect number of bits"

}  // namespace

void TUnArc::ExtractEntries(std::unique_ptr<TStream32>& stream, std::unique_ptr<TStream32>& base) {
    if (!stream) return;
    ExtractWalked(
        headers_, [&] {
            ListEntries(*stream);
            return true;
        },
        [&](const TArcHeader& h) {
            SetEntryFacts({.method = h.Method,
                           .packed = h.PackedSize,
                           .unpacked = h.UnpackedSize,
                           .crc = h.Crc,
                           .attr = h.IsFolder() ? kAttrFolder : kAttrArchive,
                           .date = FileDateToDateTime(Integer(h.DosDateTime()))});
            if (!SetEntryName(OemToAnsiName(h.StoredName, TranslateOemChar, OemCodePage()))) {
                SkipEntryProgress(EntryInfo);
                return;
            }
            ExtractArcEntry(*stream, base, h);
        });
}

void TUnArc::ListEntries(TStream32& stream) {
    TArcHeaderWalk walk(StreamReadAt(stream), ArchiveStart, stream.Size());
    bool any = false;
    while (!GetCancel()) {
        TArcHeader h;
        const TArcStep r = walk.Next(h);
        if (r == TArcStep::kEnd) {
            // A self-extractor with no archive behind its stub holds
            // nothing, and that is no success.
            const bool stub = ArcType() == TArcType::atArcExe || ArcType() == TArcType::atPakExe;
            if (!any && stub) ReportArchiveError(GetArchiveFile(), "", "0", errors::kNotAnArchive);
            break;
        }
        any = true;
        if (r == TArcStep::kDamaged) {
            ReportArchiveError(GetArchiveFile(), "", "0", errors::kNotAnArchive);
            break;
        }
        const String name = OemToAnsiName(h.StoredName, TranslateOemChar, OemCodePage());
        if (!IsEntrySelected(name, FileSpec, RecurseDirs, ExcludeSpec)) continue;
        headers_.push_back(h);
        PackedTotal += h.PackedSize;
        BytesTotal += h.UnpackedSize;
        const Integer dos = Integer(h.DosDateTime());
        if (rtl::Cardinal(dos) > rtl::Cardinal(MaxFileDate)) MaxFileDate = dos;
    }
}

bool TUnArc::ExtractArcEntry(TStream32& stream, std::unique_ptr<TStream32>& base, const TArcHeader& h) {
    TEntryJob job;
    job.folder = h.IsFolder();
    job.attr = h.IsFolder() ? kAttrFolder : kAttrArchive;
    job.dosDate = Integer(h.DosDateTime());
    job.crcWidth = 16;
    job.storedCrc = h.Crc;
    job.refusal = [&h] { return ArcMethodDecodable(h.Method) ? 0 : errors::kUnsupportedMethod; };
    job.decode = [&](TStream32* out) {
        switch (const int status = DecodeEntryData(stream, out, h)) {
            case kArcBadTree: RaiseArchiveError(CurrentEntryName(), "", VolumeName, kBadDecodeTree); break;
            case kEntryStackOverflow:
                RaiseArchiveError(CurrentEntryName(), "", VolumeName, errors::kStackOverflow);
                break;
            case kEntryWriteFailed: RaiseArchiveError(CurrentEntryName(), "", VolumeName, errors::kWriteError); break;
            case kArcBadBits: ReportArchiveError(CurrentEntryName(), "", VolumeName, kIncorrectBits); return false;
            default: return EntryStatusOk(status);
        }
        // A raise that did not unwind (a cancelled run) still fails the entry.
        return false;
    };
    RunEntry(base, job);
    return EntryPassed();
}

int TUnArc::DecodeEntryData(TStream32& stream, TStream32* out, const TArcHeader& h) {
    if (stream.Seek(h.DataStart, TSeekOrigin::soBeginning) != h.DataStart) return kEntryInputEnded;
    // The decoder sees this entry's data bytes and nothing behind them.
    Int64 left = h.PackedSize;
    EntryDecodeCallbacks cb = EntryCallbacks();
    cb.read = [this, &stream, &left](uint8_t* buf, uint32_t count, bool) -> uint32_t {
        const Integer want = Integer(std::min<Int64>(left, Int64(count)));
        const Integer n = want > 0 ? ReadProc(&stream, buf, false, 0, want) : 0;
        if (n <= 0) return 0;
        left -= n;
        return uint32_t(n);
    };
    cb.write = [this, out](const uint8_t* buf, uint32_t count) -> uint32_t {
        const Integer n = WriteProc(out, const_cast<uint8_t*>(buf), false, 16, Integer(count), 1);
        return n > 0 ? uint32_t(n) : 0;
    };
    EntryRecord rec;
    rec.PackedSize = h.PackedSize;
    rec.UnpackedSize = h.UnpackedSize;
    int status = kEntryOk;
    ArcDecodeEntry(h.Method, cb, rec, &status);
    // The declared size was produced with packed data never read: the
    // header's size and CRC describe a prefix of a longer stream.
    if (status == kEntryOk && PackedDataLeftOver(left)) return kEntryPackedLeft;
    return status;
}

}  // namespace vornix
