// The lister's catalogue of LHA and LZH archives (plain, self-extracting and
// behind a MacBinary prefix): one entry header per step, parsed by the
// format's one header parser.
#include <algorithm>

#include "archiver/codecs/percent.h"
#include "archiver/engine/component/arc_time.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/component/pack_globals.h"
#include "archiver/formats/lha/lha_header.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/registered_formats.h"

namespace vornix {

namespace {

using enum TArcType;

constexpr Integer kAttrFolder = 0x10;

class TLhaListWalker : public TListWalker {
public:
    void LocateFirstHeader(TQuarvo& q) override {
        q.HeaderBuffer = q.LhaHeader.bytes;
        q.HeaderReadSize = kLhaFixedHeader;
    }
    void ReadHeaders(TQuarvo& q) override;
    Int64 FillEntry(TQuarvo& q) override;

private:
    TLhaHeader h_;
};

void TLhaListWalker::ReadHeaders(TQuarvo& q) {
    const TReadAt readAt = [&q](Int64 pos, void* buffer, Int64 count) { return q.ReadAt(pos, buffer, count); };
    const TLhaParse r = ParseLhaHeader(readAt, q.ArchiveStart, q.ArchiveSize, h_);
    if (r == TLhaParse::kEnd) {
        // A self-extractor without an archive behind its stub is no archive.
        const TArcType t = q.ArcType();
        if (q.HeadersWalked == 0 && (t == atLhaExe || t == atLzhExe))
            q.ReportArchiveError(q.GetArchiveFile(), "", "0", errors::kNotAnArchive);
        return q.EndWalk();
    }
    if (r != TLhaParse::kOk && r != TLhaParse::kBadHeaderCrc) {
        q.ReportArchiveError(q.GetArchiveFile(), "", "0", errors::kNotAnArchive);
        return q.EndWalk();
    }
    if (r == TLhaParse::kBadHeaderCrc) {
        // Its fields cannot be trusted; the headers around it can.
        q.ReportArchiveError(LhaNameToUtf8(h_.StoredName(), q.TranslateOemChar, q.OemCodePage()), "", "0",
                             errors::kNotAnArchive);
        q.ReadPosition = h_.Next;
        ++q.HeadersWalked;
        return;
    }
    q.SetEntryNameUtf8(LhaNameToUtf8(h_.StoredName(), q.TranslateOemChar, q.OemCodePage()));
    if (q.OnReadFile) q.OnReadFile(&q, q.EntryFileName);
    q.ReadPosition = h_.Next;
    ++q.HeadersWalked;
    // The walk loop never reads a header shorter than the fixed part: a
    // cut-off header behind this entry is damage all the same.
    const Int64 tail = q.ArchiveSize - h_.Next;
    uint8_t first = 0;
    if (tail > 0 && tail <= kLhaFixedHeader && q.ReadAt(h_.Next, &first, 1) == 1 && first != 0)
        q.ReportArchiveError(q.GetArchiveFile(), "", "0", errors::kNotAnArchive);
    if (!q.EntrySelected(q.EntryFileName)) return;
    if (h_.IsFolderEntry()) {
        if (q.ShowEmptyDirs) q.ReportEntry();
        return;
    }
    ++q.FileCount;
    q.AddTotals(h_.UnpackedSize, h_.PackedSize);
    q.ReportEntry();
}

Int64 TLhaListWalker::FillEntry(TQuarvo& q) {
    q.EntryDate = h_.Level == 2 ? UnixTimeToDateTime(Int64(h_.Stamp)) : DosDateTimeToDateTime(h_.Stamp);
    q.VersionMadeBy = q.VersionNeeded = 0;
    q.PackedSize = std::min<Int64>(h_.PackedSize, h_.UnpackedSize);
    q.UnpackedSize = h_.UnpackedSize;
    q.EntryCrc = h_.Crc;
    q.EntryEncrypted = false;
    q.MethodCode = Word(Byte(h_.MethodChar()));
    q.InternalAttr = 32;
    q.EntryAttr = h_.Attr | (h_.IsFolderEntry() ? kAttrFolder : 0);
    q.MethodName = LhaMethodKnown(h_) ? q.GetMethodName(q.MethodCode, 0) : q.GetMethodName(0xFF, 0);
    q.EntryRatio = CompressRatio64(h_.UnpackedSize, h_.PackedSize);
    return h_.Offset;
}

}  // namespace

std::vector<TFormatWalker> LhaListWalkers() {
    TListWalkerFactory f = [] { return std::make_unique<TLhaListWalker>(); };
    return {{atLha, f}, {atLhaExe, f}, {atLzh, f}, {atLzhExe, f}};
}

}  // namespace vornix
